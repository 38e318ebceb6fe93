// A database kind for the tree tests: tables "a", "b" and "c" with one field
// each, kept in the folder TableFolder; the table named FailTable cannot be
// scanned, and OnRetrieve runs while the tables are listed (so while the
// node shows " (expanding...)").
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Kelvane.Connection.h"
#include "Kelvane.Factory.Connection.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane_test {

class TestDbConnection final : public kelvane::TKelvaneConnection {
public:
    static inline std::string FailTable;
    static inline std::string TableFolder;
    static inline std::function<void()> OnRetrieve;

    TestDbConnection() {
        FConnectionClass = kelvane::ccSQL;
        FConnectionType = kelvane::ctPOSTGRE;
    }
    // Registers the kind "testdb" once and clears the hooks.
    static void Register() {
        FailTable.clear();
        TableFolder.clear();
        OnRetrieve = nullptr;
        kelvane::TKelvaneFactory& f = kelvane::GetConnectionFactory();
        if (f.IsRegistered("testdb")) return;
        f.RegisterFactoryMethod("testdb", [](kelvane::TFactoryArg) { return std::make_unique<TestDbConnection>(); });
        f.RegisterParam("testdb", "Test Database", kelvane::ccSQL);
    }
    static std::string Section(const std::string& AName) {
        return "[connection001]\r\nprovider=testdb\r\nconnectionname=" + AName + "\r\n";
    }

    bool CheckMapCatalog() override { return false; }
    std::string Name() const override { return "testdb"; }
    std::string Title() const override { return "Test Database"; }
    bool LoadFromDialog(void*) override { return true; }
    void Open() override {
        FActive = true;
        TKelvaneConnection::Open();
    }
    void RetrieveTables() override {
        if (OnRetrieve) OnRetrieve();
        for (const char* t : {"a", "b", "c"}) AddTable(t)->FilePath = TableFolder;
    }
    void RetrieveCount(kelvane::TKelvaneTable&) override {}
    std::unique_ptr<kelvane::TKelvaneDataset> RetrieveTable(const std::string&, const std::string&) override {
        return nullptr;
    }
    void Scan(kelvane::TKelvaneTable& ATable) override {
        if (ATable.Name == FailTable) throw tarnex::Exception("unreadable");
        ATable.AddField().Name = "id";
        ATable.Scanned = true;
    }
};

}  // namespace kelvane_test
