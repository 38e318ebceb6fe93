// The network's turn-restriction sets: guarded adds, mandatory and standard
// turns, automatic turn costs from the junction geometry, and the plain set
// operations.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_turns.h"
#include "network/tarnex_roadclassspeed.h"
#include "network/tarnex_turn.h"

namespace tarnex {

// ---- the guards -------------------------------------------------------------------

bool TTurnGuards::Parallel(int32_t l1, int32_t l2) const {
    // Two links run side by side when their end nodes match as a pair: 3-8 matches both 3-8 and
    // 8-3. A link compared with itself also matches, which ImpossibleByOneWay and
    // TurnMandatory_raw both rely on for link1 equal to link2.
    const int32_t f1 = nw.Fromnode[static_cast<size_t>(l1)], t1 = nw.tonode[static_cast<size_t>(l1)];
    const int32_t f2 = nw.Fromnode[static_cast<size_t>(l2)], t2 = nw.tonode[static_cast<size_t>(l2)];
    return (f1 == f2 && t1 == t2) || (f1 == t2 && t1 == f2);
}

// One shared end node is enough, so a link is adjacent to itself and a reversal passes this test.
bool TTurnGuards::Adjacent(int32_t l1, int32_t l2) const {
    const int32_t f1 = nw.Fromnode[static_cast<size_t>(l1)], t1 = nw.tonode[static_cast<size_t>(l1)];
    const int32_t f2 = nw.Fromnode[static_cast<size_t>(l2)], t2 = nw.tonode[static_cast<size_t>(l2)];
    return f1 == f2 || f1 == t2 || t1 == f2 || t1 == t2;
}

// The one-way codes (1: from->to only, 2: to->from only) decide by where the
// two links meet; parallel links are never ruled out here.
bool TTurnGuards::ImpossibleByOneWay(int32_t l1, int32_t l2) const {
    // Parallel links meet at both ends, so no single meeting node can decide which direction of
    // travel the turn needs.
    if (Parallel(l1, l2)) return false;
    const int32_t f1 = nw.Fromnode[static_cast<size_t>(l1)], t1 = nw.tonode[static_cast<size_t>(l1)];
    const int32_t f2 = nw.Fromnode[static_cast<size_t>(l2)], t2 = nw.tonode[static_cast<size_t>(l2)];
    const uint8_t c1 = nw.OneWayGet_raw(l1), c2 = nw.OneWayGet_raw(l2);
    // Each case asks whether l1 can arrive at the shared node and l2 can leave it. Here l1 arrives
    // at its to end and l2 leaves from its from end, so code 2 on either one blocks the turn. In
    // the t1 == t2 case l2 must run to->from, so there code 1 on l2 blocks it.
    if (t1 == f2) return c1 == 2 || c2 == 2;
    if (t1 == t2) return c1 == 2 || c2 == 1;
    if (f1 == f2) return c1 == 1 || c2 == 2;
    if (f1 == t2) return c1 == 1 || c2 == 1;
    return false;
}

void TTurnGuards::Add(TTurnRestrictions& set, int32_t l1, int32_t l2, float value) const {
    // Only a prohibition is dropped for one-way reasons. A cost other than -1 on the same pair
    // still goes to the set, provided the links touch.
    if (value == -1 && ImpossibleByOneWay(l1, l2)) return;
    if (!Adjacent(l1, l2)) return;
    set.AddSimple(l1, l2, value);
}

void TTurnGuards::AddSequence(TTurnRestrictions& set, const TIntegerList& links, float value) const {
    // Every number is checked before the guards use it as an array index, and before the set is
    // changed.
    for (const int32_t l : links) nw.CheckLinkRange(l);
    // One impossible pair makes the whole sequence undrivable, so a prohibition on it would add
    // nothing and the entire sequence is dropped.
    for (int32_t k = 0; k + 1 < links.Count(); ++k)
        if (value == -1 && ImpossibleByOneWay(links[k], links[k + 1])) return;
    for (int32_t k = 0; k + 1 < links.Count(); ++k)
        if (!Adjacent(links[k], links[k + 1])) return;
    TTurnRestriction r;
    r.links = links;
    r.value = value;
    set.Add(r);
}

// ---- single restrictions ---------------------------------------------------------------

const TTurnRestrictions& TNetwork::TurnSet(int32_t index) const {
    // The index is checked before it is used. Do not keep the returned reference across TurnSwap,
    // which puts a different set in the slot.
    CheckTurnIndex(index);
    return *FTurnList[static_cast<size_t>(index)];
}

// The guards drop a pair silently, so the caller gets no sign that links which do not touch left
// the set unchanged.
void TNetwork::TurnRestriction(int32_t index, int32_t link1, int32_t link2, float cost) {
    CheckTurnIndex(index);
    CheckLink(link1);
    CheckLink(link2);
    TTurnGuards{*this}.Add(*FTurnList[static_cast<size_t>(index)], link1, link2, cost);
}

// link1 and link2 are required; a 0 in link3 to link6 means unused and is skipped wherever it
// stands. With link3 = 0 and link4 = 9 the sequence becomes link1, link2, 9.
void TNetwork::TurnRestrictionComplex(int32_t index, int32_t link1, int32_t link2, int32_t link3, int32_t link4,
                                      int32_t link5, int32_t link6, float cost) {
    CheckTurnIndex(index);
    CheckLink(link1);
    CheckLink(link2);
    TIntegerList links;
    links.Add(link1);
    links.Add(link2);
    for (const int32_t l : {link3, link4, link5, link6})
        if (l != 0) {
            CheckLink(l);
            links.Add(l);
        }
    TTurnGuards{*this}.AddSequence(*FTurnList[static_cast<size_t>(index)], links, cost);
}

void TNetwork::TurnMandatory(int32_t index, int32_t link1, int32_t link2) {
    CheckTurnIndex(index);
    CheckLink(link1);
    CheckLink(link2);
    // Passing false turns parallel or unconnected links into exceptions. The raw method checks
    // neither index nor link numbers, so its callers must do that first.
    TurnMandatory_raw(index, link1, link2, false);
}

// link1 keeps two ways out at the common node: link2 and a reversal onto itself.
void TNetwork::TurnMandatory_raw(int32_t index, int32_t link1, int32_t link2, bool ignore_error) {
    const TTurnGuards guards{*this};
    if (guards.Parallel(link1, link2)) {
        if (!ignore_error) throw EParallelLinks(Format("Link %d and %d are parallel", {link1, link2}));
        return;
    }
    const int32_t f1 = Fromnode[static_cast<size_t>(link1)], t1 = tonode[static_cast<size_t>(link1)];
    const int32_t f2 = Fromnode[static_cast<size_t>(link2)], t2 = tonode[static_cast<size_t>(link2)];
    // Nodes are numbered from 1, so 0 can stand for "no common node". Parallel links are already
    // gone, so the order of the two tests does not hide a second common node between distinct
    // ends.
    int32_t node = 0;
    if (f1 == f2 || f1 == t2)
        node = f1;
    else if (t1 == f2 || t1 == t2)
        node = t1;
    if (node == 0) {
        if (!ignore_error) throw ENotConnected(Format("Link %d and %d are not connected", {link1, link2}));
        return;
    }
    TTurnRestrictions& set = *FTurnList[static_cast<size_t>(index)];
    const int32_t d = Degree_raw(node);
    for (int32_t k = 1; k <= d; ++k) {
        // FNodearray is indexed by slot, then node, with slots counted from 1. Its entries can be
        // negative, and the sign must be dropped to get the link number.
        const int32_t other = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]);
        if (other != link1 && other != link2) guards.Add(set, link1, other, -1);
    }
    // Value 0 removes a restriction stored earlier for link1 to link2, which would otherwise still
    // block the mandatory turn. With links 4, 7, 8 and 9 at the node, making 4 to 7 mandatory
    // forbids 4 to 8 and 4 to 9 and frees 4 to 7; turns from 7 are untouched.
    guards.Add(set, link1, link2, 0);
}

