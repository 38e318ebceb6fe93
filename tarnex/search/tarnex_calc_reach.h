// TCalc::TReachReader's per-link reads, inline for the loops over the
// links of a search (site costs, routes to locations).
#pragma once

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

inline TCalc::TLinkReach TCalc::TReachReader::Along(int32_t t) const {
    const TCalc& c = *FCalc;
    if ((c.Fanylimit && !c.LinkWithinLimits(t)) || (c.FSkipLinkList && c.FSkipLinkList->GetBit(t)) || !FSized)
        return {};
    return Of(t);
}

inline TCalc::TLinkReach TCalc::TReachReader::Of(int32_t t) const {
    const TCalc& c = *FCalc;
    const TNetwork& nw = *c.FNW;
    const size_t k = static_cast<size_t>(t);
    TLinkReach r;
    r.Turn = c.FTurnMode;
    r.d = FCostFT ? FCostFT[k] : c.LinkCostFT(t, 0);
    r.c = FCostTF ? FCostTF[k] : c.LinkCostTF(t, 0);
    r.w = c.FIgnoreOneWay ? 0 : nw.OneWayGet_raw(t);
    r.ftOK = (r.w == 0 || r.w == 1) && FApproach != apReverse;
    r.tfOK = (r.w == 0 || r.w == 2) && FApproach != apForward;
    if (r.ftOK) r.FT = c.FTurnMode ? c.Cost1Read(t) : c.NodeLabelRead(nw.Fromnode[k]);
    if (r.tfOK) r.TF = c.FTurnMode ? c.Cost2Read(t) : c.NodeLabelRead(nw.tonode[k]);
    return r;
}

inline float TCalc::TReachReader::NodeCost(int32_t node) const {
    const TCalc& c = *FCalc;
    // A node search's label is the cost itself; the rest is worked out apart.
    if (c.FTurnMode || c.Flinkdyn != 0) return c.NodeCost(node);
    if (node < 1 || static_cast<size_t>(node) >= c.FNodeLabels.size()) return InfiniteCost;
    return c.NodeLabelRead(node);
}

}  // namespace tarnex
