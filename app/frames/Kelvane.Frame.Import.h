// TFrameImport: the page that sets up the import of a table of a folder connection (SHP or TAB line layer) into a network, or
// the re-import of a network from it; its Execute hands the import's
// settings to the table node's ActionImport.
#pragma once

#include "Kelvane.Frame.h"

namespace kelvane {

class TKelvaneNetwork;
class TTableNode;

class TFrameImport : public TKelvaneFrame {
public:
    explicit TFrameImport(QWidget* AParent = nullptr);
    // Fills the page for ATable; with ANetwork, prefilled with the settings
    // of that network's import.
    void UpdateView(TTableNode& ATable, TKelvaneNetwork* ANetwork);

private:
    TTableNode* FTable = nullptr;
};

}  // namespace kelvane
