// TCalc: the path-search calculator. One instance works on one open network
// in node mode (one label per node) or turn mode (one label per link and
// direction, so that turn restrictions, turn costs and U-turn rules apply),
// and keeps everything a search needs: the criterion with its time, cost and
// turn slots, speed caps, limits, one-way, U-turn, area and skip-list
// options, and the labels of the last search, which the result reads return.
//
// The class spans several files:
//   tarnex_calc.cpp          construction, settings, checks, search graph
//   tarnex_calc_costs.cpp    link costs, travel times, turn costs
//   tarnex_calc_search.cpp   searches from a node (both modes, all five modes)
//   tarnex_calc_results.cpp  node and link costs, nearest, routes, route costs
//   tarnex_calc_location*.cpp  searches from a location, costs and routes to
//                            locations
//
// Speed. The searches do not walk the network's per-degree adjacency; the
// calculator keeps a compact copy of it (CSR: the links of a node side by
// side, in the node's list order, each with its far node and its travel
// cost in that direction). The costs are priced once per criterion: after a
// criterion, slot or speed setter, at the next search. One-way bits, limits,
// skip lists and areas are read at search time, so OneWaySet and the like
// take effect at once. Time and cost values that are changed inside the
// network's sets take effect at the next criterion setter, as slot changes
// do. Labels are reset lazily per node or link when SmartInit is on; the
// relaxation loops are templates, so no option costs a test it does not need
// and nothing is allocated per search once the arrays have grown. The
// workers' clones search on their parent's compact copy and costs instead
// of building and pricing one each.
//
// A calculator serves one thread at a time; the network, the skip list and
// the include set are borrowed and only read.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_progress.h"
#include "search/tarnex_searchheap.h"

namespace tarnex {

class TNetwork;

// The cost of anything a search did not reach, and "no value" of cost reads.
inline constexpr float InfiniteCost = 1e38f;
// The predecessor of a label the current search has not settled.
inline constexpr int32_t UnsettledLabel = 2147483647;

inline constexpr int32_t MinutesPerWeek = 10080;

// Search modes of SearchFromNode.
enum : uint8_t {
    smAll = 0,        // until the queue is empty or the cost limit passed
    smAllListed = 1,  // until every node of the list is reached
    smNListed = 2,    // until N nodes of the list are reached
    smFirstListed = 3,  // until the first node of the list is settled
    smNearestOpen = 4   // until the first settled link open at one of its ends
};

class TCalc : public TProgressCancel {
public:
    // The network must stay alive while the calculator exists. The criterion
    // starts as distance without turn costs.
    TCalc(TNetwork& NW, bool aTurnmode);
    ~TCalc() override;
    TCalc(const TCalc&) = delete;
    TCalc& operator=(const TCalc&) = delete;

    // ---- properties --------------------------------------------------------

    TNetwork& Network() const { return *FNW; }
    bool Turnmode() const { return FTurnMode; }
    TRouteCriteria RouteCriteria() const { return FRouteCriteria; }
    bool TurnCosts() const { return FTurnCosts; }
    int16_t DecimalsDist() const { return fDecimalsDist; }
    void SetDecimalsDist(int16_t Value) { fDecimalsDist = Value; }
    int16_t DecimalsTime() const { return fDecimalsTime; }
    void SetDecimalsTime(int16_t Value) { fDecimalsTime = Value; }
    TDistanceUnit DistanceUnit() const { return FDistanceUnit; }
    void SetDistanceUnit(TDistanceUnit Value) { FDistanceUnit = Value; }
    bool IgnoreOneway() const { return FIgnoreOneWay; }
    void SetIgnoreOneway(bool Value) { FIgnoreOneWay = Value; }
    bool IsopolyRandomnization() const { return FIsopolyRandomnization; }
    void SetIsopolyRandomnization(bool Value) { FIsopolyRandomnization = Value; }
    double MatrixBuffer() const { return fMatrixBuffer; }
    void SetMatrixBuffer(double Value) { fMatrixBuffer = Value; }
    float MaxCost() const { return FMaxCost; }
    void SetMaxCost(float Value) { FMaxCost = Value; }
    float MaxCostExt() const { return FMaxCostExt; }
    void SetMaxCostExt(float Value) { FMaxCostExt = Value; }
    // km/h; values >= 0 are taken, others (negative, NaN) ignored.
    float MaxSpeed() const { return FMaxSpeed; }
    void SetMaxSpeed(float Value);
    TMIPen MIPen() const { return fMIPen; }
    void SetMIPen(const TMIPen& Value) { fMIPen = Value; }
    bool NoDriveThrough() const { return FNoDriveThrough; }
    void SetNoDriveThrough(bool Value) { FNoDriveThrough = Value; }
    // 0.01 .. 1 taken, others ignored.
    double RelativeSpeed() const { return FRelativeSpeed; }
    void SetRelativeSpeed(double Value);
    // True takes effect only on a network with a spatial index.
    bool SmartInit() const { return FSmartInit; }
    void SetSmartInit(bool Value);
    float Starttime() const { return FStarttime; }
    void SetStarttime(float Value) { FStarttime = Value; }
    // 1 .. 255 taken, others ignored.
    int32_t Threads() const { return FThreads; }
    void SetThreads(int32_t Value);
    bool TimeFormatAsString() const { return FTimeFormatAsString; }
    void SetTimeFormatAsString(bool Value) { FTimeFormatAsString = Value; }
    bool UTurnAllowed() const { return FUTurnAllowed; }
    void SetUTurnAllowed(bool Value) { FUTurnAllowed = Value; }
    int32_t Smoothing_passes() const { return Fpasses; }
    int32_t Smoothing_rounded() const { return Frounded; }
    int32_t Smoothing_deviation() const { return Fdeviation; }

