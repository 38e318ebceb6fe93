// Location and point matrices and the location helpers they share.
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "isochrone/tarnex_matrix.h"
#include "isochrone/tarnex_matrix_internal.h"
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

using matrix_detail::FillMatrix;
using matrix_detail::Tail;
using matrix_detail::WriteRecords;

namespace {

// Builds the callback that FillMatrix and WriteRecords run for each origin. It holds both lists by
// reference, so they must outlive the run, while the limit is copied. A tail search takes its
// destinations from LL1, which works because symmetric runs have one list on both sides.
std::function<void(TCalc&, int32_t, bool)> LocationSearch(const TLocationList& LL1, const TLocationList& LL2,
                                                            float limit) {
    return [&LL1, &LL2, limit](TCalc& c, int32_t i, bool tail) {
        if (tail) {
            // The tail starts with the origin itself: for i = 2 in a list of 5 it holds positions
            // 2, 3 and 4, so its entry k is position 2 + k of the full list.
            const TLocationList t = Tail(LL1, i);
            c.SearchFromLocation(LL1[i].loc, limit, smAllListed, &t, apIgnore, 0);
        } else {
            c.SearchFromLocation(LL1[i].loc, limit, smAllListed, &LL2, apIgnore, 0);
        }
    };
}

// Whether a search may use the link: not closed both ways (unless one-ways
// are ignored), not skipped, within the limits.
bool LinkOpen(const TCalc& calc, int32_t k) {
    // The tests run in order and the first that fails closes the link. A null skip list skips
    // nothing, and the limits are looked up only when the calculator has some set.
    const TNetwork& nw = calc.Network();
    if (!calc.IgnoreOneway() && nw.OneWayGet_raw(k) == 3) return false;
    if (const TBitArray* skip = calc.SkipLinkList(); skip && skip->GetBit(k)) return false;
    return !calc.AnyLimit() || calc.LinkWithinLimits(k);
}

// Moves every location of LL to its nearest open link; moved[i] tells which.
void MoveListToNearestOpen(TCalc& calc, TLocationList& LL, std::vector<bool>* moved) {
    TSmartInitScope smart(calc);
    // Sizes the flags to this list and clears what an earlier call left, since SnapPointLists
    // passes the same vector for both of its lists.
    if (moved) moved->assign(static_cast<size_t>(LL.Count()), false);
    for (int32_t i = 0; i < LL.Count(); ++i) {
        // Works on a copy of the item, so a move replaces only its location and the point P stays
        // with it. An item that stays put is never written back.
        TLocationListItem item = LL[i];
        if (MoveToNearestOpen(calc, item.loc)) {
            LL.SetItem(i, item);
            if (moved) (*moved)[static_cast<size_t>(i)] = true;
        }
    }
}

// The sizes may be larger than the lists: 3 locations with extra give a 4 x 4 matrix, but
// FillMatrix gets the list counts, so the last row and column keep their 0.
TMatrix LocationMatrix(TCalc& calc, const TLocationList& LL1, const TLocationList& LL2, size_t size1, size_t size2,
                       bool symmetric) {
    TMatrix M(size1, TCostArray(size2, 0.0f));
    // Must stay alive until FillMatrix has returned, because its destructor puts back the include
    // set the calculator had before.
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodesDyn(LL1, &LL1 == &LL2 ? nullptr : &LL2));
    FillMatrix(calc, M, LL1.Count(), LL2.Count(), symmetric, LocationSearch(LL1, LL2, 0),
               [&LL2](const TCalc& c, int32_t j) { return c.CostToLocation(LL2[j].loc); });
    return M;
}

}  // namespace

void matrix_detail::MoveLocationsToNearestOpen(TCalc& calc, TLocationList& LL) {
    MoveListToNearestOpen(calc, LL, nullptr);
}

float CostToLocation(const TCalc& calc, const TLocation& loc) { return calc.CostToLocation(loc); }

float LinkCostDyn(const TCalc& calc, const TLocation& loc) { return calc.LinkCostDyn(loc); }

int32_t NearestDyn(TCalc& calc, const TLocation& Loc, const TLocationList& LL) {
    calc.PrepareSearch(true);
    calc.Network().CheckLocation(Loc);
    calc.Network().CheckLocationList(LL);
    calc.SearchFromLocation(Loc, 0, smFirstListed, &LL, apIgnore, 0);
    int32_t best = -1;
    float bestCost = InfiniteCost;
    // Only a strictly lower cost replaces the best, so costs 7, 4, 4 give position 1. An
    // unreachable location costs InfiniteCost and can't win, which leaves -1 for an empty list or
    // one with nothing reachable.
    for (int32_t i = 0; i < LL.Count(); ++i) {
        const float c = calc.CostToLocation(LL[i].loc);
        if (c < bestCost) {
            bestCost = c;
            best = i;
        }
    }
    return best;
}

