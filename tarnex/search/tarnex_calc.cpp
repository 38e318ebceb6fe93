// TCalc: construction, settings and their checks, the search graph.
#include "search/tarnex_calc.h"

#include <algorithm>
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "network/tarnex_network.h"

namespace tarnex {

// Only the address of the network is kept, so the network must outlive this object.
TCalc::TCalc(TNetwork& NW, bool aTurnmode) : FNW(&NW), FTurnMode(aTurnmode) {
    // Distance without turn costs needs no slot, so it is set unchecked.
    FRouteCriteria = rcDist;
    FTurnCosts = false;
}

TCalc::~TCalc() = default;

// ---- property setters -------------------------------------------------------

void TCalc::SetMaxSpeed(float Value) {
    if (Value >= 0) {  // false for NaN
        FMaxSpeed = Value;
        InvalidateCosts();
    }
}

void TCalc::SetRelativeSpeed(double Value) {
    // A value outside 0.01..1, or NaN, is ignored without an error and the earlier setting stays.
    if (Value >= 0.01 && Value <= 1) {
        FRelativeSpeed = Value;
        InvalidateCosts();
    }
}

void TCalc::SetThreads(int32_t Value) {
    if (Value >= 1 && Value <= 255) FThreads = Value;
}

void TCalc::SetSmartInit(bool Value) {
    if (!Value) {
        FSmartInit = false;  // the marks are kept for a later switch-on
        return;
    }
    // Switching on needs an open network with a quadtree; otherwise the call returns and the
    // setting stays as it was.
    if (!FNW->IsOpen() || FNW->QuadTree() == nullptr) return;
    FSmartInit = true;
    const int32_t n = FTurnMode ? FNW->LinkCount() : FNW->NodeCount();
    std::vector<uint32_t>& marks = FTurnMode ? FSmartInitLinks : FSmartInitNodes;
    // One bit per number from 0 to n: for n = 64 that is 3 words, as bit 64 is the first bit of
    // word 2.
    const size_t words = static_cast<size_t>(n) / 32 + 1;
    if (marks.size() != words) {
        marks.resize(words, 0);
        // The list of marked words belonged to the old size, so the next reset must clear the
        // whole array.
        FMarksListed = false;
    }
}

// Clears the marks but leaves the labels. When FMarkedWords is known to be complete, only the
// words it lists are cleared, so the work follows the size of the last search and not that of the
// network.
void TCalc::ResetMarks(std::vector<uint32_t>& marks, size_t words) {
    if (marks.size() != words) {
        marks.assign(words, 0);
    } else if (FMarksListed) {
        for (const uint32_t w : FMarkedWords)
            if (w < words) marks[w] = 0;
    } else {
        std::fill(marks.begin(), marks.end(), 0u);
    }
    FMarkedWords.clear();
    FMarksListed = true;
    // The labels the marks leave are as earlier searches left them.
    FLabelsClean = false;
}

// Puts labels back to their starting state. The short way relies on two facts: FMarksListed says
// the list holds every word with marks, and FLabelsClean says that labels without a mark are still
// untouched. Code that changes a label without marking it would leave a stale cost for the next
// search.
void TCalc::ResetLabelsByMarks() {
    std::vector<uint32_t>& marks = FTurnMode ? FSmartInitLinks : FSmartInitNodes;
    if (FMarksListed && FLabelsClean) {
        for (const uint32_t w : FMarkedWords) {
            uint32_t bits = marks[w];
            // Cleared as it is read, so a word listed twice is handled only once.
            marks[w] = 0;
            // Each round drops the lowest set bit. For word 2 with bits 0 and 3 set, the items are
            // 2 * 32 + 0 = 64 and 2 * 32 + 3 = 67.
            for (; bits != 0; bits &= bits - 1) {
                const size_t i = size_t{w} * 32 + static_cast<size_t>(__builtin_ctz(bits));
                if (FTurnMode)
                    FLinkLabels[i] = {InfiniteCost, UnsettledLabel, InfiniteCost, UnsettledLabel};
                else
                    FNodeLabels[i] = {InfiniteCost, UnsettledLabel};
            }
        }
    } else {
        // Without both guarantees any label may be stale, so everything is filled once; after that
        // the short way is open again.
        std::fill(marks.begin(), marks.end(), 0u);
        if (FTurnMode)
            std::fill(FLinkLabels.begin(), FLinkLabels.end(),
                      TLinkLabel{InfiniteCost, UnsettledLabel, InfiniteCost, UnsettledLabel});
        else
            std::fill(FNodeLabels.begin(), FNodeLabels.end(), TNodeLabel{InfiniteCost, UnsettledLabel});
    }
    FMarkedWords.clear();
    FMarksListed = true;
    FLabelsClean = true;
}

// Limit ids run from 1 to 9 and are used as indices directly, so element 0 is unused. An id
// outside the range reads as 0.
uint8_t TCalc::Limit(int32_t LimitID) const {
    return LimitID >= 1 && LimitID <= 9 ? Flimit[static_cast<size_t>(LimitID)] : 0;
}

void TCalc::SetLimit(int32_t LimitID, uint8_t value) {
    if (LimitID >= 1 && LimitID <= 9) Flimit[static_cast<size_t>(LimitID)] = value;
    // Worked out from all nine limits, because setting one to 0 does not mean the others are 0.
    Fanylimit = std::any_of(Flimit.begin() + 1, Flimit.end(), [](uint8_t v) { return v != 0; });
}

void TCalc::SetSkipLinkList(const TBitArray* list) {
    FNW->CheckOpen();
    // The list is indexed by link number, hence LinkCount + 1 bits. Only the pointer is stored, so
    // the caller must keep the array alive while it is set; null takes the list away.
    if (list != nullptr && list->Size() != int64_t(FNW->LinkCount()) + 1)
        throw Exception("SkipLinkList has wrong size");
    FSkipLinkList = list;
}

// The three values are taken together or not at all: 2, 4, 10 switches smoothing on, 0, 0, 0
// switches it off, and 0, 4, 10 is ignored.
void TCalc::SetSmoothing(int32_t passes, int32_t rounded, int32_t deviation) {
    const bool off = passes == 0 && rounded == 0 && deviation == 0;
    const bool on = passes >= 1 && passes <= 5 && rounded >= 3 && rounded <= 6 && deviation >= 0 && deviation <= 15;
    if (!off && !on) return;
    Fpasses = passes;
    Frounded = rounded;
    Fdeviation = deviation;
}

// ---- criterion and slots ------------------------------------------------------

void TCalc::CheckSlots() {
    // Refreshes the flags that the criterion setters test. They depend on how many sets the
    // network has now as well as on the chosen slots, so they are worked out anew on each call.
    FNW->CheckOpen();
    const int32_t times = FNW->TimeSetCount(), costs = FNW->CostSetCount(), turns = FNW->TurnSetCount();
    const auto allBelow = [](const std::array<int32_t, MinutesPerWeek>& t, int32_t n) {
        return std::all_of(t.begin(), t.end(), [n](int32_t v) { return v <= n - 1; });
    };
    FRouteTimeOK = allBelow(FTimeFT, times) && allBelow(FTimeTF, times);
    FRouteCostOK = FCostFT <= costs - 1 && FCostTF <= costs - 1;
    FTurnsOK = allBelow(FTurn, turns);
    const int32_t t0 = FTimeFT[0];
    const auto allEqual = [](const std::array<int32_t, MinutesPerWeek>& t, int32_t v) {
        return std::all_of(t.begin(), t.end(), [v](int32_t x) { return x == v; });
    };
    // Holds the slot shared by every minute of the week in both directions, or -1 when they
    // differ. TimeDependent takes the -1 as the sign that costs vary with time.
    FTimeSingleSlot = allEqual(FTimeFT, t0) && allEqual(FTimeTF, t0) ? t0 : -1;
    FTurnSingleSlot = allEqual(FTurn, FTurn[0]) ? FTurn[0] : -1;
}

namespace {
const char* const MsgTurnSlots = "One or more timeslots has not been defined through SetTurn(Period)";
const char* const MsgSingleTurnSlot = "Only a single timeslot is allowed for turns";
}  // namespace

// All checks come before the assignments, so a call that throws leaves the earlier criterion in
// force.
void TCalc::SetShortest(bool turncosts) {
    CheckSlots();
    if (turncosts && !FTurnsOK) throw Exception(MsgTurnSlots);
    if (turncosts && FTurnSingleSlot == -1) throw Exception(MsgSingleTurnSlot);
    FRouteCriteria = rcDist;
    FTurnCosts = turncosts;
    InvalidateCosts();
}

// Unlike SetShortest and SetCheapest, this allows turn slots that vary over the week.
void TCalc::SetFastest(bool turncosts) {
    CheckSlots();
    if (!FRouteTimeOK) throw Exception("One or more timeslots points to a non-valid Time-Array");
    if (turncosts && !FTurnsOK) throw Exception(MsgTurnSlots);
    FRouteCriteria = rcTime;
    FTurnCosts = turncosts;
    InvalidateCosts();
}

void TCalc::SetCheapest(bool turncosts) {
    CheckSlots();
    if (!FRouteCostOK) throw Exception("Call SetCostFT and SetCostTF to define Cost-Array");
    if (turncosts && !FTurnsOK) throw Exception(MsgTurnSlots);
    if (turncosts && FTurnSingleSlot == -1) throw Exception(MsgSingleTurnSlot);
    FRouteCriteria = rcCost;
    FTurnCosts = turncosts;
    InvalidateCosts();
}

// Gives every minute of the week the same slot in both directions, so FTimeSingleSlot becomes
// index and fastest routes are no longer time-dependent.
void TCalc::SetTime(int32_t index) {
    if (index < 0 || index > FNW->TimeSetCount() - 1)
        throw EOutOfRange(Format("Index (%d) must be defined in Network object (CreateArrayTime)", {index}));
    FTimeFT.fill(index);
    FTimeTF.fill(index);
    // Taken at once: a search never prices with the slot of an earlier setter.
    CheckSlots();
    InvalidateCosts();
}

void TCalc::SetCost(int32_t index) {
    if (index < 0 || index > FNW->CostSetCount() - 1)
        throw EOutOfRange(Format("Index (%d) must be defined in Network object (CreateArrayCost)", {index}));
    FCostFT = index;
    FCostTF = index;
    CheckSlots();
    InvalidateCosts();
}

void TCalc::SetTurn(int32_t index) {
    // With no turn sets in the network the upper bound is -1, so every index is refused.
    if (index < 0 || index > FNW->TurnSetCount() - 1)
        throw EOutOfRange(Format("Index (%d) must be defined in Network object (CreateArrayTurn)", {index}));
    FTurn.fill(index);
    CheckSlots();
    InvalidateCosts();
}

// ---- checks used by every search ---------------------------------------------------

void TCalc::PrepareSearch(bool SizeLabels) {
    FNW->CheckOpen();
    if (FNW->LoopLinks()) throw Exception("Loop links are not allowed in the network");
    // Every operation starts here: a cancel asked of an earlier one must not
    // stop this one after its first settled item.
    ResetCancelled();
    // Callers that need no labels stop here, and the graph is not brought up to date for them
    // either.
    if (!SizeLabels) return;
    const size_t links = static_cast<size_t>(FNW->LinkCount()) + 1, nodes = static_cast<size_t>(FNW->NodeCount()) + 1;
    if (FTurnMode) {
        // Labels of the right size keep what the last search left in them; resetting is a separate
        // step.
        if (FLinkLabels.size() != links) {
            FLinkLabels.assign(links, {InfiniteCost, UnsettledLabel, InfiniteCost, UnsettledLabel});
            FLabelsClean = false;  // the marks may be of other labels
        }
    } else if (FNodeLabels.size() != nodes) {
        FNodeLabels.assign(nodes, {InfiniteCost, UnsettledLabel});
        FLabelsClean = false;
    }
    EnsureGraph();
    // SmartInit was switched on for another network, or before the index.
    if (FSmartInit) {
        if (FNW->QuadTree() == nullptr)
            FSmartInit = false;
        else
            SetSmartInit(true);
    }
}

// Compares the link's value v with the setting s for each limit the network holds. A single failed
// limit is enough to refuse the link.
bool TCalc::LinkWithinLimits(int32_t link) const {
    const TNetwork& nw = *FNW;
    for (int32_t i = 1; i <= nw.FlimitX; ++i) {
        const uint8_t v = nw.FlimitA[static_cast<size_t>(i)][static_cast<size_t>(link)];
        const uint8_t s = Flimit[static_cast<size_t>(i)];
        if (nw.FlimitBP[static_cast<size_t>(i)]) {
            // A bit-pattern limit refuses the link when both share a bit: s = 2 and v = 6 share
            // bit 1, s = 1 and v = 6 share none.
            if ((s & v) != 0) return false;
        } else if (v != 0 && v < s) {
            // A numeric limit is a ceiling, with 0 on the link meaning no limit: s = 50 is refused
            // at v = 40 and passes at v = 50 or v = 0.
            return false;
        }
    }
    return true;
}

namespace {
std::unique_ptr<TBitArray> NodesInRect(const TNetwork& nw, TFloatRect r, double bufferKm) {
    r = GrowRectDistance(r, nw.CoordinateUnit(), nw.DistFactor(), bufferKm);
    auto BA = std::make_unique<TBitArray>(int64_t(nw.NodeCount()) + 1);
    // Tests every node of the network, so the cost does not shrink with the rectangle.
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        const TFloatPoint p = nw.Node2Coordinate_raw(n);
        if (p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax) BA->SetBit2(n, true);
    }
    return BA;
}
// Minimum above maximum, so it contains no point until the first coordinate is added. Starting
// from zeros would pull the origin into the rectangle.
constexpr TFloatRect EmptyRect{InfiniteCost, InfiniteCost, -InfiniteCost, -InfiniteCost};
}  // namespace

