// The pages the tree shows for a connection, a table, a field and a network.
// For now each lists the object's settings as read-only text; the editing
// pages take their class names over.
#pragma once

#include "Kelvane.Frame.h"

namespace kelvane {

#define KELVANE_TEXT_PAGE(Name)                                                    \
    class Name final : public TFrameProperties {                                   \
    public:                                                                        \
        explicit Name(QWidget* AParent = nullptr) : TFrameProperties(AParent) {    \
            setObjectName(#Name);                                                  \
        }                                                                          \
    };

KELVANE_TEXT_PAGE(TFrameConnectionFolder)
KELVANE_TEXT_PAGE(TFrameConnectionSQL)
KELVANE_TEXT_PAGE(TFrameTable)
KELVANE_TEXT_PAGE(TFrameField)
KELVANE_TEXT_PAGE(TFrameNetwork)

#undef KELVANE_TEXT_PAGE

}  // namespace kelvane
