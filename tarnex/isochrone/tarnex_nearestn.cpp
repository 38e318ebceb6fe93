// Nearest-N with routes: the ranking by one search per LL2 location, then
// one record per origin and rank.
#include "isochrone/tarnex_nearestn.h"

#include <algorithm>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_matrix_internal.h"
#include "isochrone/tarnex_matrix_rows.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

namespace tarnex {

namespace {

inline constexpr int32_t NoPosition = 2147483647;

// The N best costs of every origin, ascending, and the LL2 positions they
// belong to. Offers come in LL2 order; an offer equal to a listed cost goes
// behind it, so equal costs keep the earlier position first.
class TRankTable {
public:
    TRankTable(int32_t origins, int32_t N)
        : FN(N), FCost(static_cast<size_t>(origins) * static_cast<size_t>(N), InfiniteCost),
          FPos(FCost.size(), NoPosition) {}

    void Offer(int32_t i, int32_t j, float c) {
        if (!(c < InfiniteCost) || FN == 0) return;
        float* cost = &FCost[Row(i)];
        int32_t* pos = &FPos[Row(i)];
        const int32_t k = static_cast<int32_t>(std::upper_bound(cost, cost + FN, c) - cost);
        if (k == FN) return;
        // The last entry falls out.
        std::copy_backward(cost + k, cost + FN - 1, cost + FN);
        std::copy_backward(pos + k, pos + FN - 1, pos + FN);
        cost[k] = c;
        pos[k] = j;
    }
    float Cost(int32_t i, int32_t k) const { return FCost[Row(i) + static_cast<size_t>(k)]; }
    int32_t Position(int32_t i, int32_t k) const { return FPos[Row(i) + static_cast<size_t>(k)]; }

private:
    size_t Row(int32_t i) const { return static_cast<size_t>(i) * static_cast<size_t>(FN); }

    int32_t FN;
    std::vector<float> FCost;
    std::vector<int32_t> FPos;
};

// The route settings of the output, for the run only: exact A* (Alpha 1),
// no skip nodes, areas open. The caller's values are back on every way out.
class TNearestRouteSettings {
public:
    explicit TNearestRouteSettings(TRouteCalc& c)
        : FCalc(c), FAlpha(c.Alpha()), FSkipNodes(c.SkipNodeList()), FNoDriveThrough(c.NoDriveThrough()) {
        c.SetAlpha(1.0f);
        c.SetSkipNodeList(nullptr);
        c.SetNoDriveThrough(false);
    }
    ~TNearestRouteSettings() {
        FCalc.SetAlpha(FAlpha);
        FCalc.SetSkipNodeList(FSkipNodes);
        FCalc.SetNoDriveThrough(FNoDriveThrough);
    }
    TNearestRouteSettings(const TNearestRouteSettings&) = delete;
    TNearestRouteSettings& operator=(const TNearestRouteSettings&) = delete;

private:
    TRouteCalc& FCalc;
    float FAlpha;
    const TBitArray* FSkipNodes;
    bool FNoDriveThrough;
};

// The checks both operations share, in their order, before anything is
// written: the network, the lists (locations, or points when points), ID
// lists, N, time and cost arrays.
void CheckArguments(const TRouteCalc& calc, const TLocationList& LL1, const TLocationList& LL2, int32_t N,
                    const TIDList* SL1, const TIDList* SL2, bool time, bool cost, bool points) {
    const TNetwork& nw = calc.Network();
    nw.CheckOpen();
    matrix_detail::CheckLocationLists(nw, LL1, LL2, points);
    matrix_detail::CheckOutArguments(calc, "LL", LL1.Count(), LL2.Count(), SL1, SL2, true, false, false, false);
    if (N < 0) throw Exception("N need to be >=0");
    matrix_detail::CheckOutArguments(calc, "LL", LL1.Count(), LL2.Count(), nullptr, nullptr, true, false, time, cost);
}

// The off-road part of the criterion between origin i and LL2 location j
// (km for distance, minutes for time, nothing for cost); points at the same
// place have none.
struct TOffroad {
    double Speed = 0;
    const TDoubleArray* Dist1 = nullptr;
    const TDoubleArray* Dist2 = nullptr;

