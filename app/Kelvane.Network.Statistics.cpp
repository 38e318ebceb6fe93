/*
 * Builds a text report on a network, one string per line, with empty strings between the blocks.
 * The short Statistics takes unit and number format from the database and user settings and calls
 * the long one, which first tallies all links in one pass and then only prints. Lengths are summed
 * and areas computed in kilometres, and converted to miles at output. The helpers above them give
 * the area of a longitude/latitude box on a sphere.
 */
#include "Kelvane.Network.Statistics.h"

#include <array>
#include <cmath>
#include <numbers>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Network.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace {

constexpr double kPi = std::numbers::pi;

struct TLonLat {
    double x, y;  // radians
};

// The angle at Q of the triangle P, Q, R: the difference of the initial
// bearings from Q towards R and towards P, folded into [0, pi].
double AngleAtVertex(const TLonLat& P, const TLonLat& Q, const TLonLat& R) {
    // With Q.x - X.x the angle runs counter-clockwise from north: a point due east on the equator
    // gives 3/2 pi. Both bearings are mirrored alike, so the folded difference is unaffected.
    const auto bearing = [&](const TLonLat& X) {
        double b = std::atan2(std::sin(Q.x - X.x) * std::cos(X.y),
                              std::cos(Q.y) * std::sin(X.y) - std::sin(Q.y) * std::cos(X.y) * std::cos(Q.x - X.x));
        if (b < 0) b += 2 * kPi;
        return b;
    };
    double d = bearing(R) - bearing(P);
    // Bearings of 10 degrees for R and 350 for P differ by -340, which becomes 20; a difference of
    // 200 would become 160.
    if (d < 0) d += 2 * kPi;
    if (d > kPi) d = 2 * kPi - d;
    return d;
}

// On a unit sphere the angles of a triangle add up to pi plus its area, so the excess is the area
// in units of the squared radius.
double TriangleExcess(const TLonLat& P, const TLonLat& Q, const TLonLat& R) {
    return AngleAtVertex(P, Q, R) + AngleAtVertex(Q, R, P) + AngleAtVertex(R, P, Q) - kPi;
}

// Indexed by the numeric value of the coordinate unit, so the order must follow that enumeration.
// Entry 0 is blank.
const char* const kUnitNames[] = {"",     "Radians", "Degrees", "Grad", "Mm",    "Cm",    "Dm",
                                  "Meter", "Km",     "Points",  "Inch", "Link",  "Feet",  "Survey Feet",
                                  "Yard",  "Chain",  "Rod",     "Miles", "Nautical Miles"};

// Round halves to even, as a whole number.
double Round(double v) { return tarnex::RoundHalfEven(v); }

// Highest bit first: 5 gives "00000101".
std::string Binary8(int32_t v) {
    std::string s(8, '0');
    for (int32_t b = 0; b < 8; ++b)
        if ((v >> b) & 1) s[static_cast<size_t>(7 - b)] = '1';
    return s;
}

}  // namespace

double SphericalRectangleArea(const tarnex::TFloatPoint& P1, const tarnex::TFloatPoint& P2) {
    const double r = 0.017453292519943295;
    const double x1 = P1.x * r, y1 = P1.y * r, x2 = P2.x * r, y2 = P2.y * r;
    // The diagonal B-C cuts the box into two triangles. Their sides are great circles, so the
    // upper and lower edges do not follow the parallels exactly.
    const TLonLat A{x1, y1}, B{x1, y2}, C{x2, y1}, D{x2, y2};
    const double excess = TriangleExcess(A, B, C) + TriangleExcess(B, C, D);
    return StatisticsEarthRadiusKm * StatisticsEarthRadiusKm * excess;
}

void TKelvaneNetwork::Statistics(std::vector<std::string>& AStrings) {
    TKelvaneDatabase& db = FDatabase ? *FDatabase : GetClient().Database();
    Statistics(AStrings, db.UnitType(), UserFormatSettings());
}

