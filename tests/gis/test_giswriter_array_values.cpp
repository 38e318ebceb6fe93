// Typed values into the in-memory writer: a float's value without its text
// is the value of its text to the bit, and a line given typed values is the
// record AddLine makes of the same values as text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "foundation/tarnex_format.h"
#include "gis/tarnex_giswriter_array.h"

namespace tarnex {
namespace {

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

double ThroughText(double v) { return std::get<double>(GISValueFromText(gfFloat, FloatToStrInvariant(v))); }

TEST(GISFloatValue, IsTheValueOfTheTextToTheBit) {
    // Exact halves at the 16th digit (2^-22 = 2.384185791015625e-7 and
    // 0.1000000000000005 nearest), zeros, extremes and plain values.
    const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.125, 2.384185791015625e-7, -2.384185791015625e-7,
                            0.1000000000000005, 1.0000000000000005, 123456789012345.5, 999999999999999.5,
                            9.9999999999999995, 1e-300, 1e300, 4.9e-324, 1.7e308,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            1.0 / 3, 2.0 / 3, 1e15, 1e-5, 1.5e-6, 12.345, 40.000000000000001};
    for (double v : cases) EXPECT_EQ(Bits(GISFloatValue(v)), Bits(ThroughText(v))) << v;
    // The largest doubles round to a text beyond the range: both ways refuse it.
    EXPECT_THROW(GISFloatValue(std::numeric_limits<double>::max()), EConvertError);

    // Averages of two floats (the costs of a line), slopes in degrees, and
    // random bit patterns.
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<float> cost(0.0f, 5000.0f);
    std::uniform_real_distribution<double> angle(0.0, 90.0);
    for (int i = 0; i < 200000; ++i) {
        const double avg = (double(cost(rng)) + double(cost(rng))) / 2;
        ASSERT_EQ(Bits(GISFloatValue(avg)), Bits(ThroughText(avg))) << avg;
        const double a = angle(rng);
        ASSERT_EQ(Bits(GISFloatValue(a)), Bits(ThroughText(a))) << a;
        const double r = std::bit_cast<double>(rng());
        if (std::fabs(r) < 1e308) { ASSERT_EQ(Bits(GISFloatValue(r)), Bits(ThroughText(r))) << r; }
    }
}

class GISWriterArrayValues : public ::testing::Test {
protected:
    void Start(TGISWriterArray& w) {
        w.StartHeader(3, otPline);
        w.AddField("Cost", gfFloat, 0, 0);
        w.AddField("ID1", gfInteger, 0, 0);
        w.AddField("ID2", gfInteger, 0, 0);
    }
};

TEST_F(GISWriterArrayValues, ALineOfTypedValuesIsTheLineOfTheirText) {
    TGISWriterArray typed, text;
    Start(typed);
    Start(text);
    const double cost = (double(1.1f) + double(7.3f)) / 2;
    typed.AddLineValues(1, 2, 3, 4, {GISFloatValue(cost), int32_t{5}, int32_t{-6}});
    text.AddLine(1, 2, 3, 4, FloatToStrInvariant(cost) + ",5,-6");
    ASSERT_EQ(typed.GISarray->RecCount, 1);
    EXPECT_EQ(typed.GISarray->Rec[0].Attr, text.GISarray->Rec[0].Attr);
    EXPECT_EQ(typed.GISarray->Rec[0].Coord, text.GISarray->Rec[0].Coord);
    EXPECT_EQ(typed.GISarray->MBR.xmax, text.GISarray->MBR.xmax);
    EXPECT_EQ(typed.WrittenRecords(), 1);
}

TEST_F(GISWriterArrayValues, ValuesOfTheWrongCountOrTypeRaiseAndLeaveNoRecord) {
    TGISWriterArray w;
    Start(w);
    w.AddLineValues(0, 0, 1, 1, {1.0, int32_t{1}, int32_t{2}});
    EXPECT_THROW(w.AddLineValues(0, 0, 1, 1, {1.0, int32_t{1}}), Exception);
    EXPECT_THROW(w.AddLineValues(0, 0, 1, 1, {int32_t{1}, int32_t{1}, int32_t{2}}), EConvertError);
    EXPECT_THROW(w.AddLineValues(0, 0, 1, 1, {1.0, std::string("a"), int32_t{2}}), EConvertError);
    EXPECT_EQ(w.GISarray->RecCount, 1);
    EXPECT_EQ(w.WrittenRecords(), 1);
    w.AddLineValues(5, 5, 6, 6, {2.0, int32_t{3}, int32_t{4}});
    ASSERT_EQ(w.GISarray->RecCount, 2);
    EXPECT_EQ(w.GISarray->Rec[1].Attr, (std::vector<TGISValue>{2.0, int32_t{3}, int32_t{4}}));
}

TEST_F(GISWriterArrayValues, ReservingKeepsTheTableAsItIs) {
    TGISWriterArray w;
    Start(w);
    w.AddLineValues(0, 0, 1, 1, {1.0, int32_t{1}, int32_t{2}});
    const size_t size = w.GISarray->Rec.size();
    w.Reserve(10000);
    EXPECT_GE(w.GISarray->Rec.capacity(), 10000u);
    EXPECT_EQ(w.GISarray->Rec.size(), size);
    EXPECT_EQ(w.GISarray->RecCount, 1);
}

}  // namespace
}  // namespace tarnex