    double Part(const TRouteCalc& calc, const TLocationList& LL1, const TLocationList& LL2, int32_t i,
                int32_t j) const {
        if (Speed <= 0 || LL1[i].P == LL2[j].P) return 0;
        const double d = (*Dist1)[static_cast<size_t>(i)] + (*Dist2)[static_cast<size_t>(j)];
        switch (calc.RouteCriteria()) {
            case rcDist: return d;
            case rcTime: return d / Speed * 60;
            default: return 0;
        }
    }
    // The largest part any pair can have: the search goes on that far past
    // MaxCost, so that a pair whose legs are short is still found.
    double Margin(const TRouteCalc& calc) const {
        if (Speed <= 0 || Dist1->empty() || Dist2->empty()) return 0;
        const double d = *std::max_element(Dist1->begin(), Dist1->end()) +
                         *std::max_element(Dist2->begin(), Dist2->end());
        switch (calc.RouteCriteria()) {
            case rcDist: return d;
            case rcTime: return d / Speed * 60;
            default: return 0;
        }
    }
};

// Collection, then output; the lists are checked (and snapped) already.
void RunNearestN(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                 const TLocationList& LL2, int32_t N, const TIDList* SL1, const TIDList* SL2, bool dist, bool time,
                 bool cost, bool directdist, bool routeobject, const TOffroad& off) {
    const int32_t n1 = LL1.Count(), n2 = LL2.Count();
    const int32_t ranks = N == 0 || N > n2 ? n2 : N;
    TRankTable table(n1, ranks);

    const float maxcost = calc.MaxCost();
    const float limit = maxcost == 0 ? 0.0f : static_cast<float>(maxcost + off.Margin(calc));
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    calc.SetProgressMaxValue(n2);
    for (int32_t j = 0; j < n2; ++j) {
        calc.ProgressExecute(j);
        calc.SearchFromLocation(LL2[j].loc, limit, smAllListed, &LL1, apIgnore, 0);
        for (int32_t i = 0; i < n1; ++i) {
            float c = calc.CostToLocation(LL1[i].loc);
            if (c < InfiniteCost) c = static_cast<float>(c + off.Part(calc, LL1, LL2, i, j));
            if (maxcost == 0 || c <= maxcost) table.Offer(i, j, c);
        }
    }

    TNearestRouteSettings settings(calc);
    TMatrixRun run(calc);
    run.LL1 = &LL1;
    run.LL2 = &LL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    run.RankField = N != 1;
    run.BareIntegerIDs = true;
    run.OffroadSpeed = off.Speed;
    run.Dist1 = off.Dist1;
    run.Dist2 = off.Dist2;
    run.Open(filename, GF, routeobject, off.Speed != 0);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    calc.SetProgressMaxValue(n1);
    for (int32_t i = 0; i < n1 && !run.Full(); ++i) {
        calc.ProgressExecute(i);
        for (int32_t k = 0; k < ranks && !run.Full(); ++k) {
            const int32_t j = table.Position(i, k);
            if (j == NoPosition) break;
            run.WriteNearestRow(calc, i, j, k + 1, table.Cost(i, k));
        }
    }
    run.Close();
}

}  // namespace

void NearestNDyn(TRouteCalc& calc, const std::string& filename, TGISFormat GF, const TLocationList& LL1,
                 const TLocationList& LL2, int32_t N, const TIDList* SL1, const TIDList* SL2, bool dist, bool time,
                 bool cost, bool directdist, bool routeobject) {
    CheckArguments(calc, LL1, LL2, N, SL1, SL2, time, cost, false);
    calc.PrepareSearch(true);
    RunNearestN(calc, filename, GF, LL1, LL2, N, SL1, SL2, dist, time, cost, directdist, routeobject, TOffroad{});
}

void NearestNP(TRouteCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1, TLocationList& LL2,
               int32_t N, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost, bool directdist,
               bool routeobject, bool nearestopen, double offroadspeed) {
    CheckArguments(calc, LL1, LL2, N, SL1, SL2, time, cost, true);
    if (!(offroadspeed >= 0)) throw Exception("Offroadspeed must be >= 0");
    calc.PrepareSearch(true);

    TDoubleArray dist1, dist2;
    SnapPointLists(calc, LL1, LL2, nearestopen, false, offroadspeed, dist1, dist2);
    // Stopped while the points were snapped: nothing to write.
    if (calc.Cancelled()) return;
    calc.PrepareSearch(true);
    TOffroad off;
    off.Speed = offroadspeed;
    off.Dist1 = &dist1;
    off.Dist2 = &LL1 == &LL2 ? &dist1 : &dist2;
    RunNearestN(calc, filename, GF, LL1, LL2, N, SL1, SL2, dist, time, cost, directdist, routeobject, off);
}

}  // namespace tarnex
