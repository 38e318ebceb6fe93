// MapInfo .MAP header to CoordSys clause: hand-made headers for each rule,
// and TAB files written by GDAL's MapInfo driver checked against GDAL's own
// CoordSys text for the same layer.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/expect_throw.h"
#include "support/io_test_util.h"
#include "gis/tarnex_coordsys.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_io.h"

using namespace tarnex;

namespace {

// A .MAP header block with the fields MapHeaderCoordSys reads.
struct Header {
    // Of the precision values, 8 makes a lat/long clause carry Bounds. The default 3 leaves them
    // out there, while projected and non-earth clauses have them either way.
    uint8_t Precision = 3;  // byte 352
    uint8_t Quadrant = 1;
    int16_t Datum = 104;
    uint8_t Projection = 8;
    uint8_t Ellipsoid = 28;
    uint8_t Unit = 7;
    // Coordinates are (integer - displacement) / scale. The integer range of -1e9 to 1e9 therefore
    // spans -1000000 to 1000000 with these defaults.
    double XScale = 1000, YScale = 1000, XDispl = 0, YDispl = 0;
    // There are six slots whatever the projection. Type 8 uses the first five, so the last one
    // does not appear in its clause.
    double Params[6] = {9, 0, 0.9996, 500000, 0, 0};
    double DatumParams[8] = {};  // shifts, rotations, scale correction, prime meridian

    // Lays the fields out at their fixed offsets and leaves the other bytes zero. The size must be
    // at least 512, because the eight datum values start at 448 and end exactly there; a smaller
    // vector would be written past its end.
    std::vector<uint8_t> Bytes(size_t size = 512) const {
        std::vector<uint8_t> b(size, 0);
        // Copying bytes avoids storing through misaligned pointers, as offset 362 and the vector's
        // storage promise no alignment for the wider types. The values go in with the host's byte
        // order.
        auto put = [&](size_t ofs, const void* v, size_t n) { std::memcpy(b.data() + ofs, v, n); };
        b[352] = Precision;
        b[353] = Quadrant;
        put(362, &Datum, 2);
        b[365] = Projection;
        b[366] = Ellipsoid;
        b[367] = Unit;
        put(368, &XScale, 8);
        put(376, &YScale, 8);
        put(384, &XDispl, 8);
        put(392, &YDispl, 8);
        put(400, Params, sizeof Params);
        put(448, DatumParams, sizeof DatumParams);
        return b;
    }
};

// Gathers the six outputs of MapHeaderCoordSys. An exception loses the whole object, so tests that
// check what a failed call leaves behind pass their own variables instead.
struct Result {
    double XScale = 0, YScale = 0, XDispl = 0, YDispl = 0;
    TCoordinateUnit Unit = cuUnknown;
    std::string CoordSys;
};

// The stream still stands at its end after the write, so the call under test has to find the
// header by itself.
Result ReadHeader(const std::vector<uint8_t>& bytes) {
    TVeskMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    Result r;
    MapHeaderCoordSys(s, r.XScale, r.YScale, r.XDispl, r.YDispl, r.Unit, r.CoordSys);
    return r;
}

Result ReadHeader(const Header& h) { return ReadHeader(h.Bytes()); }

// The clause without its Bounds.
std::string WithoutBounds(const std::string& clause) {
    // The search text includes the leading blank, so the cut leaves no trailing one. A clause
    // without Bounds comes back whole, which means that comparisons through this helper do not
    // tell whether Bounds were present.
    const size_t p = clause.find(" Bounds (");
    return p == std::string::npos ? clause : clause.substr(0, p);
}

// The Bounds of the default header: 1e9 / 1000 = 1000000 on both axes, with no displacement.
const char* const Bounds1000 = " Bounds (-1000000, -1000000) (1000000, 1000000)";

}  // namespace

// The unit stands between the datum and the projection parameters. The sixth parameter slot is
// left out, since type 8 takes five.
TEST(MapHeaderCoordSys, TransverseMercatorExample) {
    const Result r = ReadHeader(Header{});
    EXPECT_EQ(std::string("CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0") + Bounds1000, r.CoordSys);
    EXPECT_EQ(cuM, r.Unit);
    EXPECT_EQ(1000, r.XScale);
    EXPECT_EQ(1000, r.YScale);
    EXPECT_EQ(0, r.XDispl);
    EXPECT_EQ(0, r.YDispl);
}

TEST(MapHeaderCoordSys, ReadsFromAnyPositionAndReplacesTheClause) {
    Header h;
    h.XScale = 4;
    h.YScale = 8;
    h.XDispl = 100;
    h.YDispl = -200;
    TVeskMemoryStream s;
    // A longer stream than the 512-byte header shows that the data behind it does not disturb the
    // reading.
    const auto bytes = h.Bytes(2048);
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));  // positioned at the end
    double xs = 0, ys = 0, xd = 0, yd = 0;
    TCoordinateUnit unit = cuUnknown;
    // The old text must be gone afterwards, which shows that the clause is assigned and not
    // appended to.
    std::string clause = "previous text";
    MapHeaderCoordSys(s, xs, ys, xd, yd, unit, clause);
    // (-1e9 - 100) / 4, (-1e9 + 200) / 8, (1e9 - 100) / 4, (1e9 + 200) / 8
    EXPECT_EQ("CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0 "
              "Bounds (-250000025, -124999975) (249999975, 125000025)",
              clause);
    EXPECT_EQ(4, xs);
    EXPECT_EQ(8, ys);
    EXPECT_EQ(100, xd);
    EXPECT_EQ(-200, yd);
}

