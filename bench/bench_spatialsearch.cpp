// Nearest-location snaps through the network's quadtree, side by side with
// GEOS's STRtree (GEOSSTRtree_nearest_generic over the same segments, with
// the same point-to-segment distance):
//   - a generated planar grid of about 10^6 links (two segments each),
//     10^6 random snaps per run;
//   - the Monaco roads (KELVANE_TEST_DATA/monaco/roads.shp, read with OGR,
//     degrees), snapping the 1,000 points of points_1000.shp over and over.
// Compare the rates of one run (items_per_second): the machines are shared.
#include <benchmark/benchmark.h>

#include <geos_c.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tarnex_functions_geometry.h"
#include "support/network_folder.h"
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"

using namespace tarnex;

namespace {

struct TSegment {
    TFloatPoint A, B;
};

// A network folder in a temporary directory, opened with shapes cached and
// its spatial index; removed at exit.
struct TBenchNetwork {
    std::filesystem::path Dir;
    std::unique_ptr<TNetwork> NW;
    std::vector<TSegment> Segments;
    std::vector<TFloatPoint> Points;

    explicit TBenchNetwork(const tarnex_test::TTestNetwork& net) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnex_bench_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        Dir = pattern;
        tarnex_test::WriteNetworkFolder(Dir.string(), net);
        NW = std::make_unique<TNetwork>();
        NW->SetDirectory(Dir.string() + "/");
        NW->Open(false, true, true, 0);
        NW->SetCoordinateWindow(-1);
        for (const auto& l : net.Links)
            for (size_t i = 1; i < l.Shape.size(); ++i) Segments.push_back({l.Shape[i - 1], l.Shape[i]});
    }
    ~TBenchNetwork() {
        NW.reset();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

// A grid of 708 x 708 nodes 100 m apart, linked to their right and upper
// neighbours (1,001,112 links), each link bent at a jittered middle point;
// 10^6 random points over the grid.
TBenchNetwork& Grid() {
    static TBenchNetwork* g = [] {
        constexpr int N = 708;
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> jitter(-20, 20);
        tarnex_test::TTestNetwork net;
        net.Unit = cuM;
        net.Links.reserve(2 * N * N);
        const auto add = [&](double x1, double y1, double x2, double y2) {
            tarnex_test::TTestLink l;
            l.Shape = {{x1, y1}, {(x1 + x2) / 2 + jitter(rng), (y1 + y2) / 2 + jitter(rng)}, {x2, y2}};
            net.Links.push_back(std::move(l));
        };
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) {
                if (i + 1 < N) add(i * 100.0, j * 100.0, (i + 1) * 100.0, j * 100.0);
                if (j + 1 < N) add(i * 100.0, j * 100.0, i * 100.0, (j + 1) * 100.0);
            }
        auto* b = new TBenchNetwork(net);
        std::uniform_real_distribution<double> u(0, (N - 1) * 100.0);
        for (int k = 0; k < 1000000; ++k) b->Points.push_back({u(rng), u(rng)});
        return b;
    }();
    return *g;
}

// The Monaco roads in record order (link i = road id i), or null without
// the test data.
TBenchNetwork* Monaco() {
    static TBenchNetwork* m = []() -> TBenchNetwork* {
        const char* data = std::getenv("KELVANE_TEST_DATA");
        if (!data) return nullptr;
        const std::string dir = std::string(data) + "/monaco/";
        GDALAllRegister();
        const auto readLayer = [](const std::string& file, auto&& each) {
            GDALDataset* ds =
                static_cast<GDALDataset*>(GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
            if (!ds) return false;
            OGRLayer* layer = ds->GetLayer(0);
            for (auto& f : *layer) each(*f->GetGeometryRef());
            GDALClose(ds);
            return true;
        };
        tarnex_test::TTestNetwork net;
        net.Unit = cuDeg;
        const bool ok = readLayer(dir + "roads.shp", [&](const OGRGeometry& g) {
            const OGRLineString* ls = g.toSimpleCurve()->toLineString();
            tarnex_test::TTestLink l;
            for (int i = 0; i < ls->getNumPoints(); ++i) l.Shape.push_back({ls->getX(i), ls->getY(i)});
            net.Links.push_back(std::move(l));
        });
        if (!ok) return nullptr;
        auto* b = new TBenchNetwork(net);
        readLayer(dir + "points_1000.shp", [&](const OGRGeometry& g) {
            b->Points.push_back({g.toPoint()->getX(), g.toPoint()->getY()});
        });
        return b;
    }();
    return m;
}

void Snaps(benchmark::State& state, TBenchNetwork* b) {
    if (!b) {
        state.SkipWithError("KELVANE_TEST_DATA not set or Monaco data missing");
        return;
    }
    TSpatialSearch s(*b->NW);
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        TLocation loc;
        int32_t side = 0;
        double distance = 0;
        TFloatPoint Pnew;
        s.NearestLocation(b->Points[i], loc, side, distance, Pnew);
        sum += distance;
        if (++i == b->Points.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    state.counters["links"] = b->NW->LinkCount();
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

// The peer: every segment of the network in GEOS's STRtree, queried with
// the same planar point-to-segment distance.
struct TGeosQuery {
    TFloatPoint P;
};

int SegmentDistance(const void* item1, const void* item2, double* distance, void* userdata) {
    const TGeosQuery* q = static_cast<const TGeosQuery*>(userdata);
    const void* seg = item1 == q ? item2 : item1;
    const TSegment* s = static_cast<const TSegment*>(seg);
    *distance = PointSegmentDistancePlanar(q->P, s->A, s->B);
    return 1;
}

void GeosSnaps(benchmark::State& state, TBenchNetwork& b) {
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSSTRtree* tree = GEOSSTRtree_create_r(h, 10);
    for (const TSegment& s : b.Segments) {
        GEOSGeometry* env = GEOSGeom_createRectangle_r(h, std::min(s.A.x, s.B.x), std::min(s.A.y, s.B.y),
                                                       std::max(s.A.x, s.B.x), std::max(s.A.y, s.B.y));
        GEOSSTRtree_insert_r(h, tree, env, const_cast<TSegment*>(&s));
        GEOSGeom_destroy_r(h, env);
    }
    TGeosQuery q;
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        q.P = b.Points[i];
        GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(h, q.P.x, q.P.y);
        const void* nearest = GEOSSTRtree_nearest_generic_r(h, tree, &q, pt, SegmentDistance, &q);
        GEOSGeom_destroy_r(h, pt);
        const TSegment* s = static_cast<const TSegment*>(nearest);
        sum += PointSegmentDistancePlanar(q.P, s->A, s->B);
        if (++i == b.Points.size()) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    state.counters["segments"] = static_cast<double>(b.Segments.size());
    GEOSSTRtree_destroy_r(h, tree);
    GEOS_finish_r(h);
}

void BM_SpatialSearch_GridNearestLocation(benchmark::State& state) { Snaps(state, &Grid()); }
void BM_GEOS_STRtree_GridNearestSegment(benchmark::State& state) { GeosSnaps(state, Grid()); }
void BM_SpatialSearch_MonacoNearestLocation(benchmark::State& state) { Snaps(state, Monaco()); }

}  // namespace

BENCHMARK(BM_SpatialSearch_GridNearestLocation)->Iterations(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GEOS_STRtree_GridNearestSegment)->Iterations(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpatialSearch_MonacoNearestLocation)->Iterations(1000000)->Unit(benchmark::kMicrosecond);
