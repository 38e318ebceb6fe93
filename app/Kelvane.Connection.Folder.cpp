/*
 * Turns the SHP and TAB files of one directory into connection tables. The path is kept in the
 * settings beside the base class's keys. Open and Refresh both go through CheckFolder before the
 * base class carries on, so a vanished folder ends as a reported failure and not as an empty list.
 * RetrieveTables only notes name, folder and type for each file; parsing waits until Scan is
 * called for a table.
 */
#include "Kelvane.Connection.Folder.h"

#include <filesystem>

#include "Kelvane.Config.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Log.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_gisreader.h"

namespace kelvane {

namespace fs = std::filesystem;

TKelvaneConnectionFolder::TKelvaneConnectionFolder() {
    FConnectionType = ctFolder;
    FConnectionClass = ccFolder;
}

std::string TKelvaneConnectionFolder::KindName() { return "folder"; }
std::string TKelvaneConnectionFolder::KindTitle() { return "GIS Files (SHP, TAB)"; }

void TKelvaneConnectionFolder::RegisterConfig(TKelvaneConfig& AConfig) {
    TKelvaneConnection::RegisterConfig(AConfig);
    // Registry names compare exactly, so "Connection" has to be spelled the same here, in
    // LoadFromConfig and in SaveToConfig. The default is an empty path, which IsValid turns down.
    AConfig.RegisterKey("Connection", "path", nctString, std::string(), false);
}

bool TKelvaneConnectionFolder::LoadFromDialog(void* AParent) { return GetConnectionDialog(KindName())(AParent, *this); }

void TKelvaneConnectionFolder::LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) {
    TKelvaneConnection::LoadFromConfig(AConfig, ASection);
    FPath = VarToStr(AConfig.GetValueTemplate(ASection, "path", "Connection"));
}

void TKelvaneConnectionFolder::SaveToConfig(TKelvaneConfig& AConfig) {
    TKelvaneConnection::SaveToConfig(AConfig);
    AConfig.SetValueTemplate(FSection, "path", "Connection", FPath);
}

void TKelvaneConnectionFolder::Open() {
    FLastError.clear();
    // A folder gone since the workspace was read would open without a
    // table and without a word.
    if (!CheckFolder()) return;
    FActive = true;
    TKelvaneConnection::Open();
}

void TKelvaneConnectionFolder::Refresh() {
    if (!FActive) return;
    // A folder gone since it was opened would stay open, empty.
    if (!CheckFolder()) return;
    TKelvaneConnection::Refresh();
}

bool TKelvaneConnectionFolder::CheckFolder() {
    if (IsValid()) return true;
    // Close comes before Failed, so the connection is already shut when the failure is reported.
    Close();
    const std::string text = IsValidMessage();
    Failed(text, text, tarnex::EInOutError(text));
    return false;
}

bool TKelvaneConnectionFolder::IsValid() {
    std::error_code ec;
    // The error_code form makes a path that cannot be examined count as not there instead of
    // raising filesystem_error.
    return !FPath.empty() && fs::is_directory(FPath, ec);
}

std::string TKelvaneConnectionFolder::IsValidMessage() {
    return IsValid() ? "Folder is Valid" : "Folder " + FPath + " no longer exists.";
}

void TKelvaneConnectionFolder::RetrieveTables() {
    FTables.clear();
    const struct {
        const char* Ext;
        TTableType Type;
    } kinds[] = {{"SHP", ttSHPFile}, {"TAB", ttTABFile}};
    for (const auto& k : kinds) {
        // The line is only a trace: an exception while building or logging it must not stop the
        // listing.
        try {
            GetLog().LogDebug("Finding Files: " + (fs::path(FPath) / (std::string("*.") + k.Ext)).string());
        } catch (...) {
        }
        for (const std::string& name : ListFilesWithExtension(FPath, k.Ext)) {
            const std::string file = (fs::path(FPath) / name).string();
            // A TAB file needs its MAP file for the geometry: roads.tab without roads.map is
            // passed over.
            if (k.Type == ttTABFile && tarnex::GISReaderSibling(file, ".map").empty()) continue;
            TKelvaneTablePtr t = AddTable(name);
            t->FilePath = FPath;
            t->TableType = k.Type;
        }
    }
}

bool TKelvaneConnectionFolder::Import(void*, TImportParams& AParams) {
    TKelvaneThreadFolder thread(*this, AParams);
    return RunImportThread(thread, AParams, false);
}

void TKelvaneConnectionFolder::Scan(TKelvaneTable& ATable) {
    if (ATable.Scanned) return;
    if (TKelvaneFileParser* p = ATable.FileParser()) p->Scan();
    // Set after the parser has run, so a scan that raises is tried again next time. A table
    // without a parser is marked as well.
    ATable.Scanned = true;
}

}  // namespace kelvane
