// TRouteCalc: the route calculator. A TCalc that adds point-to-point work:
// the cheapest route between two nodes (A*, hierarchy levels, cul-de-sac
// skipping) and between two locations on links (approach sides, one-way
// rules, duplicate partner links), with the settings these share.
//
// The class spans several files:
//   tarnex_routecalc.cpp            construction, settings, clone, A* factor
//   tarnex_routecalc_nodes.cpp      Route between nodes, both modes
//   tarnex_routecalc_locations.cpp  routes between locations, both modes
//
// The searches write the calculator's labels as a search from a node does,
// so NodeCost and the other readers work on them afterwards; BuildRoute of
// this class rebuilds a route with the links the search actually used.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_traffic.h"
#include "search/tarnex_altroute.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_searchheap.h"

namespace tarnex {

class TRouteCalc : public TCalc {
public:
    TRouteCalc(TNetwork& NW, bool Turnmode);
    ~TRouteCalc() override;

    // ---- settings ------------------------------------------------------------

    // Weight on the network's A* factor; 0 orders the queue by cost alone.
    float Alpha() const { return FXAlpha; }
    void SetAlpha(float Value) { FXAlpha = Value; }
    bool DuplicateLinks() const { return FDuplicateLinks; }
    void SetDuplicateLinks(bool Value) { FDuplicateLinks = Value; }
    bool Hierarchy() const { return FHierarchy; }
    void SetHierarchy(bool Value) { FHierarchy = Value; }
    int32_t RoutePairsGroupSize() const { return fRoutePairsGroupSize; }
    void SetRoutePairsGroupSize(int32_t Value) { fRoutePairsGroupSize = Value; }
    bool SkipCulDeSacOptimization() const { return FSkipCulDeSacOptimization; }
    void SetSkipCulDeSacOptimization(bool Value) { FSkipCulDeSacOptimization = Value; }
    // Crow-fly distances (km) at which the hierarchy level opens to 2, 3, 4
    // and 5; taken only when h2 >= h3 >= h4 >= h5 > 0, else ignored.
    void SetHierarchyLevel(double h2, double h3, double h4, double h5);
    double HierarchyLevelLimit(int32_t level) const;
    // Nodes no route may pass through (bit = node); borrowed, null = none.
    // A list whose size is not node count + 1 raises.
    void SetSkipNodeList(const TBitArray* list);
    const TBitArray* SkipNodeList() const { return FSkipNodeList; }
    // The A* factor of the last route search.
    float CurrentAlpha() const { return Falpha; }

    // A calculator for one worker with every setting of this one.
    std::unique_ptr<TCalc> CloneForThread() const override;

    // ---- routes ----------------------------------------------------------------

    // Cost of the cheapest route from node1 to node2: 0 for the same node,
    // -1 when there is none or either node is in the skip-node list.
    float Route(int32_t node1, int32_t node2);
    // Between locations; -1 when there is no route. RouteDyn(Ex) also tries
    // the duplicate partners of both links (DuplicateLinks on); the Approach
    // forms take approach sides and no partners.
    float RouteDyn(const TLocation& loc1, const TLocation& loc2);
    float RouteDynEx(const TLocation& loc1, const TLocation& loc2, TRoute& aRoute);
    float RouteDynApproach(const TLocation& loc1, const TLocation& loc2, TApproach Approach1, TApproach Approach2);
    float RouteDynApproachEx(const TLocation& loc1, const TLocation& loc2, TApproach Approach1, TApproach Approach2,
                             TRoute& aRoute);
    // The engine; the caller has checked the locations.
    float RouteLocations(const TLocation& loc1, const TLocation& loc2, TApproach Approach1, TApproach Approach2,
                         TRoute& route);
    float RouteDynDuplicates(const TLocation& loc1, const TLocation& loc2, TApproach Approach1, TApproach Approach2,
                             TRoute& route);

    // The route to node from the labels of the last search: after Route, the
    // links that search settled; after other searches, TCalc's rebuild.
    TRoute BuildRoute(int32_t node) const;

