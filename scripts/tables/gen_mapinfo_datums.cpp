// Generates tarnex/gis/tarnex_coordsys_datums.cpp, the MapInfo datum table that
// MapHeaderCoordSys uses to recognise a datum from the parameters of a .MAP
// header. Run through scripts/generate-coordsys-tables; the output is committed.
//
// The values come from the MapInfo datum list built into the installed GDAL
// ("MapInfo File" driver). GDAL does not export that list: the importer drops
// the shifts of every named datum. So the tool finds the list in the loaded
// libgdal image by the layout of its rows
//     int nEPSGCode; int nMapInfoDatumID; const char* pszOGCDatumName;
//     int nEllipsoid; double dfShiftX, dfShiftY, dfShiftZ, dfDatumParm0..4;
// (88 bytes on x86-64), anchored on the Adindan row (datum 1, ellipsoid 6,
// shifts -162, -12, 206), checks every row it reads against what GDAL's
// public importer says about the same datum number, and then lays the rows
// out in our table's order: one row per datum number (GDAL lists several
// names for some numbers; the first one wins), with datum 104 both first and
// again in its place among 75..159.
//
// Datum numbers our table holds that this GDAL does not know are written
// from the values fixed below (162 and 165) or as rows without a definition
// (Known = false), which the recognition never matches.
#include <cpl_conv.h>
#include <gdal.h>
#include <cpl_error.h>
#include <dlfcn.h>
#include <link.h>
#include <ogr_srs_api.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Row {
    int32_t epsg = 0;
    int32_t id = 0;
    int32_t ellipsoid = 0;
    double p[8] = {};
    std::string name;
    bool known = true;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "gen_mapinfo_datums: %s\n", what.c_str());
    std::exit(1);
}

// The shortest text that reads back as the same double.
std::string Num(double v) {
    if (v == 0) return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The loaded libgdal mapping that holds OSRNewSpatialReference.
std::string GdalPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OSRNewSpatialReference), &info) || !info.dli_fname)
        Fail("cannot locate libgdal");
    return info.dli_fname;
}

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) Fail("cannot read " + path);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), {});
}

constexpr size_t RowSize = 88;

Row ReadRow(const std::vector<char>& b, size_t o) {
    Row r;
    std::memcpy(&r.epsg, &b[o], 4);
    std::memcpy(&r.id, &b[o + 4], 4);
    std::memcpy(&r.ellipsoid, &b[o + 16], 4);
    std::memcpy(r.p, &b[o + 24], 64);
    return r;
}

std::vector<Row> ScanGdalTable(const std::vector<char>& b) {
    size_t anchor = 0;
    int found = 0;
    for (size_t o = 0; o + RowSize <= b.size(); o += 8) {
        Row r = ReadRow(b, o);
        if (r.id == 1 && r.ellipsoid == 6 && r.p[0] == -162 && r.p[1] == -12 && r.p[2] == 206) {
            anchor = o;
            ++found;
        }
    }
    if (found != 1) Fail("the Adindan row was found " + std::to_string(found) + " times");
    // Rows 0..2 are 104, 74 and 0; Adindan is row 3.
    if (anchor < 3 * RowSize) Fail("table start out of the file");
    const size_t start = anchor - 3 * RowSize;
    std::vector<Row> rows;
    for (size_t o = start;; o += RowSize) {
        if (o + RowSize > b.size()) Fail("no end marker");
        Row r = ReadRow(b, o);
        if (r.id == -1) break;
        if (r.ellipsoid < 0 || r.ellipsoid > 255) Fail("implausible ellipsoid in row " + std::to_string(rows.size()));
        rows.push_back(r);
    }
    if (rows.size() < 3 || rows[0].id != 104 || rows[0].ellipsoid != 28 || rows[1].id != 74 ||
        rows[1].ellipsoid != 0 || rows[2].id != 0 || rows[2].ellipsoid != 29)
        Fail("the rows before Adindan are not 104/28, 74/0, 0/29");
    return rows;
}

// GDAL's own importer gives the datum name and ellipsoid of a datum number;
// the scanned row must agree.
void CheckAgainstImporter(Row& r) {
    if (r.id == 0 || r.id == 9999) return;  // no named datum behind these
    OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
    const std::string clause = "CoordSys Earth Projection 1, " + std::to_string(r.id);
    if (OSRImportFromMICoordSys(h, clause.c_str()) != OGRERR_NONE) Fail("GDAL does not import " + clause);
    const char* name = OSRGetAttrValue(h, "DATUM", 0);
    r.name = name ? name : "";
    // The row's ellipsoid number must give the ellipsoid of the named datum.
    // GDAL builds a datum that has an EPSG code from the EPSG definition, so
    // for those a difference is only reported (1031 names ellipsoid 8,
    // Clarke 1866 modified for Michigan, where EPSG has Clarke 1866).
    OGRSpatialReferenceH e = OSRNewSpatialReference(nullptr);
    const std::string custom = "CoordSys Earth Projection 1, 999, " + std::to_string(r.ellipsoid) + ", 0, 0, 0";
    if (OSRImportFromMICoordSys(e, custom.c_str()) != OGRERR_NONE) Fail("GDAL does not import " + custom);
    if (OSRGetSemiMajor(h, nullptr) != OSRGetSemiMajor(e, nullptr) ||
        OSRGetInvFlattening(h, nullptr) != OSRGetInvFlattening(e, nullptr))
    {
        const std::string msg = "the ellipsoid of datum " + std::to_string(r.id) + " is not ellipsoid " +
                                std::to_string(r.ellipsoid);
        if (r.epsg == 0) Fail(msg);
        std::fprintf(stderr, "gen_mapinfo_datums: note: %s in GDAL's importer (EPSG datum %d)\n", msg.c_str(),
                     r.epsg);
    }
    OSRDestroySpatialReference(e);
    OSRDestroySpatialReference(h);
}

