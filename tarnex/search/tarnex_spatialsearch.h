// TSpatialSearch: geometric questions about an open network, answered
// through its quadtree spatial index: the nearest node, the nearest location
// on a link, GPS matches, the nearest shape point, and the links and nodes
// within a radius or a rectangle.
//
// Radii and returned distances are kilometres; points are in the network's
// coordinate unit. Angular units measure on a sphere of DistFactor km
// (haversine central angles), planar units in the plane. Among equally near
// candidates the first met wins: the point's own leaf first, then the walk
// from the root, children 1 to 4 (north-east, north-west, south-west,
// south-east) depth first, each leaf's lists in order.
//
// The nearest searches look in the point's own leaf, then shrink the search
// rectangle to the best distance found and walk the tree once more, never
// scanning a leaf twice. When the own leaf holds no candidate, the radius
// grows from the leaf's smaller side by 1.5 per walk until something is
// found or the radius covers the whole network, which then answers "nothing
// found" (node or link 0, distance NothingFound). On the sphere, search
// rectangles that pass the antimeridian also cover the wrapped side.
//
// One object serves one thread at a time (scratch polyline and visited set);
// several objects may search one open network at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"
#include "gis/tarnex_giswriter.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_progress.h"
#include "search/tarnex_spatialsearch_geometry.h"
#include "search/tarnex_spatialsearch_gpsmatch.h"

namespace tarnex {

class TNetwork;
class TQuadTreeCell;

class TSpatialSearch : public TProgressCancel {
public:
    // The distance of "nothing found": the single-precision 1e38 the system
    // uses for unreached and unset values.
    static constexpr double NothingFound = static_cast<double>(1e38f);

    // Does not check that the network is open; every search does.
    explicit TSpatialSearch(TNetwork& NW);

    // Radius selections test points against the search rectangle instead
    // of measuring distances.
    bool MBRselect() const { return fMBRselect; }
    void SetMBRselect(bool Value) { fMBRselect = Value; }
    // Links every link search ignores, nodes NearestNode and the node
    // selections ignore; null for none. Owned by the caller; indexed by
    // link or node number, so at least LinkCount + 1 or NodeCount + 1 bits.
    const TBitArray* SkipLinks() const { return FSkipLinks; }
    void SetSkipLinks(const TBitArray* Value) { FSkipLinks = Value; }
    const TBitArray* SkipNodes() const { return FSkipNodes; }
    void SetSkipNodes(const TBitArray* Value) { FSkipNodes = Value; }
    TNetwork& Network() const { return *FNW; }

    // ENetworkIsClosed "Network is not open", or Exception "Spatial index
    // need to be open" when the network was opened without its index.
    void CheckSpatialIndex() const;

    // ---- nearest node (tarnex_spatialsearch.cpp) ---------------------------

    // The nearest node that is not skipped and its distance in km; node 0
    // and NothingFound when there is none.
    void NearestNode(const TFloatPoint& P, int32_t& node, double& distance);
    int32_t NearestNodeSimple(const TFloatPoint& P);
    // The nearest node of every point, in order, into Nodes (0 where there
    // is none). Reports as NearestLocationSimpleList; a cancel leaves Nodes
    // with the points done before it.
    void NearestNodeList(const TFloatPointArray& Points, TIntegerList& Nodes);

    // ---- nearest location, GPS matches, vertex (tarnex_spatialsearch_nearest.cpp)

    // The nearest point of any link that is not skipped: its location, the
    // side of P (+1 right of the link's digitised direction or on it, -1
    // left), the distance in km and the point itself. Nothing found: link 0,
    // percent 0, side 0, NothingFound and Pnew = P.
    void NearestLocation(const TFloatPoint& P, TLocation& Loc, int32_t& side, double& distance, TFloatPoint& Pnew);
    TLocation NearestLocationSimple(const TFloatPoint& P);
    // Replaces the location of every item by the nearest location of its
    // point; the points stay. Reports the items done (of the list's count)
    // while it runs; a cancel read at a report stops it before the next
    // item, leaving that item and the rest as they were, and Cancelled() is
    // then true (false after a whole list).
    void NearestLocationSimpleList(TLocationList& LL);
    // Every link within SearchRadius km, once per open direction of travel,
    // matched against the heading Bearing (degrees clockwise from north);
    // sorted best first.
    TGPSMatchList NearestLink(const TFloatPoint& P, double Bearing, double SearchRadius);
    // The nearest shape point (end nodes included) of the links around P:
    // its link, its 0-based index in the link's polyline and its distance
    // in km. Nothing found: link 0, index 0, NothingFound.
    void NearestVertex(const TFloatPoint& P, int32_t& link, int32_t& index, double& distance);

    // ---- selections (tarnex_spatialsearch_select.cpp) ------------------------

    // The links closer than Radius km to P (strictly; with MBRselect, those
    // with a shape point in the search rectangle). BA gets LinkCount + 1 bits
    // with exactly those set; List, when given, gets them ascending.
    void SelectLinks(const TFloatPoint& P, double Radius, TIntegerList* List, TBitArray& BA);
    void SelectLinksArray(const TFloatPoint& P, double Radius, TBitArray& BA);
    void SelectLinksList(const TFloatPoint& P, double Radius, TIntegerList& List);
    // The nodes closer than Radius km to P, ascending into List and set in
    // BA (NodeCount + 1 bits) when given.
    void SelectNodes(const TFloatPoint& P, double Radius, TIntegerList* List, TBitArray* BA);
    void SelectNodesArray(const TFloatPoint& P, double Radius, TBitArray& BA);
    void SelectNodesList(const TFloatPoint& P, double Radius, TIntegerList& List);
    // The links with a shape point inside Rect (closed), ascending.
    void SelectLinksRect(const TFloatRect& Rect, TIntegerList& List);
    // The nodes inside Rect (closed) that are not skipped, in walk order.
    void SelectNodesRect(const TFloatRect& Rect, TIntegerList& List);

