// TRouteCalc: construction, settings, the copy for a worker thread and the
// A* factor.
#include "search/tarnex_routecalc.h"

#include <algorithm>

#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"

namespace tarnex {

TRouteCalc::TRouteCalc(TNetwork& NW, bool Turnmode) : TCalc(NW, Turnmode) {}

TRouteCalc::~TRouteCalc() = default;

void TRouteCalc::SetHierarchyLevel(double h2, double h3, double h4, double h5) {
    if (!(h2 >= h3 && h3 >= h4 && h4 >= h5 && h5 > 0)) return;  // also refuses NaN
    FLevelLimit[1] = h2;
    FLevelLimit[2] = h3;
    FLevelLimit[3] = h4;
    FLevelLimit[4] = h5;
}

double TRouteCalc::HierarchyLevelLimit(int32_t level) const {
    return level >= 2 && level <= 5 ? FLevelLimit[static_cast<size_t>(level - 1)] : 0;
}

void TRouteCalc::SetSkipNodeList(const TBitArray* list) {
    Network().CheckOpen();
    if (list != nullptr && list->Size() != int64_t(Network().NodeCount()) + 1)
        throw Exception("SkipNodeList has wrong size");
    FSkipNodeList = list;
}

std::unique_ptr<TCalc> TRouteCalc::CloneForThread() const {
    auto c = std::make_unique<TRouteCalc>(Network(), Turnmode());
    CopySettingsTo(*c);
    c->FXAlpha = FXAlpha;
    c->FSkipNodeList = FSkipNodeList;
    c->FDuplicateLinks = FDuplicateLinks;
    c->fRoutePairsGroupSize = fRoutePairsGroupSize;
    // The network's length bound, when known, rather than a pass over every
    // link in each worker.
    c->FLengthBound = FLengthBound;
    c->FLengthBoundIdentity = FLengthBoundIdentity;
    return c;
}

// The network's factors are refreshed first: a factor computed before times
// or costs were lowered would overestimate the remaining cost, and A* would
// then settle the target by a route that is not the cheapest. The factor for
// distance is capped at the one that keeps the estimate below every link's
// length, for networks whose stored lengths are shorter than the crow-fly
// distance between their ends.
void TRouteCalc::PrepareAlpha() {
    TNetwork& nw = Network();
    nw.UpdateAlphas();
    double f = 0;
    switch (RouteCriteria()) {
        case rcDist: f = std::min(static_cast<double>(nw.LengthAlpha()), LengthBound()); break;
        case rcTime: f = nw.TimeAlpha(); break;
        case rcCost: f = nw.CostAlpha(); break;
    }
    Falpha = static_cast<float>(f * static_cast<double>(FXAlpha));
}

}  // namespace tarnex
