// A folder connection: the SHP and TAB files of one folder as tables.
// Settings: "path" under the template "Connection" (capital C) beside the
// base keys of its section.
#pragma once

#include <string>

#include "Kelvane.Connection.h"

namespace kelvane {

class TKelvaneConnectionFolder : public TKelvaneConnection {
public:
    TKelvaneConnectionFolder();

    static std::string KindName();
    static std::string KindTitle();
    static void RegisterConfig(TKelvaneConfig& AConfig);

    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return KindName(); }
    std::string Title() const override { return KindTitle(); }
    bool LoadFromDialog(void* AParent) override;
    void LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) override;
    void SaveToConfig(TKelvaneConfig& AConfig) override;
    // Lists the folder's tables; a folder that is not there leaves the
    // connection closed and says so (IsValidMessage) as a failed Open does.
    void Open() override;
    // Lists the tables again; a folder gone since the connection was opened
    // closes it and says so, as Open does.
    void Refresh() override;
    bool IsValid() override;
    std::string IsValidMessage() override;
    // The folder's SHP files and the TAB files that have their MAP file,
    // found without regard to case; hidden files and folders are skipped.
    void RetrieveTables() override;
    void RetrieveCount(TKelvaneTable&) override {}
    std::unique_ptr<TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override { return nullptr; }
    void Scan(TKelvaneTable& ATable) override;
    bool Import(void* AParent, TImportParams& AParams) override;

    const std::string& Path() const { return FPath; }
    void SetPath(const std::string& Value) { FPath = Value; }

private:
    // False, the connection closed and the user told (IsValidMessage), when
    // the folder is not there.
    bool CheckFolder();

    std::string FPath;
};

}  // namespace kelvane
