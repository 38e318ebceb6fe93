// Writes the seed inputs of the fuzz targets, one folder per target, from the
// project's own sample network (data/sample) and a T junction, each framed as
// its target reads it. Every geometry seed is decoded once here, so a seed
// that its decoder would refuse is never written.
//   make_fuzz_seeds <data/sample folder> <output folder>
// The committed set in tests/fuzz/seeds was made this way.
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Kelvane.Link.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_dbffiles.h"
#include "gis/tarnex_gisreader.h"
#include "import/tarnex_importsql.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_turn.h"
#include "support/network_folder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Links of the sample taken into the seeds: enough for shared nodes and a
// few shapes, small enough that the fuzzer mutates them quickly.
constexpr int SampleLinks = 6;

fs::path gOut;

Bytes ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

template <typename T>
void Put(Bytes& b, T v) {
    uint8_t raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    b.insert(b.end(), raw, raw + sizeof v);
}

void Seed(const std::string& target, const std::string& name, const Bytes& data) {
    const fs::path dir = gOut / target;
    fs::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + (dir / name).string());
}

void Expect(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("seed refused by its decoder: " + what);
}

// Two bytes, little-endian: how the import and shapefile targets find their split.
Bytes Split16(size_t v) {
    if (v > 0xFFFF) throw std::runtime_error("seed part too large for its split field");
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}

// The first SampleLinks features of a sample layer (its roads or points) as
// OGR features, kept open.
struct SampleLayer {
    GDALDatasetH Source = nullptr;
    std::vector<OGRFeatureH> Features;
    OGRFeatureDefnH Defn = nullptr;
    OGRSpatialReferenceH Srs = nullptr;

    explicit SampleLayer(const fs::path& shp) {
        Source = GDALOpenEx(shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (!Source) throw std::runtime_error("cannot open " + shp.string());
        OGRLayerH layer = GDALDatasetGetLayer(Source, 0);
        Defn = OGR_L_GetLayerDefn(layer);
        Srs = OGR_L_GetSpatialRef(layer);
        OGR_L_ResetReading(layer);
        for (OGRFeatureH f; static_cast<int>(Features.size()) < SampleLinks && (f = OGR_L_GetNextFeature(layer));)
            Features.push_back(f);
    }
    ~SampleLayer() {
        for (OGRFeatureH f : Features) OGR_F_Destroy(f);
        GDALClose(Source);
    }
    std::vector<tarnex::TFloatPoint> Shape(size_t i) const {
        OGRGeometryH g = OGR_F_GetGeometryRef(Features[i]);
        std::vector<tarnex::TFloatPoint> pts;
        for (int k = 0; k < OGR_G_GetPointCount(g); ++k) pts.push_back({OGR_G_GetX(g, k), OGR_G_GetY(g, k)});
        return pts;
    }
};

// Writes the sample's first roads with OGR; onlyId keeps just an integer
// field "id" (the TAB target's fixed header declares that one field).
void WriteLayer(const SampleLayer& roads, const char* driver, const fs::path& file, char** options, bool onlyId) {
    GDALDriverH drv = GDALGetDriverByName(driver);
    GDALDatasetH ds = GDALCreate(drv, file.c_str(), 0, 0, 0, GDT_Unknown, options);
    if (!ds) throw std::runtime_error(std::string("cannot create ") + file.string());
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "roads", roads.Srs, wkbLineString, nullptr);
    if (onlyId) {
        OGRFieldDefnH fd = OGR_Fld_Create("id", OFTInteger);
        OGR_L_CreateField(layer, fd, TRUE);
        OGR_Fld_Destroy(fd);
    } else {
        // MapInfo has no 64-bit integers; the sample's values fit in 32 bits.
        for (int i = 0; i < OGR_FD_GetFieldCount(roads.Defn); ++i) {
            OGRFieldDefnH src = OGR_FD_GetFieldDefn(roads.Defn, i);
            OGRFieldDefnH fd = OGR_Fld_Create(OGR_Fld_GetNameRef(src),
                                              OGR_Fld_GetType(src) == OFTInteger64 ? OFTInteger : OGR_Fld_GetType(src));
            OGR_Fld_SetWidth(fd, OGR_Fld_GetWidth(src));
            OGR_Fld_SetPrecision(fd, OGR_Fld_GetPrecision(src));
            OGR_L_CreateField(layer, fd, TRUE);
            OGR_Fld_Destroy(fd);
        }
    }
    for (size_t i = 0; i < roads.Features.size(); ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        if (onlyId)
            OGR_F_SetFieldInteger(f, 0, static_cast<int>(i) + 1);
        else
            OGR_F_SetFrom(f, roads.Features[i], TRUE);
        OGR_F_SetGeometry(f, OGR_F_GetGeometryRef(roads.Features[i]));
        if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) throw std::runtime_error("cannot write a feature");
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
}