void TKelvaneNetwork::Statistics(std::vector<std::string>& AStrings, tarnex::TDistanceUnit AUnit,
                                 const TFormatSettings& AFormat) {
    AStrings.clear();
    tarnex::TNetwork& nw = Network();
    // The list is already cleared here, so a caller gets an empty one if the check raises.
    nw.CheckOpen();
    const auto N = [&](double v) { return FormatNumber(v, 0, AFormat); };
    const auto N3 = [&](double v) { return FormatNumber(v, 3, AFormat); };
    const auto add = [&](std::string s) { AStrings.push_back(std::move(s)); };
    const bool miles = AUnit == tarnex::duMiles;

    const int32_t links = nw.LinkCount();
    // One pass over the links gathers every count below.
    int32_t invalid = 0, loops = 0, culdesac = 0;
    double total = 0;
    std::array<int32_t, 32> classLinks{};
    std::array<double, 32> classLength{};
    std::array<int32_t, 8> hierarchy{};
    std::array<int32_t, 16> bits{};
    int32_t closed = 0;
    const bool slots[4] = {Limit1, Limit2, Limit3, Avoid1};
    int32_t limitIDs[4] = {0, 0, 0, 0};
    std::array<std::array<int32_t, 256>, 4> limitValues{};
    // A slot that is off keeps ID 0, which the link loop takes as nothing to count.
    for (int32_t s = 0; s < 4; ++s)
        if (slots[s]) limitIDs[s] = GetLimitID(s + 1);
    // Links are numbered from 1 to LinkCount inclusive.
    for (int32_t L = 1; L <= links; ++L) {
        const float len = nw.LinkLength(L);
        total += len;
        // A link of length 0 enters no other tally, but still counts in the divisor of the average
        // and of the cul-de-sac percentage.
        if (len == 0) {
            ++invalid;
            continue;
        }
        if (nw.Fromnode[static_cast<size_t>(L)] == nw.tonode[static_cast<size_t>(L)]) ++loops;
        if (nw.GetCulDeSac(L)) ++culdesac;
        const uint16_t a = nw.AttributeGet(L);
        // Bits 0-4 of the attribute hold the class, 5-7 the hierarchy level, 8-15 single flags.
        // 549 (512 + 32 + 5) is class 5, level 1, with bit 9 set.
        ++classLinks[a & 31u];
        classLength[a & 31u] += len;
        ++hierarchy[(a >> 5) & 7u];
        for (int32_t b = 8; b < 16; ++b)
            if ((a >> b) & 1u) ++bits[static_cast<size_t>(b)];
        // Closed means both one-way bits, 9 and 10, so such a link is also in the counts of both
        // one-way lines.
        if (((a >> 9) & 3u) == 3u) ++closed;
        // The limit's value is the index, so it must stay below 256. Value 0 is tallied too, but
        // the report starts at 1.
        for (int32_t s = 0; s < 4; ++s)
            if (limitIDs[s]) ++limitValues[static_cast<size_t>(s)][nw.GetLimit(limitIDs[s], L)];
    }

    add("Path: " + nw.Directory());
    add("");
    add("Coordsys: " + nw.Coordsys());
    add("EPSG: " + std::to_string(nw.EPSG()));
    add("PRJ: " + nw.PRJ());
    add("");
    const auto unit = static_cast<size_t>(nw.CoordinateUnit());
    add(std::string("Coordinate unit: ") + (unit < std::size(kUnitNames) ? kUnitNames[unit] : ""));
    add("");
    add("Links: " + N(links));
    add(invalid == 0 ? std::string("No invalid links") : N(invalid) + " invalid links (see network_report.txt)");
    add(loops == 0 ? std::string("No loop links") : N(loops) + " loop links");
    // C * 100 / count keeps the exact halves (5 of 200 is 2.5, printed 2).
    const double pct = links > 0 ? Round(static_cast<double>(culdesac) * 100.0 / links) : 0;
    add(N(culdesac) + " links are on a cul-de-sac ( " + std::to_string(static_cast<int64_t>(pct)) + "%)");
    add("");
    add("Nodes: " + N(nw.NodeCount()));
    add("Highest degree: " + N(nw.MaxDegree()));
    add("");
    // Without links both this and the percentage are 0 instead of a division by zero.
    const double avg = links > 0 ? total / links : 0;
    if (miles) {
        // Rounding first settles halves to even before the number is formatted: 160.9 km gives 100
        // miles, and 2.5 would give 2.
        add("Length of network: " + N(Round(total / 1.609)) + " miles");
        add("Average length of links: " + N3(avg / 1.609) + " miles");
    } else {
        add("Length of network: " + N(Round(total)) + " km");
        add("Average length of links: " + N3(avg) + " km");
    }
    add("");
    const tarnex::TFloatRect& m = nw.MBR();
    double area = 0;
    const double w = m.xmax - m.xmin, h = m.ymax - m.ymin;
    // Each case yields square kilometres: degrees over the sphere, metres and feet as a flat box
    // divided by the square metres or square feet in one. Other units leave 0, and the area line
    // is then left out.
    switch (nw.CoordinateUnit()) {
        case tarnex::cuDeg: area = SphericalRectangleArea({m.xmin, m.ymin}, {m.xmax, m.ymax}); break;
        case tarnex::cuM: area = w * h / 1000000; break;
        case tarnex::cuFt: area = w * h / 10763910.416709721; break;
        default: break;
    }
    if (area != 0)
        add("Area of network (MBR): " + (miles ? N(Round(area / 2.588881)) + " sq mi" : N(Round(area)) + " km2"));
    add("");
    add("Road Classes");
    for (size_t c = 0; c < 32; ++c) {
        if (!classLinks[c]) continue;
        add(std::to_string(c) + ": " + N(classLinks[c]) + " links (" +
            (miles ? N(Round(classLength[c] / 1.609)) + " miles)" : N(Round(classLength[c])) + " km)"));
    }
    add("");
    bool anyLevel = false;
    // Level 0 alone does not make a hierarchy; one link at levels 1 to 5 is enough. All six lines
    // then appear, even those with no links.
    for (size_t l = 1; l <= 5; ++l) anyLevel = anyLevel || hierarchy[l] != 0;
    if (anyLevel) {
        add("Hierarchy");
        for (size_t l = 0; l <= 5; ++l) add(std::to_string(l) + ": " + N(hierarchy[l]) + " links");
    } else {
        add("No hierarchy defined");
    }
    add("");
    const auto flag = [&](int32_t count, const char* text) {
        if (count) add(N(count) + text);
    };
    flag(bits[8], " links marked as no-drive through");
    flag(bits[9], " links marked as oneway - forward direction");
    flag(bits[10], " links marked as oneway - reverse direction");
    flag(closed, " links closed (oneway in both directions)");
    flag(bits[11], " links marked as roundabout");
    flag(bits[12], " links marked as non-driving (ferries etc)");
    flag(bits[13], " links marked for no U-turn at from-node");
    flag(bits[14], " links marked for no U-turn at to-node");
    flag(bits[15], " links marked for skip in spatial search");
    add("");
    const std::string* captions[3] = {&Limit1Caption, &Limit2Caption, &Limit3Caption};
    for (int32_t s = 0; s < 4; ++s) {
        if (!slots[s]) continue;
        // There are captions for the first three slots only, so the s < 3 test also protects the
        // array. The fourth slot holds a bit pattern, and its values are printed in binary.
        add(s < 3 ? "Limit " + N(s + 1) + ": " + *captions[s] : std::string("Avoid Bitpattern:"));
        for (int32_t v = 1; v <= 255; ++v) {
            const int32_t count = limitValues[static_cast<size_t>(s)][static_cast<size_t>(v)];
            if (!count) continue;
            add("Value " + (s < 3 ? std::to_string(v) : Binary8(v)) + ": " + N(count) + " links");
        }
        add("");
    }
}

}  // namespace kelvane