    // ---- network analyses (tarnex_routecalc_checks.cpp, _altroute.cpp,
    //      _roadnametest.cpp, _traffic.cpp) ---------------------------------

    // One-way links that, once driven, cannot be left for their own start
    // (in a cul-de-sac, or no route from their end back to their start);
    // limits off for the run. IA: 1 found, 0 not. Returns the count.
    int32_t SubNetEx(TIntegerArray& IA);
    // Links outside cul-de-sacs that cannot be driven again in their
    // direction without turning on the spot.
    int32_t CulDeSacCurb(TIntegerArray& IA);
    // Two-way links outside cul-de-sacs whose closure cuts the route between
    // their ends; each is closed only while its own search runs.
    int32_t Bridges(TIntegerArray& IA);
    // Alternative routes between two locations by link penalties, sorted by
    // time (TimeIndex >= 0) or distance; TmpCostIndex is the scratch cost set
    // the calculator's cheapest criterion must be set on.
    void AltRouteDyn(const TLocation& loc1, const TLocation& loc2, int32_t TimeIndex, int32_t TmpCostIndex,
                     int32_t NumRoutes, double SmallDeviationsFactor, double Factor, TAltRouteList& ARL);
    // Interrupted road names along NumOfRoutes random routes, as a layer of
    // the links in the gaps. RoadNameTest draws its seed; the seeded form
    // repeats the same routes for the same seed.
    void RoadNameTest(const std::string& filename, TGISFormat GF, int32_t RoadFileID, int32_t NumOfRoutes);
    void RoadNameTestSeeded(const std::string& filename, TGISFormat GF, int32_t RoadFileID, int32_t NumOfRoutes,
                            int64_t Seed);
    // All-or-nothing assignment of the trips' volumes, node to node (nearest
    // nodes) or location to location (nearest locations, end links cut);
    // Errors lists the trips without a route (null when none).
    void TrafficAssignment(const std::string& filename, TGISFormat GF, const TTrafficList& TL,
                           std::unique_ptr<TIntegerList>& Errors);
    void TrafficAssignmentDyn(const std::string& filename, TGISFormat GF, const TTrafficList& TL,
                              std::unique_ptr<TIntegerList>& Errors);

protected:
    // Falpha := the network's factor for the criterion times Alpha.
    void PrepareAlpha();

private:
    // Queue items of the route searches: the sort key (cost plus the A*
    // term) and the cost itself.
    struct TRouteItem {  // 16 bytes: four children of the heap share a cache line
        float key;
        float cost;
        int32_t node, link;  // node reached and the signed link it was reached by
    };
    // The node an item came from: the link's other end.
    inline int32_t FromOf(const TRouteItem& item) const;
    struct TRouteTurnItem {
        float key;
        float cost;
        int32_t link;      // signed link entered
        int32_t fromLink;  // signed link travelled before (0: none)
        bool start;        // pushed from the start location
    };

