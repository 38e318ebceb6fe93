// The EPSG code to MapInfo projection table: its set of codes and order,
// the rows fixed by hand, lookups that miss, codes without a system, and
// generated rows checked against GDAL/PROJ's own definition of the code.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <climits>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gis/tarnex_epsg_coordsys.h"
#include "gis/tarnex_init.h"
#include "support/epsg_table_codes.h"

using namespace tarnex;

namespace {

const char* const Prefix = "Coordsys Earth Projection ";

class EPSGCoordsys : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnex::Initialize(); }
    static const TEPSG_CoordsysList& List() { return EPSGCoordsysList(); }
};

}  // namespace

TEST_F(EPSGCoordsys, HoldsTheTableCodesInAscendingOrder) {
    const std::vector<int32_t> expected = EPSGTableCodes();
    ASSERT_EQ(size_t(1393), expected.size());
    ASSERT_EQ(1393, List().Count());
    for (int32_t i = 0; i < List().Count(); ++i) {
        EXPECT_EQ(expected[size_t(i)], List()[i].EPSG) << i;
        if (i > 0) {
            EXPECT_LT(List()[i - 1].EPSG, List()[i].EPSG) << i;
        }
    }
    EXPECT_EQ(2008, List()[0].EPSG);
    EXPECT_EQ(900913, List()[1392].EPSG);
}

TEST_F(EPSGCoordsys, TellingRows) {
    const std::map<int32_t, std::string> rows = {
        {2008, "8,66,7,-55.5,0,0.9999,304800,0"},
        {2169, "8,9999,4,-192.986,13.673,-39.309,0.409900,2.933200,-2.688100,0.4300000,0,7,6.166666667,"
               "49.83333333,1,80000,100000"},
        {3035, "1029,115,7,10,52,180,7,1,0,4321000,0,1,3210000"},
        {3067, "2008,115,7,27,0,0.9996,500000,0,-100000,6000000,1000000,8000000"},
        {3857, "10,157,7,0"},
        {4200, "1,9999,3,24.47,-130.89,-81.56,0,0,-0.13,-0.22,0"},
        {4326, "1,104"},
        {27700, "8,79,7,-2,49,0.9996012717,400000,-100000"},
        {32632, "8,104,7,9,0,0.9996,500000,0"},
        {900913, "10,157,7,0"},
    };
    for (const auto& [code, text] : rows) EXPECT_EQ(Prefix + text, List().EPSG2Coordsys(code)) << code;
}

TEST_F(EPSGCoordsys, UtmZoneFamilies) {
    int rows = 0;
    for (const EPSGUtmFamily& f : EPSGUtmFamilies) {
        for (int code = f.First; code <= f.Last; ++code, ++rows) {
            const int zone = f.FirstZone + (code - f.First);
            const std::string text = "8," + std::to_string(f.Datum) + ",7," + std::to_string(6 * zone - 183) +
                                     ",0,0.9996,500000," + std::to_string(f.FalseNorthing);
            EXPECT_EQ(Prefix + text, List().EPSG2Coordsys(code)) << code;
        }
    }
    EXPECT_EQ(312, rows);
    // Zone 1 and zone 32 of the WGS 84 family.
    EXPECT_EQ(std::string(Prefix) + "8,104,7,-177,0,0.9996,500000,0", List().EPSG2Coordsys(32601));
    EXPECT_EQ(std::string(Prefix) + "8,104,7,9,0,0.9996,500000,10000000", List().EPSG2Coordsys(32732));
}

TEST_F(EPSGCoordsys, SameSystemsShareATextAndTextsUseTheNotation) {
    EXPECT_EQ(List().EPSG2Coordsys(3857), List().EPSG2Coordsys(900913));
    EXPECT_EQ(List().EPSG2Coordsys(3395), List().EPSG2Coordsys(41001));
    EXPECT_FALSE(List().EPSG2Coordsys(3395).empty());
    // Comma-separated decimal numbers without blanks.
    const std::regex number("-?[0-9]+(\\.[0-9]+)?(e-?[0-9]+)?");
    int withText = 0;
    for (const TEPSG_CoordSys& r : List()) {
        if (r.coordsys.empty()) continue;
        ++withText;
        std::stringstream in(r.coordsys);
        std::string item;
        int items = 0;
        while (std::getline(in, item, ',')) {
            ++items;
            EXPECT_TRUE(std::regex_match(item, number)) << r.EPSG << ": " << r.coordsys;
        }
        EXPECT_GE(items, 2) << r.EPSG;
    }
    EXPECT_GT(withText, 1300);
}

TEST_F(EPSGCoordsys, LookupsThatMiss) {
    for (int32_t code : {0, -1, -4326, INT_MIN, INT_MAX, 4268, 2009, 32662, 900914, 1}) {
        EXPECT_EQ("", List().EPSG2Coordsys(code)) << code;
    }
    // Neighbours of the misses are there.
    EXPECT_NE("", List().EPSG2Coordsys(4267));
    EXPECT_NE("", List().EPSG2Coordsys(4269));
}

// Codes whose system cannot be written as a MapInfo projection (south-
// orientated transverse Mercator, codes PROJ does not define, datums without
// a Helmert shift to WGS 84) keep their place in the table with an empty
// text, and give no clause rather than a bare prefix.
TEST_F(EPSGCoordsys, CodesWithoutASystemGiveNoClause) {
    for (int32_t code : {22277, 2048, 10012, 45001}) {
        bool found = false;
        for (const TEPSG_CoordSys& r : List()) {
            if (r.EPSG != code) continue;
            found = true;
            EXPECT_EQ("", r.coordsys) << code;
        }
        EXPECT_TRUE(found) << code;
        EXPECT_EQ("", List().EPSG2Coordsys(code)) << code;
    }
}

