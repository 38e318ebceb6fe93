/*
 * Builds one band for each cost step from the sites reached and writes the bands as regions with
 * their step number and cost. AlphaShape derives alpha from the network's median link chord, lets
 * AlphaShapeRunBands build the bands from the smallest step up, and writes them from the largest
 * down. It returns the numbers of the steps that have no area.
 */
#include "isochrone/tarnex_alphashape.h"

#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/tarnex_calc_output.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "search/tarnex_calc.h"

namespace tarnex {

double AlphaShapeRadius(TCalc& calc) { return AlphaShapeRadiusFactor * calc.MedianLinkChord(); }

TAlphaShapeRun AlphaShapeRunBands(const TPolyGeneration& PG, const TStepList& SL, double alpha, bool IncludeIslands,
                                  bool orient) {
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    // The steps ascend, so the sites of a step are at least those of the
    // smaller ones: the bands are built from the smallest step that has 3.
    TAlphaShapeBands bands(PG.StartPoints, IncludeIslands);
    TAlphaShapeRun run;
    // SL.Count() stands for "no step yet" and stays if no step has enough sites; the loops over
    // Bands in AlphaShape then do nothing.
    run.First = SL.Count();
    TFloatPointArray pts;
    for (int32_t k = 0; k < SL.Count(); ++k) {
        pts.clear();
        for (int32_t i = 0; i < sites.Count(); ++i)
            if (sites[i].Cost <= SL[k]) pts.push_back(sites[i].P);
        // Fewer than 3 points make no triangle. Such steps come first, so Bands has no gaps: if
        // step 0 has 2 sites and step 1 has 5, First is 1 and step k is at Bands[k - 1].
        if (pts.size() < 3) continue;
        if (run.First == SL.Count()) run.First = k;
        run.Bands.push_back(bands.Add(AlphaShapeStepObject(pts, alpha, PG.StartPoints, true, false), orient));
    }
    return run;
}

std::vector<int32_t> AlphaShape(TCalc& calc, const std::string& filename, TGISFormat GF, const TPolyGeneration& PG,
                                const TStepList& SL, bool IncludeIslands) {
    if (!AlphaShapeInit()) throw Exception("AlphaShape dll is not loaded.");
    const double factor = calc.RouteCriteria() == rcDist && calc.DistanceUnit() == duMiles ? 1 / KmPerMile : 1;
    TCalcOutput out(calc, filename, GF);
    TGISWriter& W = out.W();
    W.StartHeader(2, otRegion);
    W.AddField("sequence", gfInteger, 0, 0);
    W.AddField("cost", gfFloat, 0, 0);

    // A radius of 0 (no link with a length) sets no bound.
    const double radius = AlphaShapeRadius(calc);
    const TAlphaShapeRun run =
        AlphaShapeRunBands(PG, SL, radius > 0 ? 1 / radius : 0, IncludeIslands, GF == gfSHP || GF == gfArray);
    std::vector<int32_t> empty;
    for (int32_t k = 0; k < run.First; ++k) empty.push_back(k);
    for (int32_t k = run.First; k < SL.Count(); ++k)
        if (run.Bands[static_cast<size_t>(k - run.First)].parts.empty()) empty.push_back(k);
    // Largest first, so a map drawn in record order shows the smaller bands on top.
    for (int32_t k = SL.Count() - 1; k >= run.First; --k)
        WriteAlphaShapeObject(W, run.Bands[static_cast<size_t>(k - run.First)], k, SL[k] * factor);
    out.Finish();
    return empty;
}

}  // namespace tarnex
