/*
 * Pins down the basic value types: equality of points, polylines, locations and routes, the
 * kilometre factor of each tested unit, and the class names exceptions report. Equality is exact,
 * with no tolerance, and a polyline is compared only up to its Count.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_types.h"
#include "support/expect_throw.h"

using namespace tarnex;

TEST(Types, PointEqualityIsExactAndNanIsUnequal) {
    TFloatPoint a{1, 2}, b{1, 2}, nan{std::nan(""), 2};
    EXPECT_TRUE(a == b);
    // Comparing an object with itself must still give false, which rules out a shortcut by address
    // or raw bytes.
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    // The difference would vanish in single precision, so this also needs double coordinates.
    EXPECT_TRUE((a != TFloatPoint{1, 2.0000000001}));
}

TEST(Types, PolylineEqualityIgnoresSpareCapacity) {
    TFloatPointArrayEx a{{{0, 0}, {1, 1}}, 2};
    TFloatPointArrayEx b{{{0, 0}, {1, 1}, {9, 9}, {7, 7}}, 2};
    EXPECT_TRUE(a == b);
    // Three is still within the four points held, so this is a plain inequality and not a refused
    // count.
    b.Count = 3;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(TFloatPointArrayEx{} == (TFloatPointArrayEx{{{5, 5}}, 0}));
}

// A polyline that claims more points than it holds is refused, as the
// geometry functions refuse it, instead of being read past its end.
TEST(Types, PolylineEqualityRefusesACountBeyondThePoints) {
    const TFloatPointArrayEx held{{{0, 0}, {1, 1}}, 2};
    const TFloatPointArrayEx overclaiming{{{0, 0}, {1, 1}}, 4000};
    const TFloatPointArrayEx empty{{}, 3};
    const struct {
        const char* name;
        const TFloatPointArrayEx& a;
        const TFloatPointArrayEx& b;
    } cases[] = {{"both over", overclaiming, overclaiming},
                 {"left over", overclaiming, held},
                 {"right over", held, overclaiming},
                 {"no points", empty, empty}};
    // In the "left over" and "right over" cases the counts differ, 4000 against 2. Returning false
    // for that alone would miss the exception, so both counts must be checked first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectThrowMessage<EOutOfRange>([&] { (void)(c.a == c.b); }, "Range check error");
        ExpectThrowMessage<EOutOfRange>([&] { (void)(c.a != c.b); }, "Range check error");
    }
}

TEST(Types, LocationAndRouteEquality) {
    EXPECT_FALSE((TLocation{5, 0.5}) == (TLocation{5, 0.5000000001}));
    EXPECT_TRUE((TLocation{5, 0.5}) == (TLocation{5, 0.5}));
    TRoute r1{{1, 2, 3}, {4, -5}, 0.1, 0.9};
    TRoute r2 = r1;
    EXPECT_TRUE(r1 == r2);
    r2.nodes.push_back(4);
    EXPECT_FALSE(r1 == r2);
    r2 = r1;
    r2.links[1] = 5;  // direction matters
    EXPECT_FALSE(r1 == r2);
}

TEST(Types, KmPerUnit) {
    EXPECT_DOUBLE_EQ(0.002011684026, KmPerUnit(cuChain));
    EXPECT_DOUBLE_EQ(1.853184, KmPerUnit(cuNmi));
    EXPECT_DOUBLE_EQ(6378.13, KmPerUnit(cuDeg));
    EXPECT_DOUBLE_EQ(1.609344, KmPerUnit(cuMiles));
    EXPECT_DOUBLE_EQ(0.001, KmPerUnit(cuM));
    try {
        KmPerUnit(cuUnknown);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ("Undefined coordinate in DistFactor", e.what());
        // The handler would also accept a derived type; the name shows that it is the base class
        // itself.
        EXPECT_STREQ("Exception", e.ClassName());
    }
    // A number cast to the unit type must raise as well, not yield some factor.
    EXPECT_THROW(KmPerUnit(static_cast<TCoordinateUnit>(19)), Exception);
}

TEST(Types, ExceptionClassNames) {
    EXPECT_STREQ("EOutOfRange", EOutOfRange("x").ClassName());
    EXPECT_STREQ("EReadError", EReadError("Stream read error").ClassName());
    // Seen through the base class, the name must still be that of the object's real type. The
    // reference keeps the temporary alive.
    const Exception& e = EConfigFileCheckSumError("The config file is corrupted");
    EXPECT_STREQ("EConfigFileCheckSumError", e.ClassName());
    EXPECT_STREQ("The config file is corrupted", e.what());
}