// An open link answers at once with cost 0. From a closed one, a search runs from each end node,
// the cost of getting from the location to that end is added, and the cheaper side wins.
void NearestOpenDyn(TCalc& calc, const TLocation& Loc, int32_t& NearestNode, int32_t& NearestLink, float& cost) {
    calc.PrepareSearch(true);
    TNetwork& nw = calc.Network();
    nw.CheckLocation(Loc);
    const int32_t k = Loc.link;
    const double p = Loc.percent;
    if (LinkOpen(calc, k)) {
        cost = 0;
        NearestLink = k;
        // The nearer end by percent; exactly 0.5 counts as the from-node.
        NearestNode = p > 0.5 ? nw.Link2ToNode(k) : nw.Link2FromNode(k);
        return;
    }
    // Each side counts only when its search found a node: a found node that
    // touches an open link itself costs 0 too.
    struct TSide {
        bool found = false;
        int32_t node = 0, link = 0;
        float cost = InfiniteCost;
    };
    // Runs one search and copies its result out of the calculator straight away, because the
    // search for the other end runs on the same calculator. Node 0 means that nothing was found.
    const auto side = [&](int32_t start, float part) {
        TSide s;
        calc.SearchFromNode(start, 0, smNearestOpen, nullptr, 0);
        if (calc.NearNode() != 0) {
            s.found = true;
            s.node = calc.NearNode();
            s.link = calc.NearLink();
            s.cost = static_cast<float>(calc.NodeCost(s.node) + part);
        }
        return s;
    };
    // Reaching the from-node means going back over the share p of the link, so the TF cost
    // applies; the to-node lies 1 - p ahead at the FT cost. With p = 0.25, a TF cost of 8 and an
    // FT cost of 12, the parts are 2 and 9.
    const TSide f = side(nw.Link2FromNode(k), static_cast<float>(p * calc.LinkCostTF(k, 0)));
    const TSide t = side(nw.Link2ToNode(k), static_cast<float>((1 - p) * calc.LinkCostFT(k, 0)));
    const TSide* taken = nullptr;
    // With both sides found, equal costs go to the to-node side, as the from-node side must be
    // strictly cheaper to be taken.
    if (f.found && t.found)
        taken = t.cost > f.cost ? &f : &t;
    else if (f.found)
        taken = &f;
    else if (t.found)
        taken = &t;
    if (!taken) {
        NearestNode = 0;
        NearestLink = 0;
        cost = InfiniteCost;
        return;
    }
    NearestNode = taken->node;
    NearestLink = taken->link;
    cost = taken->cost;
}

bool MoveToNearestOpen(TCalc& calc, TLocation& loc) {
    int32_t node = 0, link = 0;
    float cost = 0;
    NearestOpenDyn(calc, loc, node, link, cost);
    // Link 0 means no open link was found, and the location's own link means it was open already.
    // Both leave loc untouched.
    if (link == 0 || link == loc.link) return false;
    // The new location sits exactly on the node where the search reached the open link, so its
    // percent is 0 or 1 and never between.
    loc = TLocation{link, node == calc.Network().Link2FromNode(link) ? 0.0 : 1.0};
    return true;
}

TMatrix MatrixDyn(TCalc& calc, const TLocationList& LL, bool extra, bool symmetric) {
    // The flag is false when two or more threads are set, and true when the searches run on calc
    // itself.
    calc.PrepareSearch(calc.Threads() < 2);
    calc.Network().CheckLocationList(LL);
    const size_t n = static_cast<size_t>(LL.Count()) + (extra ? 1 : 0);
    return LocationMatrix(calc, LL, LL, n, n, symmetric);
}

TMatrix MatrixDyn2(TCalc& calc, const TLocationList& LL1, const TLocationList& LL2) {
    calc.PrepareSearch(calc.Threads() < 2);
    calc.Network().CheckLocationList(LL1);
    calc.Network().CheckLocationList(LL2);
    return LocationMatrix(calc, LL1, LL2, static_cast<size_t>(LL1.Count()), static_cast<size_t>(LL2.Count()), false);
}

