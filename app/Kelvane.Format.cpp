/*
 * Turns numbers into grouped text, and time points into a UTC stamp and back. Numbers take their
 * separators from a settings struct, which UserFormatSettings fills from the process locale. The
 * stamp functions do not consult that locale, so a stamp written under one regional setting reads
 * the same under another, to the millisecond.
 */
#include "Kelvane.Format.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvane {

TFormatSettings UserFormatSettings() {
    TFormatSettings f;
    if (const std::lconv* lc = std::localeconv()) {
        // The field is a single char, so a decimal point of several bytes is passed over and "."
        // stays.
        if (lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1]) f.DecimalSeparator = lc->decimal_point[0];
        // This one is a string because a UTF-8 locale may name a separator of several bytes.
        if (lc->thousands_sep && lc->thousands_sep[0]) f.ThousandSeparator = lc->thousands_sep;
        else f.ThousandSeparator = f.DecimalSeparator == ',' ? "." : ",";
    }
    return f;
}

std::string FormatNumber(double AValue, int ADecimals, const TFormatSettings& AFormat) {
    if (!std::isfinite(AValue)) return AValue != AValue ? "NAN" : (AValue > 0 ? "INF" : "-INF");
    // The largest double has 309 digits before the point, so with sign and point there is room for
    // 89 decimals.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, AValue, std::chars_format::fixed, ADecimals < 0 ? 0 : ADecimals);
    std::string text(buf, r.ptr);
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // "-0" after rounding is shown as "0".
    if (negative && whole.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos)
        negative = false;
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in wherever a multiple of three digits remains: in 12392 that is at i =
        // 2, with three left, giving 12,392.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += AFormat.ThousandSeparator;
        out += whole[i];
    }
    if (!frac.empty()) out += AFormat.DecimalSeparator + frac;
    return negative ? "-" + out : out;
}

std::string DateTimeToISO8601(TImportTime ATime) {
    using namespace std::chrono;
    const auto ms = time_point_cast<milliseconds>(ATime);
    auto secs = time_point_cast<seconds>(ms);
    // The cast rounds toward zero, which before 1970 lands after the instant: -1500 ms gives -1 s,
    // moved here to -2 s so that millis is 500 and not -500.
    if (secs > ms) secs -= seconds(1);
    const int millis = static_cast<int>((ms - secs).count());
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::optional<TImportTime> ISO8601ToDateTime(const std::string& AText) {
    // yyyy-mm-ddThh:nn:ss[.zzz][Z]
    const auto num = [&](size_t pos, size_t len, int& out) {
        if (pos + len > AText.size()) return false;
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (AText[i] < '0' || AText[i] > '9') return false;
            out = out * 10 + (AText[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, s, ms = 0;
    if (!num(0, 4, y) || AText.size() < 19 || AText[4] != '-' || !num(5, 2, mo) || AText[7] != '-' ||
        !num(8, 2, d) || (AText[10] != 'T' && AText[10] != ' ') || !num(11, 2, h) || AText[13] != ':' ||
        !num(14, 2, mi) || AText[16] != ':' || !num(17, 2, s))
        return std::nullopt;
    size_t pos = 19;
    if (pos < AText.size() && AText[pos] == '.') {
        // Exactly three digits are taken: ".5" fails here, and a fourth digit fails the end check
        // below.
        if (!num(pos + 1, 3, ms)) return std::nullopt;
        pos += 4;
    }
    if (pos < AText.size() && AText[pos] == 'Z') ++pos;
    if (pos != AText.size()) return std::nullopt;
    using namespace std::chrono;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ok() refuses dates such as 30 February; a leap second, written as 60, is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return TImportTime(sys_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

}  // namespace kelvane