TEST(MapHeaderCoordSys, NonEarthGivesUnitsAndAlwaysBounds) {
    Header h;
    // Projection 0 selects the NonEarth form, which names no datum and no parameters. Precision is
    // still 3 here, yet Bounds are expected, unlike for lat/long.
    h.Projection = 0;
    h.Datum = 0;
    h.Ellipsoid = 77;  // not read for non-earth systems
    const Result r = ReadHeader(h);
    EXPECT_EQ(std::string("CoordSys NonEarth Units \"m\"") + Bounds1000, r.CoordSys);
    EXPECT_EQ(cuM, r.Unit);
}

TEST(MapHeaderCoordSys, LatLongHasNoUnitNoParametersAndBoundsOnlyForPrecision8) {
    Header h;
    h.Projection = 1;
    h.Unit = 13;  // degrees in MapInfo; any code gives no unit item here
    // With this scale the integer range gives 1e9 / 1000000 = 1000, the Bounds that show up below
    // once the precision is 8.
    h.XScale = h.YScale = 1000000;
    Result r = ReadHeader(h);
    EXPECT_EQ("CoordSys Earth Projection 1, 104", r.CoordSys);
    EXPECT_EQ(cuDeg, r.Unit);
    h.Precision = 8;
    r = ReadHeader(h);
    EXPECT_EQ("CoordSys Earth Projection 1, 104 Bounds (-1000, -1000) (1000, 1000)", r.CoordSys);
}

TEST(MapHeaderCoordSys, UnitCodes) {
    struct Case {
        uint8_t Code;
        TCoordinateUnit Unit;
        const char* Name;
    };
    // The codes are not contiguous: after 9 the named units continue at 30. Code 8 has a name with
    // a blank in it, which must stay inside the quotes.
    const Case cases[] = {
        {0, cuMiles, "mi"},  {1, cuKm, "km"},    {2, cuInch, "in"},        {3, cuFt, "ft"},
        {4, cuYard, "yd"},   {5, cuMm, "mm"},    {6, cuCm, "cm"},          {7, cuM, "m"},
        {8, cuSurveyft, "survey ft"},            {9, cuNmi, "nmi"},        {30, cuLink, "link"},
        {31, cuChain, "chain"},                  {32, cuRod, "rod"},
    };
    for (const Case& c : cases) {
        Header h;
        h.Unit = c.Code;
        const Result r = ReadHeader(h);
        EXPECT_EQ(c.Unit, r.Unit) << int(c.Code);
        EXPECT_EQ(std::string("CoordSys Earth Projection 8, 104, \"") + c.Name + "\", 9, 0, 0.9996, 500000, 0",
                  WithoutBounds(r.CoordSys))
            << int(c.Code);
    }
    Header h;
    h.Projection = 1;
    // Code 10 is an error for a projected or non-earth system, but lat/long is in degrees whatever
    // the code says, so it must pass here.
    h.Unit = 10;
    EXPECT_EQ(cuDeg, ReadHeader(h).Unit);
}

TEST(MapHeaderCoordSys, ProjectionParameterCounts) {
    struct Case {
        std::vector<int> Types;
        int Count;
    };
    // Each row groups projection types by how many parameters the clause lists. The types in the
    // last row list none, so their clause ends after the unit.
    const Case cases[] = {
        {{2, 26}, 2},
        {{10, 11, 12, 13, 14, 15, 16, 17}, 1},
        {{4, 5, 28, 29}, 3},
        {{18, 25, 27, 30, 33}, 4},
        // Double stereographic (31) carries its false northing too.
        {{8, 20, 21, 22, 23, 24, 31, 34}, 5},
        {{3, 6, 7, 9, 19, 32}, 6},
        {{36, 99, 255}, 0},
    };
    // Six different values make a missing, extra or swapped parameter visible. Type 18 has a count
    // of 4, for example, and must end in "1.5, 2.5, 3.5, 4.5".
    const char* const values[] = {"1.5", "2.5", "3.5", "4.5", "5.5", "6.5"};
    for (const Case& c : cases) {
        for (int type : c.Types) {
            Header h;
            h.Projection = static_cast<uint8_t>(type);
            for (int i = 0; i < 6; ++i) h.Params[i] = 1.5 + i;
            // This value lies at byte 448, directly behind the sixth parameter at 440, where
            // reading one parameter too many would pick it up.
            h.DatumParams[0] = 77;  // a seventh value would show here
            std::string expected = "CoordSys Earth Projection " + std::to_string(type) + ", 104, \"m\"";
            for (int i = 0; i < c.Count; ++i) expected += std::string(", ") + values[i];
            EXPECT_EQ(expected, WithoutBounds(ReadHeader(h).CoordSys)) << type;
        }
    }
}

