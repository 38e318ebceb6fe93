// The real Monaco road network (OpenStreetMap; see monaco/README.md in the
// test data) as a network folder, for tests that want real data.
//
//   class MySearchTest : public tarnex_test::MonacoNetworkTest {};
//   TEST_F(MySearchTest, Something) {
//       const tarnex_test::TMonacoNetwork& m = Monaco();  // skipped without data
//       tarnex::TNetwork nw;
//       nw.SetDirectory(m.Directory);
//       nw.Open(true, false, true, 1);
//       nw.CreateArrayCost(1);
//       for (int32_t l = 1; l <= m.LinkCount; ++l) nw.SetCost(1, l, m.CostS[l]);
//   }
//
// Outside such a fixture, MonacoNetwork() gives the network or null, with
// MonacoSkipReason() saying why (MonacoDataMissing(): skip rather than fail).
//
// What is built, independently of the library's import: monaco/roads.shp
// (found through KELVANE_TEST_DATA) is read with GDAL/OGR and written with
// tests/support/network_folder.h, so the folder has every file Open reads.
//   - link i is feature i (feature order), its shape the feature's line;
//   - nodes are the distinct end coordinates (4,137: two OSM nodes share a
//     coordinate), numbered as the folder writer numbers them;
//   - unit degrees, EPSG 4326 (CoordSys Earth Projection 1, 104; the PRJ of
//     roads.prj); lengths great circle on the library's sphere
//     (6378.13 km; the data's length_m uses 6371.0088 km);
//   - attribute word: 512 for oneway 1 (digitised direction only), 1024 for
//     oneway -1 (against it only), 0 for both directions;
//   - external ids: 1000 + link number (the folder writer's default);
//   - link 4217 joins two OSM nodes at one coordinate and has length 0: a
//     placeholder (no nodes), as the library takes every link of length 0.
// The folder is built once per test process and removed at its end. All
// per-link arrays run 1..LinkCount (index 0 unused), the node coordinates
// 1..NodeCount.
#pragma once

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/tarnex_types.h"
#include "network/tarnex_network.h"
#include "support/network_folder.h"
#include "support/test_files.h"

namespace tarnex_test {

struct TMonacoNetwork {
    std::string Directory;  // the network folder, with a trailing '/'
    int32_t LinkCount = 0;
    int32_t NodeCount = 0;
    TTestNetworkFolder Folder;  // graph, attribute words and ids as written

