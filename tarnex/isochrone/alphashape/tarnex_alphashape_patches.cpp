#include "isochrone/alphashape/tarnex_alphashape_patches.h"

#include <algorithm>

#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

namespace tarnex {

namespace {

struct TCorner {
    uint64_t k;
    TFloatPoint p;
    double c;
};

// A station of the ribbon: its centre and its right and left side points.
struct TStation {
    TCorner C, R, L;
    double f;
};

}  // namespace

void AlphaShapeRibbonPieces(const std::vector<const TAlphaShapeRoadPoint*>& points,
                            const std::vector<TFloatPoint>& at, const std::vector<double>& costs,
                            const TAlphaShapeRibbonEnd* from, const TAlphaShapeRibbonEnd* to,
                            const std::vector<TAlphaShapeRibbonRange>& ranges,
                            std::vector<TAlphaShapeRibbonPiece>& out) {
    // The latest cost of the points beside a station; none: not wanted.
    const auto until = [&](double f) {
        double u = -1;
        for (const TAlphaShapeRibbonRange& r : ranges)
            if (f >= r.From && f <= r.To) u = std::max(u, r.Until);
        return u;
    };
    const auto corner = [&](size_t i) { return TCorner{points[i]->Rep, at[i], costs[i]}; };
    const auto end = [](const TAlphaShapeRibbonEnd& e) { return TCorner{e.Key, e.P, e.Cost}; };
    // The stations in order: points of one fraction are a station (C R L,
    // or R L at an end), or where a shape point turns the road, the last
    // side points of one segment (R L) and the first station of the next
    // (C R L), both about that centre.
    std::vector<TStation> stations;
    std::vector<bool> joined;  // a station that shares its centre with the one before
    const size_t n = points.size();
    for (size_t i = 0; i < n;) {
        size_t e = i + 1;
        while (e < n && points[e]->Fraction == points[i]->Fraction) ++e;
        const size_t count = e - i;
        const double f = points[i]->Fraction;
        const auto pair = [&](size_t r, const TCorner& c, bool join) {
            stations.push_back({c, corner(r), corner(r + 1), f});
            joined.push_back(join);
        };
        if (count == 3) {
            pair(i + 1, corner(i), false);
        } else if (count == 5) {
            pair(i, corner(i + 2), false);
            pair(i + 3, corner(i + 2), true);
        } else if (count == 2 && i == 0 && from) {
            pair(i, end(*from), false);
        } else if (count == 2 && e == n && to) {
            pair(i, end(*to), false);
        } else {
            // Points welded away or a station not read: the ribbon breaks here.
            stations.push_back({});
            stations.back().f = -1;
            joined.push_back(false);
        }
        i = e;
    }
    double within = 0;
    const auto piece = [&](const TCorner& a, const TCorner& b, const TCorner& c, const TCorner* d, bool right) {
        TAlphaShapeRibbonPiece p;
        p.Right = right;
        p.Until = within;
        const TCorner* v[4] = {&a, &b, &c, d ? d : &c};
        for (int k = 0; k < 4; ++k) {
            p.K[k] = v[k]->k;
            p.P[k] = v[k]->p;
            p.Cost[k] = v[k]->c;
        }
        p.Triangle = !d;
        out.push_back(p);
    };
    for (size_t k = 0; k + 1 < stations.size(); ++k) {
        const TStation &a = stations[k], &b = stations[k + 1];
        within = std::max(until(a.f), until(b.f));
        if (a.f < 0 || b.f < 0 || within < 0) continue;
        if (joined[k + 1]) {
            // The turn at a shape point: its two sides' wedges.
            piece(a.C, a.R, b.R, nullptr, true);
            piece(a.C, b.L, a.L, nullptr, false);
            continue;
        }
        piece(a.C, a.R, b.R, &b.C, true);
        piece(a.C, b.C, b.L, &a.L, false);
    }
}

}  // namespace tarnex
