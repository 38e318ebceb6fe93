// Networks the search benchmarks share: a random-length grid and the Monaco
// roads written as network folders with the tests' folder writer, and the
// same graph in the Boost Graph Library's CSR form for the side-by-side runs.
#pragma once

#include <boost/graph/astar_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/property_map/property_map.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"
#include "network/tarnex_network.h"
#include "support/grid_network.h"
#include "support/network_folder.h"

namespace tarnex_bench {

// A new private temporary folder named Name_XXXXXX; the result ends with a slash.
inline std::string TempDir(const std::string& Name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (Name + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern + "/";
}

// Side x Side nodes 100 m apart, one straight two-way link to the east and
// one to the north of each node, row by row; lengths (km) drawn uniformly
// from [MinKm, MaxKm) with Rng, which the caller may go on using.
inline tarnex_test::TTestNetwork RandomGridNetwork(int Side, float MinKm, float MaxKm, std::mt19937& Rng) {
    tarnex_test::TTestNetwork net;
    net.WriteExternalIds = false;
    std::uniform_real_distribution<float> len(MinKm, MaxKm);
    for (int r = 0; r < Side; ++r)
        for (int c = 0; c < Side; ++c) {
            if (c + 1 < Side) {
                tarnex_test::TTestLink l;
                l.Shape = {{c * 100.0, r * 100.0}, {(c + 1) * 100.0, r * 100.0}};
                l.Length = len(Rng);
                net.Links.push_back(std::move(l));
            }
            if (r + 1 < Side) {
                tarnex_test::TTestLink l;
                l.Shape = {{c * 100.0, r * 100.0}, {c * 100.0, (r + 1) * 100.0}};
                l.Length = len(Rng);
                net.Links.push_back(std::move(l));
            }
        }
    return net;
}

// Monaco's roads (KELVANE_TEST_DATA/monaco/roads.shp) read with GDAL: the
// link shapes, their one-ways as attribute bits when OneWays is set, and
// cost_s per link into Cost (Cost[0] = 0 for the placeholder link). False
// when the data is not there.
inline bool ReadMonacoRoads(tarnex_test::TTestNetwork& Net, std::vector<float>& Cost, bool OneWays = true) {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root) return false;
    const std::string shp = std::string(root) + "/monaco/roads.shp";
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return false;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const int fCost = OGR_FD_GetFieldIndex(defn, "cost_s"), fOneway = OGR_FD_GetFieldIndex(defn, "oneway");
    Net = tarnex_test::TTestNetwork{};
    Net.Unit = tarnex::cuDeg;
    Net.WriteExternalIds = false;
    Cost.assign(1, 0);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        tarnex_test::TTestLink l;
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        for (int i = 0; g && i < OGR_G_GetPointCount(g); ++i) l.Shape.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
        if (OneWays) {
            const int oneway = OGR_F_GetFieldAsInteger(f, fOneway);
            l.Attribute = oneway == 1 ? 512 : oneway == -1 ? 1024 : 0;
        }
        Cost.push_back(static_cast<float>(OGR_F_GetFieldAsDouble(f, fCost)));
        Net.Links.push_back(std::move(l));
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return true;
}

// Opens the folder Dir into Nw as the search benchmarks do.
inline void OpenNetwork(tarnex::TNetwork& Nw, const std::string& Dir) {
    Nw.SetDirectory(Dir);
    Nw.Open(true, false, true, 0);
}

// Cost set 0 of Nw from Cost (per link), skipping placeholder links.
inline void SetCostSet(tarnex::TNetwork& Nw, const std::vector<float>& Cost) {
    Nw.CreateArrayCost(1);
    for (int32_t l = 1; l <= Nw.LinkCount(); ++l)
        if (Nw.FLength[static_cast<size_t>(l)] != 0) Nw.SetCost(0, l, Cost[static_cast<size_t>(l)]);
}

// A network folder of its own and the network opened from it; the folder
// goes with the object.
struct TFolderNetwork {
    ~TFolderNetwork() {
        nw.Close();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    tarnex::TNetwork nw;
};

// Writes Net into a new folder Name_XXXXXX and opens it into B.
inline void WriteAndOpen(TFolderNetwork& B, const std::string& Name, const tarnex_test::TTestNetwork& Net) {
    B.dir = TempDir(Name);
    tarnex_test::WriteNetworkFolder(B.dir, Net);
    OpenNetwork(B.nw, B.dir);
}

// The city grid of the isochrone benchmarks: Side x Side nodes, 200 m
// links, 40 km/h rows and 50 km/h columns, 10 % one-way; written into a new
// folder Name_XXXXXX and opened into B with its minutes as time set 0.
inline tarnex_test::TGridNetwork WriteAndOpenCityGrid(TFolderNetwork& B, const std::string& Name, int32_t Side) {
    tarnex_test::TGridOptions o;
    o.Rows = o.Cols = Side;
    o.SpacingKm = 0.2;
    o.RowSpeedKmh = {40};
    o.ColSpeedKmh = {50};
    o.OneWayShare = 0.1;
    tarnex_test::TGridNetwork g = tarnex_test::MakeGridNetwork(o);
    g.Net.WriteExternalIds = false;
    WriteAndOpen(B, Name, g.Net);
    g.ApplyTimes(B.nw, 0);
    return g;
}

// The Monaco roads written into a new folder Name_XXXXXX and opened into B
// with cost_s as cost set 0; Cost, when given, gets cost_s per link. False
// (and no folder) when the data is not there.
inline bool OpenMonacoCostS(TFolderNetwork& B, const std::string& Name, std::vector<float>* Cost = nullptr) {
    tarnex_test::TTestNetwork net;
    std::vector<float> cost;
    if (!ReadMonacoRoads(net, cost)) return false;
    WriteAndOpen(B, Name, net);
    SetCostSet(B.nw, cost);
    if (Cost) *Cost = std::move(cost);
    return true;
}

// A network a benchmark program makes on first use and keeps to its end:
// Make runs once (per call site) and may give nullptr, e.g. without the
// test data.
template <class F>
auto Once(F Make) {
    static const auto b = Make();
    return b.get();
}

// The Monaco roads with cost_s, as OpenMonacoCostS opens them, in a new T;
// nullptr without the data.
template <class T = TFolderNetwork>
std::unique_ptr<T> OpenMonaco(const std::string& Name, std::vector<float>* Cost = nullptr) {
    auto r = std::make_unique<T>();
    if (!OpenMonacoCostS(*r, Name, Cost)) return nullptr;
    return r;
}

// RandomGridNetwork(Side, MinKm, MaxKm, Rng) written into a new folder
// Name_XXXXXX and opened in a new T.
template <class T = TFolderNetwork>
std::unique_ptr<T> OpenRandomGrid(const std::string& Name, int Side, float MinKm, float MaxKm, std::mt19937& Rng) {
    auto r = std::make_unique<T>();
    WriteAndOpen(*r, Name, RandomGridNetwork(Side, MinKm, MaxKm, Rng));
    return r;
}

// The calculator's default criterion per link: cost set 0 when the network
// has one, else the length.
inline const std::vector<float>& CriterionCosts(const tarnex::TNetwork& Nw) {
    return Nw.CostSetCount() > 0 ? Nw.FCost[0] : Nw.FLength;
}

// ---- the Boost Graph Library on the same graph ------------------------------------------

struct TEdgeW {
    float w;
};
using TBGLGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, TEdgeW>;

// Both directions of every link the one-ways allow, weighted with Cost (per link).
inline TBGLGraph MakeBGLGraph(const tarnex::TNetwork& Nw, const std::vector<float>& Cost) {
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    std::vector<TEdgeW> w;
    for (int32_t l = 1; l <= Nw.LinkCount(); ++l) {
        const size_t k = static_cast<size_t>(l);
        if (Nw.FLength[k] == 0) continue;
        const float c = Cost[k];
        const uint32_t a = static_cast<uint32_t>(Nw.Fromnode[k]), b = static_cast<uint32_t>(Nw.tonode[k]);
        const int code = Nw.OneWayGet_raw(l);
        if (code == 0 || code == 1) {
            edges.push_back({a, b});
            w.push_back({c});
        }
        if (code == 0 || code == 2) {
            edges.push_back({b, a});
            w.push_back({c});
        }
    }
    return TBGLGraph(boost::edges_are_unsorted_multi_pass, edges.begin(), edges.end(), w.begin(),
                     static_cast<size_t>(Nw.NodeCount()) + 1);
}

// A BGL graph with its distance and predecessor maps, sized for the network.
struct TBGL {
    TBGLGraph g;
    std::vector<float> dist;
    std::vector<uint32_t> pred;
};

inline std::unique_ptr<TBGL> MakeBGL(const tarnex::TNetwork& Nw, const std::vector<float>& Cost) {
    auto r = std::make_unique<TBGL>();
    r->g = MakeBGLGraph(Nw, Cost);
    r->dist.resize(static_cast<size_t>(Nw.NodeCount()) + 1);
    r->pred.resize(static_cast<size_t>(Nw.NodeCount()) + 1);
    return r;
}

// ---- BGL's A* with the calculator's estimate ----------------------------------------

using TVertex = std::size_t;

// The crow-fly bound of the calculator's A* key, from coordinates prepared
// once per network as the calculator keeps them: on an angular network the
// chord between unit vectors (never longer than the great circle) times the
// distance factor, else the plane distance times it. Three values a vertex.
struct TCrowFlyTable {
    std::vector<double> xyz;
    double factor = 1;
};

inline TCrowFlyTable MakeCrowFlyTable(const tarnex::TNetwork& Nw) {
    TCrowFlyTable t;
    t.factor = Nw.DistFactor();
    const tarnex::TCoordinateUnit u = Nw.CoordinateUnit();
    const double f = u == tarnex::cuDeg ? M_PI / 180 : u == tarnex::cuGrad ? M_PI / 200 : 1;
    const bool angular = u == tarnex::cuRad || u == tarnex::cuDeg || u == tarnex::cuGrad;
    t.xyz.assign(3 * (static_cast<size_t>(Nw.NodeCount()) + 1), 0);
    for (int32_t n = 1; n <= Nw.NodeCount(); ++n) {
        const tarnex::TFloatPoint p = Nw.Node2Coordinate_raw(n);
        double* v = &t.xyz[3 * static_cast<size_t>(n)];
        if (angular) {
            const double lon = p.x * f, lat = p.y * f;
            v[0] = std::cos(lat) * std::cos(lon);
            v[1] = std::cos(lat) * std::sin(lon);
            v[2] = std::sin(lat);
        } else {
            v[0] = p.x;
            v[1] = p.y;
        }
    }
    return t;
}

// Alpha times the crow-fly distance from a vertex to the goal.
class TCrowFly : public boost::astar_heuristic<TBGLGraph, float> {
public:
    TCrowFly(const TCrowFlyTable& T, TVertex goal, float alpha)
        : t_(&T), goal_(&T.xyz[3 * goal]), alpha_(alpha * T.factor) {}
    float operator()(TVertex v) const {
        const double* p = &t_->xyz[3 * v];
        const double dx = p[0] - goal_[0], dy = p[1] - goal_[1], dz = p[2] - goal_[2];
        return static_cast<float>(alpha_ * std::sqrt(dx * dx + dy * dy + dz * dz));
    }

private:
    const TCrowFlyTable* t_;
    const double* goal_;
    double alpha_;
};

struct TFound {};

// Stops the search when the goal leaves the queue (it is settled then); with
// Touched set, lists every vertex the search discovered.
struct TAStarGoal : boost::default_astar_visitor {
    TVertex goal = 0;
    std::vector<TVertex>* touched = nullptr;
    void discover_vertex(TVertex u, const TBGLGraph&) const {
        if (touched) touched->push_back(u);
    }
    void examine_vertex(TVertex u, const TBGLGraph&) const {
        if (u == goal) throw TFound{};
    }
};

template <class T>
auto MapOf(std::vector<T>& v, const TBGLGraph& g) {
    return boost::make_iterator_property_map(v.begin(), boost::get(boost::vertex_index, g));
}

// The maps of one A* search.
struct TAStarMaps {
    std::vector<float> dist, rank;
    std::vector<TVertex> pred;
    std::vector<boost::default_color_type> color;
};

// A BGL graph with the crow-fly table and two sets of maps: those astar_search
// initialises itself, and those astar_search_no_init finds initialised (kept
// apart, so neither search sees the other's leftovers).
struct TBGLAStar {
    TBGLGraph g;
    TCrowFlyTable crow;
    TAStarMaps full, lazy;
    std::vector<TVertex> touched;
};

inline std::unique_ptr<TBGLAStar> MakeBGLAStar(const tarnex::TNetwork& Nw, const std::vector<float>& Cost) {
    auto r = std::make_unique<TBGLAStar>();
    const size_t n = static_cast<size_t>(Nw.NodeCount()) + 1;
    r->g = MakeBGLGraph(Nw, Cost);
    r->crow = MakeCrowFlyTable(Nw);
    for (TAStarMaps* m : {&r->full, &r->lazy}) {
        m->dist.assign(n, std::numeric_limits<float>::max());
        m->rank.assign(n, std::numeric_limits<float>::max());
        m->pred.resize(n);
        for (size_t v = 0; v < n; ++v) m->pred[v] = v;
        m->color.assign(n, boost::white_color);
    }
    return r;
}

// astar_search from S, stopped when T is settled: the cost to T, -1 when T
// cannot be reached. It initialises every vertex first, as it always does.
inline float BGLAStar(TBGLAStar& B, TVertex S, TVertex T, float Alpha) {
    TAStarMaps& m = B.full;
    TAStarGoal vis;
    vis.goal = T;
    try {
        boost::astar_search(B.g, S, TCrowFly(B.crow, T, Alpha),
                            boost::visitor(vis)
                                .predecessor_map(MapOf(m.pred, B.g))
                                .distance_map(MapOf(m.dist, B.g))
                                .rank_map(MapOf(m.rank, B.g))
                                .color_map(MapOf(m.color, B.g))
                                .weight_map(boost::get(&TEdgeW::w, B.g)));
    } catch (const TFound&) {
    }
    const float c = m.dist[T];
    return c < std::numeric_limits<float>::max() ? c : -1.0f;
}

// The same search with astar_search_no_init on maps kept initialised between
// searches: only the vertices the search discovered are reset afterwards, so
// a short route costs what it visits (BGL at its best on a large graph).
inline float BGLAStarNoInit(TBGLAStar& B, TVertex S, TVertex T, float Alpha) {
    constexpr float inf = std::numeric_limits<float>::max();
    TAStarMaps& m = B.lazy;
    const TCrowFly h(B.crow, T, Alpha);
    TAStarGoal vis;
    vis.goal = T;
    vis.touched = &B.touched;
    m.dist[S] = 0;
    m.rank[S] = h(S);
    B.touched.push_back(S);
    try {
        boost::astar_search_no_init(B.g, S, h, vis, MapOf(m.pred, B.g), MapOf(m.rank, B.g), MapOf(m.dist, B.g),
                                    boost::get(&TEdgeW::w, B.g), MapOf(m.color, B.g),
                                    boost::get(boost::vertex_index, B.g), std::less<float>(),
                                    boost::closed_plus<float>(inf), inf, 0.0f);
    } catch (const TFound&) {
    }
    const float c = m.dist[T];
    for (const TVertex v : B.touched) {
        m.dist[v] = inf;
        m.rank[v] = inf;
        m.pred[v] = v;
        m.color[v] = boost::white_color;
    }
    B.touched.clear();
    return c < inf ? c : -1.0f;
}

}  // namespace tarnex_bench