// ---- links around a node ------------------------------------------------------------------

TIntegerArray TNetwork::SortLinksByBearing(int32_t node) const {
    // The result holds slot numbers of this node, not link numbers, in order of rising bearing.
    // Element 0 is unused, so positions run from 1 to the degree.
    const int32_t d = Degree_raw(node);
    std::vector<float> bearing(static_cast<size_t>(d) + 1, 0);
    TFloatPointArrayEx poly;
    for (int32_t k = 1; k <= d; ++k) {
        const int32_t link = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]);
        GetGISSection_raw(link, poly);
        const size_t last = static_cast<size_t>(poly.Count) - 1;
        // Points run from Fromnode to tonode, so a link that ends here is read backwards. p1 is
        // then the point at the node and p2 its neighbour, and the bearing describes how the link
        // leaves the node. The polyline needs at least two points.
        const bool leavesFromStart = Fromnode[static_cast<size_t>(link)] == node;
        const TFloatPoint p1 = leavesFromStart ? poly.Pnt[0] : poly.Pnt[last];
        const TFloatPoint p2 = leavesFromStart ? poly.Pnt[1] : poly.Pnt[last - 1];
        double b = 0;
        switch (FCoordinateUnit) {
            case cuDeg: b = BearingDeg(p1, p2); break;
            case cuGrad: b = BearingGrad(p1, p2); break;
            case cuRad: b = BearingRad(p1, p2); break;
            default:
                if (p1.x == p2.x) {
                    b = p2.y < p1.y ? 180 : 0;
                } else {
                    // The shift by 270 is folded back below 360 so that values sort around one
                    // circle: 120 becomes 390, then 30.
                    b = PlanarBearing(p2.x - p1.x, p2.y - p1.y) + 270;
                    if (b >= 360) b -= 360;
                }
                break;
        }
        bearing[static_cast<size_t>(k)] = static_cast<float>(b);
    }
    // Bearings 200, 10 and 95 in slots 1 to 3 give the order 2, 3, 1. Sorting starts after element
    // 0 to keep it in place.
    TIntegerArray slots(static_cast<size_t>(d) + 1, 0);
    for (int32_t k = 1; k <= d; ++k) slots[static_cast<size_t>(k)] = k;
    // Ties keep slot order.
    std::stable_sort(slots.begin() + 1, slots.end(),
                     [&](int32_t x, int32_t y) { return bearing[static_cast<size_t>(x)] < bearing[static_cast<size_t>(y)]; });
    return slots;
}

