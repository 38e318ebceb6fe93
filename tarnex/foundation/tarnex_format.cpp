/*
 * Turns message templates and numbers into text without asking the process locale. Format walks
 * the template once, copies plain characters, and for each directive reads width and precision,
 * takes its value from one shared argument cursor and pads the resulting text. Fixed numbers go
 * through FixedMagnitude, which asks for 20 spare digits, lets RoundsUp judge them and
 * IncrementDigits carry; FloatToStrInvariant rounds the same way at 15 significant digits. The e
 * directive instead keeps the rounding of to_chars. A directive that finds no fitting argument
 * ends in EConvertError.
 */
#include "foundation/tarnex_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

namespace {

[[noreturn]] void ThrowInvalid(std::string_view fmt) {
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Fixed or scientific text through std::to_chars: never the process locale,
// which a GUI toolkit may have switched to a "," decimal separator.
std::string ToChars(double value, std::chars_format form, int precision) {
    // Enough for 309 integer digits, the point and 90 decimals; longer text, such as the 1100
    // decimals RoundsUp may ask for, takes the second attempt.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, form, precision);
    if (res.ec != std::errc()) {
        std::string big(5000, '\0');
        res = std::to_chars(big.data(), big.data() + big.size(), value, form, precision);
        big.resize(res.ptr - big.data());
        return big;
    }
    return std::string(buf, res.ptr);
}

// Adds one to the last digit of a digit text ("." is skipped), carrying left;
// "99.9" becomes "100.0".
void IncrementDigits(std::string& s) {
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] == '.') continue;
        if (s[i] != '9') {
            ++s[i];
            return;
        }
        s[i] = '0';
    }
    s.insert(s.begin(), '1');
}

// Whether the dropped part of `text` (from `cut` on) rounds its kept part up.
// Like the original runtime, an exact half rounds away from zero (0.125 ->
// 0.13), not to even as printf and to_chars do. `text` carries 20 digits more
// than kept; when they read exactly "5000..." the exact expansion decides.
bool RoundsUp(const std::string& text, size_t cut, double magnitude, std::chars_format form) {
    // A digit other than 5 settles it alone: 1.005 is stored as 1.00499..., so with two decimals
    // the dropped part starts with 4 and the result stays 1.00.
    if (text[cut] != '5') return text[cut] > '5';
    for (size_t i = cut + 1; i < text.size() && text[i] != 'e'; ++i)
        if (text[i] != '0') return true;
    // 1100 decimals (or 800 significant digits) hold every double exactly.
    std::string exact = ToChars(magnitude, form, form == std::chars_format::fixed ? 1100 : 800);
    // The shorter text was itself rounded, so its 5000... may stem from 4999...; then the exact
    // digit at cut is 4 and the kept part stays.
    return exact[cut] >= '5';
}

// Fixed text of |value| with `decimals` decimals, halves away from zero.
std::string FixedMagnitude(double value, int decimals) {
    // The value must be finite: inf and nan have no point for the search below to find, so the
    // callers sort them out first.
    double magnitude = std::fabs(value);
    std::string s = ToChars(magnitude, std::chars_format::fixed, decimals + 20);
    size_t dot = s.find('.');
    // Index of the first dropped digit. For 2.5 and no decimals it is the 5 right after the point;
    // the text is cut to 2 and the carry makes it 3.
    size_t cut = dot + 1 + static_cast<size_t>(decimals);
    bool up = RoundsUp(s, cut, magnitude, std::chars_format::fixed);
    s.resize(decimals == 0 ? dot : cut);
    if (up) IncrementDigits(s);
    return s;
}

// Sign and fixed text; a value that rounds to zero has no minus sign.
std::string FixedText(double value, int decimals) {
    std::string s = FixedMagnitude(value, decimals);
    // Tested on the rounded text, not on value: -0.001 with two decimals gives 0.00, while -0.006
    // gives -0.01.
    bool zero = s.find_first_not_of("0.") == std::string::npos;
    return (value < 0 && !zero) ? "-" + s : s;
}

std::string NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Fixed text with thousands separators: 1234567.891 -> 1,234,567.89
std::string WithThousands(double value, int decimals) {
    if (!std::isfinite(value)) return NonFinite(value);
    std::string s = FixedText(value, decimals);
    size_t start = (s[0] == '-') ? 1 : 0;
    size_t dot = s.find('.');
    size_t intEnd = dot == std::string::npos ? s.size() : dot;
    std::string out = s.substr(0, start);
    size_t digits = intEnd - start;
    for (size_t i = 0; i < digits; ++i) {
        out += s[start + i];
        // Digits still to come: in 1234567 there are 6 after the 1 and 3 after the 4, and a comma
        // follows both.
        size_t left = digits - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += s.substr(intEnd);
    return out;
}

// Width counts bytes and is a minimum: longer text is never cut, and a width of zero or less adds
// nothing.
std::string Pad(std::string text, int width, bool left) {
    if (width > 0 && static_cast<int>(text.size()) < width) {
        std::string fill(width - text.size(), ' ');
        text = left ? text + fill : fill + text;
    }
    return text;
}

}  // namespace

// nearbyint follows the floating-point rounding mode in force; halves go to even under the default
// one, so 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

std::string CountText(int64_t ACount, std::string_view AOne, std::string_view AMany) {
    return std::to_string(ACount) + " " + std::string(ACount == 1 ? AOne : AMany);
}

