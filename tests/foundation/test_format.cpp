/*
 * Checks how numbers become text: Format with its percent templates, FloatToStrInvariant for the
 * general form, and RoundHalfEven. Most tests run a table of expected texts against results. Two
 * rounding rules stand side by side here, since Format takes an exact half away from zero and
 * RoundHalfEven takes it to the even neighbour. The last test changes the locale of the whole
 * process and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

using namespace tarnex;

// "%.*f" takes its precision from the argument list, so {3, 3.14159} gives three decimals. For %e
// the precision counts significant digits, not decimals: "%.3e" turns 1234.5 into 1.23E+003.
TEST(Format, MessageTemplates) {
    struct Case {
        std::string expected;
        std::string got;
    } cases[] = {
        {"Index should be from 1 to 10 (is 11)", Format("Index should be from 1 to %d (is %d)", {10, 11})},
        {"Speed should be >0 (is -1,234.50)", Format("Speed should be >0 (is %n)", {-1234.5})},
        {"1,234,567.89", Format("%n", {1234567.891})},
        {"0.50", Format("%n", {0.5})},
        {"File is missing: a.bin", Format("File is missing: %s", {"a.bin"})},
        {"(1.5 , -2E-6)", Format("(%g , %g)", {1.5, -2e-6})},
        {"3.142", Format("%.*f", {3, 3.14159})},
        {"network007", Format("network%.3d", {7})},
        {"  42|42  |", Format("%4d|%-4d|", {42, 42})},
        {"100%", Format("%d%%", {100})},
        {"FF", Format("%x", {255})},
        {"1.23E+003", Format("%.3e", {1234.5})},
        {"-1.50000000000000E-007", Format("%e", {-1.5e-7})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.got);
}

TEST(Format, ExactHalvesRoundAwayFromZero) {
    // The runtime rounds the decimal digits half up (0.125 -> 0.13), unlike
    // printf's round-half-even; values just below a half still round down.
    struct Case {
        std::string expected;
        std::string got;
    } cases[] = {
        {"0.13", Format("%.2f", {0.125})},
        {"-0.13", Format("%.2f", {-0.125})},
        {"0.63", Format("%f", {0.625})},
        {"3", Format("%.0f", {2.5})},
        {"0.3", Format("%.*f", {1, 0.25})},
        {"1,000.00", Format("%n", {999.995})},
        {"1,000.13", Format("%n", {1000.125})},
        {"0.99", Format("%n", {0.995})},        // binary 0.99499999...
        {"0.14", Format("%.2f", {0.145})},     // binary 0.14499999...
        {"0.00", Format("%.2f", {-0.001})},    // no minus sign on a zero text
        {"1234567890123.13", Format("%g", {1234567890123.125})},
        {"1E15", FloatToStrInvariant(999999999999999.5)},  // the carry adds a digit
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.got);
}

// Covers a wrong argument type in both directions, too few arguments, an unknown conversion letter
// and a template that ends in a bare percent sign.
TEST(Format, MismatchRaisesConvertError) {
    EXPECT_THROW((Format("%d", {"text"})), EConvertError);
    EXPECT_THROW((Format("%s", {1})), EConvertError);
    EXPECT_THROW((Format("%d %d", {1})), EConvertError);
    EXPECT_THROW((Format("%q", {1})), EConvertError);
    EXPECT_THROW((Format("50%", {})), EConvertError);
}

// The general form keeps at most 15 significant digits: 123456789012345 has 15 and stays plain,
// while 1234567890123456 has 16 and is rounded to 1.23456789012346E15.
TEST(FloatToStrInvariant, GeneralForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e-6, "1E-6"},
        {1.5e20, "1.5E20"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.0001, "0.0001"},
        {1.0 / 3, "0.333333333333333"},
        {100, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, FloatToStrInvariant(c.value)) << c.value;
    EXPECT_EQ("NAN", FloatToStrInvariant(std::nan("")));
    EXPECT_EQ("-INF", FloatToStrInvariant(-INFINITY));
}

TEST(RoundHalfEven, HalvesGoToEvenNeighbour) {
    EXPECT_EQ(2, RoundHalfEven(2.5));
    EXPECT_EQ(4, RoundHalfEven(3.5));
    EXPECT_EQ(-2, RoundHalfEven(-2.5));
    EXPECT_EQ(3, RoundHalfEven(2.6));
}

TEST(Format, IgnoresProcessLocale) {
    // A GUI toolkit may switch LC_NUMERIC to the user's locale; numbers in
    // files and messages must keep the "." decimal point.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the text behind the returned pointer, so the name is
    // copied before the switch.
    std::string saved = previous ? previous : "C";
    // A failed setlocale returns null and leaves the locale as it was, so the skip needs no
    // restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    std::string fixed = Format("%.2f|%n|%g", {1.5, 1234.5, 0.25});
    std::string general = FloatToStrInvariant(2.75);
    // Both texts were built under the comma locale; it is restored before they are compared.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ("1.50|1,234.50|0.25", fixed);
    EXPECT_EQ("2.75", general);
}
