// The geometry decoders of the database import on values built from the
// formats' published layouts (importsql_test_util.h): ISO WKB, GeoPackage
// blobs with every envelope kind, SQL Server's serialization with Z and M
// arrays; every cut of a value is refused, never over-read.
#include <gtest/gtest.h>

#include "import/importsql_test_util.h"
#include "import/tarnex_importsql.h"

namespace tarnex::importtest {
namespace {

// The three points shared by the tests below. All six ordinates differ, and x lies near 7 while y
// lies near 43, so a swapped pair or a wrong stride shows up in any point that is compared.
const std::vector<TFloatPoint> Three = {{7.41, 43.73}, {7.42, 43.74}, {7.43, 43.72}};

// In the ISO codes the thousands tell the extra ordinates: 1002 has Z, 2002 has M and 3002 has
// both, so a point takes 24, 24 or 32 bytes. The last point is compared because an ordinate that
// was not skipped shifts all points after the first.
TEST(WKBDecode, IsoZAndMCodesAreLinesWithTheirOrdinatesSkipped) {
    struct Case {
        uint32_t type;
        int extra;
        bool big;
    } cases[] = {{1002, 1, false}, {2002, 1, false}, {3002, 2, false}, {3002, 2, true}};
    for (const Case& c : cases) {
        TWkb w;
        w.big = c.big;
        w.Line(c.type, Three, c.extra);
        TFloatPointArray v;
        const TEWKBLine g = DecodeEWKBLine(w.b, v);
        // The decode is asserted, since v[2] is read below and is only there after three points
        // were delivered.
        ASSERT_EQ(g.kind, TEWKBLine::Line) << c.type;
        ASSERT_EQ(g.points, 3);
        EXPECT_EQ(v[2].x, 7.43);
        EXPECT_EQ(v[2].y, 43.72);
    }
    // A multi line string Z of one line; a polygon Z is reported by its full code.
    TWkb multi;
    multi.Header(1005);
    multi.U32(1);
    // The inner line brings its own header and type code, so the decoder has to find the Z stride
    // there as well.
    multi.Line(1002, Three, 1);
    TFloatPointArray v;
    EXPECT_EQ(DecodeEWKBLine(multi.b, v).kind, TEWKBLine::Line);
    EXPECT_EQ(v[1].y, 43.74);
    TWkb poly;
    poly.Header(1003);
    // With a ring count of zero nothing follows the count, and the verdict must come from the type
    // code alone.
    poly.U32(0);
    const TEWKBLine g = DecodeEWKBLine(poly.b, v);
    EXPECT_EQ(g.kind, TEWKBLine::NotPolyLine);
    EXPECT_EQ(g.type, 1003);
}

// The meaning of value depends on line: the number of points of an accepted line, otherwise the
// number reported along with the error code. The code is not compared for an accepted line, so the
// ecInvalidGeography in those rows is only a filler.
struct TExpect {
    bool line;
    TErrorCode code;
    int32_t value;
};

// Uses EXPECT throughout, so that one failing case does not stop the loop that calls it; what
// names the case in the output.
void ExpectResult(const TSqlLine& r, const TExpect& e, const std::string& what) {
    EXPECT_EQ(r.line, e.line) << what;
    if (e.line) {
        EXPECT_EQ(r.points, e.value) << what;
    } else {
        EXPECT_EQ(r.code, e.code) << what;
        EXPECT_EQ(r.value, e.value) << what;
    }
}

TEST(GeoPackageBlob, EveryEnvelopeKindAndByteOrder) {
    // flags: bit 0 little-endian header, bits 1-3 the envelope kind.
    for (uint8_t kind = 0; kind <= 4; ++kind)
        for (bool little : {true, false}) {
            TWkb w;
            w.big = !little;
            w.Line(2, Three);
            // Kind 4 in little-endian order gives (4 << 1) | 1 = 0x09, kind 1 in big-endian order
            // gives 0x02. The WKB inside has the same byte order as the header.
            const uint8_t flags = static_cast<uint8_t>((kind << 1) | (little ? 1 : 0));
            TFloatPointArray v;
            const TSqlLine r = DecodeGeoPackageLine(GpkgBlob(w.b, flags), v);
            ASSERT_TRUE(r.line) << int(kind) << little;
            EXPECT_EQ(r.points, 3);
            EXPECT_EQ(v[0].x, 7.41);
            EXPECT_EQ(v[2].y, 43.72);
        }
    // Flags 0x03: 32 envelope bytes, the WKB type at 41, the points from 49.
    const std::vector<uint8_t> b = GpkgBlob(WkbLine(Three), 0x03);
    // 8 header bytes and 32 envelope bytes put the WKB byte-order mark at 40. The type fills 41 to
    // 44 with its low byte first, and the count fills 45 to 48.
    EXPECT_EQ(b[41], 2);
    double x;
    std::memcpy(&x, &b[49], 8);
    EXPECT_EQ(x, 7.41);
}

TEST(GeoPackageBlob, RejectedValues) {
    auto blob = [](std::vector<uint8_t> wkb, uint8_t flags = 0x01) { return GpkgBlob(wkb, flags); };
    TWkb multi2;
    multi2.Header(5);
    multi2.U32(2);
    multi2.Line(2, Three);
    multi2.Line(2, Three);
    TWkb multi1;
    multi1.Header(5);
    multi1.U32(1);
    multi1.Line(2, Three);
    TWkb point;
    point.Header(1);
    point.D(1);
    point.D(2);
    TWkb z;
    z.Line(1002, Three, 1);
    const std::vector<uint8_t> good = blob(WkbLine(Three));
    // A value refused for its flags reports 0, while one whose bytes do not parse reports its
    // length, as with the 13 bytes of "not GP". A line of one point still passes this decoder with
    // a count of 1; the import judges it later.
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        TExpect expect;
    } cases[] = {
        {"empty flag", blob(WkbLine(Three), 0x11), {false, ecInvalidGeography, 0}},
        {"extended type", blob(WkbLine(Three), 0x21), {false, ecInvalidGeography, 0}},
        {"envelope kind 5", blob(WkbLine(Three), 0x0B), {false, ecInvalidGeography, 0}},
        {"envelope kind 7", blob(WkbLine(Three), 0x0F), {false, ecInvalidGeography, 0}},
        {"not GP", std::vector<uint8_t>{'X', 'Y', 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 0}, {false, ecInvalidGeography, 13}},
        {"point", blob(point.b), {false, ecNotPolyLine, 1}},
        {"two lines", blob(multi2.b), {false, ecMultiSection, 2}},
        {"one line of a multi line", blob(multi1.b), {true, ecInvalidGeography, 3}},
        {"line Z", blob(z.b), {true, ecInvalidGeography, 3}},
        {"no points", blob(WkbLine({})), {false, ecZeroOrOneVertices, 0}},
        {"one point", blob(WkbLine({{1, 2}})), {true, ecInvalidGeography, 1}},
    };
    for (const Case& c : cases) {
        TFloatPointArray v;
        ExpectResult(DecodeGeoPackageLine(c.value, v), c.expect, c.what);
    }
    // Every cut of a good blob is refused with its length.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        TFloatPointArray v;
        ExpectResult(DecodeGeoPackageLine(cut, v), {false, ecInvalidGeography, static_cast<int32_t>(n)},
                     "cut at " + std::to_string(n));
    }
}

