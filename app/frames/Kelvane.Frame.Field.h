// TFrameField: the page of a table's field, its name and type.
#pragma once

#include "Kelvane.Frame.h"

class QLineEdit;

namespace kelvane {

class TFieldNode;

class TFrameField final : public TKelvaneFrame {
public:
    explicit TFrameField(QWidget* AParent = nullptr);
    void UpdateView(TFieldNode& ANode);

private:
    QLineEdit* EditFieldName;
    QLineEdit* EditType;
};

}  // namespace kelvane
