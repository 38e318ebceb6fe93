// TNetwork: validators, topology queries, external ids, road names and the
// code page that fits the road names.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_externid.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_turn.h"

namespace tarnex {

// ---- validators ---------------------------------------------------------------

void TNetwork::CheckLinkRange(int32_t link) const {
    // Link numbers are 1-based and FLinkCount itself is valid, so arrays indexed by link need
    // FLinkCount + 1 entries. The lower bound is tested first, which lets the caller see which
    // limit was broken.
    if (link < 1) throw EOutOfRange(Format("Link-ID must be >=1: %d", {link}));
    if (link > FLinkCount) throw EOutOfRange(Format("Link-ID must be <=%d: %d", {FLinkCount, link}));
}

// A number inside the range can still be a placeholder, recognised by a length of 0. The range
// check has to come first because it guards the index into FLength.
void TNetwork::CheckLink(int32_t link) const {
    CheckLinkRange(link);
    if (FLength[static_cast<size_t>(link)] == 0) throw Exception(Format("Link %d is a non-valid link", {link}));
}

void TNetwork::CheckNode(int32_t node) const {
    if (node < 1) throw EOutOfRange(Format("Node-ID must be >=1: %d", {node}));
    if (node > FNodeCount) throw EOutOfRange(Format("Node-ID must be =<%d: %d", {FNodeCount, node}));
}

// The message gives the 0-based position in the list as well as the node, so a caller can find the
// bad entry. An empty list is an error here, not a trivially valid one.
void TNetwork::CheckNodeList(const TIntegerList& NL) const {
    if (NL.Count() == 0) throw Exception("Nodelist is empty");
    for (int32_t i = 0; i < NL.Count(); ++i) {
        const int32_t node = NL[i];
        if (node < 1 || node > FNodeCount)
            throw EOutOfRange(
                Format("Node at index %d in list, %d, must be between 1 and %d", {i, node, FNodeCount}));
    }
}

void TNetwork::CheckPercent(double percent) {
    // Negated, so that NaN fails too.
    if (!(percent >= 0 && percent <= 1)) throw EWrongPercent("Percent need to be from 0 to 1");
}

void TNetwork::CheckCoordinate(const TFloatPoint& P) const {
    const auto inside = [&](double xmax, double ymax) {
        // All four comparisons must hold, so a NaN in either coordinate makes this false and the
        // point is refused. The limits themselves are accepted: 180 and -180 are both valid
        // degrees.
        return P.x >= -xmax && P.x <= xmax && P.y >= -ymax && P.y <= ymax;
    };
    switch (FCoordinateUnit) {
        case cuRad:
            if (!inside(std::numbers::pi, std::numbers::pi / 2))
                throw ECoordinateCheck(Format("(%g , %g) are not valid radian coordinates", {P.x, P.y}));
            break;
        case cuDeg:
            if (!inside(180, 90))
                throw ECoordinateCheck(Format("(%g , %g) are not valid degree coordinates", {P.x, P.y}));
            break;
        case cuGrad:
            if (!inside(200, 100))
                throw ECoordinateCheck(Format("(%g , %g) are not valid grad coordinates", {P.x, P.y}));
            break;
        default: break;
    }
    // The window test comes on top of the unit test, and for units outside the three angular ones
    // it is the only test. A negative FCoordinateWindow switches it off. The comparison is negated
    // as a whole so that NaN is refused here too.
    if (FCoordinateWindow >= 0 &&
        !(P.x >= FmbrX.xmin && P.x <= FmbrX.xmax && P.y >= FmbrX.ymin && P.y <= FmbrX.ymax))
        throw ECoordinateCheck(Format("Coordinates (%g , %g) are beyond search area", {P.x, P.y}));
}

void TNetwork::CheckLocation(const TLocation& loc) const {
    const int32_t link = loc.link;
    const double percent = loc.percent;
    if (link < 1) throw EOutOfRange(Format("Link-ID must be >=1: %d", {link}));
    if (link > FLinkCount) throw EOutOfRange(Format("Link-ID must be <=%d: %d", {FLinkCount, link}));
    // The value is a fraction of the link, 0 to 1, despite the word percentage: 0.5 is valid and
    // 50 is refused. The negation also catches NaN.
    if (!(percent >= 0 && percent <= 1))
        throw EOutOfRange(Format("Percentage must be 0<=percent<=1: %n", {percent}));
    if (FLength[static_cast<size_t>(link)] == 0)
        throw Exception(Format("Location (link %d), is a non-valid link", {link}));
}

void TNetwork::CheckLocationList(const TLocationList& LL) const {
    if (LL.Count() == 0) throw Exception("Locationlist is empty");
    // The tests match CheckLocation but are written out so that the message can name the index of
    // the bad entry. The range test must precede the read of FLength, which uses the link as an
    // index.
    for (int32_t i = 0; i < LL.Count(); ++i) {
        const int32_t link = LL[i].loc.link;
        const double percent = LL[i].loc.percent;
        if (link < 1 || link > FLinkCount)
            throw EOutOfRange(Format("Location (link) at index %d in list, %d, must be between 1 and %d",
                                     {i, link, FLinkCount}));
        if (!(percent >= 0 && percent <= 1))
            throw EOutOfRange(
                Format("Location (percentage) at index %d in list, %n, must be between 0 and 1", {i, percent}));
        if (FLength[static_cast<size_t>(link)] == 0)
            throw Exception(Format("Location (link) at index %d in list, %d, is a non-valid link", {i, link}));
    }
}

void TNetwork::CheckLocationListP(const TLocationList& LL) const {
    if (LL.Count() == 0) throw Exception("Locationlist is empty");
    // Only the coordinates of the entries are looked at. Their link and fraction stay unchecked,
    // so a list that passes here may still fail CheckLocationList.
    for (int32_t i = 0; i < LL.Count(); ++i) CheckCoordinate(LL[i].P);
}

void TNetwork::CheckTurnIndex(int32_t index) const {
    CheckOpen();
    // Turn indexes are 0-based, unlike links and nodes. With an empty FTurnList last is -1, and no
    // index can pass.
    const int32_t last = static_cast<int32_t>(FTurnList.size()) - 1;
    if (index < 0 || index > last) throw EOutOfRange(Format("Turn index must be between 0 and %d", {last}));
}

void TNetwork::CheckExternalOpen() const {
    if (!FexternalID || !FexternalID->IsOpen()) throw Exception("External ID is not open");
}

void TNetwork::CheckRoadNameFile(int32_t RoadFileID) const {
    if (RoadFileID < 1 || RoadFileID > MaxRoadNameFiles)
        throw EOutOfRange(
            Format("RoadFileID should be from 1 to %d, not %d", {MaxRoadNameFiles, RoadFileID}));
    // The id is a direct index into the slots, so the range test above has to run first. An empty
    // slot and a slot with a closed file give the same error.
    const TRoadNameFile* f = FRoadNameFiles[static_cast<size_t>(RoadFileID)].get();
    if (!f || !f->IsOpen()) throw ERoadNameFileNotOpen(Format("Roadnamefile %d is not open", {RoadFileID}));
}

// ---- topology -------------------------------------------------------------------

int32_t TNetwork::Degree(int32_t node) const {
    CheckOpen();
    CheckNode(node);
    return Degree_raw(node);
}

bool TNetwork::NodesConnected(int32_t node1, int32_t node2) const {
    if (node1 < 1) return false;  // Degree_raw would answer D for it
    // Each link found at node1 has node1 as one end, so its two end numbers add up to this sum
    // exactly when the other end is node2. For nodes 3 and 7 the sum is 10: a link 3-7 matches, a
    // link 3-5 gives 8 and does not. Asking for 3 and 3 gives 6, which only a loop link matches.
    const int32_t sum = node1 + node2;
    const int32_t degree = Degree_raw(node1);
    for (int32_t k = 1; k <= degree; ++k) {
        // The stored entries carry a sign, so the absolute value is needed before the entry can
        // serve as a link number.
        const int32_t link = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node1)]);
        if (Fromnode[static_cast<size_t>(link)] + tonode[static_cast<size_t>(link)] == sum) return true;
    }
    return false;
}

