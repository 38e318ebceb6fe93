#include "isochrone/tarnex_alphashape.h"

#include <algorithm>

#include "foundation/tarnex_exceptions.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/tarnex_calc_output.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

void AlphaShape(TCalc& calc, const std::string& filename, TGISFormat GF, const TPolyGeneration& PG,
                const TStepList& SL, bool IncludeIslands) {
    if (!AlphaShapeInit()) throw Exception("AlphaShape dll is not loaded.");
    TNetwork& nw = calc.Network();
    const double factor = calc.RouteCriteria() == rcDist && calc.DistanceUnit() == duMiles ? 1 / KmPerMile : 1;
    TCalcOutput out(calc, filename, GF);
    TGISWriter& W = out.W();
    W.StartHeader(2, otRegion);
    W.AddField("sequence", gfInteger, 0, 0);
    W.AddField("cost", gfFloat, 0, 0);

    const TFloatRect& mbr = nw.MBR();
    const double alpha = 1000000.0 / std::max(mbr.xmax - mbr.xmin, mbr.ymax - mbr.ymin);
    const bool orient = GF == gfSHP || GF == gfArray;
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    TFloatPointArray pts;
    for (int32_t k = SL.Count() - 1; k >= 0; --k) {
        const double s = SL[k];
        pts.clear();
        for (int32_t i = 0; i < sites.Count(); ++i)
            if (sites[i].Cost <= s) pts.push_back(sites[i].P);
        if (pts.size() < 3) break;
        WriteAlphaShapeObject(W, AlphaShapeStepObject(pts, alpha, PG.StartPoints, IncludeIslands, orient), k,
                              s * factor);
    }
    out.Finish();
}

}  // namespace tarnex
