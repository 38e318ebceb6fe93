// The tree's 30 pictures (24 by 24 pixels on white), drawn by the program
// itself: simple shapes with a short label where a shape alone would not
// tell them apart. Database kinds are neutral cylinders with their name.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelvane {

inline constexpr int TreeImageCount = 30;
inline constexpr int TreeImageSize = 24;

// The picture of that index; index 0 for one out of range.
QPixmap TreeImagePixmap(int AIndex);
QIcon TreeImage(int AIndex);
// The logo of the About box.
QPixmap KelvaneLogo(int ASize);

}  // namespace kelvane
