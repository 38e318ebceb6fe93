// Generates tarnex/gis/tarnex_epsg_coordsys_table.cpp, the EPSG code to MapInfo
// projection table. Run through scripts/generate-coordsys-tables; the output
// is committed.
//
// Every row is "type,datum[,custom datum][,unit],parameters" in MapInfo's
// projection-list notation (items separated by ",", the unit as its MapInfo
// code). Where a row is fixed below (the telling rows and the UTM zone
// families) it is written as fixed. Every other row comes from GDAL and PROJ:
//   1. the CRS: EPSG from PROJ's database (with a TOWGS84 where PROJ knows a
//      single transformation to WGS 84), else PROJ's "other.extra" list of
//      old extension codes (41001, 421xx, 42304), else the ESRI authority;
//   2. a datum that GDAL can neither name nor describe would silently come
//      out as WGS 84 (104): such a datum gets the first Helmert
//      transformation to WGS 84 that PROJ offers, and is left out when
//      there is none;
//   3. polar stereographic systems, which GDAL's MapInfo export does not
//      know, are written as MapInfo's stereographic projection (type 20,
//      latitude of origin at the pole, the scale at the pole computed from
//      the standard parallel for variant B); Mercator with its standard
//      parallel on the equator as the one-parameter Mercator (type 10);
//   4. OSRExportToMICoordSys; a linear unit MapInfo has no code for (the
//      Sears yard, for instance) makes the row metric; GDAL's WGS 84
//      ellipsoid for a custom datum on an ellipsoid it does not match
//      exactly is replaced by the closest MapInfo ellipsoid;
//   5. the check: the text is read back with OSRImportFromMICoordSys; its
//      ellipsoid must be the system's, and on that ellipsoid a point in the
//      middle of the area of use must project to the same place (1 cm, in
//      metres). That catches parameters the export drops (the false origin
//      of Lambert azimuthal equal-area, for instance) and projections
//      MapInfo has no type for. When only GDAL's named datum has another
//      ellipsoid (RGR92 named as Reunion 1947), the datum is renamed so that
//      GDAL writes it from its TOWGS84, and checked again;
//   6. the datum: the MapInfo datum number the fixed rows use for the same
//      EPSG datum when they agree on one; else GDAL's number; a custom datum
//      (999/9999) becomes the first MapInfo datum with the same ellipsoid
//      and parameters (the recognition of MapHeaderCoordSys), else 999 with
//      three shifts or 9999 with all eight values. MapInfo's rotations have
//      the sign opposite to EPSG's position-vector TOWGS84 and its scale
//      correction the same sign (GDAL 3.6 turns the scale too; this tool
//      does not);
//   7. numbers: GDAL's text, the shortest of 12 to 15 significant digits
//      within 1e-12 of the value (46.8 for GDAL's 46.7999999999999).
// A code that none of this can express is written with an empty text, which
// EPSG2Coordsys treats as a code without a coordinate system; the reason is
// in the row's comment.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/epsg_table_codes.h"
#include "gis/tarnex_coordsys.h"

namespace {


struct Telling {
    int Code;
    const char* Text;
};
const Telling TellingRows[] = {
    {2008, "8,66,7,-55.5,0,0.9999,304800,0"},
    {2169, "8,9999,4,-192.986,13.673,-39.309,0.409900,2.933200,-2.688100,0.4300000,0,7,6.166666667,49.83333333,1,"
           "80000,100000"},
    {3035, "1029,115,7,10,52,180,7,1,0,4321000,0,1,3210000"},
    {3067, "2008,115,7,27,0,0.9996,500000,0,-100000,6000000,1000000,8000000"},
    {3857, "10,157,7,0"},
    {4200, "1,9999,3,24.47,-130.89,-81.56,0,0,-0.13,-0.22,0"},
    {4326, "1,104"},
    {27700, "8,79,7,-2,49,0.9996012717,400000,-100000"},
    {32632, "8,104,7,9,0,0.9996,500000,0"},
    {900913, "10,157,7,0"},
};

std::map<std::string, int> UnitCodes = {
    {"mi", 0}, {"km", 1}, {"in", 2}, {"ft", 3}, {"yd", 4}, {"mm", 5}, {"cm", 6}, {"m", 7},
    {"survey ft", 8}, {"nmi", 9}, {"li", 30}, {"link", 30}, {"ch", 31}, {"chain", 31}, {"rd", 32}, {"rod", 32},
};

const std::map<std::string, double> UnitFactors = {
    {"mi", 1609.344}, {"km", 1000}, {"in", 0.0254}, {"ft", 0.3048}, {"yd", 0.9144}, {"mm", 0.001},
    {"cm", 0.01}, {"m", 1}, {"survey ft", 1200.0 / 3937.0}, {"nmi", 1852}, {"li", 0.201168},
    {"link", 0.201168}, {"ch", 20.1168}, {"chain", 20.1168}, {"rd", 5.0292}, {"rod", 5.0292},
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "gen_epsg_coordsys: %s\n", what.c_str());
    std::exit(1);
}


