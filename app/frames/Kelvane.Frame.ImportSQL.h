// TFrameImportSQL: the page that sets up the import of a database table
// into a network, or the re-import of a network from it; its Execute hands
// the import's settings to the table node's ActionImport.
#pragma once

#include <string>

#include "Kelvane.Frame.ImportCommon.h"

namespace kelvane {

// <documents>/Kelvane 2/<connection>/<table>, each name made one safe
// folder-name component, so no name can lead out of the documents folder.
std::string DefaultDatabaseImportFolder(const std::string& AConnectionName, const std::string& ATableName);

class TFrameImportSQL : public TFrameImportBase {
public:
    explicit TFrameImportSQL(QWidget* AParent = nullptr);
    // Fills the page for ATable; with ANetwork, prefilled with the settings
    // of that network's import. Nothing is made on disk.
    void UpdateView(TTableNode& ATable, TKelvaneNetwork* ANetwork);

protected:
    void FillOwnParams(TImportParams& AParams) const override;
};

}  // namespace kelvane