void ImportSeeds(const SampleLayer& roads, const fs::path& tmp) {
    WriteLayer(roads, "ESRI Shapefile", tmp / "roads.shp", nullptr, false);
    const Bytes shp = ReadAll(tmp / "roads.shp");
    Bytes s = Split16(shp.size());
    Append(s, shp);
    Append(s, ReadAll(tmp / "roads.shx"));
    Seed("fuzz_import_shp", "sample_roads", s);

    char* mif[] = {const_cast<char*>("FORMAT=MIF"), nullptr};
    WriteLayer(roads, "MapInfo File", tmp / "roads.mif", mif, false);
    Bytes m = ReadAll(tmp / "roads.mif");
    Seed("fuzz_import_mif", "sample_roads_no_mid", m);
    m.push_back(0);
    Append(m, ReadAll(tmp / "roads.mid"));
    Seed("fuzz_import_mif", "sample_roads", m);

    WriteLayer(roads, "MapInfo File", tmp / "roads.tab", nullptr, true);
    const Bytes map = ReadAll(tmp / "roads.map");
    if (map.size() % 4) throw std::runtime_error("the .map is not a multiple of 4 bytes");
    Bytes t = Split16(map.size() / 4);
    Append(t, map);
    Append(t, ReadAll(tmp / "roads.id"));
    Seed("fuzz_import_tab", "sample_roads", t);
}

// A point layer at the sample's points with a column of each kind the
// dBase reader tells apart (text, integer, 64-bit integer, number with
// decimals, date, logical), a record of empty text and date (GDAL writes an
// empty number as asterisks, which the readers refuse as a number), and
// a record marked deleted.
void WriteTypedPoints(const SampleLayer& points, const fs::path& file) {
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds) throw std::runtime_error("cannot create " + file.string());
    char* keepDeleted[] = {const_cast<char*>("AUTO_REPACK=NO"), nullptr};
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "typed", points.Srs, wkbPoint, keepDeleted);
    struct Column {
        const char* name;
        OGRFieldType type;
        int width, precision;
    };
    for (const Column& c : {Column{"name", OFTString, 40, 0}, Column{"count", OFTInteger, 9, 0},
                            Column{"big", OFTInteger64, 18, 0}, Column{"length", OFTReal, 12, 3},
                            Column{"opened", OFTDate, 8, 0}, Column{"open", OFTString, 1, 0}}) {
        OGRFieldDefnH fd = OGR_Fld_Create(c.name, c.type);
        OGR_Fld_SetWidth(fd, c.width);
        OGR_Fld_SetPrecision(fd, c.precision);
        OGR_L_CreateField(layer, fd, TRUE);
        OGR_Fld_Destroy(fd);
    }
    for (size_t i = 0; i < points.Features.size(); ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        const bool empty = i == 2;
        OGR_F_SetFieldInteger(f, 1, -static_cast<int>(i) * 1000);
        OGR_F_SetFieldInteger64(f, 2, 9000000000000000000LL + static_cast<GIntBig>(i));
        OGR_F_SetFieldDouble(f, 3, 1234.5 + 0.125 * static_cast<double>(i));
        OGR_F_SetFieldString(f, 5, i % 2 ? "T" : "F");
        if (!empty) {
            OGR_F_SetFieldString(f, 0, OGR_F_GetFieldAsString(points.Features[i], 0));
            OGR_F_SetFieldDateTime(f, 4, 2024, 2, 28 + static_cast<int>(i % 2), 0, 0, 0, 0);
        }
        OGR_F_SetGeometry(f, OGR_F_GetGeometryRef(points.Features[i]));
        if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) throw std::runtime_error("cannot write a feature");
        OGR_F_Destroy(f);
    }
    if (OGR_L_DeleteFeature(layer, 1) != OGRERR_NONE) throw std::runtime_error("cannot mark a feature deleted");
    GDALClose(ds);
    // GDAL writes no logical column: the last text column becomes one.
    fs::path dbf = file;
    std::fstream d(dbf.replace_extension(".dbf"), std::ios::binary | std::ios::in | std::ios::out);
    d.seekp(32 * 6 + 11);
    d.put('L');
    if (!d) throw std::runtime_error("cannot make the logical column");
}