// The links d / 2 positions apart continue each other straight across the
// node; every other turn but the reversals is forbidden.
void TNetwork::TurnStandard(int32_t index, int32_t node) {
    CheckTurnIndex(index);
    CheckNode(node);
    const int32_t d = Degree_raw(node);
    // Each link needs exactly one partner half way round the order, which an odd degree cannot
    // give.
    if (d < 4) throw EWrongDegree(Format("Degree for node should be >=4 (is %d)", {d}));
    if (d % 2 != 0) throw EWrongDegree(Format("Degree for node should be even (is %d)", {d}));
    const TIntegerArray slots = SortLinksByBearing(node);
    auto linkAt = [&](int32_t pos) {
        return std::abs(FNodearray[static_cast<size_t>(slots[static_cast<size_t>(pos)])][static_cast<size_t>(node)]);
    };
    const TTurnGuards guards{*this};
    TTurnRestrictions& set = *FTurnList[static_cast<size_t>(index)];
    // With d = 4, positions 1 and 3 are partners, and the eight turns between neighbours are
    // forbidden. Partners are chosen by position, not by measured angle. Nothing is written for
    // them, so an earlier restriction on a straight movement stays.
    for (int32_t i = 1; i <= d; ++i)
        for (int32_t j = 1; j <= d; ++j)
            if (i != j && std::abs(i - j) != d / 2) guards.Add(set, linkAt(i), linkAt(j), -1);
}

// ---- automatic turn costs ---------------------------------------------------------------------

void TNetwork::TurnAutoProcessParams(double TJunction, double TJunctionCrossing, double Normal,
                                     double NormalCrossingTurn, double NormalCrossingStraight, double Fast,
                                     double Straight, double Slow) {
    // These factors multiply the road class weights in TurnAutoProcess, so set them before calling
    // it. A factor of 0 stores no cost for its turns.
    cTJunction = TJunction;
    cTJunctionCrossing = TJunctionCrossing;
    cNormal = Normal;
    cNormalCrossingTurn = NormalCrossingTurn;
    cNormalCrossingStraight = NormalCrossingStraight;
    cFast = Fast;
    cStraight = Straight;
    cSlow = Slow;
}

