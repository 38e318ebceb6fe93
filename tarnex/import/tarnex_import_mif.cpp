// The MIF/MID reader. An object is recognised by the first word of its
// line only, so a keyword inside a text object or a style clause never
// starts a phantom object that would shift every following link number.
#include <charconv>
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_textfilereader.h"
#include "gis/tarnex_charset.h"
#include "import/tarnex_import.h"
#include "import/tarnex_import_internal.h"
#include "network/tarnex_csvfiles.h"

namespace tarnex {

namespace {

// Reads MIF text in two passes and hands each object to the import frame. The first pass sees only
// the headers: it adds up file sizes for the progress scale and takes the character set and
// coordinate system from the first file. The second skips to DATA and gives each object a link
// number and an index entry before deciding between vertices and an import error. MID rows are
// read in step with the objects when z-levels are wanted. The run files must already be open, and
// any exception drops them.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits on blanks and tabs.
std::vector<std::string_view> Words(std::string_view s) {
    // The views point into the caller's text, which must outlive them; that is why ImportMIF keeps
    // each line in a named string.
    std::vector<std::string_view> w;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        if (j > i) w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

// A decimal number with "." whatever the locale; a leading "+" is allowed.
bool ParseDouble(std::string_view s, double& v) {
    // std::from_chars does not accept a leading plus, so it is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole word must be used up: "12abc" and an empty word both fail.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Whole numbers under the same rules as ParseDouble. A failed call may still have changed v:
// "12.5" returns false and leaves 12.
bool ParseInt(std::string_view s, int64_t& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Expects an upper-case word, as the comparison is exact.
bool IsObjectKeyword(std::string_view w) {
    static const char* const keys[] = {"LINE", "PLINE", "POINT", "MULTIPOINT", "REGION",  "ARC",
                                       "NONE", "TEXT",  "RECT",  "ROUNDRECT",  "ELLIPSE", "COLLECTION"};
    for (const char* k : keys)
        if (w == k) return true;
    return false;
}

// The first quoted text of the clause is taken as the unit: one with "m" in quotes gives cuM. No
// quotes at all means degrees, and an unlisted name falls back to metres. Lower-casing is needed
// because the header line arrives in upper case.
TCoordinateUnit MifUnit(const std::string& CoordSys) {
    const size_t q1 = CoordSys.find('"');
    if (q1 == std::string::npos) return cuDeg;
    const size_t q2 = CoordSys.find('"', q1 + 1);
    std::string u = CoordSys.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
    for (char& c : u) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, TCoordinateUnit> units[] = {
        {"mm", cuMm},   {"cm", cuCm},     {"m", cuM},
        {"km", cuKm},   {"mi", cuMiles},  {"in", cuInch},
        {"ft", cuFt},   {"yd", cuYard},   {"survey ft", cuSurveyft},
        {"nmi", cuNmi}, {"link", cuLink}, {"chain", cuChain},
        {"rod", cuRod}};
    for (const auto& [name, unit] : units)
        if (u == name) return unit;
    return cuM;
}

}  // namespace

void TImport::ImportMIF() {
    try {
        // Stands when the first file has no CoordSys line. It contains no quotes, so MifUnit turns
        // it into degrees.
        fCoordSys = "CoordSys Earth Projection 1, 0";
        uint16_t codepage = 1252;
        int64_t total = 0;
        for (size_t fi = 0; fi < fFiles.size(); ++fi) {
            TTextFileReader r(fFiles[fi], 0);
            total += r.Size();
            while (!r.Eof()) {
                const std::string line = UpperCaseAscii(r.ReadLine());
                if (fi == 0 && line.find("CHARSET") != std::string::npos) {
                    // Skips the 7 letters of the keyword, then blanks, then one quote at each end:
                    // CHARSET "WINDOWSLATIN1" leaves WINDOWSLATIN1.
                    std::string_view cs = Trim(std::string_view(line).substr(std::min<size_t>(7, line.size())));
                    if (cs.size() >= 2) cs = cs.substr(1, cs.size() - 2);
                    codepage = CharSetList().Charset2CodePage(cs);
                }
                if (line.find("COORDSYS") != std::string::npos) {
                    // The first file sets the system, and later files are held against it only on
                    // request. fCoordSys is upper-cased for the comparison because the default
                    // text is in mixed case.
                    if (fi == 0)
                        fCoordSys = line;
                    else if (fFailOnDifferentCoordSys && line != UpperCaseAscii(fCoordSys))
                        throw Exception("Different Coordsys in input tables");
                    break;
                }
                // The header ends at DATA: a text object further down must
                // not be taken for the coordinate system.
                if (Trim(line) == "DATA") break;
            }
        }
        SetProgressMaxValue(static_cast<double>(total));

        std::unique_ptr<TCSVFiles> mid;
        fZLevels = false;
        // Both fields must be chosen; with only one set, no MID file is opened and no z-level is
        // read.
        if (fZfromField >= 0 && fZtoField >= 0) {
            mid = std::make_unique<TCSVFiles>(codepage);
            for (const std::string& f : fFiles) mid->Add(SiblingFile(f, ".mid"));
            mid->Open();
            fZLevels = true;
        }
        // A unit set beforehand wins over the file's. SettleUnit has to follow at once, since the
        // first link may already need the radius.
        if (fCoordinateUnit == cuUnknown) fCoordinateUnit = MifUnit(fCoordSys);
        SettleUnit();

        int64_t done = 0;
        for (size_t fi = 0; fi < fFiles.size() && !Cancelled(); ++fi) {
            const int32_t f = static_cast<int32_t>(fi);
            const std::string& name = fFiles[fi];
            TTextFileReader r(name, 0);
            // A file without a DATA line is read to its end here and adds no objects.
            while (!r.Eof() && UpperCaseAscii(std::string(Trim(r.ReadLine()))) != "DATA") {
            }
            fLinkCountFile = 0;
            // A file that ends inside an object is reported as damaged instead of giving a shorter
            // link.
            auto nextLine = [&]() {
                if (r.Eof()) DamagedInput(name, Format("object %d ends before its coordinates", {fLinkCountFile}));
                return r.ReadLine();
            };
            auto point = [&](std::string_view a, std::string_view b, const std::string& line) {
                TFloatPoint P;
                if (!ParseDouble(a, P.x) || !ParseDouble(b, P.y))
                    DamagedInput(name,
                                 Format("object %d has an invalid coordinate line \"%s\"", {fLinkCountFile, line}));
                return P;
            };
            while (!r.Eof() && !Cancelled()) {
                const std::string line = UpperCaseAscii(r.ReadLine());
                const std::vector<std::string_view> w = Words(line);
                // Pen clauses, the coordinate rows of regions and the like start with other words
                // and are passed over here.
                if (w.empty() || !IsObjectKeyword(w[0])) continue;
                if (w[0] == "COLLECTION") throw Exception("Collections are not supported in MIF translator");
                if (fLinkCount == INT32_MAX) throw ETooManyLinks("Too many objects for one network");
                ++fLinkCount;
                ++fLinkCountFile;
                // No row number is passed, so this must run exactly once for each object, rejected
                // ones included, or later links would get another object's levels.
                if (fZLevels) mid->Read_Z(fZfromField, fZtoField, fZFrom, fZTo);
                // Must come before any vertex of this link is written, as the entry holds the
                // count of shape points so far.
                WriteCoord3Index();
                ProgressExecute(static_cast<double>(done + r.Position()));
                if (w[0] == "PLINE" && w.size() >= 2 && w[1] == "MULTIPLE") {
                    int64_t sections = 0;
                    // The result is ignored on purpose: with an unreadable count the object is
                    // still rejected, with 0 sections. Its coordinate rows start with numbers, so
                    // the main loop skips them.
                    if (w.size() >= 3) ParseInt(w[2], sections);
                    fNumSections = static_cast<int32_t>(std::clamp<int64_t>(sections, INT32_MIN, INT32_MAX));
                    AddImportError(f, fLinkCountFile, fLinkCount, ecMultiSection, fNumSections);
                } else if (w[0] == "PLINE") {
                    int64_t n = 0;
                    if (w.size() >= 2 && !ParseInt(w[1], n))
                        DamagedInput(name, Format("object %d has an invalid point count", {fLinkCountFile}));
                    // Clamping keeps the reported count meaningful: 5000000000 becomes 2147483647
                    // instead of a wrapped value.
                    const int32_t n32 = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
                    // The single coordinate row is consumed, so a file that ends before it still
                    // counts as damaged.
                    if (n == 1) nextLine();
                    if (n <= 1) {
                        AddImportError(f, fLinkCountFile, fLinkCount, ecZeroOrOneVertices, n32);
                    } else if (n > MaxLinkVertices) {
                        AddImportError(f, fLinkCountFile, fLinkCount, ecTooManyVertices, n32);
                    } else {
                        // The buffer only grows and is reused between links. Entries past
                        // fNumPoints may be left from an earlier one.
                        if (fVertices.size() < static_cast<size_t>(n)) fVertices.resize(static_cast<size_t>(n));
                        for (int64_t k = 0; k < n; ++k) {
                            const std::string c = nextLine();
                            const std::vector<std::string_view> xy = Words(c);
                            if (xy.size() < 2)
                                DamagedInput(name, Format("object %d has an invalid coordinate line \"%s\"",
                                                          {fLinkCountFile, c}));
                            fVertices[static_cast<size_t>(k)] = point(xy[0], xy[1], c);
                        }
                        fNumPoints = n32;
                        AddLinkVertices(f);
                    }
                } else if (w[0] == "LINE") {
                    // The keyword and both points stand on one line, so five words are the
                    // minimum.
                    if (w.size() < 5)
                        DamagedInput(name, Format("object %d has an invalid line \"%s\"", {fLinkCountFile, line}));
                    if (fVertices.size() < 2) fVertices.resize(2);
                    fVertices[0] = point(w[1], w[2], line);
                    fVertices[1] = point(w[3], w[4], line);
                    fNumPoints = 2;
                    AddLinkVertices(f);
                } else if (w[0] == "NONE") {
                    AddImportError(f, fLinkCountFile, fLinkCount, ecNotGeoCoded, 0);
                } else {
                    AddImportError(f, fLinkCountFile, fLinkCount, ecNotPolyLine, 0);
                }
            }
            done += r.Size();
        }
        // Closes the range of the last link, giving one entry more than there are links. It also
        // runs after a cancel.
        WriteCoord3Index();
        CloseRunFiles();
    } catch (...) {
        DropRunFiles();
        throw;
    }
}

}  // namespace tarnex