void MatrixDynOut(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1, TLocationList& LL2,
                  const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost, bool directdist,
                  bool symmetric, bool routeobject, bool nearestOpen) {
    // All argument checks come before the lists are moved and before the file is opened, so a bad
    // call changes neither.
    const bool same = matrix_detail::CheckLocationOut(calc, LL1, LL2, false, SL1, SL2, symmetric, time, cost);
    const bool workers = matrix_detail::UseWorkers(calc, routeobject && GISFormatHasGeometry(GF));
    calc.PrepareSearch(!workers);
    if (nearestOpen) {
        // Prepares calc for searching itself even when workers will do the matrix, because the
        // moves below run their searches on calc.
        calc.PrepareSearch(true);
        MoveListToNearestOpen(calc, LL1, nullptr);
        // One list passed twice has been moved already and must not go through a second round.
        if (!same) MoveListToNearestOpen(calc, LL2, nullptr);
    }

    TMatrixRun run(calc);
    run.LL1 = &LL1;
    run.LL2 = &LL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    // Taken after the move, so that the include set belongs to the locations the searches will
    // really use.
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodesDyn(LL1, same ? nullptr : &LL2));
    run.Open(filename, GF, routeobject, false);
    WriteRecords(calc, run, LL1.Count(), LL2.Count(), same, symmetric, workers, true,
                 LocationSearch(LL1, LL2, calc.MaxCost()));
    run.Close();
}

void SnapPointLists(TCalc& calc, TLocationList& LL1, TLocationList& LL2, bool nearestOpen, bool skiplinkbit,
                    double offroadspeed, TDoubleArray& Dist1, TDoubleArray& Dist2) {
    TNetwork& nw = calc.Network();
    const bool same = &LL1 == &LL2;
    TSpatialSearch ss(nw);
    TBitArray skip;
    if (skiplinkbit) {
        nw.SkipLinks2BitArray(skip);
        ss.SetSkipLinks(&skip);
    }
    // The points of both lists are reported as one run, before each point:
    // a cancel read there stops the snapping before that point.
    const int64_t total = static_cast<int64_t>(LL1.Count()) + (same ? 0 : LL2.Count());
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    TProgressStride report(&calc, static_cast<double>(total), total);
    int64_t done = 0;
    // Snapped into copies: a point that finds no link, or a cancel, leaves
    // the caller's lists as they were. False when a cancel stopped it.
    const auto snap = [&](const TLocationList& LL, TLocationList& out, TDoubleArray* dist) {
        out.Clear();
        out.SetCapacity(LL.Count());
        if (dist) dist->assign(static_cast<size_t>(LL.Count()), 0.0);
        for (int32_t i = 0; i < LL.Count(); ++i) {
            // The counter lives outside the lambda, so the second list goes on where the first
            // ended: with 3 and 2 points the reports are 0 to 2, then 3 and 4.
            report(done++);
            if (calc.Cancelled()) return false;
            const TFloatPoint P = LL[i].P;
            TLocation loc;
            int32_t side = 0;
            double d = 0;
            TFloatPoint Pnew;
            ss.NearestLocation(P, loc, side, d, Pnew);
            // Link 0 marks a point without a link. The message gives its 0-based position in the
            // list being snapped.
            if (loc.link == 0)
                throw Exception(Format("Point %d of the list can not be snapped to the network", {i}));
            // Keeps the caller's own point, not the snapped Pnew.
            out.Add({loc, P});
            if (dist) (*dist)[static_cast<size_t>(i)] = d;
        }
        return true;
    };
    TLocationList s1, s2;
    TDoubleArray d1, d2;
    // With speed 0 no legs are gathered, and Dist1 and Dist2 come back empty.
    const bool legs = offroadspeed != 0;
    if (!snap(LL1, s1, legs ? &d1 : nullptr)) return;
    if (!same && !snap(LL2, s2, legs ? &d2 : nullptr)) return;
    if (nearestOpen) {
        // The moves still work on the copies, so an exception raised here also leaves the caller's
        // lists unchanged.
        calc.PrepareSearch(true);
        std::vector<bool> moved;
        MoveListToNearestOpen(calc, s1, &moved);
        // A point moved to an open link is joined there by the route alone.
        if (legs)
            for (size_t i = 0; i < moved.size(); ++i)
                if (moved[i]) d1[i] = 0;
        if (!same) {
            MoveListToNearestOpen(calc, s2, &moved);
            if (legs)
                for (size_t i = 0; i < moved.size(); ++i)
                    if (moved[i]) d2[i] = 0;
        }
    }
    // The results are handed over only from here on, after the last check for a cancel. Both snaps
    // have run to the end, so the copies have an entry for every item.
    for (int32_t i = 0; i < LL1.Count(); ++i) LL1.SetItem(i, s1[i]);
    if (!same)
        for (int32_t i = 0; i < LL2.Count(); ++i) LL2.SetItem(i, s2[i]);
    // For one list Dist2 is left empty, and WritePointMatrix uses Dist1 for both sides.
    Dist1 = std::move(d1);
    if (same)
        Dist2.clear();
    else
        Dist2 = std::move(d2);
}