// Numbers as GDAL's MapInfo export writes them (15 significant digits).
std::string Num(double v) {
    if (v == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// The shortest of 12 to 15 significant digits that stays within 1e-12 of
// the value: GDAL's 46.7999999999999 (52 grads) becomes 46.8.
std::string Tidy(const std::string& item) {
    const double v = std::atof(item.c_str());
    if (v == 0) return "0";
    for (int digits = 12; digits <= 15; ++digits) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::fabs(std::atof(buf) - v) <= 1e-12 * std::fabs(v)) return buf;
    }
    return item;
}

std::vector<std::string> SplitItems(const std::string& s) {
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t p; (p = s.find(", ", start)) != std::string::npos; start = p + 2) items.push_back(s.substr(start, p - start));
    items.push_back(s.substr(start));
    return items;
}

// The unit name of a projected system's items (type, datum, [custom], "unit", ...).
std::string UnitOf(const std::vector<std::string>& items) {
    for (size_t i = 2; i < items.size(); ++i)
        if (items[i].size() >= 2 && items[i][0] == '"') return items[i].substr(1, items[i].size() - 2);
    return {};
}

std::string ExportMI(OGRSpatialReferenceH h) {
    char* raw = nullptr;
    std::string mi;
    if (OSRExportToMICoordSys(h, &raw) == OGRERR_NONE && raw) mi = raw;
    CPLFree(raw);
    return mi;
}

struct Srs {
    OGRSpatialReferenceH H = nullptr;
    std::string Source;
    ~Srs() {
        if (H) OSRDestroySpatialReference(H);
    }
};

// PROJ's old extension codes: lines "<41001> +proj=... <>".
std::map<int, std::string> OtherExtraNames;  // the comment line above each definition

std::map<int, std::string> ReadOtherExtra() {
    std::map<int, std::string> defs;
    std::string lastComment;
    const char* const* paths = OSRGetPROJSearchPaths();
    for (int i = 0; paths && paths[i]; ++i) {
        std::ifstream f(std::string(paths[i]) + "/other.extra");
        std::string line;
        while (std::getline(f, line)) {
            if (!line.empty() && line[0] == '#') {
                const size_t text = line.find_first_not_of("# ");
                if (text != std::string::npos) lastComment = line.substr(text);
            }
            if (line.size() < 3 || line[0] != '<') continue;
            const size_t close = line.find('>');
            const size_t end = line.rfind("<>");
            if (close == std::string::npos || end == std::string::npos || end <= close) continue;
            std::string def = line.substr(close + 1, end - close - 1);
            // "no_defs" without "+" is a leftover of the old file format.
            for (size_t p; (p = def.find(" no_defs")) != std::string::npos;) def.erase(p, 8);
            defs.emplace(std::atoi(line.c_str() + 1), def);
            OtherExtraNames.emplace(std::atoi(line.c_str() + 1), lastComment);
        }
        if (!defs.empty()) break;
    }
    return defs;
}

bool LoadSrs(int code, const std::map<int, std::string>& extra, Srs& s) {
    s.H = OSRNewSpatialReference(nullptr);
    OSRSetAxisMappingStrategy(s.H, OAMS_TRADITIONAL_GIS_ORDER);
    if (OSRImportFromEPSG(s.H, code) == OGRERR_NONE) {
        s.Source = "EPSG";
        return true;
    }
    auto it = extra.find(code);
    if (it != extra.end() && OSRImportFromProj4(s.H, it->second.c_str()) == OGRERR_NONE) {
        s.Source = "PROJ other.extra";
        return true;
    }
    const std::string esri = "ESRI:" + std::to_string(code);
    if (OSRSetFromUserInput(s.H, esri.c_str()) == OGRERR_NONE) {
        s.Source = "ESRI";
        return true;
    }
    return false;
}

