/*
 * Computes which parts of a link lie within a cost step, from plain node and link costs, and
 * writes the finished rings of the steps as regions. The link functions take cost to grow evenly
 * along a link. The writing function matches rings and steps by index, so a step without a ring
 * still needs its empty entry.
 */
#include "isochrone/tarnex_drivetime.h"

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

namespace {

constexpr float Unreached = 1e38f;

}  // namespace

// M and L are the fractions covered from each end: A = 2, D = 4, both link costs 10 and s = 6 give
// 0.4 and 0.2, so the parts are 0 to 0.4 and 0.8 to 1. Parts that meet are joined into the whole
// link.
std::vector<TLinkPart> DriveTimeLinkParts(uint16_t d, float wFT, float wTF, float A, float D, double s) {
    if (A > s && D > s) return {};
    if ((A >= Unreached && d == 1) || (D >= Unreached && d == 2)) return {};
    if ((d == 1 && A > s && A > D) || (d == 2 && D > s && D > A)) return {};
    // A link without cost in a direction is crossed at once in it.
    const double M = wFT > 0 ? (s - A) / wFT : 1;
    const double L = wTF > 0 ? (s - D) / wTF : 1;
    if (D > s || d == 1) {  // from the from-node only
        if (s > A + wFT) return {{0, 1}};
        return {{0, M}};
    }
    if (A > s || d == 2) {  // from the to-node only
        if (s > D + wTF) return {{0, 1}};
        return {{1 - L, 1}};
    }
    if (s > A + wFT || s > D + wTF) return {{0, 1}};
    if (M + L >= 1) return {{0, 1}};
    return {{0, M}, {1 - L, 1}};
}

// Spreads from p towards both ends: with p = 0.4, A = 8, D = 12 and s = 4, G is 0.4 x (1 - 0.5) =
// 0.2 and H is 0.4 + 0.6 / 3 = 0.6.
TLinkPart DriveTimeStartLinkPart(uint16_t d, double p, float A, float D, double s) {
    const double G = s > A ? 0 : p * (1 - s / A);
    const double H = s > D ? 1 : p + (s / D) * (1 - p);
    if (d == 1) return {p, H};
    if (d == 2) return {G, p};
    return {G, H};
}

int32_t WriteDriveTimeHulls(TGISWriter& W, const TFloatPointArrayEx2Array& rings, const std::vector<double>& steps,
                            bool doughnut, double factor, bool orient) {
    int32_t first = -1;
    for (size_t k = 0; k < rings.size() && first < 0; ++k)
        if (rings[k].Last >= 3) first = static_cast<int32_t>(k);
    if (first < 0) return 0;
    int32_t records = 0;
    for (int32_t k = first; k < static_cast<int32_t>(rings.size()); ++k) {
        // A step that has no polygon of its own is left out, and the next
        // step's hole is then the last ring written before it.
        if (rings[k].Last < 3) continue;
        W.Brush.fg_color = GetBandColor(k);
        const std::string seq = std::to_string(k + 1);
        const std::string end = FloatToStrInvariant(steps[k] * factor);
        // With doughnut, Cost_start follows the hole: steps 5, 10, 15 without a ring for 10 give
        // the last record 3,5,15.
        int32_t prev = k - 1;
        while (prev >= first && rings[prev].Last < 3) --prev;
        const bool swapOuter = orient && !IsClockwise(rings[k]);
        if (doughnut && k > first && prev >= first) {
            W.AddObject(2, false, seq + "," + FloatToStrInvariant(steps[prev] * factor) + "," + end);
            W.AddSection1(0, rings[k], swapOuter);
            W.AddSection1(1, rings[prev], orient ? IsClockwise(rings[prev]) : true);
        } else {
            W.AddObject(1, false, seq + ",0," + end);
            W.AddSection1(0, rings[k], swapOuter);
        }
        ++records;
    }
    return records;
}

}  // namespace tarnex