    int32_t CostFT() const { return FCostFT; }
    int32_t CostTF() const { return FCostTF; }
    int32_t TimeSingleSlot() const { return FTimeSingleSlot; }
    int32_t TurnSingleSlot() const { return FTurnSingleSlot; }
    // The vehicle's value of limit 1..9 (0 for other ids); whether any is set.
    uint8_t Limit(int32_t LimitID) const;
    bool AnyLimit() const { return Fanylimit; }
    // Whether every used time (cost) slot points to an array the network has.
    bool RouteTimeOK() const { return FRouteTimeOK; }
    bool RouteCostOK() const { return FRouteCostOK; }
    const TBitArray* SkipLinkList() const { return FSkipLinkList; }
    // Only links leaving nodes of this set are expanded (null: all); borrowed.
    void SetIncludeNodes(const TBitArray* Value) { fIncludeNodes = Value; }
    const TBitArray* IncludeNodes() const { return fIncludeNodes; }

    // Results of the in-memory and GeoJSON output formats of the products
    // that write files: the table outlives the writer that filled it.
    std::shared_ptr<TGISArray> GISarray;
    std::string GeoJSON;

    // ---- criterion, slots, limits, options ----------------------------------

    // Each checks the slots first and raises, changing nothing, when the
    // criterion cannot be served.
    void SetShortest(bool turncosts);
    void SetFastest(bool turncosts);
    void SetCheapest(bool turncosts);
    // Every minute of the week uses that set; EOutOfRange for a set the
    // network does not have. Takes effect at once: the slots are checked
    // again, so no search runs with the slot of an earlier setter.
    void SetTime(int32_t index);
    void SetCost(int32_t index);
    void SetTurn(int32_t index);
    // LimitID 1..9 stores value; other ids store nothing.
    void SetLimit(int32_t LimitID, uint8_t value);
    // Null removes the list; a list whose size is not link count + 1 raises.
    void SetSkipLinkList(const TBitArray* list);
    // passes 1..5, rounded 3..6, deviation 0..15, or all three 0; else ignored.
    void SetSmoothing(int32_t passes, int32_t rounded, int32_t deviation);

    // The network must be open and free of loop links; with SizeLabels the
    // label arrays get their sizes.
    void PrepareSearch(bool SizeLabels);
    // Whether the link passes every loaded limit for this vehicle.
    bool LinkWithinLimits(int32_t link) const;
    // The nodes within MatrixBuffer km of the rectangle around the listed
    // nodes (or locations); null when MatrixBuffer <= 0. NL2/LL2 may be null.
    std::unique_ptr<TBitArray> MatrixBufferNodes(const TIntegerList& NL1, const TIntegerList* NL2) const;
    std::unique_ptr<TBitArray> MatrixBufferNodesDyn(const TLocationList& LL1, const TLocationList* LL2) const;
    // Always empty.
    std::string DistanceFieldSuffix() const { return {}; }

    // ---- link costs (tarnex_calc_costs.cpp) ----------------------------------

    // Cost of travelling the link from-to (to-from) after elapsed was spent.
    // The link must be a valid positive number; nothing is checked.
    float LinkCostFT(int32_t link, float elapsed) const;
    float LinkCostTF(int32_t link, float elapsed) const;
    // Time of the link in set index with the speed cap and relative speed.
    float GetTime(int32_t index, int32_t link) const;

    // ---- searches from a node (tarnex_calc_search.cpp) -----------------------

    // The label-setting search; callers have run PrepareSearch(true) and
    // checked the node (and NL for modes 1 to 3). maxcost <= 0: no limit.
    int32_t SearchFromNode(int32_t node, float maxcost, uint8_t mode, const TIntegerList* NL, int32_t N);
    // Every node within MaxCost (all reachable ones when MaxCost is 0).
    void IsoCost(int32_t node);
    // Until every node of NL is reached.
    void IsoCostList(int32_t node, const TIntegerList& NL);

    // ---- results and routes (tarnex_calc_results.cpp) ------------------------

    float NodeCost(int32_t node) const;
    // NodeCost of every node 1..NodeCount into Cost[1..] (Cost[0] = 0), for
    // products that fold whole searches; resizes Cost.
    void NodeCosts(TCostArray& Cost) const;
    // Calls f(node, cost) for every node the last search reached, in node
    // order, with NodeCost's value; one pass over the labels (node mode
    // with lazy reset: over the nodes reset by the search only).
    template <class F>
    void ForEachReachedNode(F&& f) const;
    float LinkCost(int32_t link) const;
    // The index in NL of the list node reached first, -1 when none.
    int32_t Nearest(int32_t node, const TIntegerList& NL);
    // The nearest link open at one of its ends, that end and its cost;
    // 0, 0 and InfiniteCost when there is none.
    void NearestOpen(int32_t node, int32_t& NearestNode, int32_t& NearestLink, float& cost);
    TRoute RouteFind(int32_t node) const;
    TRoute BuildRoute(int32_t node) const;
    // Cost of a given route in the cost sets, whatever the criterion.
    float RouteCost(const TRoute& route) const;
    // Travel time of a given route.
    float RouteTime(const TRoute& route) const;
    // Marks the links the limits (and, with includeoneway, one-way code 3) close.
    void SelectClosedLinks(TBitArray& BA, bool includeoneway) const;
    // +i / -i: position i of the node's list whose from-to / to-from label
    // is the cheapest arrival at the node; 0 when none (turn mode).
    int32_t BestLinkLabel(int32_t node) const;
    // The link at position i of the node's list when it can be travelled
    // towards the node, else 0.
    int32_t IncomingLink(int32_t position, int32_t node) const;
    // Turn mode: the signed link travelled before signed link u (+k from-to,
    // -k to-from) on the last search's route to it; 0 at the start or for a
    // label the search did not settle.
    int32_t TurnPredecessor(int32_t u) const;

