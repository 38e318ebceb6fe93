#include "isochrone/tarnex_alphashape.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_pairlist.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/tarnex_alphashape_reach.h"
#include "isochrone/tarnex_calc_output.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "search/tarnex_calc.h"

namespace tarnex {

TAlphaShapeRun AlphaShapeRunBands(const TPolyGeneration& PG, const TStepList& SL, const TAlphaShapePoints& P,
                                  bool IncludeIslands, bool orient) {
    const size_t n = P.Points.size();
    if (P.Metres.size() != n || P.Costs.size() != n || P.Radii.size() != n)
        throw Exception("An alpha shape needs a cost and a bound for every point");
    if (n > static_cast<size_t>(INT32_MAX / 2)) throw Exception("Too many sites for an alpha shape");
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    TAlphaShapeRun run;
    // The steps ascend, so the sites of a step are at least those of the
    // smaller ones: the bands are built from the smallest step that has 3.
    run.First = SL.Count();
    for (int32_t k = 0; k < SL.Count() && run.First == SL.Count(); ++k) {
        int32_t count = 0;
        for (int32_t i = 0; i < sites.Count() && count < 3; ++i)
            if (sites[i].Cost <= SL[k]) ++count;
        if (count >= 3) run.First = k;
    }
    if (run.First == SL.Count()) return run;
    const TCreateAlphaShapeStepsProc create = AlphaShapeCreateStepsProc();
    if (!create) throw Exception("AlphaShape dll is not loaded.");

    std::vector<double> steps;
    for (int32_t k = run.First; k < SL.Count(); ++k) steps.push_back(SL[k]);
    TAlphaShapeBands bands(PG.StartPoints, IncludeIslands);
    struct TContext {
        const TAlphaShapePoints& P;
        TAlphaShapeBands& bands;
        const TFloatPointArray& starts;
        bool orient;
        TAlphaShapeRun& run;
        std::exception_ptr failure;
    } context{P, bands, PG.StartPoints, orient, run, nullptr};
    const auto onStep = [](void* c, int32_t, const int32_t* edges, int32_t count) -> int32_t {
        TContext& x = *static_cast<TContext*>(c);
        try {
            TPairList list;
            list.SetCapacity(count);
            for (int32_t e = 0; e < count; ++e) list.Add(edges[2 * e], edges[2 * e + 1]);
            const TAlphaShapeObject shape =
                AlphaShapeAssemble(x.P.Points, AlphaShapeChainRings(list, x.P.Points), x.starts, true, false);
            x.run.Bands.push_back(x.bands.Add(shape, x.orient));
            return 1;
        } catch (...) {
            x.failure = std::current_exception();
            return 0;
        }
    };
    const int32_t done = create(reinterpret_cast<const double*>(P.Metres.data()), P.Radii.data(), P.Costs.data(),
                                static_cast<int32_t>(n), steps.data(), static_cast<int32_t>(steps.size()), onStep,
                                &context);
    if (context.failure) std::rethrow_exception(context.failure);
    if (!done) throw Exception("The alpha-shape library cannot triangulate the sites");
    return run;
}

TAlphaShapeRun AlphaShapeRunBands(TCalc& calc, const TPolyGeneration& PG, const TStepList& SL, bool IncludeIslands,
                                  bool orient) {
    if (SL.Count() == 0) return {};
    const TAlphaShapeFrame frame = AlphaShapeFrameOf(calc.Network(), PG);
    const TAlphaShapeReach reach(calc, PG, frame, SL[SL.Count() - 1], AlphaShapeNearDistance);
    TAlphaShapePoints P{reach.Points(), reach.Metres(), reach.Costs(), {}};
    P.Radii.reserve(reach.Spacing().size());
    for (const double d : reach.Spacing()) P.Radii.push_back(AlphaShapeRadiusOf(d));
    return AlphaShapeRunBands(PG, SL, P, IncludeIslands, orient);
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

    const TAlphaShapeRun run = AlphaShapeRunBands(calc, PG, SL, IncludeIslands, GF == gfSHP || GF == gfArray);
    std::vector<int32_t> empty;
    for (int32_t k = 0; k < run.First; ++k) empty.push_back(k);
    for (int32_t k = run.First; k < SL.Count(); ++k)
        if (run.Bands[static_cast<size_t>(k - run.First)].parts.empty()) empty.push_back(k);
    for (int32_t k = SL.Count() - 1; k >= run.First; --k)
        WriteAlphaShapeObject(W, run.Bands[static_cast<size_t>(k - run.First)], k, SL[k] * factor);
    out.Finish();
    return empty;
}

}  // namespace tarnex