// Marks the nodes inside the bounding rectangle of all the listed nodes, widened by the buffer.
// Null means that no buffer is set, which differs from an array with no bits set; the caller owns
// the result.
std::unique_ptr<TBitArray> TCalc::MatrixBufferNodes(const TIntegerList& NL1, const TIntegerList* NL2) const {
    if (fMatrixBuffer <= 0) return nullptr;
    TFloatRect r = EmptyRect;
    for (int32_t i = 0; i < NL1.Count(); ++i) ExtendRect(r, FNW->Node2Coordinate_raw(NL1[i]));
    if (NL2)
        for (int32_t i = 0; i < NL2->Count(); ++i) ExtendRect(r, FNW->Node2Coordinate_raw((*NL2)[i]));
    return NodesInRect(*FNW, r, fMatrixBuffer);
}

std::unique_ptr<TBitArray> TCalc::MatrixBufferNodesDyn(const TLocationList& LL1, const TLocationList* LL2) const {
    if (fMatrixBuffer <= 0) return nullptr;
    TFloatRect r = EmptyRect;
    // Locations are turned into coordinates first; apart from that the steps are those of
    // MatrixBufferNodes.
    for (int32_t i = 0; i < LL1.Count(); ++i) ExtendRect(r, FNW->Location2Coordinate_raw(LL1[i].loc, 0));
    if (LL2)
        for (int32_t i = 0; i < LL2->Count(); ++i) ExtendRect(r, FNW->Location2Coordinate_raw((*LL2)[i].loc, 0));
    return NodesInRect(*FNW, r, fMatrixBuffer);
}

