/*
 * Tests the time, cost and turn sets of a network: how they are created, set, calculated from
 * length, speed and road class, and moved to and from table columns. Time is in minutes, length in
 * km and speed in km/h, joined by time = length / speed * 60. Sets must be created before they are
 * used, and a link starts with its length as its value, which equals 60 km/h. Record n of a table
 * belongs to link n, and records start at 1 while fields start at 0. The last fixture tests static
 * column functions that need no open network.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "support/dbf_test_util.h"
#include "network/netquery_test_util.h"
#include "foundation/tarnex_bitarray.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_roadclassspeed.h"

using namespace tarnex;
using tarnex::dbftest::L;
using tarnex::dbftest::MakeDbf;
using tarnex::dbftest::R;
using tarnex_test::ExpectFailure;
using tarnex_test::ExpectFailures;
using tarnex_test::TFailureCase;
using tarnex_test::TTestLink;
using tarnex_test::TTestNetwork;
using tarnex_test::TTestNetworkFolder;

namespace {

// Links of 1.5, 3 and 2 km in a row, road classes 0, 1 and 2; link 3 is a
// placeholder.
TTestNetwork Road() {
    TTestNetwork net;
    net.Unit = cuM;
    // The shape is in metres and the length is given separately in km. The word is just the road
    // class, since the class occupies its lowest bits.
    const auto link = [](double x1, double x2, float km, uint16_t word) {
        TTestLink l;
        l.Shape = {{x1, 0}, {x2, 0}};
        l.Length = km;
        l.Attribute = word;
        return l;
    };
    net.Links = {link(0, 1500, 1.5f, 0), link(1500, 4500, 3, 1), TTestLink{}, link(4500, 6500, 2, 2)};
    net.WriteAttributes = true;
    return net;
}

class NetworkCostsTest : public tarnex_test::NetworkFolderTest {
protected:
    void SetUp() override {
        NetworkFolderTest::SetUp();
        folder = Write(Road());
        OpenIn(nw, folder, true);
    }
    // Going through the checked reader works for link 3 too: GetTime accepts a placeholder and
    // returns its 0.
    std::vector<float> Times(int32_t index) const {
        std::vector<float> r;
        for (int32_t l = 1; l <= 4; ++l) r.push_back(nw.GetTime(index, l));
        return r;
    }
    std::vector<float> Costs(int32_t index) const {
        std::vector<float> r;
        // GetCost refuses the placeholder, so the array is read directly to get all four values.
        for (int32_t l = 1; l <= 4; ++l) r.push_back(nw.FCost[static_cast<size_t>(index)][static_cast<size_t>(l)]);
        return r;
    }
    TTestNetworkFolder folder;
    TNetwork nw;
};

TEST_F(NetworkCostsTest, NewSetsStartWithTheLengths) {
    EXPECT_EQ(0, nw.TimeSetCount());
    EXPECT_EQ(0, nw.CostSetCount());
    // The flag is lowered by hand before a step whose effect on it is tested; otherwise a value
    // left from opening or from an earlier call would hide the result.
    nw.FTimeAlphaUpdateNeeded = false;
    nw.CreateArrayTime(2);
    EXPECT_TRUE(nw.FTimeAlphaUpdateNeeded);
    ASSERT_EQ(2, nw.TimeSetCount());
    EXPECT_EQ((std::vector<float>{1.5f, 3, 0, 2}), Times(0));
    EXPECT_EQ((std::vector<float>{1.5f, 3, 0, 2}), Times(1));
    // A time equal to the length means one km per minute: 3 km in 3 minutes is 60 km/h.
    EXPECT_FLOAT_EQ(60, nw.GetSpeed(1, 2));
    nw.SetTime(1, 2, 5);
    nw.FTimeAlphaUpdateNeeded = false;
    // The argument is the number of sets wanted, not the number to add. A request for as many as
    // exist, or fewer, removes nothing and leaves the flag down.
    nw.CreateArrayTime(1);
    nw.CreateArrayTime(2);
    EXPECT_EQ(2, nw.TimeSetCount());
    EXPECT_FALSE(nw.FTimeAlphaUpdateNeeded);
    nw.CreateArrayTime(3);
    // Growing to three sets must keep the 5 that was put into set 1; the new set 2 starts from the
    // lengths again.
    EXPECT_EQ((std::vector<float>{1.5f, 5, 0, 2}), Times(1));
    EXPECT_EQ((std::vector<float>{1.5f, 3, 0, 2}), Times(2));

    nw.FCostAlphaUpdateNeeded = false;
    nw.CreateArrayCost(1);
    EXPECT_TRUE(nw.FCostAlphaUpdateNeeded);
    EXPECT_EQ(1, nw.CostSetCount());
    EXPECT_EQ((std::vector<float>{1.5f, 3, 0, 2}), Costs(0));

    // Unlike times and costs, one turn set exists as soon as the network is open. Asking for two
    // after three does not shrink the number either.
    EXPECT_EQ(1, nw.TurnSetCount());
    nw.CreateArrayTurn(3);
    EXPECT_EQ(3, nw.TurnSetCount());
    nw.CreateArrayTurn(2);
    EXPECT_EQ(3, nw.TurnSetCount());
    EXPECT_NO_THROW(nw.CheckTurnIndex(2));
}

TEST_F(NetworkCostsTest, SpeedsAndTimesRoundTrip) {
    nw.CreateArrayTime(1);
    nw.SetSpeed(0, 1, 90);
    // 1.5 km at 90 km/h takes 1.5 / 90 * 60 = 1 minute.
    EXPECT_FLOAT_EQ(1, nw.GetTime(0, 1));
    EXPECT_FLOAT_EQ(90, nw.GetSpeed(0, 1));
    for (const float speed : {7.5f, 33.3f, 50.0f, 130.0f, 1000.0f}) {
        nw.SetSpeed(0, 2, speed);
        EXPECT_FLOAT_EQ(3 / speed * 60, nw.GetTime(0, 2));
        EXPECT_FLOAT_EQ(speed, nw.GetSpeed(0, 2));
    }
    nw.SetTime(0, 4, 1.5f);
    // 2 km in 1.5 minutes is 2 / 1.5 * 60 = 80 km/h.
    EXPECT_FLOAT_EQ(80, nw.GetSpeed(0, 4));
}

TEST_F(NetworkCostsTest, WrongIndexesLinksAndValuesAreRefused) {
    nw.CreateArrayTime(2);
    nw.CreateArrayCost(1);
    TRoadClassSpeed rcs;
    // Several cases break more than one rule to fix the order of the checks: link first, then
    // index, then value. SetTime(5, 3, 0) is wrong in all three and reports the link; SetCost(3,
    // 1, -1) reports the index. With two time sets and one cost set, the highest indexes are 1 and
    // 0.
    ExpectFailures({
        {"time 0", [&] { nw.SetTime(0, 1, 0); }, "EOutOfRange", "Time should be >0 (is 0.00)"},
        {"time negative", [&] { nw.SetTime(0, 1, -2.5f); }, "EOutOfRange", "Time should be >0 (is -2.50)"},
        {"speed 0", [&] { nw.SetSpeed(0, 1, 0); }, "EOutOfRange", "Speed should be >0 (is 0.00)"},
        {"cost -1", [&] { nw.SetCost(0, 1, -1); }, "EOutOfRange", "Cost should be >0 (is -1.00)"},
        {"cost 0", [&] { nw.SetCost(0, 1, 0); }, "EOutOfRange", "Cost should be >0 (is 0.00)"},
        {"time index", [&] { nw.SetTime(2, 1, 1); }, "EOutOfRange", "index must be 0 to 1 (is 2)"},
        {"speed index", [&] { nw.SetSpeed(-1, 1, 1); }, "EOutOfRange", "index must be 0 to 1 (is -1)"},
        {"cost index", [&] { nw.SetCost(1, 1, 1); }, "EOutOfRange", "Index must be 0 to 0 (is 1)"},
        {"link before index", [&] { nw.SetTime(5, 3, 0); }, "Exception", "Link 3 is a non-valid link"},
        {"index before value", [&] { nw.SetCost(3, 1, -1); }, "EOutOfRange", "Index must be 0 to 0 (is 3)"},
        {"link range", [&] { nw.SetSpeed(0, 5, 1); }, "EOutOfRange", "Link-ID must be <=4: 5"},
        {"calculate time", [&] { nw.CalculateTime(2, rcs); }, "EOutOfRange", "index must be 0 to 1 (is 2)"},
        {"cost index of a calculation", [&] { nw.CalculateCost(1, 1, 1, 0, 0); }, "EOutOfRange",
         "costindex must be 0 to 0 (is 1)"},
        {"time index of a calculation", [&] { nw.CalculateCost(0, 1, 1, 5, 0); }, "EOutOfRange",
         "timeindex must be 0 to 1 (is 5)"},
        // The readers check too: no read outside the sets.
        {"get time index", [&] { nw.GetTime(2, 1); }, "EOutOfRange", "index must be 0 to 1 (is 2)"},
        {"get time link", [&] { nw.GetTime(0, 5); }, "EOutOfRange", "Link-ID must be <=4: 5"},
        {"get time link 0", [&] { nw.GetTime(0, 0); }, "EOutOfRange", "Link-ID must be >=1: 0"},
        {"get speed index", [&] { nw.GetSpeed(-1, 1); }, "EOutOfRange", "index must be 0 to 1 (is -1)"},
        {"get cost index", [&] { nw.GetCost(1, 1); }, "EOutOfRange", "Index must be 0 to 0 (is 1)"},
        {"get cost placeholder", [&] { nw.GetCost(0, 3); }, "Exception", "Link 3 is a non-valid link"},
        {"link length", [&] { nw.LinkLength(0); }, "EOutOfRange", "Link-ID must be >=1: 0"},
    });
    // Without a time weight the time index is not looked at.
    EXPECT_NO_THROW(nw.CalculateCost(0, 1, 0, 5, 0));
    // Once negative costs are allowed, 0 is accepted as well, although both were refused above.
    nw.SetAllowNegativeCost(true);
    nw.SetCost(0, 1, -1);
    EXPECT_EQ(-1, nw.GetCost(0, 1));
    nw.SetCost(0, 2, 0);
    EXPECT_EQ(0, nw.GetCost(0, 2));

    nw.Close();
    const std::string closed = "Network is not open";
    // GetTime stands apart: it reports an index range of 0 to -1, which shows that closing drops
    // the time sets and that the index is what it checks. The other calls test the open state
    // first.
    ExpectFailures({
        {"CreateArrayTime", [&] { nw.CreateArrayTime(1); }, "ENetworkIsClosed", closed},
        {"CreateArrayCost", [&] { nw.CreateArrayCost(1); }, "ENetworkIsClosed", closed},
        {"CreateArrayTurn", [&] { nw.CreateArrayTurn(1); }, "ENetworkIsClosed", closed},
        {"CalculateTime", [&] { nw.CalculateTime(0, rcs); }, "ENetworkIsClosed", closed},
        {"CalculateCost", [&] { nw.CalculateCost(0, 1, 0, 0, 0); }, "ENetworkIsClosed", closed},
        {"SetTime", [&] { nw.SetTime(0, 1, 1); }, "ENetworkIsClosed", closed},
        {"SetSpeed", [&] { nw.SetSpeed(0, 1, 1); }, "ENetworkIsClosed", closed},
        {"SetCost", [&] { nw.SetCost(0, 1, 1); }, "ENetworkIsClosed", closed},
        {"GetCost", [&] { nw.GetCost(0, 1); }, "ENetworkIsClosed", closed},
        {"Length", [&] { nw.Length(); }, "ENetworkIsClosed", closed},
        {"LinkLength", [&] { nw.LinkLength(1); }, "ENetworkIsClosed", closed},
        {"GetTime", [&] { nw.GetTime(0, 1); }, "EOutOfRange", "index must be 0 to -1 (is 0)"},
    });
}

TEST_F(NetworkCostsTest, OnlyAFallingValueAsksForNewAlphas) {
    nw.CreateArrayTime(1);
    nw.CreateArrayCost(1);
    struct Step {
        float value;
        bool flag;
    };
    // Link 2 starts at 3.
    const std::vector<Step> steps = {{4, false}, {4, false}, {3.5f, true}, {10, false}, {0.5f, true}};
    for (const Step& s : steps) {
        // Both flags go down before each step, since a later rise would not lower them and every
        // step after a fall would appear to be one.
        nw.FTimeAlphaUpdateNeeded = false;
        nw.FCostAlphaUpdateNeeded = false;
        nw.SetTime(0, 2, s.value);
        nw.SetCost(0, 2, s.value);
        EXPECT_EQ(s.flag, nw.FTimeAlphaUpdateNeeded) << s.value;
        EXPECT_EQ(s.flag, nw.FCostAlphaUpdateNeeded) << s.value;
    }
    // A rise leaves a flag that was set.
    nw.FTimeAlphaUpdateNeeded = true;
    nw.SetTime(0, 2, 20);
    EXPECT_TRUE(nw.FTimeAlphaUpdateNeeded);
    // A speed that makes the link faster is a falling time.
    nw.FTimeAlphaUpdateNeeded = false;
    // 3 km at 100 km/h takes 1.8 minutes, down from 20.
    nw.SetSpeed(0, 2, 100);
    EXPECT_TRUE(nw.FTimeAlphaUpdateNeeded);
}

TEST_F(NetworkCostsTest, CalculateTimeTakesTheSpeedOfTheRoadClass) {
    nw.CreateArrayTime(1);
    TRoadClassSpeed rcs;
    // Road class 2 gets no speed here, so link 4 is calculated with the default of 60.
    rcs.Put(0, 90);
    rcs.Put(1, 45);
    nw.FTimeAlphaUpdateNeeded = false;
    nw.CalculateTime(0, rcs);
    EXPECT_TRUE(nw.FTimeAlphaUpdateNeeded);
    // 1.5 km at 90, 3 km at 45, the placeholder, 2 km at the default 60.
    EXPECT_EQ((std::vector<float>{1, 4, 0, 2}), Times(0));
    EXPECT_FLOAT_EQ(45, nw.GetSpeed(0, 2));
    // The placeholder's time is 0: it has no speed rather than a division by 0.
    EXPECT_EQ(0, nw.GetSpeed(0, 3));
    // Changing the road class does not touch the stored time. The new class takes effect when
    // CalculateTime runs again: 2 km at 45 km/h is about 2.67 minutes.
    nw.SetRoadClass(4, 1);
    nw.CalculateTime(0, rcs);
    EXPECT_FLOAT_EQ(2.0f / 45 * 60, nw.GetTime(0, 4));
}

TEST_F(NetworkCostsTest, CalculateCostWeighsLengthAndTime) {
    nw.CreateArrayTime(1);
    nw.CreateArrayCost(1);
    struct Case {
        float weightlength, weighttime;
        float time;  // of link 4 (2 km)
        double maxspeed;
        float cost;  // of link 4
    };
    // The cost is weightlength * length + weighttime * time, where the time is raised to at least
    // length / maxspeed * 60 when maxspeed is above 0. For link 4 at 120 km/h that bound is 1
    // minute, so a time of 0.5 counts as 1 and weights 2 and 3 give 4 + 3 = 7, while 1.5 minutes
    // stays and gives 4 + 4.5 = 8.5. A negative length weight counts only when time has no weight.
    const std::vector<Case> cases = {
        {1, 0, 1, 60, 2},      // the length alone: time and maxspeed do not matter
        {0, 1, 1, 60, 2},      // 2 km take at least 2 minutes at 60 km/h
        {0, 1, 1, 0, 1},       // maxspeed 0: no bound
        {0, 1, 3, 60, 3},      // slower than maxspeed: the time itself
        {2, 3, 1, 0, 7},       // 2 x 2 km + 3 x 1 min
        {2, 3, 1.5f, 120, 8.5f},
        {2, 3, 0.5f, 120, 7},  // bounded to 1 minute at 120 km/h
        {0, 0, 1, 0, 0},
        {-1, 0, 1, 0, -2},
        {-1, 2, 1, 0, 2},      // a negative length weight adds nothing to a time cost
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weightlength << " " << c.weighttime << " " << c.time << " " << c.maxspeed);
        nw.SetTime_raw(0, 4, c.time);
        nw.FCostAlphaUpdateNeeded = false;
        // Negative costs have not been allowed in this test, yet -2 is stored: that rule guards
        // SetCost and not the calculation.
        nw.CalculateCost(0, c.weightlength, c.weighttime, 0, c.maxspeed);
        EXPECT_FLOAT_EQ(c.cost, nw.FCost[0][4]);
        // The first case reproduces the costs that were already there and still raises the flag,
        // so a calculation does so without looking for a falling value.
        EXPECT_TRUE(nw.FCostAlphaUpdateNeeded);
    }
    nw.CalculateCost(0, 1, 0, 0, 0);
    EXPECT_EQ((std::vector<float>{1.5f, 3, 0, 2}), Costs(0));
}

TEST_F(NetworkCostsTest, LengthsOfTheNetworkAndItsLinks) {
    // 1.5 + 3 + 2 = 6.5; the placeholder adds 0 and its own length can be asked for without an
    // error.
    EXPECT_EQ(6.5f, nw.Length());
    EXPECT_EQ(1.5f, nw.LinkLength(1));
    EXPECT_EQ(0, nw.LinkLength(3));
    // The sum is taken in single precision, link by link.
    TTestNetwork net;
    net.Unit = cuM;
    float expected = 0;
    for (int i = 0; i < 100; ++i) {
        TTestLink l;
        l.Shape = {{i * 10.0, 0}, {i * 10.0 + 10, 0}};
        l.Length = 0.1f + 0.001f * static_cast<float>(i);
        // Adding in float and in link order matters because the comparison is exact. A sum in
        // double, or in another order, could round to a different last digit.
        expected += l.Length;
        net.Links.push_back(l);
    }
    TNetwork many;
    OpenIn(many, Write(net, "many"));
    EXPECT_EQ(expected, many.Length());
}

// ---- column transfers --------------------------------------------------------------------------

class NetworkColumnsTest : public NetworkCostsTest {
protected:
    // One record per link: SPEED N(8,2), TIME N(8,3), COST N(10,3), NAME C(6).
    std::string RoadTable(const std::string& name, int records = 4) {
        // Record 2 has values that are no valid speed, time or cost, record 3 belongs to the
        // placeholder, and record 4 leaves TIME blank. The fifth record is used when a table
        // longer than the network is wanted, so records may be at most 5. Each cell is padded to
        // the width of its column, since the records have no separators.
        const std::vector<std::string> rows = {
            R("90", 8) + R("2.5", 8) + R("7", 10) + L("a", 6),
            R("0", 8) + R("-1", 8) + R("0", 10) + L("b", 6),
            R("50", 8) + R("9", 8) + R("9", 10) + L("c", 6),  // the placeholder's record
            R("50", 8) + R("", 8) + R("4.25", 10) + L("d", 6),
            R("10", 8) + R("1", 8) + R("1", 10) + L("e", 6),
        };
        const std::string path = Path(name);
        WriteFileBytes(path, MakeDbf({{"SPEED", 'N', 8, 2}, {"TIME", 'N', 8, 3}, {"COST", 'N', 10, 3}, {"NAME", 'C', 6}},
                                     std::vector<std::string>(rows.begin(), rows.begin() + records)));
        return path;
    }
};

TEST_F(NetworkColumnsTest, ReadTimeSpeedAndCostSkipGapsAndPlaceholders) {
    const std::string table = RoadTable("road.dbf");
    nw.CreateArrayTime(2);
    nw.CreateArrayCost(1);
    // The field can be given by name, without regard to case, or by index with an empty name.
    nw.ReadTime(0, table, -1, "time");
    // Link 1 takes 2.5. Link 2 keeps 3 because -1 is no time, the placeholder ignores the 9 in its
    // record, and link 4 keeps 2 because its cell is blank.
    EXPECT_EQ((std::vector<float>{2.5f, 3, 0, 2}), Times(0));
    nw.ReadSpeed(1, table, 0, "", false);
    EXPECT_FLOAT_EQ(1, nw.GetTime(1, 1));
    EXPECT_FLOAT_EQ(3, nw.GetTime(1, 2));  // speed 0: left as it was
    EXPECT_EQ(0, nw.GetTime(1, 3));
    // 2 km at 50 km/h takes 2 / 50 * 60 = 2.4 minutes.
    EXPECT_FLOAT_EQ(2.4f, nw.GetTime(1, 4));
    nw.ReadCost(0, table, 2, "");
    EXPECT_EQ((std::vector<float>{7, 3, 0, 4.25f}), Costs(0));
}

TEST_F(NetworkColumnsTest, MilesPerHourUseTheExactFactor) {
    const std::string table = RoadTable("road.dbf");
    nw.CreateArrayTime(1);
    nw.ReadSpeed(0, table, -1, "SPEED", true);
    // 50 mph = 80.4672 km/h over 2 km.
    EXPECT_NEAR(2 / 80.4672 * 60, nw.GetTime(0, 4), 1e-6);
    EXPECT_FLOAT_EQ(80.4672f, nw.GetSpeed(0, 4));
    EXPECT_NEAR(1.5 / (90 * 1.609344) * 60, nw.GetTime(0, 1), 1e-6);
}

TEST_F(NetworkColumnsTest, SaveSpeedWritesTheSpeedsOfTheValidLinks) {
    const std::string table = RoadTable("road.dbf");
    nw.CreateArrayTime(1);
    nw.SetSpeed(0, 1, 72.5f);
    nw.SetTime(0, 4, 3);
    nw.SaveSpeed(0, table, -1, "SPEED");
    // The table is opened separately to see what reached the file. Link 2 was never set, so its
    // speed is the 60 of a new set, and link 4 needs 3 minutes for 2 km, which is 40 km/h. These
    // speeds fit the two decimals of the column, so exact comparison is possible.
    TDbfFile f(table, 0);
    f.Open(false);
    EXPECT_EQ(72.5, f.ReadFloat(0, 1));
    EXPECT_EQ(60, f.ReadFloat(0, 2));
    EXPECT_EQ(50, f.ReadFloat(0, 3));  // the placeholder's record keeps its value
    EXPECT_EQ(40, f.ReadFloat(0, 4));
    EXPECT_EQ("d", f.ReadString(3, 4));
    f.Close();
    // What SaveSpeed wrote, ReadSpeed reads back.
    nw.CreateArrayTime(2);
    nw.ReadSpeed(1, table, 0, "", false);
    // Reading into a second time set keeps the first one for comparison. Speeds are converted back
    // to times here, hence the comparison as floats.
    for (int32_t link : {1, 2, 4}) EXPECT_FLOAT_EQ(nw.GetTime(0, link), nw.GetTime(1, link)) << link;
}

TEST_F(NetworkColumnsTest, TheTransfersCheckIndexFileRecordsAndField) {
    const std::string table = RoadTable("road.dbf");
    const std::string longer = RoadTable("longer.dbf", 5);
    const std::string missing = Path("missing.dbf");
    nw.CreateArrayTime(2);
    nw.CreateArrayCost(1);
    using Op = std::function<void(int32_t, const std::string&, int32_t, const std::string&)>;
    // Wrapping the four methods in one signature lets them share the same failure cases. Each puts
    // its own name in front of the message.
    const std::vector<std::pair<std::string, Op>> ops = {
        {"ReadTime", [&](int32_t i, const std::string& f, int32_t x, const std::string& n) { nw.ReadTime(i, f, x, n); }},
        {"ReadSpeed",
         [&](int32_t i, const std::string& f, int32_t x, const std::string& n) { nw.ReadSpeed(i, f, x, n, true); }},
        {"ReadCost", [&](int32_t i, const std::string& f, int32_t x, const std::string& n) { nw.ReadCost(i, f, x, n); }},
        {"SaveSpeed", [&](int32_t i, const std::string& f, int32_t x, const std::string& n) { nw.SaveSpeed(i, f, x, n); }},
    };
    for (const auto& [name, op] : ops) {
        // One cost set was created but two time sets, so the highest valid index differs; 3 is
        // beyond both.
        const std::string last = name == "ReadCost" ? "0" : "1";
        // The checks run in the order index, file, record count, field. The case with index -1 and
        // a missing file proves the first step. A name that is not empty is looked up instead of
        // using the field index, and the table has four fields, so index 4 is one too many.
        std::vector<TFailureCase> cases = {
            {"index", [&] { op(3, table, 0, ""); }, "EOutOfRange", name + ": index must be 0 to " + last + " (is 3)"},
            {"index before file", [&] { op(-1, missing, 0, ""); }, "EOutOfRange",
             name + ": index must be 0 to " + last + " (is -1)"},
            {"file", [&] { op(0, missing, 0, ""); }, "Exception", name + ": File does not exist"},
            {"records", [&] { op(0, longer, 0, ""); }, "Exception", name + ": Wrong record count"},
            {"field name", [&] { op(0, table, 0, "SPEEDS"); }, "Exception", name + ": Invalid fieldname"},
            {"field index", [&] { op(0, table, 4, ""); }, "Exception", name + ": Invalid field index"},
            {"field index -1", [&] { op(0, table, -1, ""); }, "Exception", name + ": Invalid field index"},
        };
        SCOPED_TRACE(name);
        ExpectFailures(cases);
    }
    // Nothing was changed by the refused calls.
    EXPECT_EQ((std::vector<float>{1.5f, 3, 0, 2}), Times(0));
    nw.Close();
    ExpectFailure([&] { nw.ReadTime(0, table, 0, ""); }, "ENetworkIsClosed", "Network is not open");
}

// ---- whole columns of any table ------------------------------------------------------------------

class NetworkWriteColumnTest : public tarnex_test::NetworkFolderTest {
protected:
    // FLAG L(1), NUM N(6), NAME C(8), VAL N(10,3); three records.
    std::string Table(int records = 3) {
        // FLAG and NUM hold F, T, F and 0, 5, -2. The tests that expect untouched records or
        // columns compare with these values. At most three records can be asked for.
        const std::vector<std::string> rows = {"F" + R("0", 6) + L("a", 8) + R("0", 10),
                                               "T" + R("5", 6) + L("b", 8) + R("1.5", 10),
                                               "F" + R("-2", 6) + L("c", 8) + R("0", 10)};
        const std::string path = Path("table.dbf");
        WriteFileBytes(path, MakeDbf({{"FLAG", 'L', 1}, {"NUM", 'N', 6}, {"NAME", 'C', 8}, {"VAL", 'N', 10, 3}},
                                     std::vector<std::string>(rows.begin(), rows.begin() + records)));
        return path;
    }
    // Opens the table anew for each check, so the values come from what was written and not from a
    // writer's memory. The result is indexed from 0, with record 1 first.
    static std::vector<int64_t> Integers(const std::string& path, int32_t field) {
        TDbfFile f(path, 0);
        f.Open(false);
        std::vector<int64_t> r;
        for (int64_t i = 1; i <= f.RecordCount(); ++i) r.push_back(f.ReadInteger(field, i));
        return r;
    }
    static std::vector<std::string> Strings(const std::string& path, int32_t field) {
        TDbfFile f(path, 0);
        f.Open(false);
        std::vector<std::string> r;
        for (int64_t i = 1; i <= f.RecordCount(); ++i) r.push_back(f.ReadString(field, i));
        return r;
    }
};

// Keeps bit 0, which stands for no record, so a comparison covers the array size and that unused
// bit too.
std::vector<bool> Bits(const TBitArray& BA) {
    std::vector<bool> r;
    for (int64_t i = 0; i < BA.Size(); ++i) r.push_back(BA.GetBit(i));
    return r;
}

TEST_F(NetworkWriteColumnTest, IntegerAndCostArraysRoundTrip) {
    const std::string t = Table();
    // Element 0 belongs to no record: the 99 is passed over and record 1 receives 10. An array for
    // three records therefore has four elements.
    TNetwork::Write1(t, -1, "num", TIntegerArray{99, 10, -20, 300});
    EXPECT_EQ((std::vector<int64_t>{10, -20, 300}), Integers(t, 1));
    TNetwork::Write2(t, 3, "", TCostArray{0, 1.25f, -0.5f, 1000});
    TDbfFile f(t, 0);
    f.Open(false);
    EXPECT_EQ(1.25, f.ReadFloat(3, 1));
    EXPECT_EQ(-0.5, f.ReadFloat(3, 2));
    EXPECT_EQ(1000, f.ReadFloat(3, 3));
    EXPECT_EQ("b", f.ReadString(2, 2));  // other columns untouched
}

TEST_F(NetworkWriteColumnTest, BitArraysRoundTripThroughLogicalAndNumericColumns) {
    const std::string t = Table();
    TBitArray in(4);
    in.SetBit(1, true);
    in.SetBit(3, true);
    TNetwork::Write3(t, 0, "", in);
    EXPECT_EQ((std::vector<std::string>{"T", "F", "T"}), Strings(t, 0));
    TBitArray out(50);
    // Size and content are wrong on purpose: Read3 has to shrink the array to records + 1 bits and
    // clear bit 0.
    out.SetAllTrue();
    TNetwork::Read3(t, -1, "FLAG", out);
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), Bits(out));
    TNetwork::Write3(t, 1, "", in);
    // In a numeric column true and false are written as 1 and 0, so the earlier 0, 5, -2 is
    // replaced throughout.
    EXPECT_EQ((std::vector<int64_t>{1, 0, 1}), Integers(t, 1));
    // Any non-zero integer reads as true.
    TNetwork::Write1(t, 1, "", TIntegerArray{0, 0, -2, 7});
    TNetwork::Read3(t, 1, "", out);
    EXPECT_EQ((std::vector<bool>{false, false, true, true}), Bits(out));
}

TEST_F(NetworkWriteColumnTest, Write4SetsTheNamedRecords) {
    const std::string t = Table();
    TIntegerList records;
    for (int32_t r : {3, 9, 0, -1}) records.Add(r);  // only 3 is a record
    TNetwork::Write4(t, 0, "", records, false);
    // With false as the last argument the other records keep their values: record 2 was T in the
    // table and remains so. The numbers 9, 0 and -1 are passed over without an error.
    EXPECT_EQ((std::vector<std::string>{"F", "T", "T"}), Strings(t, 0));
    TNetwork::Write4(t, 0, "", records, true);
    // With true the records not in the list are set to false, so record 2 changes to F.
    EXPECT_EQ((std::vector<std::string>{"F", "F", "T"}), Strings(t, 0));
    TIntegerList one;
    one.Add(1);
    TNetwork::Write4(t, -1, "NUM", one, true);
    // The same holds for a number column: record 1 becomes 1, and the 5 and -2 of the others
    // become 0.
    EXPECT_EQ((std::vector<int64_t>{1, 0, 0}), Integers(t, 1));
}

TEST_F(NetworkWriteColumnTest, ColumnsAreCheckedBeforeAnythingIsWritten) {
    const std::string t = Table();
    // Three bits equal the number of records but are one short, because bit 0 is counted. The type
    // cases use the array of four so that its size cannot be the cause of the refusal.
    TBitArray bits3(3), bits4(4);
    TIntegerList list;
    ExpectFailures({
        {"name", [&] { TNetwork::Write1(t, 0, "NOPE", TIntegerArray(4)); }, "Exception",
         "Field NOPE not found in " + t},
        {"index", [&] { TNetwork::Write2(t, 7, "", TCostArray(4)); }, "Exception", "Invalid field index: 7"},
        {"index -1", [&] { TNetwork::Write4(t, -1, "", list, true); }, "Exception", "Invalid field index: -1"},
        {"type", [&] { TNetwork::Write3(t, 2, "", bits4); }, "Exception", "Field 2 is the wrong type"},
        {"type by name", [&] { TNetwork::Read3(t, 0, "NAME", bits4); }, "Exception", "Field 2 is the wrong type"},
        {"integer size", [&] { TNetwork::Write1(t, 1, "", TIntegerArray(3)); }, "Exception",
         "Size of array do not match file size"},
        {"integer size above", [&] { TNetwork::Write1(t, 1, "", TIntegerArray(5)); }, "Exception",
         "Size of array do not match file size"},
        {"cost size", [&] { TNetwork::Write2(t, 3, "", TCostArray(2)); }, "Exception",
         "Size of array do not match file size"},
        {"bit size", [&] { TNetwork::Write3(t, 0, "", bits3); }, "Exception", "Size of array do not match file size"},
    });
    // The columns aimed at by the refused writes still hold the table's first values, so the
    // checks come before the first record is changed.
    EXPECT_EQ((std::vector<int64_t>{0, 5, -2}), Integers(t, 1));
    EXPECT_EQ((std::vector<std::string>{"F", "T", "F"}), Strings(t, 0));
}

TEST_F(NetworkWriteColumnTest, Read3OfAnEmptyTableGivesOneFalseBit) {
    const std::string t = Table(0);
    TBitArray BA(10);
    BA.SetAllTrue();
    TNetwork::Read3(t, 1, "", BA);
    // No records plus the unused bit 0 gives a size of 1, and that bit is cleared although it was
    // true before the call.
    EXPECT_EQ((std::vector<bool>{false}), Bits(BA));
}

}  // namespace