TEST(MapHeaderCoordSys, SeventhParameterOfType35IsNotTheDatumShift) {
    Header h;
    // Type 35 lists seven parameters but the header stores six, so the seventh is written as 0.
    // Reading on from the sixth would give -87, the first datum shift.
    h.Projection = 35;
    // A stored datum of 0 makes the reader look the datum up from the ellipsoid and the shifts,
    // and those set below lead to 28.
    h.Datum = 0;
    h.Ellipsoid = 4;
    for (int i = 0; i < 6; ++i) h.Params[i] = i + 1;
    h.DatumParams[0] = -87;  // ED 50 (datum 28): shifts -87, -98, -121
    h.DatumParams[1] = -98;
    h.DatumParams[2] = -121;
    EXPECT_EQ("CoordSys Earth Projection 35, 28, \"m\", 1, 2, 3, 4, 5, 6, 0", WithoutBounds(ReadHeader(h).CoordSys));
}

TEST(MapHeaderCoordSys, StoredDatumIsUsedUnchanged) {
    Header h;
    // Ellipsoid 6 with these shifts would be recognised as datum 1 if the stored number were 0.
    // Getting 33 back shows that a stored number other than 0 is not looked up again.
    h.Datum = 33;
    h.Ellipsoid = 6;
    h.DatumParams[0] = -162;  // Adindan's parameters
    h.DatumParams[1] = -12;
    h.DatumParams[2] = 206;
    EXPECT_EQ("CoordSys Earth Projection 8, 33, \"m\", 9, 0, 0.9996, 500000, 0", WithoutBounds(ReadHeader(h).CoordSys));
}

TEST(MapHeaderCoordSys, DatumRecognisedFromParameters) {
    struct Case {
        uint8_t Ellipsoid;
        std::vector<double> Params;
        const char* Datum;  // the clause text after "8, "
    };
    // The lookup needs the ellipsoid as well as the values to match: all-zero values give 104, 74
    // or 0 for ellipsoids 28, 0 and 29. Without a match the values themselves are written, as 999
    // with three shifts when the other five are zero, and otherwise as 9999 with all eight.
    const Case cases[] = {
        {28, {}, "104"},
        {0, {}, "74"},
        {29, {}, "0"},
        {6, {-162, -12, 206}, "1"},
        {4, {-289, -124, 60}, "53"},
        {4, {-425, -169, 81}, "75"},
        {4, {-499, -249, 314}, "94"},
        {4, {-104, 167, -38}, "95"},
        {10, {582, 105, 414, -1.04, -0.35, 3.08, 8.3}, "1000"},
        {30, {-168, -60, 320, 0, 0, 0, 0, 2.337229166667}, "1002"},
        {0, {-0.06155, 0.01087, 0.04019, 0.0394924, 0.0327221, 0.0328979, 0.009994}, "1028"},
        // within 1e-10 of a row still matches; 1e-9 away does not
        {6, {-162 + 5e-11, -12, 206}, "1"},
        {6, {-162 + 1e-9, -12, 206}, "999, 6, -161.999999999, -12, 206"},
        // no row has these
        {6, {1, 2, 3}, "999, 6, 1, 2, 3"},
        {6, {1, 2, 3, 0, 0, 0, 0, 0.5}, "9999, 6, 1, 2, 3, 0, 0, 0, 0, 0.5"},
        {6, {1, 2, 3, 0.25, 0, 0, 0, 0}, "9999, 6, 1, 2, 3, 0.25, 0, 0, 0, 0"},
        {28, {0, 0, 0, 0, 0, 0, 1e-3, 0}, "9999, 28, 0, 0, 0, 0, 0, 0, 0.001, 0"},
    };
    for (const Case& c : cases) {
        Header h;
        h.Datum = 0;
        h.Ellipsoid = c.Ellipsoid;
        // Shorter lists leave the remaining values at zero, so a row with three numbers describes
        // a pure shift.
        for (size_t k = 0; k < c.Params.size(); ++k) h.DatumParams[k] = c.Params[k];
        EXPECT_EQ(std::string("CoordSys Earth Projection 8, ") + c.Datum + ", \"m\", 9, 0, 0.9996, 500000, 0",
                  WithoutBounds(ReadHeader(h).CoordSys))
            << c.Datum;
    }
}

TEST(MapHeaderCoordSys, StoredCustomDatumNumbersCarryTheirParameters) {
    Header h;
    // The ellipsoid and the shifts follow 999 directly and come before the unit, so a reader of
    // the clause meets them ahead of the projection parameters.
    h.Datum = 999;
    h.Ellipsoid = 4;
    h.DatumParams[0] = 1;
    h.DatumParams[1] = 2;
    h.DatumParams[2] = 3;
    EXPECT_EQ("CoordSys Earth Projection 8, 999, 4, 1, 2, 3, \"m\", 9, 0, 0.9996, 500000, 0",
              WithoutBounds(ReadHeader(h).CoordSys));
    // The header is reused, so the shifts 1, 2, 3 stay. Now all eight values are listed, with
    // zeros for the untouched ones: 1, 2, 3, -0.1, 0, 0, 1.5, 0.
    h.Datum = 9999;
    h.DatumParams[3] = -0.1;
    h.DatumParams[6] = 1.5;
    EXPECT_EQ("CoordSys Earth Projection 8, 9999, 4, 1, 2, 3, -0.1, 0, 0, 1.5, 0, \"m\", 9, 0, 0.9996, 500000, 0",
              WithoutBounds(ReadHeader(h).CoordSys));
}