int32_t TNetwork::Link2FromNode(int32_t link) const {
    CheckOpen();
    CheckLink(link);
    return Fromnode[static_cast<size_t>(link)];
}

int32_t TNetwork::Link2ToNode(int32_t link) const {
    CheckOpen();
    CheckLink(link);
    return tonode[static_cast<size_t>(link)];
}

bool TNetwork::LoopLink(int32_t link) const {
    CheckOpen();
    // Only the range is checked, not CheckLink, so a placeholder number gets the answer false
    // instead of an exception.
    CheckLinkRange(link);
    const auto l = static_cast<size_t>(link);
    return FLength[l] != 0 && Fromnode[l] == tonode[l];
}

bool TNetwork::LoopLinks() const {
    CheckOpen();
    return fLoopLinks;
}

int32_t TNetwork::Direction(int32_t link1, int32_t node, int32_t link2) const {
    // The point next to the node along the link's polyline. A link that does
    // not end at the node (a placeholder or a number outside the network
    // included) is refused before its shape is read.
    const auto nextPoint = [&](int32_t link) {
        // The range test is kept in a flag that is evaluated before Fromnode or tonode is indexed.
        // The node must be at least 1 so that it cannot match a zero end number.
        const bool known = link >= 1 && link <= FLinkCount && node >= 1;
        const auto l = static_cast<size_t>(link);
        // The from end is tried first, so for a loop link, whose ends are the same node, the
        // second point of the polyline is used and the branch below is not reached.
        if (known && Fromnode[l] == node) {
            TFloatPointArrayEx section;
            GetGISSection_raw(link, section);
            return section.Pnt[1];
        }
        if (known && tonode[l] == node) {
            TFloatPointArrayEx section;
            GetGISSection_raw(link, section);
            // Points count from 0, so the last one is Count - 1 and its neighbour Count - 2. With
            // 5 points this reads Pnt[3].
            return section.Pnt[static_cast<size_t>(section.Count) - 2];
        }
        throw Exception(Format("Link %d and node %d are not connected", {link, node}));
    };
    const TFloatPoint p1 = nextPoint(link1);
    const TFloatPoint p3 = nextPoint(link2);
    // The node's coordinate is read only after both links were shown to end at it, which is what
    // proves the node number usable for the raw call.
    const TFloatPoint p2 = Node2Coordinate_raw(node);
    switch (FCoordinateUnit) {
        case cuRad: return TurnAngleRad(p1, p2, p3);
        case cuDeg: return TurnAngleDeg(p1, p2, p3);
        case cuGrad: return TurnAngleGrad(p1, p2, p3);
        default: return TurnAnglePlanar(p1, p2, p3);
    }
}