    // ---- network analyses: connectivity (tarnex_calc_connectivity.cpp) ------

    // Numbers the connected pieces, links open both ways and no limits: IA
    // gets one number per link (LinkCount + 1 entries), the piece with the
    // most links 0. Returns the highest number (0: one piece). Placeholder
    // links (length 0) belong to no piece, take part in no count and keep 0.
    int32_t SubNet(TIntegerArray& IA);
    // The same with the limits in force: a link they close is a piece of its
    // own, numbered after the searched pieces in link order.
    int32_t SubNetLimits(TIntegerArray& IA);
    // Whether some node cannot be reached from node 1 (both ways, no limits,
    // distance).
    bool SubNetSimple();
    // Node mode: BA (LinkCount + 1 bits) keeps the links that lie on no
    // shortest-path tree of the searches from the links' from-nodes.
    void UnusedLinks(TBitArray& BA);

    // ---- network analyses: trees and centres (tarnex_calc_trees.cpp) --------

    // The spanning tree grown from the cheapest link over LinkCostFT(link, 0),
    // cheapest candidate first; spans only the piece of that link.
    void MST(TBitArray& links);
    // Greedy tree joining the terminals by shortest routes (one-way ignored).
    void SteinerTree(const TIntegerList& nodes, TBitArray& links);
    // The links of the routes from node to every node of NL as a line layer
    // (field "LinkID"); gfArray fills the network's GISarray.
    void Tree(const std::string& filename, TGISFormat GF, int32_t node, const TIntegerList& NL);
    // The node with the smallest sum of weight x cost from the weighted nodes
    // (weights > 0) among the nodes every weighted node reaches; 0 when none.
    int32_t CenterNode(const TCostArray& nodeweights);
    // The middle of the route between the ends of a double sweep from node 1;
    // link 0, percent 0 when node 1 reaches no other node.
    TLocation CenterLocation1();

    // ==== searches from a location, routes and costs to locations ============
    // (tarnex_calc_location*.cpp)

    // The label-setting search from a point inside a link. Callers have run
    // PrepareSearch(true) and checked Loc (and LL in modes 1 to 3). Modes as
    // SearchFromNode's 0 to 3, counted per location of LL: 0 everything (up
    // to MaxCost), 1 every location, 2 N locations, 3 the first location.
    // MaxCost <= 0: no limit; otherwise the search goes on past it by the
    // margin. Approach restricts the direction in which the origin is left.
    void SearchFromLocation(const TLocation& Loc, float MaxCost, uint8_t Mode, const TLocationList* LL,
                            TApproach Approach, int32_t N);
    // Turn mode only: everything within MaxCost from Loc, left as Approach says.
    void IsoCostDynApproach(const TLocation& Loc, TApproach Approach);
    // Turn mode only: until every location of LL is reached.
    void IsoCostListDynApproach(const TLocation& Loc, const TLocationList& LL, TApproach Approach);
    // The largest link cost of the criterion (0: not computed yet), capped by
    // MaxCostExt when that is not 0.
    float DynCostMargin() const { return MarginOf(FMaxICost); }
    float MaxICost() const { return FMaxICost; }
    // The largest link cost of the whole network under the criterion.
    void CalcMaxLinkCost();
    // The same over the links of LL; kept apart from the network's maximum,
    // so that a list search never narrows the margin of a later one.
    void CalcMaxLinkCostList(const TLocationList& LL);
    float MaxICostList() const { return FMaxICostList; }

    // The cost from the origin of the last search to Loc, reached travelling
    // as Approach says (apForward: from-to); InfiniteCost when unreachable.
    // With ShowRoute, after a location search, Route gets the route. Nothing
    // is checked.
    float RouteToLocation(bool ShowRoute, const TLocation& Loc, TApproach Approach, TRoute& Route) const;
    float RouteFindDyn(const TLocation& Loc, TRoute& route) const;
    float RouteFindDynApproach(const TLocation& loc, TApproach approach, TRoute& route) const;
    // Turn mode only, not for a target on the origin's link.
    float LinkCostDynApproach(const TLocation& loc, TApproach approach) const;
    // The cost to loc either way (checked, then unchecked).
    float LinkCostDyn(const TLocation& loc) const;
    float CostToLocation(const TLocation& loc) const;

    // What the cost to a point of one link takes from the last search (the
    // labels at its ends, its costs, its one-way), read once for all the
    // points of the link: At(q) is RouteToLocation's cost to (link, q) bit
    // for bit. Not for the origin's own link, where the way along it counts.
    class TLinkReach {
    public:
        float At(double q) const {
            // A point at an end, with no side asked for, is that node.
            if (Ends && q <= FromEnd) return AtFrom;
            if (Ends && q >= ToEnd) return AtTo;
            float viaFT, viaTF;
            Via(q, viaFT, viaTF);
            // Equal costs arrive to-from. Which way is cheaper changes from
            // point to point: a select, not a branch.
            const float best = viaTF <= viaFT ? viaTF : viaFT;
            return best < InfiniteCost ? best : InfiniteCost;
        }

