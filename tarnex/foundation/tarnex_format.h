// The system's message formatting and the invariant number text. Numbers never
// depend on the process locale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tarnex {

// One argument of Format: an integer, a float or a text.
class FormatArg {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(bool v) : value_(static_cast<int64_t>(v)) {}
    FormatArg(double v) : value_(v) {}
    FormatArg(float v) : value_(static_cast<double>(v)) {}
    FormatArg(long double v) : value_(static_cast<double>(v)) {}
    FormatArg(const char* v) : value_(std::string(v ? v : "")) {}
    FormatArg(std::string v) : value_(std::move(v)) {}
    FormatArg(std::string_view v) : value_(std::string(v)) {}

    const std::variant<int64_t, double, std::string>& value() const { return value_; }

private:
    std::variant<int64_t, double, std::string> value_;
};

// Formats a message template. Directives: %[-][width][.precision]type with
// type d (integer; precision pads with zeros), u, x (upper-case hex),
// s (text), g (general float, the invariant text), f (fixed, 2 decimals by
// default), n (thousands separators, 2 decimals by default), e (scientific),
// %% a percent sign; "*" takes width or precision from the arguments.
// A directive that does not fit its argument raises EConvertError.
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);

// Shortest general text with up to 15 significant digits, "." as separator,
// scientific (1E-6, 1.5E20) below 0.00001 or from 16 integer digits on.
std::string FloatToStrInvariant(double value);

// ACount and the noun in the number it takes: "1 record", "0 records".
std::string CountText(int64_t ACount, std::string_view AOne, std::string_view AMany);

// Rounds halves to the even neighbour.
double RoundHalfEven(double value);

}  // namespace tarnex
