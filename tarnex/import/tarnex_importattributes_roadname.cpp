// Road-name sets: roadname<NN>.bin and roadnumber<NN>.bin through the
// network's road-name builder, from CSV/MID or dBase input or from events.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "gis/tarnex_charset.h"
#include "gis/tarnex_gisreader.h"
#include "import/tarnex_importattributes.h"
#include "import/tarnex_importattributes_input.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_roadnamefile_import.h"

namespace tarnex {

using namespace importattributes_detail;

namespace {

// Strips bytes up to 32 from both ends, then upper-cases. The unsigned casts matter: where char is
// signed, a byte from 128 up would be negative, so it would count as a blank and be an invalid
// argument to toupper. A text of blanks gives an empty string.
std::string UpperTrimmed(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    s = s.substr(b, e - b);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The extension is compared in upper case, so roads.mid and ROADS.MID both match.
bool IsMid(const std::string& File) {
    return UpperTrimmed(std::filesystem::path(File).extension().string()) == ".MID";
}

// The handler's names for link 1, 2, ... as the road-name builder asks for
// them, once per pass.
class TEventNameSource : public roadname_detail::TNameSource {
public:
    TEventNameSource(TImportAttributes& Owner, const TRoadNameReadEvent& Read)
        : FOwner(Owner), FRead(Read), FGuard(Owner.Directory()) {}
    // Begins a pass. The link number the previous pass reached is kept as FFirstPass before the
    // counter returns to 0; on the very first call FLink is 0 and nothing is kept.
    void Start() override {
        if (FLink > 0) FFirstPass = FLink;
        FLink = 0;
        FLast = false;
    }
    // The handler sets FLast together with the last name, so that name is still returned by Next
    // and the end shows only afterwards.
    bool Eof() override { return FLast; }
    // The guard runs before the handler, so a link number past the network's count raises its
    // error without another event call. A handler that leaves the name alone yields an empty one.
    std::string Next() override {
        ++FLink;
        FGuard.Check(FLink);
        std::string name;
        FRead(&FOwner, FLink, name, FLast);
        return name;
    }
    // The number of names is unknown until the handler reports the last, so the position stays at
    // 0 of 1.
    double Position() override { return 0; }
    double Size() override { return 1; }
    // Links of the first pass and of the second.
    int32_t FirstPass() const { return FFirstPass; }
    int32_t Count() const { return FLink; }

private:
    // Both are references: the importer and its event must outlive this source.
    TImportAttributes& FOwner;
    const TRoadNameReadEvent& FRead;
    TEventGuard FGuard;
    int32_t FLink = 0;
    int32_t FFirstPass = 0;
    bool FLast = false;
};

// A set whose number file does not cover the network's links is removed.
void CheckSet(const std::string& Directory, int32_t FileNumber) {
    const std::string numbers = Directory + TRoadNameFile::NumberFileName(FileNumber);
    std::error_code ec;
    const auto size = std::filesystem::file_size(numbers, ec);
    if (ec) return;  // cancelled: no set was written
    try {
        // Four bytes count as one link, so a file of 4000 bytes stands for 1000 links.
        CheckRecordCount(Directory, static_cast<size_t>(size / 4));
    } catch (...) {
        roadname_detail::RemoveSet(Directory, FileNumber);
        throw;
    }
}

}  // namespace

// Returns the 0-based position of fieldname among the columns, or -1 for an empty name. As a side
// effect, a CHARSET line before COLUMNS replaces FCodePageCSV, which the caller then uses to read
// the MID data.
int32_t TImportAttributes::ReadMifHeader(const std::string& MifFile, const std::string& fieldname) {
    // Binary mode can leave a carriage return at the end of each line; UpperTrimmed removes it.
    std::ifstream in(MifFile, std::ios::binary);
    if (!in) throw EFOpenError(Format("Cannot open file \"%s\"", {MifFile}));
    std::string line;
    while (std::getline(in, line)) {
        const std::string l = UpperTrimmed(line);
        if (StartsWith(l, "CHARSET")) {
            // CHARSET "name"
            const size_t open = l.find('"');
            // For CHARSET "WindowsLatin1" the quotes are at 8 and 22, giving 22 - 8 - 1 = 13
            // characters. Without a closing quote the rest of the line is taken.
            const size_t close = open == std::string::npos ? open : l.find('"', open + 1);
            const std::string charset =
                open == std::string::npos ? std::string() : l.substr(open + 1, close == std::string::npos ? close : close - open - 1);
            FCodePageCSV = CharSetList().Charset2CodePage(charset);
        }
        if (StartsWith(l, "COLUMNS")) break;
    }
    // Tested only after the header loop, so the character set is picked up even when the column is
    // chosen by index.
    if (fieldname.empty()) return -1;
    const std::string wanted = UpperTrimmed(fieldname);
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        const std::string l = UpperTrimmed(line);
        if (StartsWith(l, "DATA")) break;
        // Keeps the name in front of the type: "Name Char(30)" becomes NAME.
        columns.push_back(l.substr(0, std::min(l.find_first_of(" \t"), l.size())));
    }
    // The whole name first: NAME must not pick an earlier NAMEX.
    auto it = std::find(columns.begin(), columns.end(), wanted);
    // Falls back to the first column that begins with the wanted text: among ID, NAMEX, NAME, the
    // text NAM gives 1 while NAME gives 2.
    if (it == columns.end())
        it = std::find_if(columns.begin(), columns.end(), [&](const std::string& c) { return StartsWith(c, wanted); });
    if (it == columns.end()) throw Exception("Field " + wanted + " not found in " + MifFile);
    return static_cast<int32_t>(it - columns.begin());
}

void TImportAttributes::ExecuteRoadname(int32_t fieldindex, const std::string& fieldname, TFileKind fk) {
    ResetCancelled();
    CheckDirectory();
    TRoadNameFile names;
    names.SetOnProgress(OnProgress());
    if (fk == fkCSV) {
        int32_t field = fieldindex;
        // Only the first file decides whether a MIF header is read; its column and code page then
        // apply to the whole list. For other CSV input fieldname is not used and fieldindex
        // counts.
        if (!ffiles.empty() && IsMid(ffiles.front())) {
            const std::string mif = GISReaderSibling(ffiles.front(), ".mif");
            if (mif.empty()) throw Exception("Corresponding MIF file is missing for MID file " + ffiles.front());
            const int32_t column = ReadMifHeader(mif, fieldname);
            if (column >= 0) field = column;
        }
        // Must follow ReadMifHeader, which may have changed the code page.
        CheckCodePage(FCodePageCSV);
        names.Import1(ffiles, Directory(), FCodePageCSV, FRoadNameFileIndex, field);
    } else {
        CheckCodePage(FCodePageDbf);
        names.Import2(ffiles, Directory(), FCodePageDbf, FRoadNameFileIndex, fieldindex, fieldname);
    }
    CheckSet(Directory(), FRoadNameFileIndex);
}

void TImportAttributes::ExecuteRoadnameEvent() {
    if (!fRead5) return;
    CheckDirectory();
    // No progress and no cancel for the event route.
    TProgressCancel quiet;
    TEventNameSource source(*this, fRead5);
    roadname_detail::BuildSet(quiet, Directory(), FRoadNameFileIndex, source);
    // The names are asked for once per pass, so a handler that ends at 100 names first and at 99
    // the next time has not described one set; the files are removed before the error is raised.
    if (source.FirstPass() != source.Count()) {
        roadname_detail::RemoveSet(Directory(), FRoadNameFileIndex);
        throw EInvalidParameter(Format("The read event gave %d names in its first pass and %d in its second",
                                       {source.FirstPass(), source.Count()}));
    }
    CheckSet(Directory(), FRoadNameFileIndex);
}

}  // namespace tarnex