    private:
        friend class TCalc;
        // Through the from-node arriving from-to, through the to-node to-from.
        void Via(double q, float& viaFT, float& viaTF) const {
            viaFT = viaTF = InfiniteCost;
            if (Turn) {
                if (FT < InfiniteCost) viaFT = static_cast<float>(double(FT) - (1 - q) * d);
                if (TF < InfiniteCost) viaTF = static_cast<float>(double(TF) - q * c);
            } else {
                if (FT < InfiniteCost) viaFT = static_cast<float>(double(FT) + q * d);
                if (TF < InfiniteCost) viaTF = static_cast<float>(double(TF) + (1 - q) * c);
            }
        }
        bool Turn = false;
        uint8_t w = 0;                     // one-way code, 0 when ignored
        bool ftOK = false, tfOK = false;   // the directions the point may be reached in
        float d = 0, c = 0;                // from-to and to-from cost of the link
        // The label each way reaches from (InfiniteCost where that direction
        // is closed or unreached).
        float FT = InfiniteCost, TF = InfiniteCost;
        // The costs of the end nodes, when the ends are the nodes, and the
        // percents up to which a point stands on them (LinkEndNode).
        bool Ends = false;
        float AtFrom = InfiniteCost, AtTo = InfiniteCost;
        double FromEnd = 0, ToEnd = 1;
    };
    // Everything unreachable before a search has sized the labels, and for
    // a link outside the limits or skipped but for its end nodes (no side
    // asked for).
    TLinkReach ReachAlong(int32_t link, TApproach Approach) const;
    // ReachAlong for many links after one search: where the links' costs
    // come from, and whether the labels are sized, looked up once. Valid
    // while the settings and the labels stay as they are. Along and Of are
    // defined in search/tarnex_calc_reach.h.
    class TReachReader {
    public:
        // ReachAlong(link, Approach).
        inline TLinkReach Along(int32_t link) const;
        // The same without its checks.
        inline TLinkReach Of(int32_t link) const;
        // NodeCost(node).
        inline float NodeCost(int32_t node) const;

    private:
        friend class TCalc;
        const TCalc* FCalc = nullptr;
        TApproach FApproach = apIgnore;
        bool FSized = false;
        // Each way's costs as stored, where LinkCostFT/TF(link, 0) reads them
        // unchanged (else null: computed per link).
        const float* FCostFT = nullptr;
        const float* FCostTF = nullptr;
    };
    TReachReader ReachReader(TApproach Approach) const;
    // Calls f(signedLink, cost) for each way the last search drove into a
    // link: +k at k's from-node (travelling from-to), -k at its to-node, with
    // the cost there. Node mode: along every edge the search could travel
    // from each node it settled, and into a no-drive-through area it may not
    // cross (the cost to a place on such a link is priced from there too);
    // turn mode: each settled label less the
    // link's cost as reader prices it. A location search's partial way along
    // its origin's link is not among them (LinkDyn, DynForward, DynBackward).
    // Defined in search/tarnex_calc_reach.h.
    template <class F>
    void ForEachLinkEntry(const TReachReader& reader, F&& f) const;
    // IL := the 0-based indexes of the reached entries of Cost (not above
    // 1e36, nor above MaxCost when that is > 0), cheapest first, at most N.
    void SelectNearestN(const TCostArray& Cost, TIntegerList& IL, int32_t N) const;

    // How near a node, in km along a link, a point stands on it. The network
    // stores its coordinates as doubles and writes them as text with 15
    // significant digits, so its own nodes come back within nanometres; the
    // points people bring back have passed through coordinates rounded to 7
    // decimals of a degree (1.1 cm; OpenStreetMap's own grid, GeoJSON writers)
    // or to centimetres, which puts a node up to a unit off on each axis:
    // 1.6 cm at most. 5 cm holds that with room, and is far below any length
    // a road network tells apart.
    static constexpr double NodeTolerance = 0.05 / 1000;
    // The part of link's length from either end within which a point stands
    // on that end's node: NodeTolerance over the link's length, at most half.
    static double LinkEndFraction(const TNetwork& nw, int32_t link);
    // The node a point at percent of link stands on: its from-node within
    // LinkEndFraction of 0 (or below), else its to-node within it of 1 (or
    // above); 0 inside the link and on a loop link.
    static int32_t LinkEndNode(const TNetwork& nw, int32_t link, double percent);
    // Loc itself, or, when it stands on an end node, exactly that end.
    static TLocation AtLinkEnd(const TNetwork& nw, const TLocation& Loc);

