// The import frame: run files, shape points and their index, loops and
// duplicate points, the coordinate check and the z-level displacement.
#include <cmath>
#include <filesystem>
#include <numbers>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "import/tarnex_import.h"

namespace tarnex {

// Takes the links a reader delivers and writes them to four run files in the work folder.
// BeginImport opens the files and resets the counters; SettleUnit must follow before the first
// point. For each link the reader calls WriteCoord3Index and then either AddLinkVertices or
// AddImportError, with one more WriteCoord3Index after the last link and CloseRunFiles at the end.
// Both outcomes add one point to the from file and one to the to file, so position in those files
// always equals link order.
std::string ImportErrorPhrase(const TImportError& E) {
    const std::string v = std::to_string(E.value);
    switch (E.errorcode) {
        case ecDeleted:
            return " is deleted";
        case ecNotGeoCoded:
            return " is not geocoded";
        case ecNotPolyLine:
            // The value 0 means that no type number is known, as with MIF objects; the shapefile
            // reader passes the shape type.
            return E.value != 0 ? " is not a (poly)line, but type " + v : " is not a (poly)line";
        case ecMultiSection:
            return " has " + v + " sections";
        case ecZeroOrOneVertices:
            return " has only " + v + " vertices";
        case ecLoopLink:
            return " is a loop link";
        case ecTooManyVertices:
            return " has " + v + " vertices (max 65535)";
        case ecInvalidGeography:
            return " has invalid geography (MS SQL)";
        case ecSinglePoint:
            return " is a single point";
    }
    return {};
}

TBaseImport::TBaseImport() = default;
TBaseImport::~TBaseImport() = default;

namespace {
std::unique_ptr<TVeskBufferedStream> CreateRunFile(const std::string& Name) {
    return std::make_unique<TVeskBufferedStream>(std::make_unique<TVeskFileStream>(Name, fmCreate));
}
}  // namespace

void TBaseImport::BeginImport() {
    fStartTime = std::time(nullptr);
    fNetworkBuilt = false;
    const std::string& dir = WorkDir();
    fg1Filename = dir + "coordfrom.bin";
    fg2Filename = dir + "coordto.bin";
    fg3Filename = dir + "coord3.bin";
    fg3iFilename = dir + "coord3i.bin";
    // If a later file cannot be created, the ones already open are closed and deleted before the
    // exception goes on.
    try {
        fg1 = CreateRunFile(fg1Filename);
        fg2 = CreateRunFile(fg2Filename);
        fg3 = CreateRunFile(fg3Filename);
        fg3i = CreateRunFile(fg3iFilename);
    } catch (...) {
        DropRunFiles();
        throw;
    }
    // The box starts inside out, so the first point written sets all four sides. Without an
    // accepted link it stays that way.
    const double big = static_cast<double>(1e38f);
    fMBR = {big, big, -big, -big};
    fImportErrorList.Clear();
    ProgressExecuteZero();
    fLinkCount = 0;
    fZFrom = fZTo = 0;
    fCoord3Count = 0;
    fEncoder2 = std::make_unique<T32EncryptionArray>(fEncryptionKey);
    fObjects_found = false;
    fNodeCount = 0;
    fMaxdegree = 0;
    fTotallength = 0;
}

// The radius is 1e-4 km, or 10 cm, in coordinate units: at 0.001 km per unit it is 0.1. WritePoint
// needs it for ends with a z-level, so the unit must be known first.
void TBaseImport::SettleUnit() { fZRadius = 1e-4 / KmPerUnit(fCoordinateUnit); }

// Stores the number of shape points written before the coming link. Links with 3, 0 and 2 shape
// points give the entries 0, 3, 3, 5, so each link's points lie between its own entry and the
// next. A rejected link has an empty range.
void TBaseImport::WriteCoord3Index() {
    // The file holds 32-bit entries: more shape points than that cannot be indexed.
    if (fCoord3Count > INT32_MAX) throw Exception("Too many shape points for coord3i.bin");
    fg3i->WriteInt32(static_cast<int32_t>(fCoord3Count));
}

// Lists a rejected object and writes zero points for both its ends, which keeps later links at
// their positions. The zeros bypass WritePoint and so do not stretch fMBR.
void TBaseImport::AddImportError(int32_t fileindex, int32_t linklocal, int32_t link, TErrorCode errorcode,
                                 int32_t value) {
    fg1->WriteDouble(0);
    fg1->WriteDouble(0);
    fg2->WriteDouble(0);
    fg2->WriteDouble(0);
    fImportErrorList.Add(TImportError{fileindex, linklocal, link, errorcode, value});
}

// Turns the first fNumPoints entries of fVertices into one link or rejects it. The buffer is
// compacted in place, and fZFrom and fZTo must already hold this link's levels.
void TBaseImport::AddLinkVertices(int32_t fileindex) {
    int32_t n = fNumPoints;
    if (n > static_cast<int32_t>(fVertices.size())) n = fNumPoints = static_cast<int32_t>(fVertices.size());
    // The loop test comes before duplicates are dropped. Two equal points are thus a loop link
    // when loops are forbidden, but a link with only 1 vertex when they are allowed. Equal ends on
    // different z-levels are not a loop.
    if (!fAllowLoops && n > 0 && fVertices[0] == fVertices[static_cast<size_t>(n - 1)] && fZFrom == fZTo) {
        AddImportError(fileindex, fLinkCountFile, fLinkCount, ecLoopLink, 0);
        return;
    }
    // Drop consecutive duplicates in one forward pass (same result as
    // deleting from the end, without moving the tail each time).
    int32_t m = n > 0 ? 1 : 0;
    // m is both the number of points kept and the next slot to fill: A, A, B, B, A becomes A, B, A
    // with m = 3. Only neighbours are compared, so a later return to A stays.
    for (int32_t i = 1; i < n; ++i)
        if (!(fVertices[static_cast<size_t>(i)] == fVertices[static_cast<size_t>(m - 1)]))
            fVertices[static_cast<size_t>(m++)] = fVertices[static_cast<size_t>(i)];
    n = fNumPoints = m;
    if (n < 2) {
        AddImportError(fileindex, fLinkCountFile, fLinkCount, ecZeroOrOneVertices, n);
        return;
    }
    // Check every point before writing any, so a bad point leaves no half link.
    for (int32_t i = 0; i < n; ++i) {
        const TFloatPoint& P = fVertices[static_cast<size_t>(i)];
        // Units without a range below still need this test, or a NaN or infinity would reach the
        // run files and fMBR.
        bool ok = std::isfinite(P.x) && std::isfinite(P.y);
        if (ok) switch (fCoordinateUnit) {
                case cuDeg:
                    ok = P.x >= -180 && P.x <= 180 && P.y >= -90 && P.y <= 90;
                    break;
                case cuRad:
                    ok = P.x >= -std::numbers::pi && P.x <= std::numbers::pi && P.y >= -std::numbers::pi / 2 &&
                         P.y <= std::numbers::pi / 2;
                    break;
                case cuGrad:
                    ok = P.x >= -200 && P.x <= 200 && P.y >= -100 && P.y <= 100;
                    break;
                default:
                    break;
            }
        // A bad coordinate stops the whole import instead of rejecting one object, since it
        // suggests that the unit does not fit the data.
        if (!ok)
            throw Exception("Coordinates (" + FloatToStrInvariant(P.x) + "," + FloatToStrInvariant(P.y) +
                            ") not valid for chosen coordinate unit");
    }
    // At least two points are left here, so first and last are different entries. A link of
    // exactly two writes no shape point.
    WritePoint(fVertices[0], TPointRole::First);
    for (int32_t i = 1; i < n - 1; ++i) WritePoint(fVertices[static_cast<size_t>(i)], TPointRole::Shape);
    WritePoint(fVertices[static_cast<size_t>(n - 1)], TPointRole::Last);
}

void TBaseImport::WritePoint(const TFloatPoint& point, TPointRole role) {
    TFloatPoint P = point;
    const int32_t z = role == TPointRole::First ? fZFrom : (role == TPointRole::Last ? fZTo : 0);
    // Each level turns the shift by 20 degrees: level 0 stays put, level 9 moves y down by
    // fZRadius. Ends that share a spot on levels 0 and 1 thereby become different points. Shape
    // points are not moved.
    if (z != 0) {
        P.x += fZRadius * std::sin(z * std::numbers::pi / 9);
        P.y += fZRadius * std::cos(z * std::numbers::pi / 9);
    }
    // The box is widened after the shift, so it also covers displaced ends.
    fMBR.xmin = std::min(fMBR.xmin, P.x);
    fMBR.ymin = std::min(fMBR.ymin, P.y);
    fMBR.xmax = std::max(fMBR.xmax, P.x);
    fMBR.ymax = std::max(fMBR.ymax, P.y);
    switch (role) {
        case TPointRole::First:
            fg1->WriteDouble(P.x);
            fg1->WriteDouble(P.y);
            break;
        case TPointRole::Last:
            fg2->WriteDouble(P.x);
            fg2->WriteDouble(P.y);
            break;
        case TPointRole::Shape: {
            // Word position = file offset / 8: x at 2k, y at 2k + 1.
            const int32_t pos = static_cast<int32_t>(static_cast<uint32_t>(fCoord3Count * 2));
            // From 2^30 points on, the doubled count no longer fits int32_t. The unsigned steps
            // let the position wrap instead of overflowing a signed value.
            if (fEncryptionKey != 0) {
                fg3->WriteInt64(fEncoder2->Encode(P.x, pos));
                fg3->WriteInt64(fEncoder2->Encode(P.y, static_cast<int32_t>(static_cast<uint32_t>(pos) + 1u)));
            } else {
                fg3->WriteDouble(P.x);
                fg3->WriteDouble(P.y);
            }
            ++fCoord3Count;
            break;
        }
    }
    fObjects_found = true;
}

// Flushes before closing, so an exception from Flush reaches the reader's catch block, which then
// drops the files.
void TBaseImport::CloseRunFiles() {
    for (auto* s : {&fg1, &fg2, &fg3, &fg3i})
        if (*s) {
            (*s)->Flush();
            s->reset();
        }
}

// Cleanup for catch blocks: errors while closing or deleting are swallowed so that the original
// exception survives. Streams are released first, because Windows may refuse to delete an open
// file.
void TBaseImport::DropRunFiles() {
    for (auto* s : {&fg1, &fg2, &fg3, &fg3i}) {
        try {
            s->reset();
        } catch (...) {
        }
    }
    std::error_code ec;
    for (const std::string* f : {&fg1Filename, &fg2Filename, &fg3Filename, &fg3iFilename})
        if (!f->empty()) std::filesystem::remove(*f, ec);
}

}  // namespace tarnex