TEST(MapHeaderCoordSys, QuadrantsReverseAxes) {
    struct Case {
        uint8_t Quadrant;
        double XSign, YSign;
        const char* Bounds;
    };
    // Quadrants 2 and 3 negate X, 3 and 4 negate Y, and values outside 1 to 4 act like 1. In
    // quadrant 2 the low corner gives -1e9 / -400000 = 2500, so the first Bounds point has the
    // larger x.
    const Case cases[] = {
        {1, 1, 1, " Bounds (-2500, -1250) (2500, 1250)"},
        {2, -1, 1, " Bounds (2500, -1250) (-2500, 1250)"},
        {3, -1, -1, " Bounds (2500, 1250) (-2500, -1250)"},
        {4, 1, -1, " Bounds (-2500, 1250) (2500, -1250)"},
        {0, 1, 1, " Bounds (-2500, -1250) (2500, 1250)"},
        {5, 1, 1, " Bounds (-2500, -1250) (2500, 1250)"},
    };
    for (const Case& c : cases) {
        Header h;
        h.Quadrant = c.Quadrant;
        h.XScale = 400000;
        h.YScale = 800000;
        h.XDispl = 0;
        h.YDispl = 0;
        const Result r = ReadHeader(h);
        EXPECT_EQ(std::string("CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0") + c.Bounds,
                  r.CoordSys)
            << int(c.Quadrant);
        EXPECT_EQ(400000 * c.XSign, r.XScale);
        EXPECT_EQ(800000 * c.YSign, r.YScale);
    }
    // The displacements turn with the scales.
    Header h;
    // Negating scale and displacement together mirrors the axis exactly. Integer 995 gives (995 +
    // 5) / -1000 = -1, the same as -995 with the stored values: (-995 - 5) / 1000 = -1. Turning
    // the scale alone would move the map.
    h.Quadrant = 3;
    h.XDispl = 5;
    h.YDispl = -7;
    const Result r = ReadHeader(h);
    EXPECT_EQ(-5, r.XDispl);
    EXPECT_EQ(7, r.YDispl);
}

TEST(MapHeaderCoordSys, TinyBoundIsWrittenAsZero) {
    Header h;
    // The huge scale brings both x bounds close to zero: 3e-8 must be written as 0, while 2.3e-7
    // is still large enough to be kept, in the form 2.3E-7.
    h.XScale = 1e16;
    h.XDispl = -1.3e9;  // x1 = 3e-8, x2 = 2.3e-7
    EXPECT_EQ(std::string("CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0 ") +
                  "Bounds (0, -1000000) (2.3E-7, 1000000)",
              ReadHeader(h).CoordSys);
}

TEST(MapHeaderCoordSys, NumbersUseTheInvariantForm) {
    Header h;
    // Numbers are written with at most 15 significant digits, so the sixteenth digit of this value
    // is rounded away.
    h.Params[0] = 6.166666666666667;
    h.Params[1] = 49.83333333333333;
    h.Params[3] = 80000;
    // Negative zero has to come out as a plain 0, without its sign.
    h.Params[4] = -0.0;
    EXPECT_EQ("CoordSys Earth Projection 8, 104, \"m\", 6.16666666666667, 49.8333333333333, 0.9996, 80000, 0",
              WithoutBounds(ReadHeader(h).CoordSys));
}

// --- Mended faults: a header that cannot describe a coordinate system is an
// error, never an empty item, an INF bound or zeros read past the end.

TEST(MapHeaderCoordSys, UnknownUnitOfAProjectedOrNonEarthSystemIsAnError) {
    // Projection 0 needs a unit for its Units item, and 8 and 3 need one behind the datum. An
    // unknown code leaves nothing valid to write there.
    for (uint8_t projection : {uint8_t(0), uint8_t(8), uint8_t(3)}) {
        Header h;
        h.Projection = projection;
        h.Unit = 10;
        try {
            ReadHeader(h);
            ADD_FAILURE() << "no exception for projection " << int(projection);
        } catch (const Exception& e) {
            EXPECT_STREQ("Unknown MapInfo unit code 10", e.what());
            // The handler would also accept a derived class, so the class name is checked to pin
            // the exact type.
            EXPECT_STREQ("Exception", e.ClassName());
        }
    }
}