    // Origin of the last search: link 0 after a search from a node.
    int32_t LinkDyn() const { return Flinkdyn; }
    // The directions in which the last location search left its origin.
    bool DynForward() const { return FDynFT; }
    bool DynBackward() const { return FDynTF; }
    double PercentDyn() const { return Fpercentdyn; }
    TApproach ApproachDyn() const { return Fapproachdyn; }

private:
    struct TDynStart {
        int32_t L, F, T;
        double p;
        float I, J;  // start costs of the from side (towards F) and the to side
        bool tf, ft;  // whether the origin may be left towards F, towards T
        int32_t atNode;  // F or T when the origin lies at that end, else 0
    };
    struct TDynList {
        uint8_t mode;
        int32_t remaining;
        float maxcost;
        float margin;
    };
    float MarginOf(float v) const { return FMaxCostExt == 0 ? v : std::min(v, FMaxCostExt); }
    void FillAreaBitsOfArea(int32_t area);
    bool EdgeLeaves(int32_t node, int32_t link) const;
    void FoundLocation(TDynList& st, int32_t link, float v);
    void FoundAtNode(TDynList& st, int32_t node, float v);
    template <bool Lazy, bool Filtered, bool TimeDep>
    void RunNodeSearchDyn(const TDynStart& s, TDynList& st);
    template <bool Lazy, bool Filtered, bool TimeDep>
    void RunTurnSearchDyn(const TDynStart& s, TDynList& st);
    // Whether a search has sized the labels for the network.
    bool LabelsSized() const;
    // The settled label of a node (node mode), InfiniteCost when unreached.
    float NodeLabelRead(int32_t node) const {
        if (!NodeReadable(node)) return InfiniteCost;
        const TNodeLabel& l = FNodeLabels[static_cast<size_t>(node)];
        return l.pred == UnsettledLabel ? InfiniteCost : l.cost;
    }
    // cost, lowered to the cost of leaving the origin of the last location
    // search straight to node (one of its link's ends) where that is allowed.
    float StartLinkCorrection(int32_t node, float cost) const;
    // link > 0: arriving at the to-node after from-to travel; < 0 to-from.
    float StartLinkCorrectionLink(int32_t link, float cost) const;
    void BuildRouteDyn(int32_t t, bool fromTo, int32_t v, TRoute& Route) const;
    void BuildRouteDynTo(int32_t x, int32_t v, TRoute& Route) const;
    // RouteToLocation for the point of link t on its end node end.
    float RouteToLinkEnd(bool ShowRoute, int32_t t, int32_t end, TRoute& Route) const;

    TApproach Fapproachdyn = apIgnore;
    // The node the last location search started at when its origin lay at
    // an end of its link (0: inside the link, or a side was asked for).
    int32_t FDynAtNode = 0;
    // The directions in which the last location search left its origin, and
    // their costs to the link's ends (from side: to the from-node).
    bool FDynTF = false, FDynFT = false;
    float FDynI = InfiniteCost, FDynJ = InfiniteCost;
    // Per link, the listed locations not yet reached (list modes).
    std::vector<uint16_t> FLinkOnOff;
    // Per node, whether a listed link ends there: a settled node without one
    // has nothing to count, which spares most nodes the look at their links.
    std::vector<uint8_t> FNodeListed;
    float FMaxICostList = 0;

public:
    // ==== end of the searches from a location =================================

    // ---- state of the last search ---------------------------------------------

    bool SmartInit2() const { return FSmartInit2; }
    int32_t NearLink() const { return FNearLink; }
    int32_t NearNode() const { return FNearNode; }
    int32_t NodeTurnMode() const { return FnodeTurnMode; }

protected:
    // Slot tables, one entry per minute of the week (internal: the setters
    // fill the whole week and run CheckSlots).
    std::array<int32_t, MinutesPerWeek> FTimeFT{}, FTimeTF{}, FTurn{};
    // Recomputes the OK flags and the single slots.
    void CheckSlots();

    // Hierarchy levels of the route searches (set by the route calculator).
    // A search from a node has no target and does not apply them.
    bool FHierarchy = false;
    int32_t Lmax = 0;
    std::array<double, 5> FLevelLimit{0, InfiniteCost, InfiniteCost, InfiniteCost, InfiniteCost};  // [1..4]
    float Falpha = 0;
    bool FSkipCulDeSacOptimization = false;
    // The level allowed at crow-fly distance d from the target.
    int32_t HierarchyLevel(double d, int32_t a) const;

    // Area of the last node search (0: none) and whether areas applied.
    int32_t FSearchArea = 0;
    bool FSearchAreaRule = false;
    // The last search ignored restrictions (nearest-open mode).
    bool FLastUnrestricted = false;

private:
    struct TEdge {
        int32_t link;   // +k: the node is k's from-node (from-to travel); -k: its to-node
        int32_t other;  // the far end; negated while its one-way forbids leaving here
        float cost;     // cost in that direction, valid while !FCostsDirty
    };

    // Search graph and edge costs.
    void EnsureGraph();
    void EnsureCosts();
    void InvalidateCosts() { FCostsDirty = true; FMaxICost = 0; }
    bool TimeDependent() const;
    float EdgeCost(const TEdge& e, float elapsed) const {
        return e.link > 0 ? LinkCostFT(e.link, elapsed) : LinkCostTF(-e.link, elapsed);
    }
    bool LinkOpenAtNode(int32_t node, int32_t k) const;
    // Asks the cache for the edges of node, soon to be relaxed.
    void PrefetchEdges(int32_t node) const noexcept {
        __builtin_prefetch(FEdges.data() + FFirst[static_cast<size_t>(node)]);
    }
    bool UTurnPermitted(int32_t a) const;
    // Turn cost from arrival link a onto link L after cost c, negative when
    // the turn is prohibited (turn costs on only).
    // a is signed: +a arrived at a's to-node, -a at its from-node.
    float TurnCost(int32_t a, int32_t L, float c) const;
    int32_t MinuteOfWeek(float elapsed) const;
    void FillAreaBits(int32_t startNode);