// ---- the search graph ----------------------------------------------------------------

void TCalc::SetGraph(std::shared_ptr<const TSearchGraph> g, TSearchGraph* own) {
    // own is the same graph through a non-const pointer, or null when this object may not write to
    // it. The spans look into the graph's vectors, so they have to be renewed whenever the graph
    // is exchanged.
    FGraph = std::move(g);
    FOwnGraph = own;
    FGraphLent.store(false, std::memory_order_relaxed);
    FFirst = FGraph ? std::span<const int32_t>(FGraph->First) : std::span<const int32_t>();
    FEdges = FGraph ? std::span<const TEdge>(FGraph->Edges) : std::span<const TEdge>();
}

TCalc::TSearchGraph& TCalc::WritableGraph() {
    // The flag is set by clones made on worker threads; the pool's join
    // orders those stores before this read.
    if (FOwnGraph == nullptr || FGraphLent.load(std::memory_order_relaxed)) {
        // Copy on write: a graph that is not this object's own, or has been lent to clones, is
        // duplicated first, so its other readers never see edges change under them.
        auto g = FGraph ? std::make_shared<TSearchGraph>(*FGraph) : std::make_shared<TSearchGraph>();
        TSearchGraph* own = g.get();
        SetGraph(std::move(g), own);
    }
    return *FOwnGraph;
}