TEST(MapHeaderCoordSys, ZeroOrNonFiniteScaleIsAnError) {
    struct Case {
        double XScale, YScale, XDispl;
        const char* Message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Negative zero compares equal to zero, so it has to be refused as well. In the last row both
    // scales are good, which leaves the displacement as the value to blame.
    const Case cases[] = {
        {0, 1000, 0, "Invalid X scale in MapInfo map header"},
        {1000, 0, 0, "Invalid Y scale in MapInfo map header"},
        {-0.0, 1000, 0, "Invalid X scale in MapInfo map header"},
        {inf, 1000, 0, "Invalid X scale in MapInfo map header"},
        {1000, nan, 0, "Invalid Y scale in MapInfo map header"},
        {1000, 1000, nan, "Invalid X displacement in MapInfo map header"},
    };
    for (const Case& c : cases) {
        // Type 1 writes no Bounds at the default precision, but the scale is returned to the
        // caller too and must be refused all the same.
        for (uint8_t projection : {uint8_t(1), uint8_t(8)}) {  // type 1 without Bounds too
            Header h;
            h.Projection = projection;
            h.XScale = c.XScale;
            h.YScale = c.YScale;
            h.XDispl = c.XDispl;
            TVeskMemoryStream s;
            const auto bytes = h.Bytes();
            s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
            // Distinct starting values reveal any output written before the exception. The call
            // has to finish its checks before it assigns results, so that a caller keeps its old
            // values when the header is refused.
            double xs = 1, ys = 2, xd = 3, yd = 4;
            TCoordinateUnit unit = cuRod;
            std::string clause = "unchanged";
            try {
                MapHeaderCoordSys(s, xs, ys, xd, yd, unit, clause);
                ADD_FAILURE() << "no exception: " << c.Message;
            } catch (const Exception& e) {
                EXPECT_STREQ(c.Message, e.what());
            }
            EXPECT_EQ(1, xs);
            EXPECT_EQ(2, ys);
            EXPECT_EQ(3, xd);
            EXPECT_EQ(4, yd);
            EXPECT_EQ(cuRod, unit);
            EXPECT_EQ("unchanged", clause);
        }
    }
}

// A header whose numbers would put INF or NaN into the clause is refused like
// a zero scale: a scale so small that the bounds overflow, a displacement
// that does, and a projection or datum value that is no finite number.
TEST(MapHeaderCoordSys, ValuesThatWouldWriteInfOrNanAreErrors) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* Name;
        // A plain function pointer accepts lambdas without captures, and these cannot use the
        // local inf and nan, so the value is passed as an argument.
        void (*Damage)(Header&, double);
        double Value;
        const char* Message;
    };
    // The scales here are finite and not zero, but 1e9 / 1e-300 would be 1e309, beyond the largest
    // double of about 1.8e308. Checking the scale for zero would not catch them.
    const Case cases[] = {
        {"tiny X scale", [](Header& h, double v) { h.XScale = v; }, 1e-300, "Invalid X scale in MapInfo map header"},
        {"tiny negative Y scale", [](Header& h, double v) { h.YScale = v; }, -1e-300,
         "Invalid Y scale in MapInfo map header"},
        {"subnormal X scale", [](Header& h, double v) { h.XScale = v; }, 4.9e-324,
         "Invalid X scale in MapInfo map header"},
        {"huge Y displacement", [](Header& h, double v) {
             // The displacement is finite by itself. The upper bound overflows only in the
             // division: (1e9 + 1.7e308) / 0.5 would be 3.4e308. The scale is harmless, so the
             // message must name the displacement.
             h.YDispl = v;
             h.YScale = 0.5;
         }, -1.7e308,
         "Invalid Y displacement in MapInfo map header"},
        {"NaN parameter", [](Header& h, double v) { h.Params[2] = v; }, nan,
         "Invalid projection parameter in MapInfo map header"},
        {"infinite parameter", [](Header& h, double v) { h.Params[4] = v; }, -inf,
         "Invalid projection parameter in MapInfo map header"},
        {"NaN datum shift", [](Header& h, double v) {
             h.Datum = 999;
             h.DatumParams[1] = v;
         }, nan, "Invalid datum parameter in MapInfo map header"},
        {"infinite datum scale", [](Header& h, double v) {
             // The scale correction in slot 6 is part of the clause for 9999 but not for 999, so
             // this datum number is needed to have the value checked.
             h.Datum = 9999;
             h.DatumParams[6] = v;
         }, inf, "Invalid datum parameter in MapInfo map header"},
        {"NaN among unrecognised values", [](Header& h, double v) {
             // With datum 0 the values go through the lookup first. NaN equals nothing and matches
             // no row, so it would end up in the written custom datum.
             h.Datum = 0;
             h.DatumParams[0] = v;
         }, nan, "Invalid datum parameter in MapInfo map header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Header h;
        h.Projection = 8;
        c.Damage(h, c.Value);
        EXPECT_EQ(c.Message, MessageOf<Exception>([&] { ReadHeader(h); }));
    }
    // A tiny scale is refused on a lat/long system without Bounds as well:
    // its coordinates would still come out infinite.
    Header latlong;
    latlong.Projection = 1;
    latlong.XScale = 1e-300;
    EXPECT_EQ("Invalid X scale in MapInfo map header", MessageOf<Exception>([&] { ReadHeader(latlong); }));
    // Unused parameter slots are not read.
    Header unused;
    unused.Projection = 10;  // one parameter
    // Type 10 lists one parameter, so this NaN would not reach the clause. Refusing it would
    // reject a header over a value that nobody uses.
    unused.Params[3] = nan;
    EXPECT_EQ("CoordSys Earth Projection 10, 104, \"m\", 9", WithoutBounds(ReadHeader(unused).CoordSys));
}