// Costs are added for nodes of degree 3 and 4 only; the set is not cleared first. When a callback
// is set for the junction type, it replaces the built-in costs at that node, and onTurn is also
// called for degrees above 4.
void TNetwork::TurnAutoProcess(int32_t index, bool LeftHandTraffic, const TRoadClassTurnCost& RCTC,
                               const TBitArray* SkipNodes) {
    CheckTurnIndex(index);
    TTurnRestrictions& set = *FTurnList[static_cast<size_t>(index)];
    auto bit = [&](int32_t link, int b) { return ((Fattribute[static_cast<size_t>(link)] >> b) & 1u) != 0; };
    // A link that only leads away from n carries no traffic into the junction.
    auto weight = [&](int32_t link, int32_t n) -> double {
        const auto l = static_cast<size_t>(link);
        // Bit 9 allows travel from->to only and bit 10 the opposite. The low five bits of the
        // attribute select the road class whose cost is used as weight.
        if ((Fromnode[l] == n && bit(link, 9)) || (tonode[l] == n && bit(link, 10))) return 0;
        return RCTC.Get(Fattribute[l] & 31);
    };
    auto addCost = [&](int32_t from, int32_t to, double x, int32_t n) {
        // A zero must not reach AddSimple, where it would remove an existing restriction.
        if (x == 0) return;
        const auto f = static_cast<size_t>(from), t = static_cast<size_t>(to);
        // The first link must be able to arrive at n and the second to leave it. TTurnGuards is
        // not needed for contact, since both links come from n's own slots.
        if ((tonode[f] == n && bit(from, 10)) || (Fromnode[f] == n && bit(from, 9))) return;
        if ((Fromnode[t] == n && bit(to, 10)) || (tonode[t] == n && bit(to, 9))) return;
        set.AddSimple(from, to, static_cast<float>(x));
    };

    for (int32_t n = 1; n <= FNodeCount; ++n) {
        if (SkipNodes && SkipNodes->GetBit(n)) continue;
        const int32_t d = Degree_raw(n);
        auto slotLink = [&](int32_t k) {
            return std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
        };
        if (d == 3) {
            const int32_t L1 = slotLink(1), L2 = slotLink(2), L3 = slotLink(3);
            const int32_t a12 = Direction(L1, n, L2), a13 = Direction(L1, n, L3), a23 = Direction(L2, n, L3);
            // Folds an angle into its distance from straight on, so 350 and 10 both give 10. The
            // pair with the smallest distance is taken as the through road A-B, and C is the side
            // road.
            const auto dev = [](int32_t a) { return std::min(a, 360 - a); };
            const int32_t m12 = dev(a12), m13 = dev(a13), m23 = dev(a23);
            int32_t A = 0, B = 0, C = 0;
            // Seen from C, A lies to the left and B to the right; angles of 180 and above count as
            // right turns. With a12 = 5, a13 = 270 and a23 = 90, C is L3, A is L1 and B is L2.
            if (m12 <= m13 && m12 <= m23) {
                C = L3;
                if (a13 >= 180) A = L1, B = L2; else A = L2, B = L1;
            } else if (m13 <= m23) {
                C = L2;
                if (a23 >= 180) A = L1, B = L3; else A = L3, B = L1;
            } else {
                C = L1;
                if (a12 >= 180) A = L3, B = L2; else A = L2, B = L3;
            }
            if (onTurnT()) {
                onTurnT()(this, n, A, B, C);
                continue;
            }
            const double wA = weight(A, n), wB = weight(B, n);
            if (!LeftHandTraffic) {
                // The turn from C to A crosses one stream and joins the other, so both weights
                // count. With wA = 2, wB = 3 and a crossing factor of 1.5 it costs 7.5. Left-hand
                // traffic below is the mirror image with A and B exchanged.
                addCost(C, A, cTJunctionCrossing * (wA + wB), n);
                addCost(C, B, cTJunction * wA, n);
                addCost(B, C, cTJunction * wA, n);
            } else {
                addCost(C, A, cTJunction * wB, n);
                addCost(C, B, cTJunctionCrossing * (wB + wA), n);
                addCost(A, C, cTJunction * wB, n);
            }
        } else if (d >= 4) {
            TIntegerArray pos = SortLinksByBearing(n);
            // Reversing the order lets the same cost rules serve both sides of the road: the next
            // position is always the near-side turn and the previous one the turn across oncoming
            // traffic. Element 0 stays put.
            if (LeftHandTraffic) std::reverse(pos.begin() + 1, pos.end());
            if (onTurn()) {
                TIntegerArray links(pos.size(), 0);
                for (int32_t k = 1; k <= d; ++k) links[static_cast<size_t>(k)] = slotLink(pos[static_cast<size_t>(k)]);
                onTurn()(this, n, links);
                continue;
            }
            if (d != 4) continue;
            int32_t P = slotLink(pos[1]), Q = slotLink(pos[2]), R = slotLink(pos[3]), S = slotLink(pos[4]);
            double wP = weight(P, n), wQ = weight(Q, n), wR = weight(R, n), wS = weight(S, n);
            // Without a major road, cost depends only on the kind of turn. A link that only leads
            // away weighs 0, so it normally takes the junction out of this branch.
            if (wP == wQ && wP == wR && wP == wS) {
                const double w = wP;
                for (const auto& [x, y] : {std::pair{P, Q}, {Q, R}, {R, S}, {S, P}}) addCost(x, y, cFast * w, n);
                for (const auto& [x, y] : {std::pair{P, R}, {Q, S}, {R, P}, {S, Q}}) addCost(x, y, cStraight * w, n);
                for (const auto& [x, y] : {std::pair{P, S}, {Q, P}, {R, Q}, {S, R}}) addCost(x, y, cSlow * w, n);
                continue;
            }
            // Rotates by one position so that P and R form the heavier opposite pair, keeping the
            // cyclic order. The tuple copies the old values first, and the weights must move
            // together with the links.
            if (wQ + wS > wP + wR) {
                std::tie(P, Q, R, S) = std::tuple{Q, R, S, P};
                std::tie(wP, wQ, wR, wS) = std::tuple{wQ, wR, wS, wP};
            }
            // The heavier sum alone is not enough: weights 5, 2, 1, 2 pass the sum test, but R is
            // lighter than Q, so no costs are added.
            if (wP >= wQ && wP >= wS && wR >= wQ && wR >= wS) {
                addCost(P, S, cNormal * wR, n);
                addCost(Q, R, cNormal * wP, n);
                addCost(R, Q, cNormal * wP, n);
                addCost(S, P, cNormal * wR, n);
                // Minor-road traffic going straight crosses both major streams, and its turn
                // across also meets the opposite minor link. With P and R at 3, Q and S at 1 and
                // factors of 1, Q to S costs 6 and Q to P costs 7. Straight travel and near-side
                // turns from the major road stay free.
                addCost(Q, S, cNormalCrossingStraight * (wP + wR), n);
                addCost(S, Q, cNormalCrossingStraight * (wP + wR), n);
                addCost(Q, P, cNormalCrossingTurn * (wP + wR + wS), n);
                addCost(S, R, cNormalCrossingTurn * (wP + wQ + wR), n);
            }
        }
    }
}