struct Fixed {
    int id;
    int ellipsoid;
    double p[8];
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_mapinfo_datums OUTPUT.cpp\n");
        return 2;
    }
    CPLSetErrorHandler(CPLQuietErrorHandler);
    const std::string lib = GdalPath();
    const std::vector<Row> gdal = ScanGdalTable(ReadFile(lib));

    std::map<int, Row> byId;  // first row per datum number
    for (Row r : gdal) {
        if (r.id == 9999 || byId.count(r.id)) continue;
        CheckAgainstImporter(r);
        byId.emplace(r.id, r);
    }

    // The table's datum numbers, in stored order.
    std::vector<int> order = {104, 74, 0};
    for (int i = 1; i <= 73; ++i) order.push_back(i);
    for (int i = 75; i <= 159; ++i) order.push_back(i);
    for (int i = 161; i <= 165; ++i) order.push_back(i);
    for (int i = 1000; i <= 1025; ++i) order.push_back(i);
    for (int i = 1028; i <= 1031; ++i) order.push_back(i);

    // Rows fixed independently of GDAL, and checks on rows GDAL supplies.
    const std::vector<Fixed> fixed = {
        {162, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {165, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const std::vector<Fixed> expect = {
        {104, 28, {0, 0, 0, 0, 0, 0, 0, 0}},
        {74, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, 29, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 6, {-162, -12, 206, 0, 0, 0, 0, 0}},
        {1000, 10, {582, 105, 414, -1.04, -0.35, 3.08, 8.3, 0}},
        {1002, 30, {-168, -60, 320, 0, 0, 0, 0, 2.337229166667}},
        {1028, 0, {-0.06155, 0.01087, 0.04019, 0.0394924, 0.0327221, 0.0328979, 0.009994, 0}},
    };
    for (const Fixed& f : fixed) {
        Row r;
        r.id = f.id;
        r.ellipsoid = f.ellipsoid;
        std::memcpy(r.p, f.p, sizeof r.p);
        if (byId.count(f.id)) Fail("GDAL now knows datum " + std::to_string(f.id) + ": review the fixed rows");
        byId.emplace(f.id, r);
    }
    for (const Fixed& f : expect) {
        const Row& r = byId.at(f.id);
        if (r.ellipsoid != f.ellipsoid || std::memcmp(r.p, f.p, sizeof r.p) != 0)
            Fail("datum " + std::to_string(f.id) + " differs from the expected values");
    }

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) Fail(std::string("cannot write ") + argv[1]);
    std::fprintf(out,
                 "// Generated by scripts/tables/gen_mapinfo_datums.cpp from the MapInfo datum list of\n"
                 "// GDAL %s; do not edit by hand.\n"
                 "#include \"gis/tarnex_coordsys.h\"\n\n"
                 "namespace tarnex {\n\n"
                 "// datum, ellipsoid, {shift X, Y, Z, rotation X, Y, Z, scale correction,\n"
                 "// prime meridian}, known\n"
                 "const TMapInfoDatum MapInfoDatums[MapInfoDatumCount] = {\n",
                 GDALVersionInfo("RELEASE_NAME"));
    int count = 0, unknown = 0;
    for (int id : order) {
        auto it = byId.find(id);
        if (it == byId.end()) {
            std::fprintf(out, "    {%d, 0, {0, 0, 0, 0, 0, 0, 0, 0}, false},  // no definition at hand\n", id);
            ++unknown;
        } else {
            const Row& r = it->second;
            std::string p;
            for (int k = 0; k < 8; ++k) p += (k ? ", " : "") + Num(r.p[k]);
            std::fprintf(out, "    {%d, %d, {%s}, true},%s%s\n", id, r.ellipsoid, p.c_str(),
                         r.name.empty() ? "" : "  // ", r.name.c_str());
        }
        ++count;
    }
    std::fprintf(out, "};\n\n}  // namespace tarnex\n");
    std::fclose(out);
    std::fprintf(stderr, "gen_mapinfo_datums: %d rows (%d without definition) from %s\n", count, unknown,
                 lib.c_str());
    return count == 196 ? 0 : 1;
}