TEST(MapHeaderCoordSys, ShortFileIsAReadError) {
    const auto bytes = Header{}.Bytes();
    // The lengths stand for an empty file, one that ends just before the X scale at 368, and one
    // that lacks the last byte of the datum values. The full 512 bytes are required even though
    // datum 104 does not use those values.
    for (size_t size : {size_t(0), size_t(368), size_t(511)}) {
        try {
            ReadHeader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size)));
            ADD_FAILURE() << "no exception for " << size << " bytes";
        } catch (const EReadError& e) {
            EXPECT_STREQ("Stream read error", e.what());
        }
    }
}

// --- The datum table.

TEST(MapInfoDatums, OrderAndGivenRows) {
    // The order matters because several rows share the same ellipsoid and values, and the first
    // one found wins. The first three rows therefore stand ahead of the numeric sequence, with
    // 160, 1026 and 1027 absent: 3 + 73 + 85 + 5 + 26 + 4 = 196 rows.
    std::vector<int> expected = {104, 74, 0};
    for (int i = 1; i <= 73; ++i) expected.push_back(i);
    for (int i = 75; i <= 159; ++i) expected.push_back(i);
    for (int i = 161; i <= 165; ++i) expected.push_back(i);
    for (int i = 1000; i <= 1025; ++i) expected.push_back(i);
    for (int i = 1028; i <= 1031; ++i) expected.push_back(i);
    ASSERT_EQ(size_t(MapInfoDatumCount), expected.size());
    for (int i = 0; i < MapInfoDatumCount; ++i) EXPECT_EQ(expected[size_t(i)], MapInfoDatums[i].Datum) << i;

    struct Given {
        int Index;
        int16_t Datum;
        uint8_t Ellipsoid;
        double Params[8];
    };
    // Positions follow from the order above. Datums 1 to 73 start at index 3, so the 1000 series
    // starts at 3 + 73 + 85 + 5 = 166, and 1028 follows its 26 rows at 192.
    const Given given[] = {
        {0, 104, 28, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 74, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 0, 29, {0, 0, 0, 0, 0, 0, 0, 0}},
        {3, 1, 6, {-162, -12, 206, 0, 0, 0, 0, 0}},
        {166, 1000, 10, {582, 105, 414, -1.04, -0.35, 3.08, 8.3, 0}},
        {168, 1002, 30, {-168, -60, 320, 0, 0, 0, 0, 2.337229166667}},
        {192, 1028, 0, {-0.06155, 0.01087, 0.04019, 0.0394924, 0.0327221, 0.0328979, 0.009994, 0}},
    };
    for (const Given& g : given) {
        const TMapInfoDatum& d = MapInfoDatums[g.Index];
        EXPECT_EQ(g.Datum, d.Datum);
        EXPECT_EQ(g.Ellipsoid, d.Ellipsoid) << g.Datum;
        EXPECT_TRUE(d.Known);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(g.Params[k], d.Params[k]) << g.Datum << " " << k;
    }
}

TEST(MapInfoDatums, SharedParametersAndRotationRows) {
    // Multisets keep repeated numbers, which is needed because 104 appears twice: in the first row
    // and again in the numeric sequence.
    std::multiset<int> ell28Zero, ell0Zero;
    for (const TMapInfoDatum& d : MapInfoDatums) {
        // Rows that are not marked as known have no definition to compare, so their values must
        // not count as a real all-zero datum.
        if (!d.Known) continue;
        bool zero = true, beyondShifts = false;
        for (int k = 0; k < 8; ++k) zero = zero && d.Params[k] == 0;
        for (int k = 3; k < 8; ++k) beyondShifts = beyondShifts || d.Params[k] != 0;
        if (zero && d.Ellipsoid == 28) ell28Zero.insert(d.Datum);
        if (zero && d.Ellipsoid == 0) ell0Zero.insert(d.Datum);
        if (beyondShifts) {
            // Rotations, a scale correction or a prime meridian occur only in rows numbered from
            // 1000, so a known row below that is a pure shift.
            EXPECT_GE(d.Datum, 1000);
        }
    }
    EXPECT_EQ((std::multiset<int>{104, 104, 150}), ell28Zero);
    EXPECT_EQ((std::multiset<int>{74, 33, 115, 116, 117, 152, 162, 165}), ell0Zero);
    // Rows without a definition never match.
    const double zero[8] = {};
    // Eight known rows fit ellipsoid 0 with zero values. Datum 74 is the answer because it stands
    // at index 1, while 33, for example, comes at index 35.
    EXPECT_EQ(std::optional<int16_t>(74), FindMapInfoDatum(0, zero));
    // A failed lookup is an empty optional and not 0, since 0 is the number of a real row.
    EXPECT_EQ(std::nullopt, FindMapInfoDatum(200, zero));
}

// --- TAB files written by GDAL.

