/*
 * Adds to the shared import page what a file table needs: a 64-bit option for the external ID, a
 * code page list and the coordinate texts. UpdateView fills the page from the table and then, for
 * a re-import, from the network. The base class runs Execute and calls CheckBeforeImport and
 * FillOwnParams from it. Whether the code page row and the 64-bit box are shown is state as well:
 * the same visibility later decides if their values count.
 */
#include "Kelvane.Frame.Import.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "Kelvane.Client.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Network.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

// The list is built on the first call and shared afterwards. The entry for no choice is not part
// of it; the page puts that one in front itself, with 0 as its data.
const std::vector<TCodePageItem>& CodePageItems() {
    static const std::vector<TCodePageItem> items{
        {437, "437 \u2014 The original IBM PC code page"},
        {720, "720 \u2014 Arabic"},
        {737, "737 \u2014 Greek"},
        {775, "775 \u2014 Estonian, Lithuanian and Latvian"},
        {850, "850 \u2014 \"Multilingual (Latin-1)\" (Western European languages)"},
        {852, "852 \u2014 \"Slavic (Latin-2)\" (Central and Eastern European languages)"},
        {855, "855 \u2014 Cyrillic"},
        {857, "857 \u2014 Turkish"},
        {858, "858 \u2014 \"Multilingual\" with euro symbol"},
        {860, "860 \u2014 Portuguese"},
        {861, "861 \u2014 Icelandic"},
        {862, "862 \u2014 Hebrew"},
        {863, "863 \u2014 French (Quebec French)"},
        {865, "865 \u2014 Danish/Norwegian"},
        {866, "866 \u2014 Cyrillic"},
        {869, "869 \u2014 Greek"},
        {874, "874 \u2014 Thai"},
        {932, "932 \u2014 Supports Japanese"},
        {936, "936 \u2014 GBK Supports Simplified Chinese"},
        {949, "949 \u2014 Supports Korean"},
        {950, "950 \u2014 Supports Traditional Chinese"},
        {1200, "1200 \u2014 UTF-16LE Unicode little-endian"},
        {1201, "1201 \u2014 UTF-16BE Unicode big-endian"},
        {1250, "1250 \u2014 Central and East European Latin"},
        {1251, "1251 \u2014 Cyrillic"},
        {1252, "1252 \u2014 West European Latin"},
        {1253, "1253 \u2014 Greek"},
        {1254, "1254 \u2014 Turkish"},
        {1255, "1255 \u2014 Hebrew"},
        {1256, "1256 \u2014 Arabic"},
        {1257, "1257 \u2014 Baltic"},
        {1258, "1258 \u2014 Vietnamese"},
        {10000, "10000 \u2014 Macintosh Roman encoding (followed by several other Mac character sets)"},
        {10007, "10007 \u2014 Macintosh Cyrillic encoding"},
        {10029, "10029 \u2014 Macintosh Central European encoding"},
        {20127, "20127 \u2014 US-ASCII"},
        {28591, "28591 \u2014 ISO-8859-1 "},
        {65000, "65000 \u2014 UTF-7 Unicode"},
        {65001, "65001 \u2014 UTF-8 Unicode"},
    };
    return items;
}

namespace {

// A labelled edit: the caption above the edit.
QLineEdit* AddLabelledEdit(QVBoxLayout* ALayout, const char* AName, const char* ACaption) {
    auto* label = new QLabel(ACaption);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    auto* edit = new QLineEdit;
    edit->setObjectName(AName);
    label->setBuddy(edit);
    ALayout->addWidget(label);
    ALayout->addWidget(edit);
    return edit;
}

}  // namespace

