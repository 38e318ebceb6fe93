/*
 * Builds the read-only text page around a single text box. UpdateView and Text write and read that
 * box directly, so the page keeps no copy of the lines itself.
 */
#include "Kelvane.Frame.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kelvane {

TFrameProperties::TFrameProperties(QWidget* AParent) : TKelvaneFrame(AParent) {
    setObjectName("FrameProperties");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo);
}

void TFrameProperties::UpdateView(const std::vector<std::string>& AList) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(AList.size()));
    for (const auto& l : AList) lines << QString::fromStdString(l);
    // The join puts no newline after the last line, and an empty list clears the page.
    Memo->setPlainText(lines.join('\n'));
}

QString TFrameProperties::Text() const { return Memo->toPlainText(); }

}  // namespace kelvane