    // The search set-up shared by the node and location routes.
    void BeginRouteSearch();
    bool SkipNode(int32_t node) const;
    bool NodeInCulDeSac(int32_t node) const;
    double DistToTarget(int32_t node) const;
    // The crow-fly distance of the A* key. On the sphere it is the chord,
    // which is never longer than the great circle and obeys the triangle
    // inequality: the key stays a lower bound that grows by at most a link's
    // cost, without trigonometry per node. Computed afresh from one flat
    // array: most nodes get a single estimate per search, so a per-node cache
    // cost a second random memory access for little reuse.
    double CrowFly(int32_t node) const {
        const double* u = &FNodeXYZ[3 * static_cast<size_t>(node)];
        const double dx = u[0] - FTargetXYZ[0], dy = u[1] - FTargetXYZ[1], dz = u[2] - FTargetXYZ[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz) * FDistFactor;
    }
    // The node coordinates CrowFly measures in (cached per network): unit
    // vectors on an angular network, else x, y and 0.
    void EnsureNodeXYZ();
    void NodeXYZ(const TFloatPoint& p, double* xyz) const;
    // A label's first touch in a route search resets it and marks it as the
    // search's own. Inline, as the relaxations call these per edge; the
    // listing of a newly used word of marks stays out of line.
    void TouchNode(int32_t node) {
        if (!FirstTouch(FSmartInitNodes.data(), node)) return;
        FNodeLabels[static_cast<size_t>(node)] = {InfiniteCost, UnsettledLabel};
        FRouteLink[static_cast<size_t>(node)] = 0;
    }
    void TouchLink(int32_t link) {
        if (FirstTouch(FSmartInitLinks.data(), link))
            FLinkLabels[static_cast<size_t>(link)] = {InfiniteCost, UnsettledLabel, InfiniteCost, UnsettledLabel};
    }
    void RelaxRouteNode(int32_t node, TSearchHeap<TRouteItem>& Q, int32_t culFlag);
    void RelaxRouteTurn(int32_t a, int32_t node, float c, int32_t culFlag, int32_t targetLink, bool start);
    float RouteNodeMode(int32_t node1, int32_t node2);
    float RouteTurnMode(int32_t node1, int32_t node2);
    float LocationsNodeMode(const TLocation& loc1, const TLocation& loc2, bool leaveF, bool leaveB, bool& arriveF,
                            bool& arriveB, float direct, TRoute& route);
    float LocationsTurnMode(const TLocation& loc1, const TLocation& loc2, bool leaveF, bool leaveB, bool& arriveF,
                            bool& arriveB, float direct, TRoute& route);
    bool SettleTurnItem(const TRouteTurnItem& item);
    // Node mode: the nodes and signed links from a start (pred 0) to node;
    // false when the labels are not those of a route search.
    bool WalkNodes(int32_t node, std::vector<int32_t>& nodes, std::vector<int32_t>& links) const;
    // Turn mode: the signed links from the start location to the label of
    // signed link last, and the nodes between them.
    void WalkLinks(int32_t last, std::vector<int32_t>& nodes, std::vector<int32_t>& links) const;
    // Turn mode to a target on a node (FLocNode2), the origin's start
    // offers queued; F1: the origin link's from-node; along: the cost of
    // driving the origin's link to the node (infinity when it does not end
    // there or may not be driven so).
    float TurnModeToNode(int32_t F1, double along, int32_t culFlag, TRoute& route);
    // Drops the zero part of an origin or target on a node where the route
    // drives that link itself from or to the node.
    void TrimNodeEnds(TRoute& route) const;
    // 1 / the largest ratio of crow-fly distance to stored length (cached).
    double LengthBound();

    float FXAlpha = 1.0f;
    const TBitArray* FSkipNodeList = nullptr;
    bool FDuplicateLinks = true;
    int32_t fRoutePairsGroupSize = 0;

    // State of the running route search.
    // A link the route searches leave out, both ways (0: none): Bridges
    // closes its candidate here rather than in the shared network, whose
    // one-way change would have every search re-read all adjacency signs.
    int32_t FClosedLink = 0;
    TFloatPoint FTarget{0, 0};
    bool FAreaRule = false;
    int32_t FLocCulFlag = 0;
    // The nodes the route's origin and target stand on when they lie at an
    // end of their links with no side asked for (0: on the link).
    int32_t FLocNode1 = 0, FLocNode2 = 0;
    int32_t FLocLink1 = 0, FLocLink2 = 0;
    bool FTimeDep = false;
    TSearchHeap<TRouteItem> FRQ1, FRQ2;
    TSearchHeap<TRouteTurnItem> FRQT;
    // Node mode: the signed link by which each node was settled.
    std::vector<int32_t> FRouteLink;
    // Turn mode: links whose from-to (bit 0) or to-from (bit 1) label was
    // settled from the start location.
    std::vector<uint8_t> FStartPred;
    std::vector<int32_t> FStartPredTouched;
    bool FAngular = false;
    double FDistFactor = 1;
    std::vector<double> FNodeXYZ;
    const void* FNodeXYZIdentity = nullptr;
    double FTargetXYZ[3] = {0, 0, 0};
    double FLengthBound = 0;
    const void* FLengthBoundIdentity = nullptr;
};

}  // namespace tarnex
