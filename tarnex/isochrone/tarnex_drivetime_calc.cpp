/*
 * Runs one cost search from the start location and turns it into a region per step. A spatial
 * selection narrows the nodes and links to candidates, and for each step those within its cost
 * supply the points for TDriveTimeRings. The output is opened only when the rings exist, so a
 * failure in the search or the hulls comes before a writer is made.
 */
#include "isochrone/tarnex_drivetime.h"

#include <cmath>
#include <numbers>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_integerlist.h"
#include "isochrone/tarnex_calc_output.h"
#include "isochrone/tarnex_convexlist.h"
#include "isochrone/tarnex_drivetime.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

namespace {

// The points of part start..stop of the link's polyline; the link's end
// points are its nodes, which come in with the reached nodes.
void AddLinkPartPoints(const TNetwork& nw, int32_t link, const TLinkPart& part, TFloatPointArray& pts) {
    TFloatPointArrayEx shape;
    nw.GetGISSection_raw(link, shape);
    if (part.start == 0 && part.stop == 1) {
        for (int32_t i = 1; i + 1 < shape.Count; ++i) pts.push_back(shape.Pnt[i]);
        return;
    }
    TFloatPointArrayEx cut;
    nw.ExtractSection_raw1(shape, part.start, part.stop, cut);
    // The cut end at a node is left out and the one inside the link is kept: part 0 to 0.4 drops
    // only its first point.
    const int32_t from = part.start == 0 ? 1 : 0;
    const int32_t to = part.stop == 1 ? cut.Count - 1 : cut.Count;
    for (int32_t i = from; i < to; ++i) pts.push_back(cut.Pnt[i]);
}

}  // namespace

void DriveTimeSimpleDyn(TCalc& calc, const std::string& filename, TGISFormat GF, const TLocation& loc,
                        const TStepList* Steps, double angle, bool doughnut, bool IncludeLinks) {
    TNetwork& nw = calc.Network();
    calc.PrepareSearch(true);
    nw.CheckLocation(loc);
    if (!Steps || Steps->Count() == 0) throw Exception("Steps can not be empty");
    // Written as a negated range so that NaN is refused too.
    if (!(angle >= 0 && angle <= 45)) throw Exception("Angle must be in 0 to 45 range");
    const double x = angle * std::numbers::pi / 180;

    // Costs found up to the largest step answer the smaller steps too, so one search does for the
    // whole list.
    calc.SearchFromLocation(loc, Steps->Max(), 0, nullptr, apIgnore, 0);

    // The candidate square relies on current alphas, as the site generator's does.
    nw.UpdateAlphas();
    // alpha has to belong to the criterion of the search, as it turns the largest step into a
    // radius: 30 with alpha 0.5 gives 60.
    const float alpha = calc.RouteCriteria() == rcDist   ? nw.LengthAlpha()
                        : calc.RouteCriteria() == rcTime ? nw.TimeAlpha()
                                                         : nw.CostAlpha();
    TIntegerList nodes, links;
    if (alpha > 0) {
        TSpatialSearch ss(nw);
        ss.SetMBRselect(true);
        const TFloatPoint start = nw.Location2Coordinate(loc, 0);
        const double radius = Steps->Max() / alpha;
        ss.SelectNodesList(start, radius, nodes);
        if (IncludeLinks) ss.SelectLinksList(start, radius, links);
    } else {
        // A link of no cost bounds no square: every node and link is a candidate.
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) nodes.Add(n);
        if (IncludeLinks)
            for (int32_t k = 1; k <= nw.LinkCount(); ++k) links.Add(k);
    }

    TDriveTimeRings rings(nw.CoordinateUnit(), x, static_cast<uint8_t>(calc.Smoothing_passes()),
                          static_cast<uint8_t>(calc.Smoothing_rounded()),
                          static_cast<uint8_t>(calc.Smoothing_deviation()));
    std::vector<double> steps;
    TFloatPointArray pts;
    for (int32_t k = 0; k < Steps->Count(); ++k) {
        const double s = (*Steps)[k];
        steps.push_back(s);
        // Each step gathers its points afresh from the candidates, so it also holds those of
        // smaller steps.
        pts.clear();
        for (int32_t i = 0; i < nodes.Count(); ++i)
            if (calc.NodeCost(nodes[i]) <= s) pts.push_back(nw.Node2Coordinate(nodes[i]));
        for (int32_t i = 0; i < links.Count(); ++i) {
            const int32_t link = links[i];
            if (nw.LinkLength(link) == 0) continue;
            const uint16_t d = calc.IgnoreOneway() ? 0 : nw.OneWayGet_raw(link);
            const float A = calc.NodeCost(nw.Link2FromNode(link));
            const float D = calc.NodeCost(nw.Link2ToNode(link));
            // The start link is entered at loc.percent and not from its ends, so it has its own
            // calculation.
            if (link == loc.link) {
                AddLinkPartPoints(nw, link, DriveTimeStartLinkPart(d, loc.percent, A, D, s), pts);
                continue;
            }
            // The 1e38 of an unreached node is replaced by 0 here. The cost from that end does not
            // affect the parts, as DriveTimeLinkParts tests A and D themselves.
            const float wFT = calc.LinkCostFT(link, A < 1e38f ? A : 0);
            const float wTF = calc.LinkCostTF(link, D < 1e38f ? D : 0);
            for (const TLinkPart& part : DriveTimeLinkParts(d, wFT, wTF, A, D, s))
                AddLinkPartPoints(nw, link, part, pts);
        }
        rings.AddStep(pts);
    }

    TCalcOutput out(calc, filename, GF);
    TGISWriter& W = out.W();
    W.StartHeader(3, otRegion);
    W.AddField("Sequence", gfInteger, 0, 0);
    W.AddField("Cost_start", gfFloat, 0, 0);
    W.AddField("Cost_end", gfFloat, 0, 0);
    // Only the written costs turn into miles; the steps were compared with the search's costs
    // unscaled.
    const double factor = calc.RouteCriteria() == rcDist && calc.DistanceUnit() == duMiles ? 1 / KmPerMile : 1;
    WriteDriveTimeHulls(W, rings.Rings(), steps, doughnut, factor, GF == gfSHP || GF == gfArray);
    // Kept by what the writer took, as every output that goes when empty.
    out.Finish(W.WrittenRecords() == 0);
}

}  // namespace tarnex
