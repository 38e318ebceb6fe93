// TFrameTable: the page of a table. A SHP or TAB file shows its kind of
// objects and, when it cannot be imported, why; a database table shows
// neither.
#pragma once

#include "Kelvane.Frame.h"

class QLabel;
class QLineEdit;

namespace kelvane {

class TTableNode;

inline constexpr const char* TabNotImportable = "This TAB file is either in extended format or have a blocksize <> 512";
inline constexpr const char* ShpNotImportable = "Only PolyLine (2D) objects are supported for import";

class TFrameTable final : public TKelvaneFrame {
public:
    explicit TFrameTable(QWidget* AParent = nullptr);
    void UpdateView(TTableNode& ANode);

private:
    QLabel* LabelType;
    QLineEdit* EditType;
    QLabel* LabelComment;
};

}  // namespace kelvane