namespace {

// Numbers compared by value (GDAL writes 15 significant digits with %g),
// everything else as text.
void ExpectSameItems(const std::string& expected, const std::string& actual) {
    // Splits at comma and blank and adds the rest after the last separator. The first item, such
    // as "CoordSys Earth Projection 8", holds words and is compared as text.
    auto split = [](const std::string& s) {
        std::vector<std::string> items;
        size_t start = 0;
        for (size_t p; (p = s.find(", ", start)) != std::string::npos; start = p + 2) items.push_back(s.substr(start, p - start));
        items.push_back(s.substr(start));
        return items;
    };
    const auto e = split(expected), a = split(actual);
    // Stops before the loop indexes past the shorter list. The assertion leaves this helper alone,
    // and the calling test goes on.
    ASSERT_EQ(e.size(), a.size()) << "expected: " << expected << "\n  actual: " << actual;
    for (size_t i = 0; i < e.size(); ++i) {
        char* endE = nullptr;
        char* endA = nullptr;
        const double ve = std::strtod(e[i].c_str(), &endE);
        const double va = std::strtod(a[i].c_str(), &endA);
        // An item counts as a number when strtod consumed it to the end. An empty item also ends
        // at the terminator, hence the extra checks. The tolerance is relative above 1, so 2600000
        // may differ by 0.0026, and absolute below.
        if (*endE == '\0' && *endA == '\0' && !e[i].empty() && !a[i].empty())
            EXPECT_NEAR(ve, va, 1e-9 * std::max(1.0, std::fabs(ve))) << "item " << i << " of " << actual;
        else
            EXPECT_EQ(e[i], a[i]) << "item " << i << " of " << actual;
    }
}

// The corners in the order of the clause: x1 and y1 belong to the integer -1e9, x2 and y2 to 1e9.
struct Bounds {
    double x1, y1, x2, y2;
};

Bounds ParseBounds(const std::string& clause) {
    Bounds b{};
    const size_t p = clause.find(" Bounds (");
    EXPECT_NE(std::string::npos, p) << clause;
    // The expectation above does not stop the function, so it returns zeros here instead of adding
    // npos to the text pointer.
    if (p == std::string::npos) return b;
    EXPECT_EQ(4, std::sscanf(clause.c_str() + p, " Bounds (%lf, %lf) (%lf, %lf)", &b.x1, &b.y1, &b.x2, &b.y2));
    return b;
}

class MapHeaderGdal : public tarnex_test::TempDirTest {
protected:
    static void SetUpTestSuite() { GDALAllRegister(); }

    // Writes a one-point TAB with GDAL's vector translation (ogr2ogr) from a
    // CSV with a WKT column, with the given SRS and creation options.
    std::string MakeTab(const std::string& name, const std::string& point, const std::string& srs,
                        const std::vector<std::string>& lco = {}) {
        const std::string csv = Path(name + ".csv");
        {
            // The inner block closes the stream, so the CSV is complete on disk before GDAL opens
            // it.
            std::ofstream f(csv);
            f << "id,WKT\n1,\"" << point << "\"\n";
        }
        std::vector<std::string> args = {"-f", "MapInfo File", "-a_srs", srs};
        for (const auto& o : lco) args.insert(args.end(), {"-lco", o});
        std::vector<char*> argv;
        // The array points into the strings of args, so args must not change from here until the
        // options have been built. GDAL expects a null pointer at the end of the list.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        GDALVectorTranslateOptions* opts = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        GDALDatasetH src = GDALOpenEx(csv.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, src);
        const std::string tab = Path(name + ".tab");
        int usageError = 0;
        GDALDatasetH out = GDALVectorTranslate(tab.c_str(), nullptr, 1, &src, opts, &usageError);
        EXPECT_NE(nullptr, out);
        // Closing the dataset writes out what is still buffered. The tests open the .map file
        // beside the returned .tab next, so this must happen before the return.
        GDALClose(out);
        GDALClose(src);
        GDALVectorTranslateOptionsFree(opts);
        return tab;
    }

    // GDAL's CoordSys text for the SRS it wrote the TAB with (the driver
    // encodes that text into the header), with the "CoordSys " our clauses
    // carry. The SRS GDAL reads back from a TAB is not used: it loses some
    // datums (OSGB 36 comes back as 104).
    static std::string GdalCoordSys(const std::string& srsText) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        EXPECT_EQ(OGRERR_NONE, OSRSetFromUserInput(srs, srsText.c_str()));
        char* text = nullptr;
        std::string result;
        // When the export fails the result stays empty, which then shows up as a mismatch in the
        // caller's comparison.
        if (OSRExportToMICoordSys(srs, &text) == OGRERR_NONE) result = std::string("CoordSys ") + text;
        CPLFree(text);
        OSRDestroySpatialReference(srs);
        return result;
    }

    // The same for the layer GDAL reads from a TAB file.
    static std::string GdalLayerCoordSys(const std::string& tab) {
        GDALDatasetH ds = GDALOpenEx(tab.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, ds);
        if (!ds) return {};
        // This reference belongs to the layer, so it is not released here and has to be used
        // before the dataset is closed.
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(GDALDatasetGetLayer(ds, 0));
        char* text = nullptr;
        std::string result;
        if (srs && OSRExportToMICoordSys(srs, &text) == OGRERR_NONE) result = std::string("CoordSys ") + text;
        CPLFree(text);
        GDALClose(ds);
        return result;
    }

    static Result ReadMap(const std::string& mapFile) {
        TVeskFileStream s(mapFile, fmOpenRead);
        Result r;
        MapHeaderCoordSys(s, r.XScale, r.YScale, r.XDispl, r.YDispl, r.Unit, r.CoordSys);
        return r;
    }
};

}  // namespace

