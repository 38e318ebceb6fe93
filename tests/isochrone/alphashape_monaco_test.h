// The Monaco roads with the alpha-shape library loaded, for the alpha-shape
// tests that measure bands on real roads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/tarnex_types.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_test_util.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_steplist.h"
#include "search/tarnex_calc.h"
#include "support/monaco_network.h"

namespace tarnex_test {

// A start of a Monaco test: a place named in the figures it prints.
struct TNamedStart {
    const char* Name;
    tarnex::TFloatPoint P;
};

class AlphaShapeMonacoTest : public MonacoCostNetworkTest {
protected:
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        tarnex::Initialize();
        ASSERT_TRUE(tarnex::AlphaShapeInit());
    }
};

// A calculator searching the roads as the isochrone job does here: cost set
// 0 (cost_s), one-ways kept.
inline std::unique_ptr<tarnex::TCalc> CostCalc(tarnex::TNetwork& nw, float maxCost) {
    auto c = std::make_unique<tarnex::TCalc>(nw, false);
    c->SetCost(0);
    c->SetCheapest(false);
    c->SetMaxCost(maxCost);
    return c;
}

// One run's bands by step (smallest first; null where none is written),
// from the polygon sites of starts or of node starts.
inline std::vector<tarnex::geostest::Geom> RunBands(const tarnex::geostest::Context& c, tarnex::TCalc& calc,
                                                    const tarnex::TLocationList* starts,
                                                    const tarnex::TIntegerList* nodes, const tarnex::TStepList& steps,
                                                    float addnodes, bool islands) {
    const auto PG = tarnex::IsoPolyFast(calc, nodes, starts, {}, addnodes, 0, 5, nullptr, nullptr);
    tarnex::AlphaShape(calc, "", tarnex::gfArray, *PG, steps, islands);
    std::vector<tarnex::geostest::Geom> bands(static_cast<size_t>(steps.Count()));
    const tarnex::TGISArray& a = *calc.GISarray;
    for (int32_t r = 0; r < a.RecCount; ++r)
        bands[static_cast<size_t>(std::get<int32_t>(a.Rec[r].Attr[0]) - 1)] =
            tarnex::geostest::RecordGeometry(c, a.Rec[r]);
    return bands;
}

}  // namespace tarnex_test