void TCalc::EnsureGraph() {
    const TNetwork& nw = *FNW;
    const void* identity = nw.Fromnode.data();
    // The address of the Fromnode data stands for the network's identity, so equal node and link
    // counts alone are not enough to keep the graph.
    if (FGraph && FGraph->Nodes == nw.NodeCount() && FGraph->Links == nw.LinkCount() && FGraph->Identity == identity)
        return;
    // Built new rather than over the old one, which clones may still read.
    auto g = std::make_shared<TSearchGraph>();
    const int32_t N = nw.NodeCount();
    // The edges of node n are First[n] up to but not including First[n + 1]. Two nodes of degree 2
    // and 3 give First[1] = 0, First[2] = 2 and First[3] = 5, so index N + 1 must exist.
    g->First.assign(static_cast<size_t>(N) + 2, 0);
    g->Edges.reserve(static_cast<size_t>(nw.LinkCount()) * 2);
    for (int32_t n = 1; n <= N; ++n) {
        g->First[static_cast<size_t>(n)] = static_cast<int32_t>(g->Edges.size());
        const int32_t d = nw.Degree_raw(n);
        for (int32_t i = 1; i <= d; ++i) {
            const int32_t k = std::abs(nw.FNodearray[static_cast<size_t>(i)][static_cast<size_t>(n)]);
            const bool ft = nw.Fromnode[static_cast<size_t>(k)] == n;
            // The sign of the link tells the direction: link 12 from node 3 to node 8 is stored as
            // 12 at node 3 and as -12 at node 8.
            g->Edges.push_back({ft ? k : -k, nw.OtherNode_raw(k, n), 0});  // signs: EnsureSigns
        }
    }
    g->First[static_cast<size_t>(N) + 1] = static_cast<int32_t>(g->Edges.size());
    g->Nodes = N;
    g->Links = nw.LinkCount();
    g->Identity = identity;
    // One behind the network's version on purpose, so that the next EnsureSigns fills in the
    // signs.
    g->SignVersion = nw.FAdjacencyVersion - 1;
    TSearchGraph* own = g.get();
    SetGraph(std::move(g), own);
    // The new edges carry cost 0 and must be priced before a search reads them.
    FCostsDirty = true;
    // Bit arrays sized for another network are made again on use.
    FNoDriveThroughBits = TBitArray();
    FExitLinkFTBits = TBitArray();
    FExitLinkTFBits = TBitArray();
}