TEST(GeoPackageBlob, VertexLimit) {
    // The two counts on either side of the limit. The refused line reports its full count, 65536,
    // not the limit.
    for (int32_t n : {65535, 65536}) {
        std::vector<TFloatPoint> p(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) p[static_cast<size_t>(i)] = {static_cast<double>(i), 1};
        TFloatPointArray v;
        const TSqlLine r = DecodeGeoPackageLine(GpkgBlob(WkbLine(p), 0x01), v);
        if (n == 65535)
            ExpectResult(r, {true, ecInvalidGeography, n}, "65535");
        else
            ExpectResult(r, {false, ecTooManyVertices, n}, "65536");
    }
}

// Bit 0 of zm asks for Z and bit 1 for M, so 3 stands for both. The arrays follow the points and
// must change neither the count nor the x and y that are read, and a geography must come out as x,
// y just like a geometry.
TEST(MSSQLValue, GeometryAndGeographyWithZAndM) {
    for (bool geography : {false, true})
        for (int zm = 0; zm < 4; ++zm) {
            TMSSQLValue m;
            m.geography = geography;
            m.z = zm & 1;
            m.m = zm & 2;
            TFloatPointArray v;
            const TSqlLine r = DecodeMSSQLLine(m.Build(Three), geography, v);
            const std::string what = std::to_string(geography) + "/" + std::to_string(zm);
            ASSERT_TRUE(r.line) << what;
            EXPECT_TRUE(r.header);
            EXPECT_EQ(r.srid, 4326);
            ASSERT_EQ(r.points, 3) << what;
            EXPECT_EQ(v[0].x, 7.41) << what;
            EXPECT_EQ(v[0].y, 43.73) << what;
            EXPECT_EQ(v[2].x, 7.43) << what;
        }
}

