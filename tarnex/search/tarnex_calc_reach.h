// TCalc::TReachReader's per-link reads, inline for the loops over the
// links of a search (site costs, routes to locations).
#pragma once

#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

// A closed link comes back with neither direction open, yet its ends may still be filled in below.
// With no sized labels there is nothing to read, so the default reach is returned.
inline TCalc::TLinkReach TCalc::TReachReader::Along(int32_t t) const {
    const TCalc& c = *FCalc;
    if (!FSized) return {};
    const bool closed = (c.Fanylimit && !c.LinkWithinLimits(t)) || (c.FSkipLinkList && c.FSkipLinkList->GetBit(t));
    TLinkReach r = closed ? TLinkReach{} : Of(t);
    // Its ends are its nodes, whatever the link allows.
    const TNetwork& nw = *c.FNW;
    const int32_t F = nw.Fromnode[static_cast<size_t>(t)], T = nw.tonode[static_cast<size_t>(t)];
    // Only the approach that ignores direction offers the ends, and a link that starts and ends at
    // the same node has no two ends to offer.
    if (FApproach == apIgnore && F != T) {
        r.Ends = true;
        r.AtFrom = c.NodeCost(F);
        r.AtTo = c.NodeCost(T);
        // As LinkEndNode decides.
        r.FromEnd = LinkEndFraction(nw, t);
        r.ToEnd = 1 - r.FromEnd;
    }
    return r;
}

// Checks neither label sizes nor limits nor the skip list: Along and ForEachLinkEntry do what they
// need of that themselves.
inline TCalc::TLinkReach TCalc::TReachReader::Of(int32_t t) const {
    const TCalc& c = *FCalc;
    const TNetwork& nw = *c.FNW;
    const size_t k = static_cast<size_t>(t);
    TLinkReach r;
    r.Turn = c.FTurnMode;
    r.d = FCostFT ? FCostFT[k] : c.LinkCostFT(t, 0);
    r.c = FCostTF ? FCostTF[k] : c.LinkCostTF(t, 0);
    // 0 opens both directions, 1 only from-to, 2 only to-from; 3 leaves both shut.
    r.w = c.FIgnoreOneWay ? 0 : nw.OneWayGet_raw(t);
    r.ftOK = (r.w == 0 || r.w == 1) && FApproach != apReverse;
    r.tfOK = (r.w == 0 || r.w == 2) && FApproach != apForward;
    // In turn mode this is the cost at the end of the link, in node mode the cost at the node it
    // leaves, so a reader must look at Turn before adding d.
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

// Hands f each signed link with the cost on entering it, so a link can come twice, once per
// direction.
template <class F>
void TCalc::ForEachLinkEntry(const TReachReader& reader, F&& f) const {
    if (!LabelsSized()) return;
    if (!FTurnMode) {
        const bool filtered = FSkipLinkList || fIncludeNodes || Fanylimit || FSearchAreaRule;
        ForEachReachedNode([&](int32_t node, float cost) {
            const int32_t first = FFirst[static_cast<size_t>(node)], last = FFirst[static_cast<size_t>(node) + 1];
            for (int32_t i = first; i < last; ++i) {
                const TEdge& e = FEdges[static_cast<size_t>(i)];
                if (!FIgnoreOneWay && e.other < 0) continue;
                // NodeEdgeEnters leaves out the area exit bits, so a link the area rule kept the
                // search from travelling through is still reported.
                if (filtered && !NodeEdgeEnters(node, e)) continue;
                f(e.link, cost);
            }
        });
        return;
    }
    const auto label = [&](int32_t k) {
        const TLinkLabel& l = FLinkLabels[static_cast<size_t>(k)];
        if (l.p1 == UnsettledLabel && l.p2 == UnsettledLabel) return;
        const TLinkReach r = reader.Of(k);
        // A turn label includes its own link: with cost1 12 and d 5 the link was entered at 7.
        if (l.p1 != UnsettledLabel) f(k, static_cast<float>(double(l.cost1) - r.d));
        if (l.p2 != UnsettledLabel) f(-k, static_cast<float>(double(l.cost2) - r.c));
    };
    const int32_t links = static_cast<int32_t>(FLinkLabels.size()) - 1;
    if (FSmartInit2) {
        // Only the words of the marks that have a bit set.
        for (size_t w = 0; w < FSmartInitLinks.size(); ++w)
            for (uint32_t bits = FSmartInitLinks[w]; bits != 0; bits &= bits - 1) {
                const int32_t k = static_cast<int32_t>(w * 32 + static_cast<size_t>(__builtin_ctz(bits)));
                // ChooseLazyReset may have set every mark, so bit 0 and bits past the last link
                // turn up: with 40 links the two words also hold 41 to 63.
                if (k >= 1 && k <= links) label(k);
            }
        return;
    }
    for (int32_t k = 1; k <= links; ++k) label(k);
}

}  // namespace tarnex