TEST_F(MapHeaderGdal, ClauseMatchesGdalsCoordSys) {
    struct Case {
        const char* Name;
        const char* Srs;
        const char* Point;
        const char* Clause;  // ours, without Bounds
        TCoordinateUnit Unit;
    };
    // A null clause marks systems that are checked against GDAL's text alone. In the others the
    // literal text also fixes our own number format, which the comparison by value would let pass.
    const Case cases[] = {
        {"wgs84", "EPSG:4326", "POINT (7.4 43.7)", "CoordSys Earth Projection 1, 104", cuDeg},
        {"utm32", "EPSG:32632", "POINT (600000 4800000)",
         "CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0", cuM},
        {"osgb", "EPSG:27700", "POINT (500000 200000)",
         "CoordSys Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000", cuM},
        {"lv95", "EPSG:2056", "POINT (2600000 1200000)",
         "CoordSys Earth Projection 25, 158, \"m\", 7.43958333333333, 46.9524055555556, 2600000, 1200000", cuM},
        {"nonearth", "LOCAL_CS[\"Nonearth\",UNIT[\"Meter\",1]]", "POINT (10 20)", "CoordSys NonEarth Units \"m\"",
         cuM},
        {"custom", "+proj=utm +zone=33 +ellps=intl +towgs84=1,2,3,0.1,0.2,0.3,1.5 +units=ft +no_defs",
         "POINT (1600000 1600000)", nullptr, cuFt},
        // Double stereographic: five parameters, the last the false northing.
        {"rdnew", "EPSG:28992", "POINT (155000 463000)", nullptr, cuM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string tab = MakeTab(c.Name, c.Point, c.Srs);
        const Result r = ReadMap(Path(std::string(c.Name) + ".map"));
        if (c.Clause) {
            EXPECT_EQ(c.Clause, WithoutBounds(r.CoordSys));
        }
        ExpectSameItems(GdalCoordSys(c.Srs), WithoutBounds(r.CoordSys));
        EXPECT_EQ(c.Unit, r.Unit);
    }
}

TEST_F(MapHeaderGdal, BoundsAreTheLayersBounds) {
    struct Case {
        const char* Name;
        const char* Srs;
        const char* Point;
        Bounds Given;
    };
    const Case cases[] = {
        {"utm", "EPSG:32632", "POINT (500000 5000000)", {100000, 4000000, 900000, 6000000}},
        {"nonearth", "LOCAL_CS[\"Nonearth\",UNIT[\"Meter\",1]]", "POINT (10 20)", {-1000, -2000, 3000, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Bounds& g = c.Given;
        // The numbers are written with six decimals, such as 100000.000000, and reach the driver
        // as a layer creation option that sets the range the integers cover.
        const std::string lco = "BOUNDS=" + std::to_string(g.x1) + "," + std::to_string(g.y1) + "," +
                                std::to_string(g.x2) + "," + std::to_string(g.y2);
        MakeTab(c.Name, c.Point, c.Srs, {lco});
        const Result r = ReadMap(Path(std::string(c.Name) + ".map"));
        const Bounds b = ParseBounds(r.CoordSys);
        // The driver stores a scale and a displacement and not the bounds themselves, so they come
        // back rounded. A millionth of the width allows 0.8 for the first case and 0.004 for the
        // second.
        const double tol = 1e-6 * (g.x2 - g.x1);
        EXPECT_NEAR(g.x1, b.x1, tol) << r.CoordSys;
        EXPECT_NEAR(g.y1, b.y1, tol) << r.CoordSys;
        EXPECT_NEAR(g.x2, b.x2, tol) << r.CoordSys;
        EXPECT_NEAR(g.y2, b.y2, tol) << r.CoordSys;
        // The conversion values map the integer corners onto the same bounds.
        EXPECT_NEAR(b.x2, (1e9 - r.XDispl) / r.XScale, tol);
        EXPECT_NEAR(b.y1, (-1e9 - r.YDispl) / r.YScale, tol);
    }
}

TEST_F(MapHeaderGdal, MonacoRoads) {
    const char* data = std::getenv("KELVANE_TEST_DATA");
    // An unset or empty variable skips the test instead of failing it, so the suite also runs on
    // machines without the sample data.
    if (!data || !*data) GTEST_SKIP() << "KELVANE_TEST_DATA is not set: Monaco sample data not available";
    const std::string map = std::string(data) + "/monaco/roads.map";
    if (!std::ifstream(map)) GTEST_SKIP() << map << " not found";
    const Result r = ReadMap(map);
    // The whole text is compared, without cutting Bounds off, so this also shows that the lat/long
    // file yields none.
    EXPECT_EQ("CoordSys Earth Projection 1, 104", r.CoordSys);
    EXPECT_EQ(cuDeg, r.Unit);
    EXPECT_EQ(1000000, r.XScale);
    EXPECT_EQ(1000000, r.YScale);
    EXPECT_EQ(0, r.XDispl);
    EXPECT_EQ(0, r.YDispl);
    // Here GDAL reads the system back from the TAB file itself, because the text it was created
    // from is not at hand as it is for the generated files.
    ExpectSameItems(GdalLayerCoordSys(std::string(data) + "/monaco/roads.tab"), r.CoordSys);
}