// --- Generated rows against GDAL/PROJ's definition of the same code.

namespace {

// "8,104,7,9,..." -> "CoordSys Earth Projection 8, 104, "m", 9, ..." for GDAL.
std::string ToGdalClause(const std::string& text) {
    static const std::map<int, const char*> units = {{0, "mi"}, {1, "km"}, {2, "in"},  {3, "ft"},        {4, "yd"},
                                                      {5, "mm"}, {6, "cm"}, {7, "m"},   {8, "survey ft"}, {9, "nmi"}};
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) items.push_back(item);
    size_t unitAt = 2;
    if (items[1] == "999") unitAt += 4;
    if (items[1] == "9999") unitAt += 9;
    if (items[0] != "1") items[unitAt] = std::string("\"") + units.at(std::stoi(items[unitAt])) + "\"";
    std::string clause = "CoordSys Earth Projection " + items[0];
    for (size_t i = 1; i < items.size(); ++i) clause += ", " + items[i];
    return clause;
}

// Projects a longitude/latitude (degrees, on the system's own datum) into
// the system: the projection alone, as GDAL's MapInfo reader drops the
// datum shift of a named MapInfo datum.
bool Project(OGRSpatialReferenceH srs, double lon, double lat, double& x, double& y) {
    OGRSpatialReferenceH geog = OSRCloneGeogCS(srs);
    OSRSetAngularUnits(geog, SRS_UA_DEGREE, CPLAtof(SRS_UA_DEGREE_CONV));
    OSRSetAxisMappingStrategy(geog, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(geog, srs);
    x = lon;
    y = lat;
    const bool ok = ct && OCTTransform(ct, 1, &x, &y, nullptr);
    if (ct) OCTDestroyCoordinateTransformation(ct);
    OSRDestroySpatialReference(geog);
    return ok;
}

}  // namespace

TEST_F(EPSGCoordsys, GeneratedRowsProjectLikeGdal) {
    // Metric systems of several projection types and datums, to the
    // centimetre.
    struct Case {
        int32_t Code;
        double Lon, Lat;
    };
    const Case cases[] = {
        {2154, 2.5, 46.5},     // RGF93 / Lambert-93
        {3034, 10, 52},        // ETRS89 / LCC Europe
        {2100, 23.5, 38.5},    // GGRS87 / Greek Grid
        {27572, 2.5, 46.5},    // NTF (Paris) / Lambert zone II
        {3413, -45, 75},       // WGS 84 / NSIDC Sea Ice Polar Stereographic North
        {32661, 10, 85},       // WGS 84 / UPS North
        {2193, 174, -41},      // NZGD2000 / New Zealand TM
        {3763, -8, 39.5},      // ETRS89 / Portugal TM06
        {42101, -95, 60},      // WGS 84 / LCC Canada
    };
    CPLPushErrorHandler(CPLQuietErrorHandler);  // GDAL notes datums it builds without an EPSG code
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        const std::string clause = List().EPSG2Coordsys(c.Code);
        ASSERT_EQ(0u, clause.rfind(Prefix, 0)) << clause;
        const std::string gdalClause = ToGdalClause(clause.substr(std::string(Prefix).size()));
        OGRSpatialReferenceH ours = OSRNewSpatialReference(nullptr);
        OGRSpatialReferenceH theirs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OGRERR_NONE, OSRImportFromMICoordSys(ours, gdalClause.c_str())) << gdalClause;
        if (c.Code == 42101) {
            ASSERT_EQ(OGRERR_NONE, OSRImportFromProj4(theirs, "+proj=lcc +lat_1=49 +lat_2=77 +lat_0=0 +lon_0=-95 "
                                                              "+x_0=0 +y_0=-8000000 +datum=WGS84 +units=m"));
        } else {
            ASSERT_EQ(OGRERR_NONE, OSRImportFromEPSG(theirs, c.Code));
        }
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        ASSERT_TRUE(Project(ours, c.Lon, c.Lat, x1, y1)) << gdalClause;
        ASSERT_TRUE(Project(theirs, c.Lon, c.Lat, x2, y2));
        EXPECT_NEAR(x2, x1, 0.01) << gdalClause;
        EXPECT_NEAR(y2, y1, 0.01) << gdalClause;
        OSRDestroySpatialReference(ours);
        OSRDestroySpatialReference(theirs);
    }
    CPLPopErrorHandler();
}

TEST_F(EPSGCoordsys, GeographicRowsMatchGdalsCoordSys) {
    // Where GDAL names the datum itself, its CoordSys text and ours agree.
    for (int32_t code : {4258, 4269, 4267, 4230, 4283}) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OGRERR_NONE, OSRImportFromEPSG(srs, code));
        char* text = nullptr;
        ASSERT_EQ(OGRERR_NONE, OSRExportToMICoordSys(srs, &text));
        std::string gdal = text;
        CPLFree(text);
        OSRDestroySpatialReference(srs);
        for (size_t p; (p = gdal.find(", ")) != std::string::npos;) gdal.replace(p, 2, ",");
        EXPECT_EQ("Coordsys " + gdal, List().EPSG2Coordsys(code)) << code;
    }
}
