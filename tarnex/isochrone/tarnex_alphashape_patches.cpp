/*
 * Turns points beside reached links into stretches of those links, and cuts the stretches to what
 * a step reaches. AlphaShapeRibbonPatches groups the points by link, lays out the link's centre
 * line with its ground metres, merges overlapping stretches and samples line and cost together.
 * AlphaShapePatchPieces then takes one such patch for a step and interpolates where the cost
 * passes it.
 */
#include "isochrone/tarnex_alphashape_patches.h"

#include <algorithm>
#include <cmath>

#include "isochrone/tarnex_alphashape.h"
#include "isochrone/tarnex_alphashape_rules.h"
#include "network/tarnex_network.h"

namespace tarnex {

namespace {

// Metres between the points of a patch's line: the band follows the cost
// along it to within this.
constexpr double PatchStep = 2.0;
// The narrowest patch (metres): a road crossing close under another still
// leaves it a strip.
constexpr double PatchLeast = 0.5;

}  // namespace

std::vector<TAlphaShapeRibbonPatch> AlphaShapeRibbonPatches(const TNetwork& nw, const TAlphaShapePlane& plane,
                                                            const TFloatPoint& origin, const TAlphaShapeReach& reach,
                                                            std::vector<TAlphaShapeBesidePoint> beside, double most) {
    std::vector<TAlphaShapeRibbonPatch> out;
    // Both keys matter: the loop below takes a link's points as one run, and merging compares a
    // stretch only with the next one along the link.
    std::sort(beside.begin(), beside.end(), [](const auto& a, const auto& b) {
        return a.Link < b.Link || (a.Link == b.Link && a.Fraction < b.Fraction);
    });
    TFloatPointArrayEx section;
    std::vector<TFloatPoint> q;
    std::vector<double> at;
    for (size_t i = 0; i < beside.size();) {
        const int32_t link = beside[i].Link;
        size_t e = i;
        while (e < beside.size() && beside[e].Link == link) ++e;
        // The link's centre line in the plane, the short way round, with the
        // ground metres along it.
        nw.GetGISSection_raw(link, section);
        q.clear();
        at.clear();
        for (int32_t k = 0; k < section.Count; ++k) {
            const TFloatPoint p = plane.Plane(section.Pnt[static_cast<size_t>(k)]);
            TFloatPoint l{plane.Wrap(p.x - origin.x), p.y - origin.y};
            // Shifts x by whole worlds to the copy nearest the point before, so a link over the
            // seam does not jump. With a World of 360, -179 after 179 becomes 181.
            if (!q.empty() && plane.World > 0) l.x += plane.World * std::round((q.back().x - l.x) / plane.World);
            at.push_back(q.empty() ? 0
                                   : at.back() + std::hypot(l.x - q.back().x, l.y - q.back().y) *
                                                     plane.Scale((p.y + q.back().y + origin.y) / 2));
            q.push_back(l);
        }
        const double total = at.empty() ? 0 : at.back();
        // Written so that NaN is caught too. Past this test the line has at least two points and
        // along / total is defined.
        if (!(total > 0)) {
            i = e;
            continue;
        }
        // Stretches about the points beside, merged where they meet.
        const double reachM = AlphaShapeRibbonGuard;
        for (size_t j = i; j < e;) {
            double from = beside[j].Fraction * total - reachM, to = beside[j].Fraction * total + reachM;
            // Half the distance to the point beside less 0.25 m, held between PatchLeast and the
            // road's half width: 4 m gives 1.75, 1 m gives 0.25 and so PatchLeast.
            double width = std::max(PatchLeast, std::min(AlphaShapeRoadHalfWidth, beside[j].Metres / 2.0 - 0.25));
            double until = beside[j].Cost;
            size_t k = j + 1;
            while (k < e && beside[k].Fraction * total - reachM <= to) {
                to = std::max(to, beside[k].Fraction * total + reachM);
                // A merged stretch takes the narrowest width and the latest cost of its points, so
                // it keeps clear of the nearest one and lasts until the last is reached.
                width = std::min(width, std::max(PatchLeast, std::min(AlphaShapeRoadHalfWidth, beside[k].Metres / 2.0 - 0.25)));
                until = std::max(until, beside[k].Cost);
                ++k;
            }
            j = k;
            // Cut to the link only after merging, so that the ends compared above are the full
            // ones.
            from = std::max(0.0, from);
            to = std::min(total, to);
            TAlphaShapeRibbonPatch patch;
            patch.Width = width;
            patch.Until = until;
            // Rounded up, so no gap exceeds PatchStep: 15 m gives 8 parts of 1.875 m. At least one
            // part means at least two points.
            const int n = std::max(1, static_cast<int>(std::ceil((to - from) / PatchStep)));
            size_t seg = 0;
            for (int s = 0; s <= n; ++s) {
                const double along = from + (to - from) * s / n;
                while (seg + 2 < at.size() && at[seg + 1] < along) ++seg;
                const double len = at[seg + 1] - at[seg];
                // Repeated points of the centre line make a segment of no length, which would
                // divide by zero.
                const double t = len > 0 ? std::clamp((along - at[seg]) / len, 0.0, 1.0) : 0.0;
                patch.Line.push_back({q[seg].x + (q[seg + 1].x - q[seg].x) * t, q[seg].y + (q[seg + 1].y - q[seg].y) * t});
                patch.Costs.push_back(reach.LinkCost(link, along / total));
            }
            if (std::any_of(patch.Costs.begin(), patch.Costs.end(), [&](double c) { return c <= most; }))
                out.push_back(std::move(patch));
        }
        i = e;
    }
    return out;
}

std::vector<std::vector<TFloatPoint>> AlphaShapePatchPieces(const TAlphaShapeRibbonPatch& patch, double step) {
    std::vector<std::vector<TFloatPoint>> pieces;
    if (!(step < patch.Until)) return pieces;
    std::vector<TFloatPoint> piece;
    const auto cut = [&](size_t a, size_t b) {
        // Where the cost passes the step between points a and b.
        const double ca = patch.Costs[a], cb = patch.Costs[b];
        // Both callers pass the reached point as a. Costs 8 and 12 with a step of 10 give t = 0.5;
        // an unreached b has infinite cost, so t is 0 and the piece ends at a itself.
        const double t = std::isfinite(ca) && std::isfinite(cb) && ca != cb ? std::clamp((step - ca) / (cb - ca), 0.0, 1.0)
                                                                            : 0.0;
        const TFloatPoint &p = patch.Line[a], &r = patch.Line[b];
        return TFloatPoint{p.x + (r.x - p.x) * t, p.y + (r.y - p.y) * t};
    };
    for (size_t k = 0; k < patch.Line.size(); ++k) {
        const bool in = patch.Costs[k] <= step;
        if (in) {
            // A piece that begins inside the line starts at the crossing before its first reached
            // point, so even a single reached point gives a line of two or more.
            if (piece.empty() && k > 0) piece.push_back(cut(k, k - 1));
            piece.push_back(patch.Line[k]);
        } else if (!piece.empty()) {
            piece.push_back(cut(k - 1, k));
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

}  // namespace tarnex