// ---- whole sets -------------------------------------------------------------------------------------

void TNetwork::TurnClear(int32_t index) {
    CheckTurnIndex(index);
    FTurnList[static_cast<size_t>(index)]->Clear();
}

void TNetwork::TurnReset(int32_t index) { TurnClear(index); }

int32_t TNetwork::TurnCount(int32_t index) const { return TurnSet(index).Count(); }

void TNetwork::TurnSwap(int32_t index) {
    CheckTurnIndex(index);
    // Swap has to run before Clear, which empties the set it reads from. The slot then takes over
    // the new set.
    auto swapped = FTurnList[static_cast<size_t>(index)]->Swap();
    FTurnList[static_cast<size_t>(index)]->Clear();
    FTurnList[static_cast<size_t>(index)] = std::move(swapped);
}

void TNetwork::TurnExportBin(int32_t index, const std::string& filename) const { TurnSet(index).ExportBin(filename); }

void TNetwork::TurnImportBin(int32_t index, const std::string& filename) {
    // The set reads the file itself; the entries do not pass through TTurnGuards here.
    CheckTurnIndex(index);
    FTurnList[static_cast<size_t>(index)]->ImportBin(filename);
}

void TNetwork::TurnExportTxt(int32_t index, const std::string& filename) const { TurnSet(index).ExportTxt(filename); }

}  // namespace tarnex