namespace {

// The output part of a point matrix, the lists snapped and checked.
void WritePointMatrix(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                      TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                      bool directdist, bool symmetric, bool routeobject, double offroadspeed,
                      const TDoubleArray& Dist1, const TDoubleArray& Dist2) {
    const bool same = &LL1 == &LL2;
    TMatrixRun run(calc);
    run.LL1 = &LL1;
    run.LL2 = &LL2;
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    run.OffroadSpeed = offroadspeed;
    // The run keeps pointers to the legs, so the arrays must live until it is closed. With one
    // list, origins and destinations share the legs of Dist1.
    run.Dist1 = &Dist1;
    run.Dist2 = same ? &Dist1 : &Dist2;
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodesDyn(LL1, same ? nullptr : &LL2));
    const bool workers = matrix_detail::UseWorkers(calc, routeobject && GISFormatHasGeometry(GF));
    run.Open(filename, GF, routeobject, offroadspeed != 0);
    WriteRecords(calc, run, LL1.Count(), LL2.Count(), same, symmetric, workers, true,
                 LocationSearch(LL1, LL2, calc.MaxCost()));
    run.Close();
}

}  // namespace

void MatrixPOut(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1, TLocationList& LL2,
                const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost, bool directdist,
                bool symmetric, bool routeobject, bool nearestOpen, double offroadspeed, bool skiplinkbit) {
    // The check only: whether the lists are one is asked again once the
    // points are snapped.
    matrix_detail::CheckLocationOut(calc, LL1, LL2, true, SL1, SL2, symmetric, time, cost);
    // Written as a negated >= so that NaN is refused too; a test for < 0 would let it pass.
    if (!(offroadspeed >= 0)) throw Exception("Offroadspeed must be >= 0");
    const bool workers = matrix_detail::UseWorkers(calc, routeobject && GISFormatHasGeometry(GF));
    calc.PrepareSearch(!workers);

    TDoubleArray dist1, dist2;
    // Snapping comes before the output part, since the include set and the searches there need the
    // final locations.
    SnapPointLists(calc, LL1, LL2, nearestOpen, skiplinkbit, offroadspeed, dist1, dist2);
    // Stopped while the points were snapped: nothing to write.
    if (calc.Cancelled()) return;
    WritePointMatrix(calc, filename, GF, LL1, LL2, SL1, SL2, dist, time, cost, directdist, symmetric, routeobject,
                     offroadspeed, dist1, dist2);
}

void MatrixPOutSnapped(TCalc& calc, const std::string& filename, TGISFormat GF, TLocationList& LL1,
                       TLocationList& LL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
                       bool directdist, bool symmetric, bool routeobject, double offroadspeed,
                       const TDoubleArray& Dist1, const TDoubleArray& Dist2) {
    // The lists are checked as locations, not as points, because snapping has already given each
    // item its link.
    const bool same = matrix_detail::CheckLocationOut(calc, LL1, LL2, false, SL1, SL2, symmetric, time, cost);
    if (!(offroadspeed >= 0)) throw Exception("Offroadspeed must be >= 0");
    // The legs of every point when they count.
    if (offroadspeed != 0 && (Dist1.size() != static_cast<size_t>(LL1.Count()) ||
                              (!same && Dist2.size() != static_cast<size_t>(LL2.Count()))))
        throw Exception("Dist1 and Dist2 need to have the lengths of LL1 and LL2");
    calc.PrepareSearch(!matrix_detail::UseWorkers(calc, routeobject && GISFormatHasGeometry(GF)));
    WritePointMatrix(calc, filename, GF, LL1, LL2, SL1, SL2, dist, time, cost, directdist, symmetric, routeobject,
                     offroadspeed, Dist1, Dist2);
}

}  // namespace tarnex