TFrameImport::TFrameImport(QWidget* AParent) : TFrameImportBase(AParent, TPageKind::pkFile) {
    setObjectName("TFrameImport");

    CheckBoxAllowIDBig = new QCheckBox("Allow ID > 2 GB", GroupFields);
    CheckBoxAllowIDBig->setObjectName("CheckBoxAllowIDBig");
    // Stays hidden until ComboBoxExternalIDChange finds a numeric field chosen.
    CheckBoxAllowIDBig->setVisible(false);
    FieldsForm->addRow(QString(), CheckBoxAllowIDBig);

    LabelCodePage = new QLabel("Code Page", GroupOptions);
    LabelCodePage->setObjectName("LabelCodePage");
    ComboBoxCodePage = new QComboBox(GroupOptions);
    ComboBoxCodePage->setObjectName("ComboBoxCodePage");
    // The descriptions are long; sizing by a minimum length keeps them from widening the page.
    ComboBoxCodePage->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxCodePage->setMinimumContentsLength(16);
    ComboBoxCodePage->addItem(PickAValue, 0);
    // The texts contain a dash outside ASCII, hence the decoding as UTF-8. The number travels as
    // item data, so FillOwnParams needs no parsing of the text.
    for (const TCodePageItem& c : CodePageItems()) ComboBoxCodePage->addItem(QString::fromUtf8(c.Text), c.Codepage);
    ComboBoxCodePage->setCurrentIndex(0);
    LabelCodePage->setBuddy(ComboBoxCodePage);
    OptionsForm->addRow(LabelCodePage, ComboBoxCodePage);
    OptionsForm->setRowVisible(ComboBoxCodePage, false);

    GroupCoordinates = new QGroupBox("Coordinate Information", GroupFields->parentWidget());
    GroupCoordinates->setObjectName("GroupBoxCoordinates");
    auto* coordinates = new QVBoxLayout(GroupCoordinates);
    CoordSysLabel = AddLabelledEdit(coordinates, "CoordSysLabel",
                                    "MapInfo CoordSys string (fill in manually if you use SHP files)");
    EPSGLabel = AddLabelledEdit(coordinates, "EPSGLabel", "EPSG code (fill in manually)");
    PRJLabel = AddLabelledEdit(coordinates, "PRJLabel", "ESRI PRJ-file (fill in manually if you use TAB files)");
    auto* buttons = new QHBoxLayout;
    bWGS84 = new QPushButton("WGS84", GroupCoordinates);
    bWGS84->setObjectName("bWGS84");
    bWGS84->setToolTip(WGS84Hint);
    bBNG = new QPushButton("British National Grid", GroupCoordinates);
    bBNG->setObjectName("bBNG");
    bBNG->setToolTip(BNGHint);
    buttons->addWidget(bWGS84);
    buttons->addWidget(bBNG);
    buttons->addStretch(1);
    coordinates->addLayout(buttons);
    Columns->addWidget(GroupCoordinates, 2, 0, 1, 2);

    connect(bWGS84, &QPushButton::clicked, this, [this] { bWGS84Click(); });
    connect(bBNG, &QPushButton::clicked, this, [this] { bBNGClick(); });
    connect(ComboBoxExternalID, &QComboBox::currentIndexChanged, this, [this] { ComboBoxExternalIDChange(); });
}

// The order matters. FillLists empties the controls and builds the lists, LoadFromNetwork can then
// select in them, and DefaultNetworkName comes after it because it fills the name only where it is
// still empty. The node must have a table, since it is dereferenced without a test.
void TFrameImport::UpdateView(TTableNode& ATable, TKelvaneNetwork* ANetwork) {
    FillLists(ATable);
    ComboBoxCodePage->setCurrentIndex(0);
    CheckBoxAllowIDBig->setChecked(false);
    // FillFieldList blocks the box's signals, so the handler has to be called by hand to match the
    // 64-bit box to the new list.
    ComboBoxExternalIDChange();
    TKelvaneTable& t = *ATable.Table();
    // The proposed folder is made only when the import starts.
    EditFolder->setText(QString::fromStdString((std::filesystem::path(t.FilePath) / NetworkSubFolder).string()));
    if (ANetwork) {
        LoadFromNetwork(*ANetwork);
        CheckBoxAllowIDBig->setChecked(ANetwork->Externalidfield_int64);
    }
    TKelvaneFileParser* parser = t.FileParser();
    // The row appears when the table has a parser that does not know its code page; then the user
    // has to choose one.
    OptionsForm->setRowVisible(ComboBoxCodePage, parser && !parser->KnownCodepage());
    CoordSysLabel->setText(QString::fromStdString(parser ? parser->CoordSys() : std::string()));
    EPSGLabel->clear();
    PRJLabel->clear();
    DefaultNetworkName();
    if (t.TableType == ttSHPFile)
        if (auto* shp = dynamic_cast<TKelvaneFileParserSHP*>(parser)) PRJLabel->setText(QString::fromStdString(shp->PRJ()));
    ShowTextStarts();
}