    // Per link, from the data's columns.
    tarnex::TCostArray CostS;       // cost_s, seconds (a ready cost set)
    std::vector<double> LengthM;    // length_m, metres on the 6371.0088 km sphere
    std::vector<int64_t> OsmId;     // osm_id, the OSM way (several links per way)
    std::vector<int32_t> Oneway;    // oneway: 1, -1 or 0
    std::vector<int32_t> Car;       // car: 1 for roads open to cars
    std::vector<int32_t> FNode;     // fnode, tnode: the data's own vertex ids,
    std::vector<int32_t> TNode;     //   one per OSM node (4,138)
    std::vector<int32_t> Kmh;       // kmh, the speed behind cost_s
    std::vector<std::string> Highway;  // highway, the OSM class
    // The network's node coordinates (lon, lat).
    std::vector<tarnex::TFloatPoint> Nodes;
    // The link's shape, from-node first.
    std::vector<std::vector<tarnex::TFloatPoint>> Shapes;
};

namespace monaco_detail {

// Owns the folder and removes it when the test process ends.
struct TMonacoHolder {
    std::unique_ptr<TMonacoNetwork> Net;
    std::string Why;
    bool Missing = false;  // the data is not there (as opposed to unreadable)
    std::string TempDir;
    ~TMonacoHolder() {
        std::error_code ec;
        if (!TempDir.empty()) std::filesystem::remove_all(TempDir, ec);
    }
};

inline int FieldIndex(OGRFeatureDefnH defn, const char* name, std::string& why) {
    const int i = OGR_FD_GetFieldIndex(defn, name);
    if (i < 0) why = std::string("roads.shp has no field ") + name;
    return i;
}

inline std::unique_ptr<TMonacoNetwork> Build(const std::string& shp, const std::string& folder, std::string& why) {
    GDALAllRegister();
    const char* drivers[] = {"ESRI Shapefile", nullptr};
    GDALDatasetH ds = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) {
        why = "GDAL cannot open " + shp;
        return nullptr;
    }
    auto m = std::make_unique<TMonacoNetwork>();
    TTestNetwork net;
    net.Unit = tarnex::cuDeg;
    net.Epsg = 4326;
    net.CoordSys = "CoordSys Earth Projection 1, 104";
    std::filesystem::path prj(shp);
    net.Prj = tarnex::testfiles::ReadFileText(prj.replace_extension(".prj").string());
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const int fCost = FieldIndex(defn, "cost_s", why), fLength = FieldIndex(defn, "length_m", why),
              fOsm = FieldIndex(defn, "osm_id", why), fOneway = FieldIndex(defn, "oneway", why),
              fCar = FieldIndex(defn, "car", why), fKmh = FieldIndex(defn, "kmh", why),
              fHighway = FieldIndex(defn, "highway", why);
    // fnode and tnode are optional.
    const int fFrom = OGR_FD_GetFieldIndex(defn, "fnode"), fTo = OGR_FD_GetFieldIndex(defn, "tnode");
    if (!why.empty()) {
        GDALClose(ds);
        return nullptr;
    }
    m->CostS.push_back(0);
    m->LengthM.push_back(0);
    m->OsmId.push_back(0);
    m->Oneway.push_back(0);
    m->Car.push_back(0);
    m->FNode.push_back(0);
    m->TNode.push_back(0);
    m->Kmh.push_back(0);
    m->Highway.emplace_back();
    m->Shapes.emplace_back();
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        TTestLink link;
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        if (g && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbLineString) {
            const int n = OGR_G_GetPointCount(g);
            for (int i = 0; i < n; ++i) link.Shape.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
        }
        if (link.Shape.size() < 2) {
            why = "roads.shp feature " + std::to_string(OGR_F_GetFID(f)) + " is not a line";
            OGR_F_Destroy(f);
            GDALClose(ds);
            return nullptr;
        }
        const int oneway = OGR_F_GetFieldAsInteger(f, fOneway);
        link.Attribute = oneway == 1 ? 512 : oneway == -1 ? 1024 : 0;
        m->CostS.push_back(static_cast<float>(OGR_F_GetFieldAsDouble(f, fCost)));
        m->LengthM.push_back(OGR_F_GetFieldAsDouble(f, fLength));
        m->OsmId.push_back(OGR_F_GetFieldAsInteger64(f, fOsm));
        m->Oneway.push_back(oneway);
        m->Car.push_back(OGR_F_GetFieldAsInteger(f, fCar));
        m->Kmh.push_back(OGR_F_GetFieldAsInteger(f, fKmh));
        m->Highway.emplace_back(OGR_F_GetFieldAsString(f, fHighway));
        m->FNode.push_back(fFrom >= 0 ? OGR_F_GetFieldAsInteger(f, fFrom) : 0);
        m->TNode.push_back(fTo >= 0 ? OGR_F_GetFieldAsInteger(f, fTo) : 0);
        m->Shapes.push_back(link.Shape);
        net.Links.push_back(std::move(link));
        OGR_F_Destroy(f);
    }
    GDALClose(ds);

    m->Folder = WriteNetworkFolder(folder, net);
    m->Directory = m->Folder.Directory;
    m->LinkCount = m->Folder.Graph.LinkCount;
    m->NodeCount = m->Folder.Graph.NodeCount;
    m->Nodes.assign(static_cast<size_t>(m->NodeCount) + 1, {0, 0});
    for (int32_t n = 1; n <= m->NodeCount; ++n)
        m->Nodes[static_cast<size_t>(n)] = {m->Folder.Graph.FX[static_cast<size_t>(n)],
                                            m->Folder.Graph.FY[static_cast<size_t>(n)]};
    return m;
}