void TCalc::EnsureSigns() {
    const TNetwork& nw = *FNW;
    if (FGraph->SignVersion == nw.FAdjacencyVersion) return;
    // Fetched only after the version test, so a graph that is up to date is not copied for
    // nothing.
    TSearchGraph& g = WritableGraph();
    for (int32_t n = 1; n <= g.Nodes; ++n) {
        const int32_t first = g.First[static_cast<size_t>(n)], last = g.First[static_cast<size_t>(n) + 1];
        for (int32_t i = first; i < last; ++i) {
            TEdge& e = g.Edges[static_cast<size_t>(i)];
            // The sign from the previous version is stripped first; otherwise a node once negative
            // could not become positive again.
            const int32_t far = e.other < 0 ? -e.other : e.other;
            // Relies on EnsureGraph having stored the edges in FNodearray order: with first = 10,
            // edge 12 comes from row 3.
            e.other = nw.FNodearray[static_cast<size_t>(i - first) + 1][static_cast<size_t>(n)] < 0 ? -far : far;
        }
    }
    g.SignVersion = nw.FAdjacencyVersion;
}

// Only the fastest criterion can vary with time; distance and cost ignore the time slots.
bool TCalc::TimeDependent() const {
    return FRouteCriteria == rcTime && FTimeSingleSlot == -1;
}

// Prices all edges ahead of the search when costs are fixed, so the search just reads them.
// WritableGraph is called once before the loop, so a lent graph is copied before the first price
// is written.
void TCalc::EnsureCosts() {
    if (!FCostsDirty) return;
    // Time-dependent costs are priced per edge during the search.
    if (!TimeDependent())
        for (TEdge& e : WritableGraph().Edges) e.cost = EdgeCost(e, 0);
    FCostsDirty = false;
}

}  // namespace tarnex