TQuadTreeCell* TNetwork::FindQuadTreeCell(const TFloatPoint& P) const {
    if (!FQuadtree || !FQuadtree->MainCell()) throw Exception("Spatial index is not loaded");
    TQuadTreeCell* cell = FQuadtree->MainCell();
    // The first child's lower-left corner is the cell's centre; children are
    // numbered upper right, upper left, lower left, lower right. A point on a
    // centre line goes left or down.
    while (cell->Divided && cell->Child(1)) {
        // Child 1 is read for its corner before a quadrant is chosen, so the loop condition
        // requires it to exist and not just the Divided flag. With the centre at (5, 5), the point
        // (5, 8) is above but not to the right and goes to child 2.
        const double cx = cell->Child(1)->Rect.xmin;
        const double cy = cell->Child(1)->Rect.ymin;
        int child;
        if (P.y > cy)
            child = P.x > cx ? 1 : 2;
        else
            child = P.x > cx ? 4 : 3;
        TQuadTreeCell* next = cell->Child(child);
        if (!next) break;  // a subtree a cancelled load never read
        cell = next;
    }
    // Normally an undivided cell, but it can be a divided one if the wanted child is absent. The
    // point is never compared with the outer rectangle, so a point beyond the main cell also gets
    // a cell.
    return cell;
}

// ---- external ids -----------------------------------------------------------------

int32_t TNetwork::ExternalID2Link(const std::string& id) const {
    CheckOpen();
    CheckExternalOpen();
    // The index may have been opened by hand after Open.
    FexternalID->CheckLinkCount(FLinkCount);
    int32_t link = 0;
    // An unknown id is an ordinary answer, 0, which is no valid link number. Exceptions are kept
    // for a closed network or index and for a failed count check.
    if (!FexternalID->FindIndex(id, link)) return 0;
    return link;
}

std::string TNetwork::Link2ExternalID(int32_t link) const {
    CheckOpen();
    CheckExternalOpen();
    CheckLink(link);
    // The count check precedes the lookup here as in ExternalID2Link, since the index is a
    // separate object whose link numbers only make sense for a network of the same size.
    FexternalID->CheckLinkCount(FLinkCount);
    return FexternalID->FindExternalid(link);
}

void TNetwork::CloseExternalID() {
    // Nothing happens, and nothing is thrown, when the network is closed or there is no index
    // object. The object itself is kept.
    if (IsOpen() && FexternalID) FexternalID->Close();
}

// ---- road names ---------------------------------------------------------------------

std::string TNetwork::Link2RoadName(int32_t RoadFileID, int32_t link) const {
    CheckRoadNameFile(RoadFileID);
    CheckLink(link);
    return RoadNameFile(RoadFileID)->RoadName1(link);
}

int32_t TNetwork::Link2RoadNameID(int32_t RoadFileID, int32_t link) const {
    CheckRoadNameFile(RoadFileID);
    CheckLink(link);
    return RoadNameFile(RoadFileID)->RoadNameID1(link);
}