void TFrameImport::ShowTextStarts() {
    // Long coordinate texts are read from their start.
    for (QLineEdit* e : {CoordSysLabel, EPSGLabel, PRJLabel}) e->setCursorPosition(0);
}

// Replaces all three texts together, so that they describe the same system and nothing typed for
// another one is left between them.
void TFrameImport::SetCoordinateSystem(const std::string& AName) {
    CoordSysLabel->setText(QString::fromStdString(TKelvaneClient::GetCoordSys(AName)));
    EPSGLabel->setText(QString::number(TKelvaneClient::GetEPSG(AName)));
    PRJLabel->setText(QString::fromStdString(TKelvaneClient::GetPRJ(AName)));
    ShowTextStarts();
}

void TFrameImport::ComboBoxExternalIDChange() {
    // Only a numeric id can need 64 bits.
    CheckBoxAllowIDBig->setVisible(ComboBoxExternalID->currentIndex() > 0 && !IsTextFieldItem(*ComboBoxExternalID));
}

// isVisibleTo asks whether the box would show if the page did, so the answer does not depend on
// the window being on screen. An index of 0 is the entry for no choice, and -1 means no item at
// all.
bool TFrameImport::CheckBeforeImport() {
    if (ComboBoxCodePage->isVisibleTo(this) && ComboBoxCodePage->currentIndex() <= 0) {
        GetPrompts().ShowError(CodepageNeedsToBeSelected);
        ComboBoxCodePage->setFocus();
        return false;
    }
    if (AllowLoopsCheckBox->isChecked() && !GetPrompts().Confirm(ReallyAllowLoops)) return false;
    return true;
}

// The external ID goes into one of two settings by the kind of its field: a text field fills
// ExternalIdStr, a numeric one ExternalIdInt. With no field chosen the name is empty and lands in
// ExternalIdInt.
void TFrameImport::FillOwnParams(TImportParams& AParams) const {
    const std::string id = FieldNameOfItem(*ComboBoxExternalID);
    if (IsTextFieldItem(*ComboBoxExternalID)) AParams.ExternalIdStr = id;
    else AParams.ExternalIdInt = id;
    // A tick can remain on the box after the user changes to a text field, which hides it. The
    // test of visibility keeps such a tick from counting.
    AParams.Externalidfield_int64 = CheckBoxAllowIDBig->isVisibleTo(this) && CheckBoxAllowIDBig->isChecked();
    AParams.CoordSys = CoordSysLabel->text().toStdString();
    bool ok = false;
    const int epsg = EPSGLabel->text().trimmed().toInt(&ok);
    // A text that is not a plain whole number becomes 0: " 27700 " gives 27700, while "EPSG:27700"
    // and an empty edit give 0.
    AParams.EPSG = ok ? epsg : 0;
    AParams.PRJ = PRJLabel->text().toStdString();
    // With the row hidden, Codepage keeps the value the settings were created with.
    if (ComboBoxCodePage->isVisibleTo(this)) AParams.Codepage = ComboBoxCodePage->currentData().toInt();
}

}  // namespace kelvane