int AuthorityCode(OGRSpatialReferenceH h, const char* node) {
    const char* a = OSRGetAuthorityName(h, node);
    const char* c = OSRGetAuthorityCode(h, node);
    return a && c && std::strcmp(a, "EPSG") == 0 ? std::atoi(c) : 0;
}

bool HasTowgs84(OGRSpatialReferenceH h, double (&t)[7]) {
    for (double& v : t) v = 0;
    return OSRGetTOWGS84(h, t, 7) == OGRERR_NONE;
}

// The first Helmert transformation PROJ offers from the CRS's geographic CRS
// to WGS 84, in position-vector TOWGS84 form.
std::optional<std::vector<double>> ProjHelmert(int geogCode) {
    if (geogCode == 0) return std::nullopt;
    PJ_CONTEXT* ctx = proj_context_create();
    std::optional<std::vector<double>> result;
    PJ* src = proj_create_from_database(ctx, "EPSG", std::to_string(geogCode).c_str(), PJ_CATEGORY_CRS, false, nullptr);
    PJ* dst = proj_create_from_database(ctx, "EPSG", "4326", PJ_CATEGORY_CRS, false, nullptr);
    if (src && dst) {
        PJ_OPERATION_FACTORY_CONTEXT* f = proj_create_operation_factory_context(ctx, nullptr);
        proj_operation_factory_context_set_grid_availability_use(ctx, f, PROJ_GRID_AVAILABILITY_IGNORED);
        proj_operation_factory_context_set_spatial_criterion(ctx, f, PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
        PJ_OBJ_LIST* ops = proj_create_operations(ctx, src, dst, f);
        const int n = ops ? proj_list_get_count(ops) : 0;
        for (int i = 0; i < n && !result; ++i) {
            PJ* op = proj_list_get(ctx, ops, i);
            double v[7];
            if (!proj_coordoperation_has_ballpark_transformation(ctx, op) &&
                proj_coordoperation_get_towgs84_values(ctx, op, v, 7, false))
                result = std::vector<double>(v, v + 7);
            proj_destroy(op);
        }
        if (ops) proj_list_destroy(ops);
        proj_operation_factory_context_destroy(f);
    }
    proj_destroy(src);
    proj_destroy(dst);
    proj_context_destroy(ctx);
    return result;
}

// Polar stereographic as MapInfo's stereographic projection at the pole.
bool PolarToStereographic(OGRSpatialReferenceH h) {
    const char* proj = OSRGetAttrValue(h, "PROJECTION", 0);
    if (!proj || std::strcmp(proj, SRS_PT_POLAR_STEREOGRAPHIC) != 0) return false;
    const double lat = OSRGetNormProjParm(h, SRS_PP_LATITUDE_OF_ORIGIN, 0, nullptr);
    const double lon = OSRGetNormProjParm(h, SRS_PP_CENTRAL_MERIDIAN, 0, nullptr);
    const double fe = OSRGetNormProjParm(h, SRS_PP_FALSE_EASTING, 0, nullptr);
    const double fn = OSRGetNormProjParm(h, SRS_PP_FALSE_NORTHING, 0, nullptr);
    double k = OSRGetNormProjParm(h, SRS_PP_SCALE_FACTOR, 1, nullptr);
    const double pole = lat < 0 ? -90 : 90;
    if (std::fabs(lat) != 90) {
        // Variant B: the scale at the pole that makes the standard parallel true.
        const double a = OSRGetSemiMajor(h, nullptr);
        const double b = OSRGetSemiMinor(h, nullptr);
        const double e = std::sqrt(1 - (b * b) / (a * a));
        const double phi = std::fabs(lat) * M_PI / 180;
        const double mc = std::cos(phi) / std::sqrt(1 - e * e * std::sin(phi) * std::sin(phi));
        const double tc = std::tan(M_PI / 4 - phi / 2) / std::pow((1 - e * std::sin(phi)) / (1 + e * std::sin(phi)), e / 2);
        k = mc * std::sqrt(std::pow(1 + e, 1 + e) * std::pow(1 - e, 1 - e)) / (2 * tc);
    }
    return OSRSetStereographic(h, pole, lon, k, fe, fn) == OGRERR_NONE;
}

// Mercator with its standard parallel on the equator is the one-parameter
// Mercator with scale 1 (MapInfo type 10, not the regional type 26).
bool MercatorTo1SP(OGRSpatialReferenceH& h) {
    const char* proj = OSRGetAttrValue(h, "PROJECTION", 0);
    if (!proj || std::strcmp(proj, SRS_PT_MERCATOR_2SP) != 0) return false;
    if (OSRGetNormProjParm(h, SRS_PP_STANDARD_PARALLEL_1, 0, nullptr) != 0) return false;
    OGRSpatialReferenceH converted = OSRConvertToOtherProjection(h, SRS_PT_MERCATOR_1SP, nullptr);
    if (!converted) return false;
    OSRDestroySpatialReference(h);
    h = converted;
    return true;
}

// The middle of the CRS's area of use.
void MiddleOfArea(OGRSpatialReferenceH h, double& lon, double& lat) {
    double w = 0, s = 0, e = 0, n = 0;
    const char* name = nullptr;
    if (OSRGetAreaOfUse(h, &w, &s, &e, &n, &name)) {
        if (e < w) e += 360;
        lon = (w + e) / 2;
        if (lon > 180) lon -= 360;
        lat = (s + n) / 2;
    } else {
        lon = OSRGetNormProjParm(h, SRS_PP_CENTRAL_MERIDIAN, 0, nullptr) + 0.5;
        lat = OSRGetNormProjParm(h, SRS_PP_LATITUDE_OF_ORIGIN, 0, nullptr);
    }
    if (std::fabs(lat) > 85) lat = lat > 0 ? 85 : -85;
}

// Projects a point with the system's projection on a given ellipsoid,
// leaving out everything about datums: the PROJ string of the system
// without its datum, ellipsoid and shift.
bool Project(OGRSpatialReferenceH h, double a, double rf, double lon, double lat, double& x, double& y) {
    char* raw = nullptr;
    if (OSRExportToProj4(h, &raw) != OGRERR_NONE || !raw) {
        CPLFree(raw);
        return false;
    }
    std::stringstream in(raw);
    CPLFree(raw);
    std::string def, token;
    while (in >> token) {
        static const char* const drop[] = {"+towgs84=", "+datum=", "+ellps=", "+a=", "+b=", "+rf=", "+f=", "+R=",
                                           "+nadgrids=", "+type=", "+no_defs", "+wktext"};
        bool keep = true;
        for (const char* d : drop) keep = keep && token.rfind(d, 0) != 0;
        if (keep) def += token + " ";
    }
    char ell[128];
    if (rf == 0)
        std::snprintf(ell, sizeof ell, "+R=%.17g", a);
    else
        std::snprintf(ell, sizeof ell, "+a=%.17g +rf=%.17g", a, rf);
    def += ell;
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* op = proj_create(ctx, def.c_str());
    bool ok = false;
    if (op) {
        PJ_COORD c = proj_coord(proj_torad(lon), proj_torad(lat), 0, 0);
        c = proj_trans(op, PJ_FWD, c);
        x = c.xy.x;
        y = c.xy.y;
        ok = std::isfinite(x) && std::isfinite(y);
        proj_destroy(op);
    }
    proj_context_destroy(ctx);
    return ok;
}

struct Ellipsoid {
    double A, Rf;
};

bool SameEllipsoid(const Ellipsoid& a, const Ellipsoid& b) {
    return std::fabs(a.A - b.A) <= 0.5 && std::fabs(a.Rf - b.Rf) <= 0.01;
}

// The MapInfo text must describe the same system: its ellipsoid must be the
// system's (GDAL reads an ellipsoid it has no definition for as "unknown" with
// WGS 84's values; those are not compared), and on the system's own
// ellipsoid a point in the area of use must project to the same place
// (1 cm). Compared in metres (Metric is the system converted to metres and
// mi its MapInfo text), because GDAL 3.6 reads the false origin of a
// MapInfo text in feet as metres. WrongEllipsoid tells that the datum is at
// fault; a projection problem comes first in the result.
std::string CheckRoundTrip(OGRSpatialReferenceH h, OGRSpatialReferenceH metric, const std::string& mi,
                           bool& WrongEllipsoid) {
    WrongEllipsoid = false;
    if (mi.rfind("Earth Projection ", 0) != 0) return "no MapInfo text in metres";
    OGRSpatialReferenceH back = OSRNewSpatialReference(nullptr);
    std::string problem;
    const char* spheroid = nullptr;
    if (OSRImportFromMICoordSys(back, ("CoordSys " + mi).c_str()) != OGRERR_NONE) {
        problem = "GDAL cannot read its own MapInfo text back";
    } else {
        spheroid = OSRGetAttrValue(back, "SPHEROID", 0);
        WrongEllipsoid = spheroid && std::strcmp(spheroid, "unknown") != 0 &&
                         !SameEllipsoid({OSRGetSemiMajor(back, nullptr), OSRGetInvFlattening(back, nullptr)},
                                        {OSRGetSemiMajor(h, nullptr), OSRGetInvFlattening(h, nullptr)});
        if (WrongEllipsoid) problem = std::string("the MapInfo datum has another ellipsoid (") + spheroid + ")";
    }
    if ((problem.empty() || WrongEllipsoid) && OSRIsProjected(h)) {
        double lon, lat, x1, y1, x2, y2;
        MiddleOfArea(h, lon, lat);
        const double a = OSRGetSemiMajor(metric, nullptr);
        const double rf = OSRGetInvFlattening(metric, nullptr);
        if (OSRGetLinearUnits(metric, nullptr) != 1)
            problem = "cannot convert it to metres";
        else if (!Project(metric, a, rf, lon, lat, x1, y1) || !Project(back, a, rf, lon, lat, x2, y2))
            problem = "projection of a test point failed";
        else if (std::fabs(x1 - x2) > 0.01 || std::fabs(y1 - y2) > 0.01)
            problem = "the MapInfo text projects differently (" + Num(x1 - x2) + ", " + Num(y1 - y2) + ")";
    }
    OSRDestroySpatialReference(back);
    return problem;
}

// The system with its datum renamed and every authority code dropped, so
// that GDAL writes the datum as a custom one from its TOWGS84 instead of
// matching it by name or code.
void MakeDatumCustom(OGRSpatialReferenceH& h, const double (&t)[7]) {
    OSRSetTOWGS84(h, t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    char* raw = nullptr;
    OSRExportToWkt(h, &raw);
    std::string wkt = raw ? raw : "";
    CPLFree(raw);
    const size_t d = wkt.find("DATUM[\"");
    if (d == std::string::npos) return;
    const size_t q = wkt.find('"', d + 7);
    wkt.replace(d + 7, q - (d + 7), "Custom_datum");
    wkt = std::regex_replace(wkt, std::regex(",AUTHORITY\\[\"[^\"]*\",\"[^\"]*\"\\]"), "");
    OGRSpatialReferenceH custom = OSRNewSpatialReference(nullptr);
    const char* p = wkt.c_str();
    if (OSRImportFromWkt(custom, const_cast<char**>(&p)) != OGRERR_NONE) Fail("cannot rename a datum: " + wkt);
    OSRSetAxisMappingStrategy(custom, OAMS_TRADITIONAL_GIS_ORDER);
    OSRDestroySpatialReference(h);
    h = custom;
}

// MapInfo's ellipsoids as GDAL knows them: number -> semi-major axis and
// inverse flattening.
const std::map<int, Ellipsoid>& MapInfoEllipsoids() {
    static const std::map<int, Ellipsoid> table = [] {
        std::map<int, Ellipsoid> t;
        for (int e = 0; e < 256; ++e) {
            OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
            const std::string clause = "CoordSys Earth Projection 1, 999, " + std::to_string(e) + ", 0, 0, 0";
            const char* name = nullptr;
            if (OSRImportFromMICoordSys(h, clause.c_str()) == OGRERR_NONE &&
                (name = OSRGetAttrValue(h, "SPHEROID", 0)) && std::strcmp(name, "unknown") != 0)
                t.emplace(e, Ellipsoid{OSRGetSemiMajor(h, nullptr), OSRGetInvFlattening(h, nullptr)});
            OSRDestroySpatialReference(h);
        }
        return t;
    }();
    return table;
}


// GDAL 3.6 writes the WGS 84 ellipsoid (28) for a custom datum on an
// ellipsoid it does not find exactly (Clarke 1880 (IGN), for instance): put
// the closest MapInfo ellipsoid there instead, when one is close.
std::string FixCustomEllipsoid(const std::string& mi, OGRSpatialReferenceH h) {
    if (mi.rfind("Earth Projection ", 0) != 0) return mi;
    std::vector<std::string> items = SplitItems(mi.substr(17));
    const int datum = std::atoi(items[1].c_str());
    if ((datum != 999 && datum != 9999) || items.size() < 3) return mi;
    const Ellipsoid want{OSRGetSemiMajor(h, nullptr), OSRGetInvFlattening(h, nullptr)};
    const auto& table = MapInfoEllipsoids();
    auto have = table.find(std::atoi(items[2].c_str()));
    if (have != table.end() && SameEllipsoid(have->second, want)) return mi;
    int best = -1;
    double bestDist = 1e300;
    for (const auto& [number, e] : table) {
        const double dist = std::fabs(e.A - want.A) + 100 * std::fabs(e.Rf - want.Rf);
        if (SameEllipsoid(e, want) && dist < bestDist) {
            best = number;
            bestDist = dist;
        }
    }
    if (best < 0) return mi;
    items[2] = std::to_string(best);
    std::string out = "Earth Projection " + items[0];
    for (size_t i = 1; i < items.size(); ++i) out += ", " + items[i];
    return out;
}

struct Row {
    int Code = 0;
    std::string Text;
    std::string Comment;
};

// MapInfo datum numbers that the fixed rows give to EPSG datums, where all
// fixed rows of a datum agree.
std::map<int, int> DatumsOfFixedRows(const std::map<int, std::string>& extra) {
    std::map<int, std::set<int>> seen;
    auto note = [&](int code, int datum) {
        Srs s;
        if (!LoadSrs(code, extra, s)) return;
        const int d = AuthorityCode(s.H, "DATUM");
        if (d) seen[d].insert(datum);
    };
    for (const EPSGUtmFamily& f : EPSGUtmFamilies)
        for (int c = f.First; c <= f.Last; ++c) note(c, f.Datum);
    for (const Telling& t : TellingRows) {
        const int datum = std::atoi(std::strchr(t.Text, ',') + 1);
        if (datum != 999 && datum != 9999) note(t.Code, datum);
    }
    std::map<int, int> result;
    for (const auto& [epsgDatum, numbers] : seen)
        if (numbers.size() == 1) result.emplace(epsgDatum, *numbers.begin());
    return result;
}

Row Generate(int code, const std::map<int, std::string>& extra, const std::map<int, int>& fixedDatums) {
    Row row;
    row.Code = code;
    Srs s;
    if (!LoadSrs(code, extra, s)) {
        row.Comment = "not known to PROJ (EPSG, ESRI, other.extra)";
        return row;
    }
    const char* name = OSRIsProjected(s.H) ? OSRGetAttrValue(s.H, "PROJCS", 0) : OSRGetAttrValue(s.H, "GEOGCS", 0);
    row.Comment = name ? name : "";
    if (s.Source == "PROJ other.extra") row.Comment = OtherExtraNames[code];
    if (s.Source != "EPSG") row.Comment += " (" + s.Source + ")";
    const std::string projName = OSRGetAttrValue(s.H, "PROJECTION", 0) ? OSRGetAttrValue(s.H, "PROJECTION", 0) : "";

    const int epsgDatum = AuthorityCode(s.H, "DATUM");
    double t[7];
    bool towgs = HasTowgs84(s.H, t);
    auto fixedDatum = fixedDatums.find(epsgDatum);
    const bool datumFixed = epsgDatum && fixedDatum != fixedDatums.end();

    // A proj string without a datum: its ellipsoid with no shift to WGS 84.
    const char* datumName = OSRGetAttrValue(s.H, "DATUM", 0);
    if (!epsgDatum && !towgs && datumName && std::strstr(datumName, "nknown")) {
        OSRSetTOWGS84(s.H, 0, 0, 0, 0, 0, 0, 0);
        towgs = HasTowgs84(s.H, t);
    }
    // GDAL writes 104 for a datum it can neither name nor describe.
    if (!towgs && epsgDatum != 6326 && !datumFixed) {
        const std::string probe = ExportMI(s.H);
        if (probe.rfind("Earth Projection ", 0) == 0 && std::atoi(SplitItems(probe.substr(17))[1].c_str()) == 104) {
            const auto helmert = ProjHelmert(AuthorityCode(s.H, "GEOGCS"));
            if (!helmert) {
                row.Comment += ": no Helmert transformation of its datum to WGS 84";
                return row;
            }
            const auto& v = *helmert;
            OSRSetTOWGS84(s.H, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            towgs = HasTowgs84(s.H, t);
            row.Comment += " [datum shift from PROJ]";
        }
    }

    // Work on a copy for the projection changes; the original stays the
    // reference. A second attempt writes the datum as a custom one when
    // GDAL's named datum has another ellipsoid than the system.
    Srs work;
    std::string mi;
    std::vector<std::string> items;
    for (int attempt = 0;; ++attempt) {
        if (work.H) OSRDestroySpatialReference(work.H);
        work.H = OSRClone(s.H);
        std::string notes;
        if (attempt == 1) {
            MakeDatumCustom(work.H, t);
            notes += " [custom datum: the named one has another ellipsoid]";
        }
        if (PolarToStereographic(work.H)) notes += " [polar stereographic as type 20]";
        if (MercatorTo1SP(work.H)) notes += " [Mercator 2SP on the equator as 1SP]";

        mi = FixCustomEllipsoid(ExportMI(work.H), work.H);
        if (mi.rfind("Earth Projection ", 0) != 0) {
            row.Comment += ": no MapInfo projection for " + (projName.empty() ? std::string("it") : projName);
            return row;
        }
        items = SplitItems(mi.substr(17));
        if (OSRIsProjected(work.H)) {
            // A linear unit MapInfo does not have would be written as "m" with
            // its own values: write the system in metres instead.
            const double factor = OSRGetLinearUnits(work.H, nullptr);
            const std::string unit = UnitOf(items);
            auto f = UnitFactors.find(unit);
            if (f == UnitFactors.end()) Fail("unknown unit \"" + unit + "\" in " + mi);
            if (std::fabs(f->second - factor) > 1e-12 * factor) {
                char* unitName = nullptr;
                OSRGetLinearUnits(work.H, &unitName);
                notes += std::string(" [in metres: no MapInfo unit for ") + (unitName ? unitName : "?") + "]";
                OSRSetLinearUnitsAndUpdateParameters(work.H, SRS_UL_METER, 1.0);
                mi = FixCustomEllipsoid(ExportMI(work.H), work.H);
                items = SplitItems(mi.substr(17));
            }
        }
        Srs reference, metric;
        reference.H = OSRClone(s.H);
        metric.H = OSRClone(work.H);
        if (OSRIsProjected(s.H)) {
            OSRSetLinearUnitsAndUpdateParameters(reference.H, SRS_UL_METER, 1.0);
            OSRSetLinearUnitsAndUpdateParameters(metric.H, SRS_UL_METER, 1.0);
        }
        bool wrongEllipsoid = false;
        std::string problem = CheckRoundTrip(reference.H, metric.H, FixCustomEllipsoid(ExportMI(metric.H), metric.H), wrongEllipsoid);
        const bool onlyDatum = wrongEllipsoid && problem.find("another ellipsoid") != std::string::npos;
        if (onlyDatum && datumFixed) problem.clear();  // the datum item is replaced below
        if (problem.empty()) {
            row.Comment += notes;
            break;
        }
        if (attempt == 0 && onlyDatum) {
            if (!towgs) {
                const auto helmert = ProjHelmert(AuthorityCode(s.H, "GEOGCS"));
                if (helmert) {
                    for (int k = 0; k < 7; ++k) t[k] = (*helmert)[size_t(k)];
                    towgs = true;
                    notes += " [datum shift from PROJ]";
                }
            }
            if (towgs) continue;
        }
        row.Comment += notes + ": " + problem;
        return row;
    }
    int datum = std::atoi(items[1].c_str());

    // items: type, datum, [ellipsoid, 3 or 8 values], ["unit"], parameters
    const int type = std::atoi(items[0].c_str());
    size_t next = 2;
    std::string datumText = items[1];
    if (datum == 999 || datum == 9999) {
        const int ellipsoid = std::atoi(items[2].c_str());
        const int n = datum == 999 ? 3 : 8;
        double p[8] = {};
        for (int k = 0; k < n; ++k) p[k] = std::atof(items[3 + size_t(k)].c_str());
        next = 3 + size_t(n);
        // GDAL's 9999 from a TOWGS84 turns rotations and scale; MapInfo's
        // scale correction keeps the EPSG sign.
        bool fromTowgs = towgs && datum == 9999;
        for (int k = 0; k < 3 && fromTowgs; ++k) fromTowgs = std::fabs(p[k] - t[k]) < 1e-9;
        for (int k = 3; k < 7 && fromTowgs; ++k) fromTowgs = std::fabs(p[k] + t[k]) < 1e-9;
        if (fromTowgs) p[6] = t[6];
        const std::optional<int16_t> known = tarnex::FindMapInfoDatum(static_cast<uint8_t>(ellipsoid), p);
        if (known) {
            datumText = std::to_string(*known);
        } else {
            bool beyond = false;
            for (int k = 3; k < 8; ++k) beyond = beyond || p[k] != 0;
            datumText = (beyond ? "9999," : "999,") + std::to_string(ellipsoid);
            for (int k = 0; k < (beyond ? 8 : 3); ++k) datumText += "," + Tidy(Num(p[k]));
        }
    }
    if (datumFixed) datumText = std::to_string(fixedDatum->second);

    std::string text = std::to_string(type) + "," + datumText;
    if (type != 1) {
        if (next >= items.size() || items[next].size() < 2 || items[next][0] != '"') Fail("no unit in " + mi);
        const std::string unit = items[next].substr(1, items[next].size() - 2);
        auto u = UnitCodes.find(unit);
        if (u == UnitCodes.end()) Fail("unknown unit \"" + unit + "\" in " + mi);
        text += "," + std::to_string(u->second);
        ++next;
    }
    for (; next < items.size(); ++next) text += "," + Tidy(items[next]);
    row.Text = text;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_epsg_coordsys OUTPUT.cpp\n");
        return 2;
    }
    CPLSetErrorHandler(CPLQuietErrorHandler);
    CPLSetConfigOption("OSR_ADD_TOWGS84_ON_IMPORT_FROM_EPSG", "YES");
    const std::vector<int32_t> codes = EPSGTableCodes();
    if (codes.size() != 1393) Fail("expected 1393 codes, have " + std::to_string(codes.size()));
    for (size_t i = 1; i < codes.size(); ++i)
        if (codes[i] <= codes[i - 1]) Fail("codes out of order at " + std::to_string(codes[i]));

    std::map<int, std::string> fixed;
    for (const EPSGUtmFamily& f : EPSGUtmFamilies)
        for (int c = f.First; c <= f.Last; ++c) {
            const int zone = f.FirstZone + (c - f.First);
            fixed[c] = "8," + std::to_string(f.Datum) + ",7," + std::to_string(6 * zone - 183) + ",0,0.9996,500000," +
                       std::to_string(f.FalseNorthing);
        }
    for (const Telling& t : TellingRows) fixed[t.Code] = t.Text;

    const std::map<int, std::string> extra = ReadOtherExtra();
    const std::map<int, int> fixedDatums = DatumsOfFixedRows(extra);

    std::vector<Row> rows;
    int empty = 0;
    for (int code : codes) {
        auto f = fixed.find(code);
        if (f != fixed.end()) {
            Row r;
            r.Code = code;
            r.Text = f->second;
            Srs s;
            if (LoadSrs(code, extra, s)) {
                const char* name = OSRIsProjected(s.H) ? OSRGetAttrValue(s.H, "PROJCS", 0) : OSRGetAttrValue(s.H, "GEOGCS", 0);
                r.Comment = name ? name : "";
            }
            rows.push_back(r);
            continue;
        }
        rows.push_back(Generate(code, extra, fixedDatums));
        if (rows.back().Text.empty()) {
            ++empty;
            std::fprintf(stderr, "gen_epsg_coordsys: %d left empty: %s\n", code, rows.back().Comment.c_str());
        }
    }
    // 41001 (WGS 84 / Simple Mercator) and 3395 (WGS 84 / World Mercator) are one system.
    std::map<int, std::string> byCode;
    for (const Row& r : rows) byCode[r.Code] = r.Text;
    if (byCode[41001] != byCode[3395]) Fail("41001 and 3395 differ: " + byCode[41001] + " / " + byCode[3395]);

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) Fail(std::string("cannot write ") + argv[1]);
    std::fprintf(out,
                 "// Generated by scripts/tables/gen_epsg_coordsys.cpp with GDAL %s and PROJ %s; do not\n"
                 "// edit by hand. An empty text: no MapInfo coordinate system is known for the code.\n"
                 "#include \"gis/tarnex_epsg_coordsys.h\"\n\n"
                 "namespace tarnex {\n\n"
                 "const TEPSGCoordsysRow EPSGCoordsysRows[EPSGCoordsysRowCount] = {\n",
                 GDALVersionInfo("RELEASE_NAME"), proj_info().release);
    for (const Row& r : rows) {
        std::string comment = r.Comment;
        for (char& c : comment)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(out, "    {%d, \"%s\"},%s%s\n", r.Code, r.Text.c_str(), comment.empty() ? "" : "  // ",
                     comment.c_str());
    }
    std::fprintf(out, "};\n\n}  // namespace tarnex\n");
    std::fclose(out);
    std::fprintf(stderr, "gen_epsg_coordsys: %zu rows, %d without a coordinate system\n", rows.size(), empty);
    return 0;
}
