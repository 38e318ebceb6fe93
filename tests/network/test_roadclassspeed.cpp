/*
 * Checks the tables that keep one speed or one turn cost for each road class from 0 to 31: their
 * defaults, the refusal of bad indexes and values, and the loading of speeds from an INI file. The
 * loading tests write their own text into the fixture's temporary directory, load it and compare
 * the results through Get. What a class ends up with depends on whether its key is present,
 * whether the text is a usable positive number, and whether miles are converted with the factor
 * 1.609.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/io_test_util.h"
#include "network/netquery_test_util.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_roadclassspeed.h"

using namespace tarnex;
using tarnex_test::ExpectFailure;
using tarnex_test::ExpectFailures;

namespace {

class RoadClassSpeedTest : public tarnex_test::TempDirTest {
protected:
    // Each call returns the same path, so a test has to load one text before it writes the next.
    std::string Ini(const std::string& text) {
        const std::string path = Path("speeds.ini");
        WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
        return path;
    }
};

TEST_F(RoadClassSpeedTest, FreshTablesHoldTheirDefaults) {
    const TRoadClassSpeed speed;
    const TRoadClassTurnCost cost;
    for (int32_t rc = 0; rc <= 31; ++rc) {
        EXPECT_EQ(60.0f, speed.Get(rc));
        EXPECT_EQ(60.0f, speed.Items(rc));
        EXPECT_EQ(0.0f, cost.Get(rc));
    }
}

TEST_F(RoadClassSpeedTest, PutStoresPerClass) {
    TRoadClassSpeed speed;
    TRoadClassTurnCost cost;
    // Each class gets its own value, speeds 10 to 41 and costs 0 to 15.5, and all are written
    // before any is read, so a Put that hits a neighbouring slot shows up.
    for (int32_t rc = 0; rc <= 31; ++rc) {
        speed.Put(rc, 10.0f + static_cast<float>(rc));
        cost.Put(rc, 0.5f * static_cast<float>(rc));
    }
    for (int32_t rc = 0; rc <= 31; ++rc) {
        EXPECT_EQ(10.0f + static_cast<float>(rc), speed.Get(rc));
        EXPECT_EQ(0.5f * static_cast<float>(rc), cost.Get(rc));
    }
    // Through the base class: the table's own check and store.
    TRoadClassCustom& base = speed;
    base.Put(4, 33);
    EXPECT_EQ(33.0f, speed.Get(4));
    EXPECT_THROW(base.Put(4, -1), EOutOfRange);
}

TEST_F(RoadClassSpeedTest, BadIndexesAndValuesAreRefused) {
    TRoadClassSpeed speed;
    TRoadClassTurnCost cost;
    TRoadClassCustom custom;
    // Put(40, 0) breaks both rules and must report the index, which fixes the order of the checks.
    // Values appear in the messages with two decimals and a thousands separator, as in -1,234.00.
    ExpectFailures({
        {"get 32", [&] { speed.Get(32); }, "EOutOfRange", "Index for RoadClass should be 0 to 31 (is 32)"},
        {"get -1", [&] { cost.Get(-1); }, "EOutOfRange", "Index for RoadClass should be 0 to 31 (is -1)"},
        {"put 32", [&] { speed.Put(32, 50); }, "EOutOfRange", "Index for RoadClass should be 0 to 31 (is 32)"},
        {"index before value", [&] { speed.Put(40, 0); }, "EOutOfRange",
         "Index for RoadClass should be 0 to 31 (is 40)"},
        {"custom put 255", [&] { custom.Put(255, 1); }, "EOutOfRange",
         "Index for RoadClass should be 0 to 31 (is 255)"},
        {"speed 0", [&] { speed.Put(3, 0); }, "EOutOfRange", "Speed for RoadClass should be >0 (is 0.00)"},
        {"speed -12.5", [&] { speed.Put(3, -12.5f); }, "EOutOfRange", "Speed for RoadClass should be >0 (is -12.50)"},
        {"speed 1234", [&] { speed.Put(3, -1234); }, "EOutOfRange",
         "Speed for RoadClass should be >0 (is -1,234.00)"},
        {"cost -1", [&] { cost.Put(3, -1); }, "EOutOfRange", "Cost for RoadClass should be >=0 (is -1.00)"},
    });
    // NaN compares false with everything, so a check of the form "value <= 0" would let it
    // through.
    EXPECT_THROW(speed.Put(3, std::numeric_limits<float>::quiet_NaN()), EOutOfRange);
    EXPECT_THROW(cost.Put(3, std::numeric_limits<float>::quiet_NaN()), EOutOfRange);
    // The refused calls on class 3 above must leave its stored values as they were.
    EXPECT_EQ(60.0f, speed.Get(3));
    EXPECT_EQ(0.0f, cost.Get(3));
    cost.Put(3, 0);  // a turn cost of 0 is allowed
    EXPECT_EQ(0.0f, cost.Get(3));
    EXPECT_EQ(0.0f, custom.Get(0));  // the base class stores nothing
    custom.Put(0, 5);
    EXPECT_EQ(0.0f, custom.Get(0));
}

TEST_F(RoadClassSpeedTest, MilesFilesUseTheFactorOfTheSpeedFiles) {
    const std::string path = Ini("[Setup]\r\nSpeedUnits=Mi\r\n[SPEED_VALUE]\r\nSpeed3=50\r\n");
    TRoadClassSpeed speed;
    speed.LoadFromINI(path, "SPEED_VALUE");
    // The product is formed in double and rounded to float once; the exact comparison holds the
    // loader to that rounding too.
    EXPECT_EQ(static_cast<float>(50 * 1.609), speed.Get(3));
    EXPECT_FLOAT_EQ(80.45f, speed.Get(3));
    for (int32_t rc = 0; rc <= 31; ++rc)
        if (rc != 3) {
            // Classes without a key take the default of 60, and it is converted like a value from
            // the file: 60 * 1.609 = 96.54.
            EXPECT_FLOAT_EQ(96.54f, speed.Get(rc)) << rc;
        }
}

TEST_F(RoadClassSpeedTest, TheUnitWordIsCaseSensitive) {
    for (const std::string unit : {"mi", "MI", "Km", "", "Miles"}) {
        const std::string path = Ini("[setup]\r\nspeedunits=" + unit + "\r\n[SPEED_VALUE]\r\nSpeed3=50\r\n");
        TRoadClassSpeed speed;
        speed.LoadFromINI(path, "SPEED_VALUE");
        EXPECT_EQ(50.0f, speed.Get(3)) << unit;
        EXPECT_EQ(60.0f, speed.Get(4)) << unit;
    }
}

TEST_F(RoadClassSpeedTest, ValuesThatAreNoPositiveNumberKeepTheSpeed) {
    const std::string path = Ini(
        "[S]\r\nSpeed0=-10\r\nSpeed1=fast\r\nSpeed2=0\r\nSpeed3=72.5\r\nSpeed4=45 km/h\r\nSpeed5=1e40\r\n"
        "Speed6=nan\r\nSpeed7=inf\r\nSpeed8= 30\r\nSpeed9=+40\r\nSpeed10=.5\r\nSpeed11=\r\nSpeed31=130\r\n"
        "Speed32=99\r\n");
    TRoadClassSpeed speed;
    // Starting from 11 separates the two outcomes: an unusable entry keeps 11, while an absent key
    // gives the default of 60.
    for (int32_t rc = 0; rc <= 31; ++rc) speed.Put(rc, 11);
    speed.LoadFromINI(path, "S", false);
    struct Case {
        int32_t rc;
        float expected;
    };
    // Text after a leading number is ignored (45 km/h gives 45), 1e40 is too large for a float,
    // and the empty Speed11 counts as present, so it keeps 11. Classes 12 and 30 have no key.
    // Speed32 lies outside the table and raises nothing.
    const std::vector<Case> cases = {
        {0, 11},  {1, 11},  {2, 11},   {3, 72.5f}, {4, 45},   {5, 11},   {6, 11}, {7, 11},
        {8, 30},  {9, 40},  {10, 0.5f}, {11, 11},  {12, 60},  {30, 60},  {31, 130},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, speed.Get(c.rc)) << c.rc;
}

TEST_F(RoadClassSpeedTest, TheThreeWaysToLoad) {
    const std::string path = Ini("[Setup]\r\nSpeedUnits=Mi\r\n[A]\r\nSpeed1=100\r\n");
    TRoadClassSpeed byFlag;
    byFlag.LoadFromINI(path, "A", false);  // the flag wins over the file's unit
    EXPECT_EQ(100.0f, byFlag.Get(1));
    TMyinifile ini(path);
    TRoadClassSpeed byObject;
    byObject.LoadFromINI(ini, "A", true);
    EXPECT_EQ(static_cast<float>(100 * 1.609), byObject.Get(1));
    TRoadClassSpeed missing;
    // With 20 stored first, the 60 below proves that loading overwrote the value.
    missing.Put(2, 20);
    missing.LoadFromINI(Path("none.ini"), "A");
    // A missing file is an empty one: every key gives its default, 60.
    EXPECT_EQ(60.0f, missing.Get(2));
}

}  // namespace