    template <bool Lazy, bool Filtered, bool TimeDep>
    int32_t RunNodeSearch(int32_t start, float maxcost, uint8_t mode, int32_t remaining);
    template <bool Lazy, bool Filtered, bool TimeDep>
    int32_t RunTurnSearch(int32_t start, float maxcost, uint8_t mode, int32_t remaining);
    // Offers: queue only (key, node) on FNodeKeyQueue and keep the offer's
    // origin in FNodeOffers (the searches from a node); else the whole item
    // on FNodeQueue.
    template <bool Lazy, bool Filtered, bool TimeDep, bool Offers = false>
    void RelaxNodeMode(int32_t node, bool ignoreRestrictions);
    // Offers: as in node mode, queue (key, signed link) on FTurnKeyQueue and
    // keep the offer's arrival link in FTurnOffers.
    template <bool Lazy, bool Filtered, bool TimeDep, bool Offers = false>
    // fromLink: the arrival at node, signed by the end it arrived at (+a at
    // a's to-node), 0 at the start.
    void RelaxTurnMode(int32_t fromLink, int32_t node, float c, bool ignoreRestrictions, int32_t onlyLink);
    // Whether a node-mode search could travel edge e from node (the filters
    // of RelaxNodeMode other than one-way).
    bool NodeEdgePasses(int32_t node, const TEdge& e) const;
    // The same but for the area rule: whether a node-mode search could enter
    // edge e from node to stop on it.
    bool NodeEdgeEnters(int32_t node, const TEdge& e) const;

    // Marks of lazy reset: bit n of the words is set once label n is the
    // current search's.
    static bool Marked(const std::vector<uint32_t>& m, int32_t i) {
        return (m[static_cast<size_t>(i) >> 5] >> (i & 31)) & 1u;
    }
    // A label's first touch in a route search: marks it and lists a newly
    // used word of marks; true when the caller must reset the label.
    bool FirstTouch(uint32_t* m, int32_t i) {
        uint32_t& w = m[static_cast<uint32_t>(i) >> 5];
        const uint32_t bit = 1u << (i & 31);
        if (w & bit) return false;
        if (w == 0) ListMarkedWord(static_cast<uint32_t>(i) >> 5);
        w |= bit;
        return true;
    }
    // A lazy search from a node or a location starts on clean labels (see
    // ResetLabelsByMarks) and marks a label when it first writes it, which
    // is when the label takes an offer: a check per relaxed edge is not
    // needed. The word's listing, once per word, stays out of line.
    void MarkWritten(uint32_t* m, int32_t i) {
        uint32_t& w = m[static_cast<uint32_t>(i) >> 5];
        if (w == 0) ListMarkedWord(static_cast<uint32_t>(i) >> 5);
        w |= 1u << (i & 31);
    }
    [[gnu::noinline]] void ListMarkedWord(uint32_t word) { FMarkedWords.push_back(word); }
    bool NodeReadable(int32_t node) const { return !FSmartInit2 || Marked(FSmartInitNodes, node); }
    bool LinkReadable(int32_t link) const { return !FSmartInit2 || Marked(FSmartInitLinks, link); }
    // Settled labels; InfiniteCost for what the last search did not settle.
    float Cost1Read(int32_t k) const {
        const TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        return LinkReadable(k) && l.p1 != UnsettledLabel ? l.cost1 : InfiniteCost;
    }
    float Cost2Read(int32_t k) const {
        const TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        return LinkReadable(k) && l.p2 != UnsettledLabel ? l.cost2 : InfiniteCost;
    }

    TNetwork* FNW;
    bool FTurnMode;
    int32_t FnodeTurnMode = 0;

    TRouteCriteria FRouteCriteria = rcDist;
    bool FTurnCosts = false;
    int32_t FTimeSingleSlot = 0, FTurnSingleSlot = 0;
    int32_t FCostFT = 0, FCostTF = 0;
    bool FRouteTimeOK = false, FRouteCostOK = false, FTurnsOK = false;
    float FStarttime = 0;
    float FMaxSpeed = 0;
    double FRelativeSpeed = 1.0;
    float FMaxICost = 0;

    bool FIgnoreOneWay = false;
    bool FUTurnAllowed = false;
    bool FNoDriveThrough = false;
    const TBitArray* FSkipLinkList = nullptr;
    const TBitArray* fIncludeNodes = nullptr;
    bool FSmartInit = false;
    bool FSmartInit2 = false;
    // One bit per node or link: the labels that are the last search's when
    // FSmartInit2 is on (written by a lazy search, reset by a route search,
    // all after a full reset); other labels read as not reached.
    std::vector<uint32_t> FSmartInitNodes, FSmartInitLinks;
    // The words of the marks the last lazy search set, while FMarksListed
    // says nothing else has written them since: the next lazy search clears
    // just these instead of every word, so its set-up costs what it visits.
    std::vector<uint32_t> FMarkedWords;
    bool FMarksListed = false;
    // Every label without a mark holds {InfiniteCost, UnsettledLabel}: true
    // after a lazy search from a node or a location, which writes marked
    // labels only; false after any search that writes labels unmarked.
    bool FLabelsClean = false;
    // Clears the marks (sized to words) for a new route search, which resets
    // and lists what it touches (FirstTouch).
    void ResetMarks(std::vector<uint32_t>& marks, size_t words);
    // For a lazy search from a node or a location: every label back to
    // {InfiniteCost, UnsettledLabel} and every mark cleared, by the listed
    // marks of the last search when the labels are clean outside them (a
    // cost of what that search wrote), else by filling both arrays.
    void ResetLabelsByMarks();
    // Worker clones reset their labels by marks whatever SmartInit says: a
    // bounded search that wrote and then scanned every label would make each
    // item cost the whole network in memory traffic, which many workers
    // share.
    bool FLazyReset = false;
    // Whether a search resets its labels by marks (sized here).
    bool UseMarks(bool bounded);
    // Sets FSmartInit2 for a search from a node or a location, and whether
    // it resets its labels lazily (true) or all at once; in the latter case
    // with SmartInit the marks say every label is the search's.
    bool ChooseLazyReset(bool bounded);
    // Labels the last search from a node or a location settled.
    int32_t FLastSettled = 0;
    float FMaxCost = 0;
    float FMaxCostExt = 0;
    double fMatrixBuffer = 0;
    int32_t FThreads = 1;