inline void Load(TMonacoHolder& r) {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    if (!root || !*root) {
        r.Why = "KELVANE_TEST_DATA is not set: no Monaco network";
        r.Missing = true;
        return;
    }
    const std::string shp = std::string(root) + "/monaco/roads.shp";
    if (!std::filesystem::is_regular_file(shp)) {
        r.Why = "no " + shp + ": no Monaco network";
        r.Missing = true;
        return;
    }
    r.TempDir = tarnex::testfiles::MakeTempDir("tarnex_monaco");
    if (r.TempDir.empty()) {
        r.Why = "cannot make a temporary folder for the Monaco network";
        return;
    }
    try {
        r.Net = Build(shp, r.TempDir, r.Why);
    } catch (const std::exception& e) {
        r.Why = std::string("building the Monaco network failed: ") + e.what();
    }
}

inline TMonacoHolder& Holder() {
    static TMonacoHolder h;
    static std::once_flag once;
    std::call_once(once, [] { Load(h); });
    return h;
}

}  // namespace monaco_detail

// The network, built on the first call; null when the data is missing or
// could not be read.
inline const TMonacoNetwork* MonacoNetwork() { return monaco_detail::Holder().Net.get(); }
// Why MonacoNetwork() is null.
inline const std::string& MonacoSkipReason() { return monaco_detail::Holder().Why; }
// True when MonacoNetwork() is null because the data is not there at all.
inline bool MonacoDataMissing() { return monaco_detail::Holder().Missing; }

// pgRouting's driving distance on the data (reference/
// pgr_drivingdistance_v2673_300s.csv: vertex id, cost_s within 300 s of
// vertex 2673, directed, with the one-ways), by network node: the data's
// vertices are matched to the nodes by coordinate (two vertices at one
// coordinate share a node). Start gets the node of the source vertex
// (7.4199025, 43.7426238). Returns "" or why the reference cannot be read.
inline std::string MonacoDrivingDistance300(const TMonacoNetwork& m, int32_t& Start,
                                            std::map<int32_t, double>& Reference) {
    std::map<std::pair<double, double>, int32_t> nodeAt;
    for (int32_t n = 1; n <= m.NodeCount; ++n) nodeAt[{m.Nodes[static_cast<size_t>(n)].x, m.Nodes[static_cast<size_t>(n)].y}] = n;
    std::map<int32_t, int32_t> vertexNode;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        const auto& s = m.Shapes[static_cast<size_t>(l)];
        for (const auto& [vid, p] : {std::pair{m.FNode[static_cast<size_t>(l)], s.front()},
                                     std::pair{m.TNode[static_cast<size_t>(l)], s.back()}}) {
            const auto it = nodeAt.find({p.x, p.y});
            if (it != nodeAt.end()) vertexNode[vid] = it->second;
        }
    }
    const auto startIt = nodeAt.find({7.4199025, 43.7426238});
    if (startIt == nodeAt.end()) return "no network node at the reference's source vertex";
    Start = startIt->second;
    const std::string csv =
        std::string(std::getenv("KELVANE_TEST_DATA")) + "/monaco/reference/pgr_drivingdistance_v2673_300s.csv";
    std::ifstream in(csv);
    if (!in) return "cannot read " + csv;
    std::string line;
    std::getline(in, line);  // vid,cost_s
    Reference.clear();
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int32_t vid = 0;
        char comma = 0;
        double cost = 0;
        if (!(ls >> vid >> comma >> cost)) return csv + ": bad line " + line;
        if (!vertexNode.count(vid)) return csv + ": vertex " + std::to_string(vid) + " is no link end";
        Reference[vertexNode[vid]] = cost;
    }
    if (Reference.size() < 700) return csv + ": too few vertices";
    return "";
}

