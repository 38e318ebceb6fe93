/*
 * Copies the shipped sample tables into the user's documents folder and has the database create a
 * connection to them. Files are grouped into tables by the name before the first dot, and a table
 * is copied only when the target holds no file of that name. The connection step comes after the
 * copy and is reached even when nothing was copied, but not when the copy throws.
 */
#include "Kelvane.SampleData.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "Kelvane.Database.h"
#include "Kelvane.Log.h"
#include "Kelvane.System.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which bytes of UTF-8 names could give.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The table a file belongs to: its name before the first extension, lower case
// (roads.shp, roads.SHX and roads.shp.xml all belong to "roads").
std::string TableOf(const fs::path& File) {
    const std::string name = File.filename().string();
    return Lower(name.substr(0, name.find('.')));
}

}  // namespace

std::string GetShippedDataFolder() {
    const char* v = std::getenv(DataFolderVariable);
    // A variable that is set but empty counts as unset, so folder is never empty when back() reads
    // it.
    std::string folder = v && *v ? std::string(v) : GetExeFolder() + "data";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ShippedSampleFolder(TSampleFormat AFormat) {
    return GetShippedDataFolder() + (AFormat == TSampleFormat::sfSHP ? "sample/shp" : "sample/tab");
}

std::string SampleDataFolder(TSampleFormat AFormat) {
    return (fs::path(GetDocumentsFolder()) / AppDataSubFolder /
            (AFormat == TSampleFormat::sfSHP ? SampleShpFolderName : SampleTabFolderName))
        .string();
}

int CopySampleTables(const std::string& AFrom, const std::string& ATo) {
    std::error_code ec;
    fs::create_directories(ATo, ec);
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    if (ec || !fs::is_directory(ATo)) throw tarnex::Exception("Cannot create folder " + ATo);
    if (!fs::is_directory(AFrom)) return 0;
    // Listed once before copying: looked up during the copy, a table's first file would make its
    // remaining files seem present. A lone roads.dbf in the target holds back all shipped roads
    // files, so the two sets do not mix.
    std::set<std::string> present;
    for (const auto& e : fs::directory_iterator(ATo)) present.insert(TableOf(e.path()));
    std::map<std::string, std::vector<fs::path>> tables;
    for (const auto& e : fs::directory_iterator(AFrom))
        if (e.is_regular_file()) tables[TableOf(e.path())].push_back(e.path());
    int copied = 0;
    for (const auto& [table, files] : tables) {
        if (present.count(table)) continue;
        for (const fs::path& f : files) {
            const fs::path target = fs::path(ATo) / f.filename();
            if (!fs::copy_file(f, target, fs::copy_options::none, ec)) {
                if (ec == std::errc::file_exists) continue;  // the user's, kept
                std::error_code ignored;
                // Takes away a partly written copy. The removal has its own error code, so ec
                // still holds the copy's failure for the message below.
                fs::remove(target, ignored);
                throw tarnex::Exception("Cannot copy " + f.string() + " to " + ATo + ": " + ec.message());
            }
            // Counts files, not tables: roads.shp, roads.shx and roads.dbf add 3.
            ++copied;
        }
    }
    return copied;
}

TKelvaneConnection* AddSampleData(TKelvaneDatabase& ADatabase, TSampleFormat AFormat, const std::string& AShipped,
                                  const std::string& ATarget) {
    const int copied = CopySampleTables(AShipped, ATarget);
    // Zero copied is also the normal result when every table is already there, so only a missing
    // source folder is logged. A log that throws does not stop the connection from being made.
    if (copied == 0 && !fs::is_directory(AShipped)) {
        try {
            GetLog().LogWarning("The sample data is not installed: " + AShipped);
        } catch (...) {
        }
    }
    return ADatabase.CreateSampleData(
        ATarget, AFormat == TSampleFormat::sfSHP ? SampleShpConnectionName : SampleTabConnectionName);
}

TKelvaneConnection* AddSampleData(TKelvaneDatabase& ADatabase, TSampleFormat AFormat) {
    return AddSampleData(ADatabase, AFormat, ShippedSampleFolder(AFormat), SampleDataFolder(AFormat));
}

}  // namespace kelvane
