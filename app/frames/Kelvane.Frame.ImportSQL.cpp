#include "Kelvane.Frame.ImportSQL.h"

#include <QComboBox>
#include <QLineEdit>

#include <filesystem>

#include "Kelvane.Log.h"
#include "Kelvane.SafeName.h"
#include "Kelvane.System.h"
#include "Kelvane.TreeNodes.h"

namespace kelvane {

std::string DefaultDatabaseImportFolder(const std::string& AConnectionName, const std::string& ATableName) {
    return (std::filesystem::path(GetDocumentsFolder()) / AppDataSubFolder / SafeNameComponent(AConnectionName) /
            SafeNameComponent(ATableName))
        .string();
}

TFrameImportSQL::TFrameImportSQL(QWidget* AParent) : TFrameImportBase(AParent, TPageKind::pkDatabase) {
    setObjectName("TFrameImportSQL");
}

void TFrameImportSQL::UpdateView(TTableNode& ATable, TKelvaneNetwork* ANetwork) {
    FillLists(ATable);
    const TKelvaneConnection* c = ATable.Connection();
    // The proposed folder is made only when the import starts.
    EditFolder->setText(QString::fromStdString(
        DefaultDatabaseImportFolder(c ? c->ConnectionName() : std::string(), ATable.Table()->Name)));
    if (ANetwork) LoadFromNetwork(*ANetwork);
    DefaultNetworkName();
}

void TFrameImportSQL::FillOwnParams(TImportParams& AParams) const {
    // The database import reads the id as text, whatever the field's type.
    AParams.ExternalIdStr = FieldNameOfItem(*ComboBoxExternalID);
}

}  // namespace kelvane