// The data's vertex ids at the link ends (VertexAt: their coordinates) and
// the node of Nw, opened from m's folder, at each (by coordinate). Returns
// "" or the first vertex that is no node.
inline std::string MonacoVertexNodes(const tarnex::TNetwork& Nw, const TMonacoNetwork& m,
                                     std::map<int32_t, tarnex::TFloatPoint>& VertexAt,
                                     std::map<int32_t, int32_t>& VertexNode) {
    std::map<std::pair<double, double>, int32_t> nodeAt;
    for (int32_t n = 1; n <= Nw.NodeCount(); ++n)
        nodeAt[{Nw.FX[static_cast<size_t>(n)], Nw.FY[static_cast<size_t>(n)]}] = n;
    VertexAt.clear();
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        VertexAt[m.FNode[static_cast<size_t>(l)]] = m.Shapes[static_cast<size_t>(l)].front();
        VertexAt[m.TNode[static_cast<size_t>(l)]] = m.Shapes[static_cast<size_t>(l)].back();
    }
    VertexNode.clear();
    for (const auto& [vid, p] : VertexAt) {
        const auto it = nodeAt.find({p.x, p.y});
        if (it == nodeAt.end()) return "vertex " + std::to_string(vid) + " is no network node";
        VertexNode[vid] = it->second;
    }
    return "";
}

// The points of monaco/points_100.shp snapped to their nearest vertex of
// VertexAt (plain degree distance to the link ends): PointVertex maps the
// point's ID to the vertex id. Returns "" or why the points cannot be read.
inline std::string MonacoPoints100Vertices(const std::map<int32_t, tarnex::TFloatPoint>& VertexAt,
                                           std::map<int32_t, int32_t>& PointVertex) {
    const std::string shp = std::string(std::getenv("KELVANE_TEST_DATA")) + "/monaco/points_100.shp";
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return "cannot open " + shp;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    const int fId = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "ID");
    PointVertex.clear();
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        const double x = OGR_G_GetX(g, 0), y = OGR_G_GetY(g, 0);
        int32_t best = 0;
        double bestD = 1e300;
        for (const auto& [vid, p] : VertexAt) {
            const double d = std::hypot(p.x - x, p.y - y);
            if (d < bestD) {
                bestD = d;
                best = vid;
            }
        }
        PointVertex[OGR_F_GetFieldAsInteger(f, fId)] = best;
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return "";
}

// The points of monaco/points_10.shp (lon, lat); none when it cannot be read.
inline std::vector<tarnex::TFloatPoint> MonacoPoints10() {
    const char* root = std::getenv("KELVANE_TEST_DATA");
    std::vector<tarnex::TFloatPoint> pts;
    if (!root) return pts;
    const std::string shp = std::string(root) + "/monaco/points_10.shp";
    GDALAllRegister();
    GDALDatasetH ds = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return pts;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGR_L_ResetReading(layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        if (OGRGeometryH geom = OGR_F_GetGeometryRef(f)) pts.push_back({OGR_G_GetX(geom, 0), OGR_G_GetY(geom, 0)});
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return pts;
}

// A fixture whose tests are skipped, visibly, without the data, and fail
// when the data is there but unreadable.
class MonacoNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (MonacoNetwork()) return;
        if (MonacoDataMissing()) GTEST_SKIP() << MonacoSkipReason();
        FAIL() << MonacoSkipReason();
    }
    static const TMonacoNetwork& Monaco() { return *MonacoNetwork(); }
};

// Opens the Monaco folder into Nw (attributes and spatial index; the shape
// cache when Coord3Cache) with cost_s as cost set 0; placeholder links keep
// no cost.
inline void OpenMonacoCostS(tarnex::TNetwork& Nw, const TMonacoNetwork& m, bool Coord3Cache = false) {
    Nw.SetDirectory(m.Directory);
    Nw.Open(true, Coord3Cache, true, 0);
    Nw.CreateArrayCost(1);
    for (int32_t l = 1; l <= m.LinkCount; ++l)
        if (Nw.FLength[static_cast<size_t>(l)] != 0) Nw.SetCost(0, l, m.CostS[static_cast<size_t>(l)]);
}

// The Monaco fixture with nw opened by OpenMonacoCostS; a derived fixture
// sets Coord3Cache in its constructor to have the shapes cached.
class MonacoCostNetworkTest : public MonacoNetworkTest {
protected:
    void SetUp() override {
        MonacoNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        OpenMonacoCostS(nw, Monaco(), Coord3Cache);
    }
    bool Coord3Cache = false;
    tarnex::TNetwork nw;
};

}  // namespace tarnex_test