std::string TNetwork::RoadNameID2RoadName(int32_t RoadFileID, int32_t RoadNameID) const {
    CheckOpen();
    CheckRoadNameFile(RoadFileID);
    const TRoadNameFile* f = RoadNameFile(RoadFileID);
    // Name ids run from 1 to MaxRoadNameID of this particular file, so an id obtained from one
    // road name file must not be used with another.
    if (RoadNameID < 1 || RoadNameID > f->MaxRoadNameID())
        throw EOutOfRange(
            Format("RoadNameID should be from 1 to %d, not %d", {f->MaxRoadNameID(), RoadNameID}));
    return f->RoadName2(RoadNameID);
}

int32_t TNetwork::RoadName2RoadNameID(int32_t RoadFileID, const std::string& roadname, bool ignorecase) const {
    CheckOpen();
    CheckRoadNameFile(RoadFileID);
    return RoadNameFile(RoadFileID)->RoadNameID2(roadname, ignorecase);
}

int32_t TNetwork::RoadNameMaxWidth(int32_t RoadFileID, uint16_t aCodepage) const {
    CheckOpen();
    CheckRoadNameFile(RoadFileID);
    const TRoadNameFile* f = RoadNameFile(RoadFileID);
    // UTF-8 has a maximum of its own. Every other code page gets half the general maximum, so a
    // stored 80 gives a width of 40.
    return aCodepage == CP_UTF8 ? f->MaxRoadNameLengthUTF8() : f->MaxRoadNameLength() / 2;
}

void TNetwork::CloseRoadNameFile(int32_t RoadFileID) {
    // Closing is tolerant where CheckRoadNameFile is strict: an id out of range or an empty slot
    // is ignored, so a second call does no harm.
    if (RoadFileID < 1 || RoadFileID > MaxRoadNameFiles) return;
    auto& slot = FRoadNameFiles[static_cast<size_t>(RoadFileID)];
    if (!slot) return;
    slot->Close();
    // Emptying the slot makes CheckRoadNameFile refuse this id and ValidCodePage pass over it.
    slot.reset();
}

namespace {

// Whether every name can be written in the code page without a replacement
// character. The Unicode encodings hold every name. A code page the library
// cannot convert to holds none: it is never offered.
bool NamesFit(const std::vector<std::string>& names, uint16_t codePage) {
    if (codePage == CP_UTF8 || codePage == CP_UTF16LE || codePage == CP_UTF16BE) return true;
    if (!IsKnownCodePage(codePage)) return false;
    // One name that does not fit rules the code page out. With no names at all a known code page
    // passes.
    for (const std::string& name : names)
        if (!FitsCodePage(name, codePage)) return false;
    return true;
}

}  // namespace

uint16_t TNetwork::ValidCodePage(bool TAB) const {
    CheckOpen();
    std::vector<std::string> names;
    bool anyOpen = false;
    // The names of all open files are gathered into one list, because the result must suit every
    // one of them together. Slots that are empty or closed are skipped, and empty names are
    // dropped since they restrict nothing.
    for (int32_t id = 1; id <= MaxRoadNameFiles; ++id) {
        const TRoadNameFile* f = RoadNameFile(id);
        if (!f || !f->IsOpen()) continue;
        anyOpen = true;
        for (int32_t n = 1; n <= f->MaxRoadNameID(); ++n) {
            std::string name = f->RoadName2(n);
            if (!name.empty()) names.push_back(std::move(name));
        }
    }
    if (!anyOpen) throw Exception("No roadfiles are open");

    const uint16_t ansi = AnsiCodePage();
    // The system's ANSI code page is preferred whenever it fits. Otherwise the first fitting entry
    // wins, so the order of the list decides between several candidates.
    if (NamesFit(names, ansi)) return ansi;
    if (TAB) {
        const TCharSetList& list = CharSetList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            const uint16_t cp = list[i].codepage;
            // The ANSI page already failed above, so trying it again would only repeat a pass over
            // all names.
            if (cp != ansi && NamesFit(names, cp)) return cp;
        }
    } else {
        const TCodePageDBFList& list = CodePageDBFList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            const uint16_t cp = list[i];
            if (cp != ansi && NamesFit(names, cp)) return cp;
        }
    }
    // No code page in the chosen list holds every name. Callers must test for 0 before using the
    // result.
    return 0;
}

// ---- point lists ----------------------------------------------------------------------

void TNetwork::SwapList(TFloatPointArrayEx& list) {
    // Never beyond the points the list really has.
    const int64_t count = std::clamp<int64_t>(list.Count, 0, static_cast<int64_t>(list.Pnt.size()));
    // Half the count is enough, as each step settles two points. With 5 points, 0 and 4 then 1 and
    // 3 change places and point 2 stays. Lists of 0 or 1 point are left as they are.
    for (int64_t i = 0; i < count / 2; ++i)
        std::swap(list.Pnt[static_cast<size_t>(i)], list.Pnt[static_cast<size_t>(count - 1 - i)]);
}

}  // namespace tarnex
