#include "Kelvane.Frame.Table.h"

#include <QLabel>
#include <QLineEdit>

#include <string>

#include "Kelvane.FileParser.h"
#include "Kelvane.Frame.Layout.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

namespace {

// The shape type codes of polylines with Z and with M values.
constexpr uint8_t ShapePolyLineZ = 13;
constexpr uint8_t ShapePolyLineM = 23;

}  // namespace

TFrameTable::TFrameTable(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("TFrameTable");
    TPageLayout page(this);
    EditType = page.AddReadOnly("Type", "EditType", "LabelType");
    LabelType = page.LastLabel();
    LabelComment = page.AddNote("LabelComment");
}

void TFrameTable::UpdateView(TTableNode& ANode) {
    LabelType->hide();
    EditType->hide();
    EditType->clear();
    LabelComment->clear();
    const TKelvaneTablePtr& table = ANode.Table();
    if (!table || (table->TableType != ttTABFile && table->TableType != ttSHPFile)) return;
    TKelvaneFileParser* parser = table->FileParser();
    if (!parser) return;
    LabelType->show();
    EditType->show();
    EditType->setText(QString::fromStdString(parser->TypeStr()));
    std::string comment;
    if (table->TableType == ttTABFile && !parser->GoodForPointInput()) comment = TabNotImportable;
    if (const auto* shp = dynamic_cast<const TKelvaneFileParserSHP*>(parser)) {
        const uint8_t type = shp->ShapeType();
        if (type == ShapePolyLineZ || type == ShapePolyLineM) comment = ShpNotImportable;
    }
    // A .dbf the scan found damaged or short of records: what every job on
    // the table will read empty is said before one runs.
    if (!parser->TableDamage().empty())
        comment += (comment.empty() ? "" : "\n") + TableDamageNote(parser->TableDamage());
    LabelComment->setText(QString::fromStdString(comment));
}

}  // namespace kelvane