TEST(MSSQLValue, SingleSegmentGeographyIsSwappedToXY) {
    // Latitude 52.1, longitude 5.3 and latitude 52.2, longitude 5.4.
    TMSSQLValue m;
    m.geography = true;
    m.singleSegment = true;
    m.z = true;
    const std::vector<uint8_t> b = m.Build({{5.3, 52.1}, {5.4, 52.2}});
    double first;
    // The points start right after the 6 header bytes, because a single segment stores no point
    // count; the decoder has to supply the 2 itself.
    std::memcpy(&first, &b[6], 8);
    EXPECT_EQ(first, 52.1);  // stored latitude first
    TFloatPointArray v;
    const TSqlLine r = DecodeMSSQLLine(b, true, v);
    ASSERT_TRUE(r.line);
    EXPECT_EQ(r.points, 2);
    EXPECT_EQ(v[0].x, 5.3);
    EXPECT_EQ(v[0].y, 52.1);
    EXPECT_EQ(v[1].x, 5.4);
    EXPECT_EQ(v[1].y, 52.2);
}

TEST(MSSQLValue, RejectedValues) {
    // Builds a value from the defaults after one change, so each case below differs from a good
    // line only in what its name says.
    auto make = [](auto change, const std::vector<TFloatPoint>& P = Three) {
        TMSSQLValue m;
        change(m);
        return m.Build(P);
    };
    // With Z the figure count lies behind the Z array, so "two figures with Z" fails if that array
    // is not stepped over. The polygon reports its shape type, 3. Unlike the GeoPackage decoder,
    // this one refuses a line of one point itself.
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        TExpect expect;
    } cases[] = {
        {"not valid", make([](TMSSQLValue& m) { m.valid = false; }), {false, ecInvalidGeography, 0}},
        {"single point", make([](TMSSQLValue& m) { m.extraFlags = 0x08; }, {{1, 2}}), {false, ecSinglePoint, 0}},
        {"two figures", make([](TMSSQLValue& m) { m.figures = 2; }, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}),
         {false, ecMultiSection, 2}},
        {"two figures with Z", make([](TMSSQLValue& m) { m.figures = 2; m.z = true; }, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}),
         {false, ecMultiSection, 2}},
        {"multi line of one", make([](TMSSQLValue& m) { m.shapeType = 5; }), {true, ecInvalidGeography, 3}},
        {"one-ring polygon", make([](TMSSQLValue& m) { m.shapeType = 3; }, {{0, 0}, {1, 0}, {1, 1}, {0, 0}}),
         {false, ecNotPolyLine, 3}},
        {"one point line", make([](TMSSQLValue&) {}, {{1, 2}}), {false, ecZeroOrOneVertices, 1}},
        {"empty", make([](TMSSQLValue&) {}, {}), {false, ecZeroOrOneVertices, 0}},
        {"version 3", make([](TMSSQLValue& m) { m.version = 3; }), {false, ecInvalidGeography, 0}},
    };
    for (const Case& c : cases) {
        TFloatPointArray v;
        ExpectResult(DecodeMSSQLLine(c.value, false, v), c.expect, c.what);
    }
    // 65535 points pass, 65536 are refused before a point is read.
    for (int32_t n : {65535, 65536}) {
        TMSSQLValue m;
        // M adds 8 bytes for each point behind the point array, so the largest accepted line is
        // tested with an array to skip.
        m.m = true;
        std::vector<TFloatPoint> p(static_cast<size_t>(n), TFloatPoint{1, 2});
        p.back() = {3, 4};
        TFloatPointArray v;
        const TSqlLine r = DecodeMSSQLLine(m.Build(p), false, v);
        if (n == 65535)
            ExpectResult(r, {true, ecInvalidGeography, n}, "65535");
        else
            ExpectResult(r, {false, ecTooManyVertices, n}, "65536");
    }
    // Every cut of a value with Z and M is refused; a cut header says nothing of the SRID.
    TMSSQLValue zm;
    zm.z = zm.m = true;
    const std::vector<uint8_t> good = zm.Build(Three);
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        TFloatPointArray v;
        const TSqlLine r = DecodeMSSQLLine(cut, false, v);
        EXPECT_FALSE(r.line) << n;
        EXPECT_EQ(r.code, ecInvalidGeography) << n;
        // The header is SRID, version and flags, 6 bytes in all. From a cut at 6 on it counts as
        // read, although the line itself is still refused.
        EXPECT_EQ(r.header, n >= 6) << n;
    }
    // A point count that would overflow the size check.
    std::vector<uint8_t> huge = good;
    // Bytes 6 to 9 hold the count with the low byte first, so this makes 0x7FFFFFFF. Times 16
    // bytes a point that is -16 in 32 bits, which would pass for a size that fits. The expected
    // code shows that the limit is tested before the length.
    huge[6] = huge[7] = huge[8] = 0xFF;
    huge[9] = 0x7F;
    TFloatPointArray v;
    ExpectResult(DecodeMSSQLLine(huge, false, v), {false, ecTooManyVertices, INT32_MAX}, "huge");
}

}  // namespace
}  // namespace tarnex::importtest
