// Networks the search benchmarks share: a random-length grid and the Monaco
// roads written as network folders with the tests' folder writer, and the
// same graph in the Boost Graph Library's CSR form for the side-by-side runs.
#pragma once

#include <boost/graph/compressed_sparse_row_graph.hpp>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"
#include "network/tarnex_network.h"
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

}  // namespace tarnex_bench