// The shapefile target's framing, as it splits its input: the .shp behind
// its length, the .shx behind its length, then the .dbf. Each layer is read
// whole by the reader first; records marked deleted are skipped.
void ShapefileSeed(const fs::path& shp, const std::string& name, size_t records, size_t deleted) {
    tarnex::TGISReaderSHP reader(shp.string());
    size_t read = 0;
    for (reader.first(); !reader.Eof(); reader.ReadNext()) ++read;
    Expect(read == records - deleted && static_cast<size_t>(reader.DeletedCount()) == deleted &&
               reader.FieldCount() > 0,
           name + " shapefile");
    fs::path shx = shp, dbf = shp;
    const Bytes s = ReadAll(shp), x = ReadAll(shx.replace_extension(".shx")), d = ReadAll(dbf.replace_extension(".dbf"));
    Bytes b = Split16(s.size());
    Append(b, s);
    Append(b, Split16(x.size()));
    Append(b, x);
    Append(b, d);
    Seed("fuzz_gis_shp", name, b);

    tarnex::TDbfFile table(dbf.string(), 0);
    table.Open(false);
    Expect(table.RecordCount() == static_cast<int64_t>(records), name + " dbf");
    Seed("fuzz_dbf_table", name, d);
}

void ShapefileSeeds(const SampleLayer& roads, const SampleLayer& points, const fs::path& tmp) {
    ShapefileSeed(tmp / "roads.shp", "sample_roads", roads.Features.size(), 0);  // written by ImportSeeds
    WriteTypedPoints(points, tmp / "typed.shp");
    ShapefileSeed(tmp / "typed.shp", "typed_points", points.Features.size(), 1);
}

Bytes IsoWkb(OGRGeometryH g, OGRwkbByteOrder order) {
    Bytes b(static_cast<size_t>(OGR_G_WkbSize(g)));
    OGR_G_ExportToIsoWkb(g, order, b.data());
    return b;
}

// Little-endian EWKB of a line with an SRID, as PostGIS sends it.
Bytes Ewkb(const std::vector<tarnex::TFloatPoint>& pts, int32_t srid) {
    Bytes b{1};
    Put<uint32_t>(b, 2u | 0x20000000u);
    Put<int32_t>(b, srid);
    Put<uint32_t>(b, static_cast<uint32_t>(pts.size()));
    for (const auto& p : pts) Put(b, p.x), Put(b, p.y);
    return b;
}

// GeoPackage blob: "GP", version 0, flags (little-endian, envelope kind),
// SRS id, envelope, WKB.
Bytes GpkgBlob(const Bytes& wkb, const std::vector<tarnex::TFloatPoint>& pts, bool envelope) {
    Bytes b{'G', 'P', 0, static_cast<uint8_t>(envelope ? 0x03 : 0x01)};
    Put<int32_t>(b, 4326);
    if (envelope) {
        double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
        for (const auto& p : pts) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        for (double v : {x0, x1, y0, y1}) Put(b, v);
    }
    Append(b, wkb);
    return b;
}

