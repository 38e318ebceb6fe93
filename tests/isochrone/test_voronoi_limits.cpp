// Inputs the Voronoi builder cannot hold are refused before anything is
// written: more service areas than 16-bit area numbers hold, owners outside
// them, costs that are not numbers, and sites whose coordinates, extent or
// coordinate differences lie beyond the range its arithmetic holds.
// Sites within that range, near both of its ends, give valid records that
// mean their sites.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "isochrone/voronoi_case_file.h"

namespace tarnex {
namespace {

using namespace voronoicase;

// An in-memory writer that counts the headers it was asked to start.
class THeaderCount : public TGISWriterArray {
public:
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override {
        ++Headers;
        TGISWriterArray::StartHeader(NumFields, ObjectTypes);
    }
    int Headers = 0;
};

// Runs the sites as service areas into a header-counting writer.
void RunAreas(TPolyGeneration& pg, THeaderCount& w) {
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(vmServiceArea);
    v.execute();
}

TPolyGeneration FewSites() {
    TPolyGeneration pg;
    for (int i = 0; i < 4; ++i) {
        TCoordCostSite s;
        s.P = {1000.0 + 10 * (i % 2), 2000.0 + 10 * (i / 2)};
        s.Cost = 0;
        s.Site = i % 2;
        pg.CoordCostSiteList.Add(s);
    }
    return pg;
}

TEST(VoronoiLimits, MoreServiceAreasThan16BitsHoldAreRefusedBeforeTheHeader) {
    TPolyGeneration pg = FewSites();
    pg.StartPoints.assign(65536, TFloatPoint{1000, 2000});
    THeaderCount w;
    try {
        RunAreas(pg, w);
        ADD_FAILURE() << "65,536 start points were taken";
    } catch (const EOutOfRange& e) {
        EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos) << e.what();
    }
    EXPECT_EQ(w.Headers, 0);
}

// Owners travel in 16 bits: one beyond them, or below 0, would be read as
// another start (-65536 as start 0, 65537 as start 1) or as none (-1).
TEST(VoronoiLimits, SiteOfAStartOutside16BitsIsRefusedBeforeTheHeader) {
    for (const int32_t owner : {65536 + 1, 65536, -1, -65536, -65535, INT32_MIN}) {
        SCOPED_TRACE("owner " + std::to_string(owner));
        TPolyGeneration pg = FewSites();
        pg.StartPoints.assign(2, TFloatPoint{1000, 2000});
        pg.CoordCostSiteList.ItemRef(3).Site = owner;
        THeaderCount w;
        try {
            RunAreas(pg, w);
            ADD_FAILURE() << "the owner was taken";
        } catch (const EOutOfRange& e) {
            EXPECT_NE(std::string(e.what()).find("start " + std::to_string(owner)), std::string::npos) << e.what();
        }
        EXPECT_EQ(w.Headers, 0);
    }
}

TEST(VoronoiLimits, AsManyServiceAreasAs16BitsHoldAreWritten) {
    TPolyGeneration pg = FewSites();
    pg.StartPoints.assign(65535, TFloatPoint{1000, 2000});
    THeaderCount w;
    RunAreas(pg, w);
    EXPECT_EQ(w.Headers, 1);
    EXPECT_EQ(w.GISarray->RecCount, 2);
}

// A 5 x 4 lattice of spacing d at (x0, y0), costs growing to the right, one
// start at its corner, run as bands (doughnut off) and as service areas of
// two starts.
Case Lattice(double x0, double y0, double d, bool areas) {
    Case c;
    c.name = "lattice at " + std::to_string(x0) + " spacing " + std::to_string(d) + (areas ? " areas" : " bands");
    c.areas = areas;
    c.steps = {1.5f, 3.5f};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            c.sites.push_back({x0 + i * d, y0 + j * d, static_cast<float>(i), i < 3 ? 0 : 1});
    c.starts = {{x0, y0}, {x0 + 4 * d, y0}};
    if (!areas) c.starts.resize(1);
    return c;
}

// Taken: valid records that mean their sites. Otherwise refused with
// EOutOfRange before the header.
void ExpectTakenOrOutOfRange(const Case& k, bool taken) {
    THeaderCount w;
    if (taken) {
        for (const std::string& p : CheckRun(k, RunCase(k, {}, &w))) ADD_FAILURE() << p;
        return;
    }
    try {
        RunCase(k, {}, &w);
        ADD_FAILURE() << "the sites were taken";
    } catch (const EOutOfRange& e) {
        EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos) << e.what();
    }
    EXPECT_EQ(w.Headers, 0);
}