    // ---- topology searches (tarnex_spatialsearch_joins.cpp) -------------------

    // Pairs of nodes closer than Radius km that no link joins, as a line
    // layer ("Node1", "Node2", "distance"), each pair once; returns the
    // records written and leaves no file when there are none. gfArray fills
    // the network's GISarray, gfGeoJSON its GeoJSON text.
    int32_t FindNonConnectedNodes(const std::string& filename, TGISFormat GF, double Radius);
    // Nodes closer than Radius km to a link that neither ends at them nor at
    // a neighbour of theirs, as lines from the node to the link ("Node",
    // "Link", "distance").
    int32_t FindNonConnected(const std::string& filename, TGISFormat GF, double Radius);
    // Pairs of nodes of degree 1 or less that are each other's only other
    // node within Radius km and not joined; each pair ascending.
    void JoinNodes(double Radius, TIntegerLists& Nodelists);
    // Nodes of degree 2 or less closer than Radius km to the inside of a link
    // not at or next to them: the split point (link, percent, point) and the
    // moves of the node's link ends onto it (percent -2 from-node, -1
    // to-node). Returns the number of nodes snapped; LL ends sorted.
    int32_t SplitAndSnap(double Radius, TLocationList& LL);

    // ---- overpasses (tarnex_spatialsearch_overpass.cpp) ------------------------

    // Appends, for every crossing of two links without a common node, one
    // item per link (its location, the crossing point); then removes
    // duplicates and items at a link end. LL ends sorted by link and percent.
    void FindOverpasses(TLocationList& LL);

    // ---- shared measures ----------------------------------------------------

    // Distance from P to segment A-B in radians (angular units) or
    // coordinate units; points in the network's unit.
    double PointSegmentDistance(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) const;
    // Distance between two points in the same measure.
    double PointDistance(const TFloatPoint& P, const TFloatPoint& Q) const;
    // The search rectangle of radius r (radians or coordinate units) at P.
    TFloatRect RadiusRect(const TFloatPoint& P, double r) const;

private:
    // item(i) for i = 0 .. n - 1, each after a report of the items done; a
    // cancel read at a report stops before that item.
    void ForEachReported(int32_t n, const std::function<void(int32_t)>& item);
    // The search's measure and the query point, fixed at the start of every
    // search.
    void Prepare(const TFloatPoint& P);
    // Walks the cells meeting fRect (read afresh at every cell), calling
    // Leaf(cell) for every leaf; with a visited set, leaves already in it
    // are skipped.
    template <class F>
    void Walk(const TQuadTreeCell* cell, bool useVisited, F&& Leaf);
    void MarkVisited(int32_t ID);
    void ClearVisited();
    // The radius the widening of a nearest search starts from: the start
    // leaf's smaller side, or a positive stand-in when that is 0.
    double FirstWideningRadius(const TQuadTreeCell& start) const;
    // A radius no candidate can lie beyond.
    double CoveringRadius(const TFloatPoint& P) const;
    // Grows the search from start's neighbourhood until found() or the
    // whole network was searched.
    template <class F, class G>
    void Widen(const TFloatPoint& P, const TQuadTreeCell& start, F&& Leaf, G&& found);
    // A link's full polyline: a view into the network's shape cache, or,
    // when the shapes are read from file, a copy in fList1.
    struct TLinkPoints {
        const TFloatPoint* mid = nullptr;   // the intermediate points
        const TFloatPoint* copy = nullptr;  // the whole polyline
        int32_t n = 0;                      // intermediate points
        TFloatPoint first, last;
        TFloatPoint operator[](int32_t k) const {
            if (copy) return copy[k];
            return k == 0 ? first : k > n ? last : mid[k - 1];
        }
        int32_t Count() const { return n + 2; }
    };
    TLinkPoints LinkPoints(int32_t link);
    // Calls Seg(j, d) for the segments j - 1 -> j, j = sub1 + 1 .. last, with
    // d the distance from P; stops when Seg returns true. Segments that a
    // cheap bound (the bounding box in the plane, SphereSegmentLowerBound on
    // the sphere) puts beyond limit (read afresh for every segment) are
    // passed over unmeasured: they cannot come nearer than limit.
    template <class F>
    void ForEachSegment(const TFloatPoint& P, const TLinkPoints& pts, int32_t sub1, int32_t last, const double& limit,
                        F&& Seg);

    TNetwork* FNW;
    bool fMBRselect = false;
    const TBitArray* FSkipLinks = nullptr;
    const TBitArray* FSkipNodes = nullptr;
    // Links NearestLocation may return (null: all), set only by SplitAndSnap.
    const TBitArray* FBA = nullptr;

    // Per search.
    TFloatPointArrayEx fList1;
    TFloatRect fRect;
    TCoordinateUnit fUnit = cuUnknown;
    bool fAngular = false;
    double fPerUnit = 1;  // radians per coordinate unit (angular)
    double fHalfTurn = 0;
    TFloatPoint fPR;      // the query point in radians (angular units)
    TVec3 fPV;            // the query point on the unit sphere
    std::vector<uint8_t> fVisited;        // by cell ID
    std::vector<int32_t> fVisitedIDs;     // what to clear afterwards
};

// Installs the spatial search as the network's nearest-node lookup for the
// type 2 lines of the text turn import (the network needs its spatial index).
void InstallSpatialTurnImport(TNetwork& NW);

}  // namespace tarnex
