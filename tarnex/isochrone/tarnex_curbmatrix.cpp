// Curb matrices: one search per location and side, or one route per entry.
#include "isochrone/tarnex_curbmatrix.h"

#include <algorithm>
#include <utility>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"
#include "search/tarnex_routecalc.h"

namespace tarnex {

namespace {

constexpr TApproach Sides[] = {apForward, apReverse};

TCurbMatrix NewCurbMatrix(const TLocationList& LL, bool extra) {
    const size_t n = static_cast<size_t>(LL.Count()) + (extra ? 1 : 0);
    return TCurbMatrix(4, TMatrix(n, TCostArray(n, 0.0f)));
}

// A route search's "no route" as a matrix entry.
float RouteEntry(float c) { return c < 0 ? InfiniteCost : c; }

// The whole network: MaxCost does not bound the searches of a curb row.
void SearchItem(TRouteCalc& c, const TLocationList& LL, int32_t item) {
    const int32_t n = LL.Count();
    const TApproach a = Sides[item / n];
    c.SearchFromLocation(LL[item % n].loc, 0, smAll, nullptr, a, 0);
}

// Curb matrices do not stop on a cancel request. The caller's handler still
// sees the progress, but a request it makes is not kept during the run: a
// search that read it would end at once and leave its row unreached, and
// the matrix would pass for complete. The handler is put back on every way
// out.
class TIgnoreCancelScope {
public:
    explicit TIgnoreCancelScope(TRouteCalc& c) : FCalc(c), FHandler(c.OnProgress()) {
        if (FHandler)
            c.SetOnProgress([h = FHandler](void* Sender, int32_t Progress, bool& Cancel) {
                bool ignored = Cancel;
                h(Sender, Progress, ignored);
            });
    }
    ~TIgnoreCancelScope() {
        if (FHandler) FCalc.SetOnProgress(std::move(FHandler));
    }
    TIgnoreCancelScope(const TIgnoreCancelScope&) = delete;
    TIgnoreCancelScope& operator=(const TIgnoreCancelScope&) = delete;

private:
    TRouteCalc& FCalc;
    TProgressCancelEvent FHandler;
};

}  // namespace

void CurbIsochroneRow(TCurbMatrix& Results, const TLocationList& LL, int32_t item, TRouteCalc& searched) {
    const int32_t n = LL.Count();
    if (item < 0 || item >= 2 * n) throw EOutOfRange(Format("Item must be 0 to %d (is %d)", {2 * n - 1, item}));
    const auto fits = [n](const TMatrix& m) {
        if (m.size() < static_cast<size_t>(n)) return false;
        for (const TCostArray& row : m)
            if (row.size() < static_cast<size_t>(n)) return false;
        return true;
    };
    if (Results.size() != 4 || !std::all_of(Results.begin(), Results.end(), fits))
        throw Exception("Curb matrix does not fit the location list");
    const TApproach a = Sides[item / n];
    const int32_t e = item % n;
    const TLocation& origin = LL[e].loc;
    TRoute route;
    // Every read of the search's labels comes before the first route search
    // of the same-link pairs, which overwrites them.
    for (const TApproach t : Sides) {
        TCostArray& row = Results[static_cast<size_t>(CurbMatrixIndex(a, t))][static_cast<size_t>(e)];
        for (int32_t j = 0; j < n; ++j)
            if (j != e && LL[j].loc.link != origin.link)
                row[static_cast<size_t>(j)] = searched.RouteToLocation(false, LL[j].loc, t, route);
    }
    // The labels cannot answer a target on the origin's own link reached
    // from the other side than the search left it.
    for (const TApproach t : Sides) {
        TCostArray& row = Results[static_cast<size_t>(CurbMatrixIndex(a, t))][static_cast<size_t>(e)];
        for (int32_t j = 0; j < n; ++j)
            if (j != e && LL[j].loc.link == origin.link)
                row[static_cast<size_t>(j)] = RouteEntry(searched.RouteLocations(origin, LL[j].loc, a, t, route));
    }
}

TCurbMatrix MatrixDynCurbIsochrone(TRouteCalc& calc, const TLocationList& LL, bool extra) {
    const bool workers = calc.Threads() >= 2;
    calc.PrepareSearch(!workers);
    if (!calc.Turnmode()) throw Exception("Only possible in turnmode");
    calc.Network().CheckLocationList(LL);

    TIgnoreCancelScope noCancel(calc);
    TCurbMatrix M = NewCurbMatrix(LL, extra);
    const int32_t items = 2 * LL.Count();
    calc.SetProgressMaxValue(items);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    if (!workers) {
        for (int32_t item = 0; item < items; ++item) {
            SearchItem(calc, LL, item);
            CurbIsochroneRow(M, LL, item, calc);
            calc.ProgressExecute(item);
        }
        calc.ProgressExecuteZero();
    } else if (items > 0) {
        // Each item writes rows no other item writes: no lock.
        calc.RunWorkers(items, [&](TCalc& clone, int32_t item) {
            TRouteCalc& c = dynamic_cast<TRouteCalc&>(clone);
            SearchItem(c, LL, item);
            CurbIsochroneRow(M, LL, item, c);
        });
    }
    return M;
}

TCurbMatrix MatrixDynCurbRoute(TRouteCalc& calc, const TLocationList& LL, bool extra) {
    calc.PrepareSearch(true);
    calc.Network().CheckLocationList(LL);

    TIgnoreCancelScope noCancel(calc);
    TCurbMatrix M = NewCurbMatrix(LL, extra);
    const int32_t n = LL.Count();
    calc.SetProgressMaxValue(4.0 * n * (n - 1));
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    TRoute route;
    double done = 0;
    for (const TApproach k : Sides)
        for (const TApproach l : Sides) {
            TMatrix& m = M[static_cast<size_t>(CurbMatrixIndex(k, l))];
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) {
                    if (j == i) continue;
                    m[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                        RouteEntry(calc.RouteLocations(LL[i].loc, LL[j].loc, k, l, route));
                    calc.ProgressExecute(++done);
                }
        }
    calc.ProgressExecuteZero();
    return M;
}

}  // namespace tarnex
