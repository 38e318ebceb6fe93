// TCalc: the cost of travelling a link, travel times and turn costs.
#include <algorithm>
#include <cmath>

#include "network/tarnex_network.h"
#include "network/tarnex_turn.h"
#include "search/tarnex_calc.h"

namespace tarnex {

int32_t TCalc::MinuteOfWeek(float elapsed) const {
    // Formed in double precision; mod keeps the sign of truncating division,
    // and a departure before the week (negative start time) folds back in.
    const double t = std::trunc(static_cast<double>(FStarttime) + static_cast<double>(elapsed));
    int64_t m = static_cast<int64_t>(std::fmod(t, double(MinutesPerWeek)));
    if (m < 0) m += MinutesPerWeek;
    return static_cast<int32_t>(m);
}

float TCalc::GetTime(int32_t index, int32_t link) const {
    const size_t l = static_cast<size_t>(link);
    double t = FNW->FTime[static_cast<size_t>(index)][l];
    if (FMaxSpeed != 0) t = std::max(t, static_cast<double>(FNW->FLength[l]) / FMaxSpeed * 60);
    if (FRelativeSpeed != 1) t = t / FRelativeSpeed;
    return static_cast<float>(t);
}

float TCalc::LinkCostFT(int32_t link, float elapsed) const {
    const size_t l = static_cast<size_t>(link);
    switch (FRouteCriteria) {
        case rcDist: return FNW->FLength[l];
        case rcTime:
            if (FTimeSingleSlot != -1) return GetTime(FTimeSingleSlot, link);
            return FNW->FTime[static_cast<size_t>(FTimeFT[static_cast<size_t>(MinuteOfWeek(elapsed))])][l];
        case rcCost: return FNW->FCost[static_cast<size_t>(FCostFT)][l];
    }
    return InfiniteCost;
}

float TCalc::LinkCostTF(int32_t link, float elapsed) const {
    const size_t l = static_cast<size_t>(link);
    switch (FRouteCriteria) {
        case rcDist: return FNW->FLength[l];
        case rcTime:
            if (FTimeSingleSlot != -1) return GetTime(FTimeSingleSlot, link);
            return FNW->FTime[static_cast<size_t>(FTimeTF[static_cast<size_t>(MinuteOfWeek(elapsed))])][l];
        case rcCost: return FNW->FCost[static_cast<size_t>(FCostTF)][l];
    }
    return InfiniteCost;
}

int32_t TCalc::TurnPredecessor(int32_t u) const {
    // The signed link travelled before signed link u; 0 at the start or for
    // a label this search has not settled.
    const int32_t k = u > 0 ? u : -u;
    if (!LinkReadable(k)) return 0;
    const TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
    const int32_t p = u > 0 ? l.p1 : l.p2;
    return p == UnsettledLabel ? 0 : p;
}

// Restrictions are chains of links ending with L. A two-link chain (a, L)
// decides at once; a longer chain (..., p, a, L) must also match the links
// by which the running search reached a, walking its predecessors back in
// the direction they were travelled, and a later longer match overrides an
// earlier one. Example: with chains (7, a, L) = 2 and (a, L) = -1 in that
// order, the turn is prohibited whatever came before a.
float TCalc::TurnCost(int32_t a, int32_t L, float c) const {
    if (a == 0) return 0;
    const int32_t absA = a > 0 ? a : -a;
    const int32_t set = FTurnSingleSlot != -1 ? FTurnSingleSlot : FTurn[static_cast<size_t>(MinuteOfWeek(c))];
    const TTurnRestrictions& tr = *FNW->FTurnList[static_cast<size_t>(set)];
    if (!tr.GetList(L, FListOfTurns)) return 0;
    float t = 0;
    for (int32_t i = 0; i < FListOfTurns.Count(); ++i) {
        const TTurnRestriction& r = tr.GetTR(FListOfTurns[i]);
        const int32_t n = r.links.Count();
        if (n < 2 || r.links[n - 1] != L || r.links[n - 2] != absA) continue;
        if (n == 2) {
            t = r.value;
            break;
        }
        bool match = true;
        int32_t u = a;
        for (int32_t j = n - 3; j >= 0 && match; --j) {
            u = TurnPredecessor(u);
            match = u != 0 && (u > 0 ? u : -u) == r.links[j];
        }
        if (match) t = r.value;
    }
    if (FRouteCriteria == rcDist && t > 0) t = 0;
    return t;
}

bool TCalc::UTurnPermitted(int32_t a) const {
    const int32_t k = std::abs(a);
    if (FNW->FCDS.GetBit(k)) return true;
    if (!FUTurnAllowed) return false;
    if (a >= 1 && FNW->AttributeGetBit_raw(k, 14)) return false;
    if (a < 0 && FNW->AttributeGetBit_raw(k, 13)) return false;
    return true;
}

int32_t TCalc::HierarchyLevel(double d, int32_t a) const {
    if (d > FLevelLimit[1]) return a;
    if (d > FLevelLimit[2]) return std::max(a, 2);
    if (d > FLevelLimit[3]) return std::max(a, 3);
    if (d > FLevelLimit[4]) return std::max(a, 4);
    return 5;
}

}  // namespace tarnex