// Beyond the range: refused with EOutOfRange before the header. Within it,
// near both ends: valid records that mean their sites.
TEST(VoronoiLimits, SitesAreRefusedOrTakenByTheirMagnitude) {
    struct Row {
        const char* what;
        double x0, y0, d;
        bool taken;
    };
    const Row rows[] = {
        {"a lattice of 1e-162 at the origin", 0, 0, 1e-162, false},
        {"a lattice of 1e-80 at 1e-79", 1e-79, 1e-79, 1e-80, false},
        {"coordinates of 1e155", 1e155, -1e155, 1e153, false},
        {"an extent of 1e95 about the origin", -1e95, 0, 5e94, false},
        {"a lattice of 1e-60 at the origin", 0, 0, 1e-60, true},
        {"a lattice of 1e-60 beside a coordinate of 1e-310", 1e-310, 0, 1e-60, true},
        {"a lattice of 1e80 about the origin", -2e80, -2e80, 1e80, true},
        {"metres", 430000, 5500000, 2500, true},
    };
    for (const Row& r : rows)
        for (const bool areas : {false, true}) {
            const Case k = Lattice(r.x0, r.y0, r.d, areas);
            SCOPED_TRACE(k.name + " (" + r.what + ")");
            ExpectTakenOrOutOfRange(k, r.taken);
        }
}

// A cost that is not a number is refused, naming the site, before the
// header; infinite costs lie beyond or within every step and are taken.
TEST(VoronoiLimits, CostsThatAreNotNumbersAreRefusedNamingTheSite) {
    struct Row {
        float cost;
        bool taken;
    };
    const Row rows[] = {{NAN, false}, {-NAN, false}, {INFINITY, true}, {-INFINITY, true}};
    for (const Row& r : rows)
        for (const bool areas : {false, true}) {
            Case k = Lattice(430000, 5500000, 2500, areas);
            k.sites[7].cost = r.cost;
            SCOPED_TRACE(k.name + " cost " + std::to_string(r.cost));
            THeaderCount w;
            if (r.taken) {
                for (const std::string& p : CheckRun(k, RunCase(k, {}, &w))) ADD_FAILURE() << p;
                continue;
            }
            try {
                RunCase(k, {}, &w);
                ADD_FAILURE() << "the cost was taken";
            } catch (const EOutOfRange&) {
                ADD_FAILURE() << "refused as out of range";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("Site 7 at 432500 5507500 has a cost that is not a number"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(w.Headers, 0);
        }
}

// Two rows of five sites at y = 0 and y = 3 and four sites between their
// columns at y = low, run as bands and as service areas of two starts.
Case RowsBeside(double low, bool areas) {
    Case c;
    c.name = std::string("rows beside sites at y = ") + std::to_string(low) + (areas ? " areas" : " bands");
    c.areas = areas;
    c.steps = {1.5f, 3.5f};
    for (int i = 0; i < 5; ++i)
        for (const double y : {0.0, 3.0}) c.sites.push_back({double(i), y, static_cast<float>(i), i < 3 ? 0 : 1});
    for (int i = 0; i < 4; ++i) c.sites.push_back({i + 0.5, low, i + 0.5f, i < 2 ? 0 : 1});
    c.starts = {{0, 0}, {4, 0}};
    if (!areas) c.starts.resize(1);
    return c;
}

// Coordinates within range whose differences are too small for the
// arithmetic (subnormal beside 0) are refused as out of range before the
// header; differences above the bound give valid records that mean their
// sites.
TEST(VoronoiLimits, CoordinatesCloserThanTheArithmeticHoldsAreRefused) {
    struct Row {
        double low;
        bool taken;
    };
    const Row rows[] = {{1e-310, false}, {-1e-310, false}, {1e-200, false}, {1e-80, true}, {-1e-80, true}};
    for (const Row& r : rows)
        for (const bool areas : {false, true}) {
            const Case k = RowsBeside(r.low, areas);
            SCOPED_TRACE(k.name);
            ExpectTakenOrOutOfRange(k, r.taken);
        }
}

}  // namespace
}  // namespace tarnex