std::string FloatToStrInvariant(double value) {
    if (!std::isfinite(value)) return NonFinite(value);
    if (value == 0) return "0";
    // 15 significant digits, halves away from zero: d.ddd...e[+-]xx with 20
    // digits to spare for the rounding decision.
    bool negative = value < 0;
    double magnitude = std::fabs(value);
    std::string e = ToChars(magnitude, std::chars_format::scientific, 34);
    size_t ePos = e.find('e');
    int exponent = std::atoi(e.c_str() + ePos + 1);
    // The kept text is one digit, the point and 14 more digits at indexes 2 to 15, so 16 is the
    // first dropped one.
    bool up = RoundsUp(e, 16, magnitude, std::chars_format::scientific);
    std::string digits = e.substr(0, 1) + e.substr(2, 14);
    if (up) {
        IncrementDigits(digits);
        if (digits.size() > 15) {  // 9.99...95 became 10.00...0
            digits.pop_back();
            ++exponent;
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // 0.00001 (exponent -5) and 123456789012345 (exponent 14) are still written out; 0.000001
    // becomes 1E-6 and 1000000000000000 becomes 1E15.
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E";
        if (exponent < 0) out += "-";
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        out += "0." + std::string(-exponent - 1, '0') + digits;
    } else {
        // 1500 has the digits 15 and exponent 3: four integer digits, so two zeros are appended.
        // 12.5 has 125 and exponent 1, so the point goes after two digits.
        size_t intDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return out;
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    const FormatArg* arg = args.begin();
    // Hands out the arguments strictly left to right, with one cursor for values and stars alike.
    // Running out raises; arguments left over at the end are ignored.
    auto next = [&]() -> const FormatArg& {
        if (arg == args.end()) ThrowInvalid(fmt);
        return *arg++;
    };
    auto nextInt = [&]() -> int64_t {
        const auto& v = next().value();
        if (!std::holds_alternative<int64_t>(v)) ThrowInvalid(fmt);
        return std::get<int64_t>(v);
    };

    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= fmt.size()) ThrowInvalid(fmt);
        if (fmt[i] == '%') {
            out += '%';
            continue;
        }
        bool left = false;
        if (fmt[i] == '-') {
            left = true;
            ++i;
        }
        int width = -1, precision = -1;
        auto readNumber = [&](int& target) {
            if (i < fmt.size() && fmt[i] == '*') {
                // A star consumes its argument before the value itself: %*.*f with 8, 2 and
                // 3.14159 gives 3.14 behind four blanks.
                target = static_cast<int>(nextInt());
                ++i;
                return;
            }
            if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                target = 0;
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') target = target * 10 + (fmt[i++] - '0');
            }
        };
        readNumber(width);
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            precision = 0;
            readNumber(precision);
        }
        if (i >= fmt.size()) ThrowInvalid(fmt);
        char type = fmt[i];
        if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
        const auto& v = next().value();
        std::string text;
        switch (type) {
            case 'd':
            case 'u':
            case 'x': {
                // Kinds are not converted into each other: an integer argument does not satisfy
                // %f, nor a float %d.
                if (!std::holds_alternative<int64_t>(v)) ThrowInvalid(fmt);
                int64_t n = std::get<int64_t>(v);
                bool neg = false;
                uint64_t magnitude;
                // Subtracting from zero as unsigned also gives the magnitude of the smallest
                // int64_t, which plain negation could not hold. The unsigned forms keep the bit
                // pattern instead, so %x of -1 gives FFFFFFFF.
                if (type == 'd') {
                    neg = n < 0;
                    magnitude = neg ? (0 - static_cast<uint64_t>(n)) : static_cast<uint64_t>(n);
                } else {
                    // Unsigned forms show the 32-bit pattern of a 32-bit value.
                    magnitude = (n < 0 && n >= INT32_MIN) ? static_cast<uint32_t>(n) : static_cast<uint64_t>(n);
                }
                char buf[32];
                std::snprintf(buf, sizeof buf, type == 'x' ? "%llX" : "%llu", static_cast<unsigned long long>(magnitude));
                std::string digits = buf;
                // The sign is added afterwards and does not count: %.5d of -42 gives -00042.
                if (precision > static_cast<int>(digits.size())) digits = std::string(precision - digits.size(), '0') + digits;
                text = (neg ? "-" : "") + digits;
                break;
            }
            case 's': {
                if (!std::holds_alternative<std::string>(v)) ThrowInvalid(fmt);
                text = std::get<std::string>(v);
                if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(precision);
                break;
            }
            case 'g':
            case 'f':
            case 'n':
            case 'e': {
                double d;
                if (std::holds_alternative<double>(v)) d = std::get<double>(v);
                else ThrowInvalid(fmt);
                if (type == 'g') text = FloatToStrInvariant(d);
                else if (!std::isfinite(d)) text = NonFinite(d);
                else if (type == 'f') text = FixedText(d, precision < 0 ? 2 : precision);
                else if (type == 'n') text = WithThousands(d, precision < 0 ? 2 : precision);
                else {
                    // The precision counts all mantissa digits (15 by default);
                    // the exponent has a sign and at least three digits.
                    const int digits = precision < 0 ? 15 : std::max(precision, 1);
                    // One digit stands before the point, so %.4e asks for three decimals:
                    // 12345.678 gives 1.235e+04 here and 1.235E+004 at the end.
                    text = ToChars(d, std::chars_format::scientific, digits - 1);
                    const size_t e = text.find('e');
                    std::string exponent = text.substr(e + 2);
                    if (exponent.size() < 3) exponent.insert(0, 3 - exponent.size(), '0');
                    text = text.substr(0, e) + "E" + text[e + 1] + exponent;
                }
                break;
            }
            default:
                ThrowInvalid(fmt);
        }
        out += Pad(std::move(text), width, left);
    }
    return out;
}

}  // namespace tarnex
