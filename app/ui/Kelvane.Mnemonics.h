// Menu captions and their letters: "&" marks the letter by which a menu or
// item is reached from the keyboard (Alt with it on a menu title, the
// letter alone in an open menu); "&&" is an "&" of the text itself.
//
//   PlainCaption("Open &User folder")      // "Open User folder"
//   MnemonicCaptions({"Sample", "Side"})   // {"&Sample", "S&ide"}
#pragma once

#include <QString>
#include <QStringList>

namespace kelvane {

// The caption as the user reads it, without its mark.
QString PlainCaption(const QString& ACaption);

// Captions for names the user chose (networks in a menu): each name's "&"
// kept as text, and its first letter or digit that no name before it took
// marked; a name of only taken ones gets no mark.
QStringList MnemonicCaptions(const QStringList& ANames);

}  // namespace kelvane