    std::array<uint8_t, 10> Flimit{};  // [1..9]
    bool Fanylimit = false;

    // Area bits (turn mode: FNoDriveThroughBits; node mode: the exit pair).
    TBitArray FNoDriveThroughBits, FExitLinkFTBits, FExitLinkTFBits;

    // Labels, 1-based. Node mode: cost and predecessor node of each node
    // (0 for the start). Turn mode, per link: cost at the to-node after
    // travelling it from-to and the signed link travelled before (+m from-to,
    // -m to-from, 0 from the start), then the same for to-from travel. A
    // label whose predecessor is UnsettledLabel is not settled; its cost is
    // the best offer the running search has queued (InfiniteCost: none).
    struct TNodeLabel {
        float cost;
        int32_t pred;
    };
    struct TLinkLabel {
        float cost1;
        int32_t p1;
        float cost2;
        int32_t p2;
    };
    std::vector<TNodeLabel> FNodeLabels;
    std::vector<TLinkLabel> FLinkLabels;
    // Queue items: the node reached, from which node over which link; the
    // signed link entered (+k from-to, -k to-from) and the signed link before.
    struct TNodeItem {
        float key;
        int32_t node, from, link;
    };
    struct TTurnItem {
        float key;
        int32_t link, fromLink;
    };
    TSearchHeap<TNodeItem> FNodeQueue;
    // The search from a node queues half the bytes: a node's offers get
    // strictly cheaper, so its first copy to leave the queue is the last
    // offer made, whose origin (node and signed link) is kept per node.
    struct TNodeKey {
        float key;
        int32_t node;
    };
    struct TNodeOffer {
        int32_t from, link;
    };
    TSearchHeap<TNodeKey> FNodeKeyQueue;
    std::vector<TNodeOffer> FNodeOffers;
    TSearchHeap<TTurnItem> FTurnQueue;
    // The search from a node in turn mode queues 8 bytes an item in the same
    // way: per signed link (index 2k from-to, 2k + 1 to-from) the arrival
    // link of its last offer.
    struct TTurnKey {
        float key;
        int32_t link;
    };
    TSearchHeap<TTurnKey> FTurnKeyQueue;
    std::vector<int32_t> FTurnOffers;
    // Turn mode without turn costs or areas: what the arrivals settled at a
    // node so far have offered (valid when stamp is this search's).
    struct TArrivals {
        uint32_t stamp;
        int32_t state;  // > 0: every link but this one offered; -1: all offered
    };
    std::vector<TArrivals> FArrivals;
    uint32_t FArrivalStamp = 0;
    TBitArray FNodeOnOff;
    mutable TIntegerList FListOfTurns;
    int32_t FNearLink = 0, FNearNode = 0;
    int32_t Flinkdyn = 0;
    double Fpercentdyn = 0;

    int16_t fDecimalsDist = -1, fDecimalsTime = -1;
    TMIPen fMIPen{1, 2, 0};
    TDistanceUnit FDistanceUnit = duKm;
    bool FTimeFormatAsString = false;
    int32_t Frounded = 0, Fpasses = 0, Fdeviation = 0;
    bool FIsopolyRandomnization = false;

    // The search graph with its edge costs. Worker clones share their
    // parent's graph instead of each building and pricing a copy of their
    // own: once lent, a graph is never changed again, and a calculator that
    // must change it (other costs, a rebuilt network, new one-way signs)
    // works on a copy of its own first.
    struct TSearchGraph {
        // Edges of node n at First[n] .. First[n + 1] - 1.
        std::vector<int32_t> First;
        std::vector<TEdge> Edges;
        // What the graph was built from; a reopened network is rebuilt.
        int32_t Nodes = -1, Links = -1;
        const void* Identity = nullptr;
        // The adjacency signs copied into the edges (FAdjacencyVersion of then).
        uint64_t SignVersion = 0;
    };
    std::shared_ptr<const TSearchGraph> FGraph;
    // FGraph while this calculator alone may change it: it made the graph
    // and has lent it to no clone (FGraphLent is set by the clones, which
    // may be made on several threads at once).
    TSearchGraph* FOwnGraph = nullptr;
    mutable std::atomic<bool> FGraphLent{false};
    // The graph to change, copied first when it is shared.
    TSearchGraph& WritableGraph();
    void SetGraph(std::shared_ptr<const TSearchGraph> g, TSearchGraph* own);
    void EnsureSigns();
    // Views of FGraph's arrays, for the search loops.
    std::span<const int32_t> FFirst;
    std::span<const TEdge> FEdges;
    // Whether FGraph's edge costs are not those of this calculator's settings.
    bool FCostsDirty = true;

