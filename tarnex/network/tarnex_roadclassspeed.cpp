/*
 * Keeps one float per road class and guards what goes into the table. Access by index passes one
 * shared range check, and each derived table adds its own test of the value before it stores. The
 * file loaders all end in the overload that takes an open INI object; it fills the array directly
 * and skips an unusable entry where Put would raise, so one bad line does not stop the rest from
 * loading.
 */
#include "network/tarnex_roadclassspeed.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "network/tarnex_configfile.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

void CheckIndex(int32_t Index) {
    if (Index < 0 || Index > TRoadClassCustom::MaxRoadClass)
        throw EOutOfRange(Format("Index for RoadClass should be 0 to 31 (is %d)", {Index}));
}

// The leading decimal number of a speed text ("." as separator); none when
// the text does not start with a finite number.
std::optional<double> LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // from_chars accepts no leading plus sign, so "+50" reads as 50 only because the sign is
    // stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '-' || *first == '.'))
        return std::nullopt;  // keeps "inf" and "nan" out
    double v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    // Parsing stops at the first character that cannot continue the number, so "80 km/h" gives 80
    // and "50,5" gives 50. A number too large for a double sets ec and counts as none.
    if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

float TRoadClassCustom::Get(int32_t Index) const {
    CheckIndex(Index);
    return Fspeed[static_cast<size_t>(Index)];
}

void TRoadClassCustom::Put(int32_t Index, float) { CheckIndex(Index); }

TRoadClassSpeed::TRoadClassSpeed() { Fspeed.fill(60.0f); }

void TRoadClassSpeed::Put(int32_t Index, float Item) {
    // The index check comes first because the store below indexes the array without a check of its
    // own.
    TRoadClassCustom::Put(Index, Item);
    // Written so that NaN is refused too.
    if (!(Item > 0)) throw EOutOfRange(Format("Speed for RoadClass should be >0 (is %n)", {Item}));
    Fspeed[static_cast<size_t>(Index)] = Item;
}

void TRoadClassSpeed::LoadFromINI(const std::string& filename, const std::string& section, bool mph) {
    TMyinifile INI(filename);
    LoadFromINI(INI, section, mph);
}

void TRoadClassSpeed::LoadFromINI(const std::string& filename, const std::string& section) {
    TMyinifile INI(filename);
    const bool mph = INI.ReadString("Setup", "SpeedUnits", "Km") == "Mi";
    LoadFromINI(INI, section, mph);
}

void TRoadClassSpeed::LoadFromINI(TMyinifile& INI, const std::string& section, bool mph) {
    for (int32_t i = 0; i <= MaxRoadClass; ++i) {
        const std::string text = INI.ReadString(section, "Speed" + std::to_string(i), "60");
        const std::optional<double> number = LeadingNumber(text);
        if (!number) continue;
        const float v = static_cast<float>(*number);
        // The test is made on the float, since a tiny positive double such as 1e-60 becomes 0 when
        // narrowed.
        if (!(v > 0) || !std::isfinite(v)) continue;  // beyond single precision: not a speed
        // With mph set, a text of "50" is stored as 50 * 1.609 = 80.45 km/h.
        Fspeed[static_cast<size_t>(i)] = mph ? static_cast<float>(static_cast<double>(v) * RoadClassKmPerMile) : v;
    }
}

void TRoadClassTurnCost::Put(int32_t Index, float Item) {
    TRoadClassCustom::Put(Index, Item);
    // Zero is a valid cost, unlike a speed; the negated form refuses NaN as well.
    if (!(Item >= 0)) throw EOutOfRange(Format("Cost for RoadClass should be >=0 (is %n)", {Item}));
    Fspeed[static_cast<size_t>(Index)] = Item;
}

}  // namespace tarnex