// SQL Server serialization version 1 of a line: a single segment uses the
// short form (property P), longer lines one figure and one shape.
Bytes Mssql(const std::vector<tarnex::TFloatPoint>& pts, bool geography) {
    Bytes b{static_cast<uint8_t>(geography)};
    Put<int32_t>(b, 4326);
    b.push_back(1);
    const bool segment = pts.size() == 2;
    b.push_back(static_cast<uint8_t>(0x04 | (segment ? 0x10 : 0)));  // valid (+ single segment)
    if (!segment) Put<uint32_t>(b, static_cast<uint32_t>(pts.size()));
    for (const auto& p : pts) {
        if (geography)
            Put(b, p.y), Put(b, p.x);
        else
            Put(b, p.x), Put(b, p.y);
    }
    if (!segment) {
        Put<uint32_t>(b, 1);
        b.push_back(1);  // figure: a stroke
        Put<uint32_t>(b, 0);
        Put<uint32_t>(b, 1);
        Put<int32_t>(b, -1);  // shape: no parent, first figure, a line string
        Put<uint32_t>(b, 0);
        b.push_back(2);
    }
    return b;
}

void GeometrySeeds(const SampleLayer& roads) {
    for (size_t i = 0; i < 2; ++i) {
        const auto pts = roads.Shape(i);
        const std::string n = "sample_road_" + std::to_string(i + 1);
        OGRGeometryH g = OGR_F_GetGeometryRef(roads.Features[i]);
        tarnex::TFloatPointArray v;

        const Bytes e = Ewkb(pts, 4326);
        Expect(tarnex::DecodeEWKBLine(e, v).kind == tarnex::TEWKBLine::Line, n + " ewkb");
        Seed("fuzz_ewkb", n + "_ewkb", e);
        const Bytes big = IsoWkb(g, wkbXDR);
        Expect(tarnex::DecodeEWKBLine(big, v).kind == tarnex::TEWKBLine::Line, n + " wkb big-endian");
        Seed("fuzz_ewkb", n + "_wkb_be", big);

        const Bytes wkb = IsoWkb(g, wkbNDR);
        for (bool env : {false, true}) {
            const Bytes blob = GpkgBlob(wkb, pts, env);
            Expect(tarnex::DecodeGeoPackageLine(blob, v).line, n + " geopackage");
            Seed("fuzz_gpkg_blob", n + (env ? "_envelope" : ""), blob);
        }
        for (bool geography : {false, true}) {
            const Bytes m = Mssql(pts, geography);
            Expect(tarnex::DecodeMSSQLLine(Bytes(m.begin() + 1, m.end()), geography, v).line, n + " sql server");
            Seed("fuzz_mssql_value", n + (geography ? "_geography" : "_geometry"), m);
        }
    }
    const auto two = std::vector<tarnex::TFloatPoint>{roads.Shape(0).front(), roads.Shape(0).back()};
    for (bool geography : {false, true}) {
        const Bytes m = Mssql(two, geography);
        tarnex::TFloatPointArray v;
        Expect(tarnex::DecodeMSSQLLine(Bytes(m.begin() + 1, m.end()), geography, v).line, "single segment");
        Seed("fuzz_mssql_value", std::string("segment") + (geography ? "_geography" : "_geometry"), m);
    }
}

// The T junction of the link.bin and node.bin targets (their folders hold
// the same one).
tarnex_test::TTestNetwork Junction(int64_t key) {
    tarnex_test::TTestNetwork net;
    net.Key = key;
    net.Links = {tarnex_test::TTestLink{{{0, 0}, {100, 0}}}, tarnex_test::TTestLink{{{100, 0}, {200, 0}}},
                 tarnex_test::TTestLink{}, tarnex_test::TTestLink{{{100, 0}, {100, 100}}}};
    return net;
}