    // ==== worker pool (tarnex_calc_pool.cpp) ====================================
    // Products that run one search per origin spread the origins over Threads()
    // workers, each on its own clone of this calculator. Items are handed out
    // in increasing order, each once. A body that throws stops the others
    // after their current item, and the first failure reaches the caller once
    // every worker has ended, so a failed worker never leaves the wait hanging.
public:
    // A new calculator for one worker with every search setting of this one
    // (criterion, time/cost/turn slots, start time, one-way and U-turn
    // options, speeds, SmartInit, limits, skip and include sets, MaxCost,
    // hierarchy ...). The clone shares the network and the borrowed sets,
    // and this calculator's search graph with its edge costs, read-only:
    // either of the two that changes its costs afterwards takes a copy.
    virtual std::unique_ptr<TCalc> CloneForThread() const;
    // Runs body(clone, item) for item 0..nItems-1 on Threads() workers.
    void RunWorkers(int32_t nItems, const std::function<void(TCalc& clone, int32_t item)>& body);
    // Runs body(c, item) for item 0..nItems-1 and reports while it runs:
    // with Threads() < 2 on this calculator itself (c is *this, items in
    // order, its labels sized by the caller), else on the worker pool (c is
    // a worker's clone) with every worker kept busy. After each finished
    // item the calling thread, and only it, reports ProgressExecute(ABase +
    // the items finished so far) in the progress window the caller set, so
    // the handler is never called from two threads and no worker waits for
    // it. A report whose handler cancels stops the run: no further item is
    // begun, the workers finish the one in hand. A run begun while
    // Cancelled() runs nothing. No zero report: an operation of several runs
    // ends with its own. Returns the number of items finished, less than
    // nItems only after a cancel. The first exception of a body is raised
    // once every worker has stopped; so is one of the handler.
    int32_t RunItemsReporting(int32_t nItems, int32_t ABase,
                              const std::function<void(TCalc& c, int32_t item)>& body);
    // For an operation built on RunItemsReporting that finished every item:
    // a cancel that came only at its last reports stopped nothing and is
    // dropped, so that Cancelled() after such an operation says whether it
    // stopped before its end (its result then holds the items finished).
    void DropLateCancel() { ResetCancelled(); }
    // The lock that serialises writes to shared output.
    std::mutex& OutputLock();

    // The steps RunWorkers is made of, for products that drive the pool
    // themselves: set nItems, InitWorkers, StartWorker(i, ...) for each of
    // Threads() workers, WaitForWorkers.
    int32_t nItems = 0;
    void InitWorkers();
    // Starts worker i on its own thread; it runs worker once.
    void StartWorker(int32_t i, std::function<void()> worker);
    // The next item, false when none is left or the run is stopping.
    bool NextWorkItem(int32_t& item);
    // Makes NextWorkItem give no further item (an output that is full).
    void StopWorkers();
    // Waits for every started worker, ends the run and re-throws the first
    // failure of a worker.
    void WaitForWorkers();

protected:
    // Copies every search setting into c (a calculator on the same network
    // and in the same mode).
    void CopySettingsTo(TCalc& c) const;
    friend class TRouteCalc;

private:
    // Joins every started worker and ends the run; gives the first failure
    // of a worker (null when none).
    std::exception_ptr JoinWorkers();
    struct TWorkerPool;
    struct TWorkerPoolDeleter {
        void operator()(TWorkerPool* p) const;
    };
    std::unique_ptr<TWorkerPool, TWorkerPoolDeleter> FPool;
    // ==== end of worker pool ====================================================

    // ---- network analyses ------------------------------------------------------
    // Node mode: the predecessor of a settled node (0 for the start),
    // UnsettledLabel otherwise.
    // Turn mode sub-network numbering from link start (tarnex_calc_connectivity.cpp).
    int32_t NumberLinkPieces(TIntegerArray& IA, int32_t start);
    int32_t NodePredecessor(int32_t node) const {
        if (node < 1 || static_cast<size_t>(node) >= FNodeLabels.size() || !NodeReadable(node)) return UnsettledLabel;
        return FNodeLabels[static_cast<size_t>(node)].pred;
    }
};

template <class F>
void TCalc::ForEachReachedNode(F&& f) const {
    const size_t N = FNodeLabels.size();
    if (FTurnMode || N == 0) {
        TCostArray costs;
        NodeCosts(costs);
        for (size_t n = 1; n < costs.size(); ++n)
            if (costs[n] < InfiniteCost) f(static_cast<int32_t>(n), costs[n]);
        return;
    }
    const TNodeLabel* l = FNodeLabels.data();
    if (FSmartInit2) {
        // Only the words of the reset marks that have a bit set.
        const size_t words = FSmartInitNodes.size();
        for (size_t w = 0; w < words; ++w)
            for (uint32_t bits = FSmartInitNodes[w]; bits != 0; bits &= bits - 1) {
                const size_t n = w * 32 + static_cast<size_t>(__builtin_ctz(bits));
                if (n >= 1 && n < N && l[n].pred != UnsettledLabel) f(static_cast<int32_t>(n), l[n].cost);
            }
        return;
    }
    for (size_t n = 1; n < N; ++n)
        if (l[n].pred != UnsettledLabel) f(static_cast<int32_t>(n), l[n].cost);
}

}  // namespace tarnex