void NetworkSeeds(const SampleLayer& roads, const fs::path& tmp) {
    for (int64_t key : {int64_t{0}, int64_t{12345}}) {
        const fs::path dir = tmp / ("junction" + std::to_string(key));
        fs::create_directories(dir);
        tarnex_test::WriteNetworkFolder(dir.string(), Junction(key));
        Bytes n{4, static_cast<uint8_t>(key ? 1 : 0)};
        Append(n, ReadAll(dir / tarnex::NodeFileName));
        Seed("fuzz_node_bin", key ? "junction_keyed" : "junction", n);
        if (!key) {
            Bytes l{4};
            Append(l, ReadAll(dir / tarnex::LinkFileName));
            Seed("fuzz_link_bin", "junction", l);
        }
    }

    // The sample's roads as a network folder in degrees.
    tarnex_test::TTestNetwork net;
    net.Unit = tarnex::cuDeg;
    for (size_t i = 0; i < roads.Features.size(); ++i) net.Links.push_back(tarnex_test::TTestLink{roads.Shape(i)});
    net.ExternalIds = {1001, 1002, 1003, 70001, 70002, 2000000000};
    net.ExternalIds.resize(net.Links.size(), 5);
    const fs::path dir = tmp / "sample_network";
    fs::create_directories(dir);
    tarnex_test::WriteNetworkFolder(dir.string(), net);
    Seed("fuzz_spatialindex", "sample_network", ReadAll(dir / "spatialindex.bin"));
    const Bytes i1 = ReadAll(dir / "index1.bin"), i2 = ReadAll(dir / "index2.bin");
    for (uint8_t mode : {0, 1, 2}) {
        Bytes x{mode};
        Append(x, Split16(i1.size()));
        Append(x, i1);
        Append(x, i2);
        Seed("fuzz_extid_index", "sample_network_mode" + std::to_string(mode), x);
    }
    for (uint8_t utf8 : {0, 1}) {
        Bytes ini{utf8};
        Append(ini, ReadAll(dir / "tarnex_config.ini"));
        Seed("fuzz_app_ini", utf8 ? "network_config_utf8" : "network_config_ansi", ini);
    }
}

void TurnSeeds(const fs::path& tmp) {
    tarnex::TTurnRestrictions set(70000);
    set.AddSimple(1, 2, 0.5f);
    set.AddSimple(2, 3, 65000);
    set.AddSimple(7, 65010, 12);
    set.ExportBin((tmp / "turns.bin").string());
    set.ExportTxt((tmp / "turns.txt").string());
    Bytes b{0};
    Append(b, ReadAll(tmp / "turns.bin"));
    Seed("fuzz_turn_files", "three_turns_bin", b);
    Bytes t{1};
    Append(t, ReadAll(tmp / "turns.txt"));
    Seed("fuzz_turn_files", "three_turns_txt", t);
}

void SpeedSeed(const fs::path& tmp) {
    kelvane::TKelvaneLink link(tmp.string(), "roads.spd");
    link.SetValue(0, "Motorway", 110);
    link.SetValue(3, "Residential", 30);
    link.SetValue(31, "Ferry", 8);
    link.Save();
    Seed("fuzz_app_spd", "three_classes", ReadAll(tmp / "roads.spd"));
}

// Voronoi program: a 3 x 3 lattice (cocircular fours), a duplicate and a
// step along a line, in each of the three modes.
void VoronoiSeeds() {
    for (uint8_t mode : {0, 1, 2}) {
        Bytes b{mode};
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y) b.insert(b.end(), {1, static_cast<uint8_t>(2 * x), static_cast<uint8_t>(2 * y), static_cast<uint8_t>(4 * (x + y))});
        b.insert(b.end(), {2, 16});       // the last point again
        b.insert(b.end(), {3, 1, 1, 20});  // one step along a line
        Seed("fuzz_voronoi", "lattice_mode" + std::to_string(mode), b);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_fuzz_seeds <data/sample folder> <output folder>\n";
        return 2;
    }
    try {
        GDALAllRegister();
        gOut = argv[2];
        std::string pattern = (fs::temp_directory_path() / "fuzz_seeds_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        const fs::path tmp = pattern;
        {
            const SampleLayer roads(fs::path(argv[1]) / "shp" / "roads.shp");
            if (roads.Features.size() < 2) throw std::runtime_error("the sample has too few roads");
            ImportSeeds(roads, tmp);
            const SampleLayer points(fs::path(argv[1]) / "shp" / "points.shp");
            if (points.Features.size() < 3) throw std::runtime_error("the sample has too few points");
            ShapefileSeeds(roads, points, tmp);
            GeometrySeeds(roads);
            NetworkSeeds(roads, tmp);
        }
        TurnSeeds(tmp);
        SpeedSeed(tmp);
        VoronoiSeeds();
        fs::remove_all(tmp);
    } catch (const std::exception& e) {
        std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
