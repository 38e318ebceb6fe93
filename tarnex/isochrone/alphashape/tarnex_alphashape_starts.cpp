/*
 * Narrows a tile's triangles down to the one or two that hold a start. AlphaShapeNearStart appends
 * to out the triangles whose box comes close to the start, so calls for several tiles can fill one
 * list. AlphaShapeStartTriangles then makes the exact test on that list. It returns pointers into
 * near, so the list must outlive them and not grow meanwhile.
 */
#include "isochrone/alphashape/tarnex_alphashape_starts.h"

#include <algorithm>
#include <cmath>

namespace tarnex {

void AlphaShapeNearStart(const TAlphaShapeTile& tile, uint64_t tileKey, const TAlphaShapePlane& plane,
                         const TFloatPoint& q, const TFloatPoint& origin, std::vector<uint32_t>& ids,
                         std::vector<TAlphaShapeNearTriangle>& out) {
    const double e = 1e-3;  // plane units: more than the nudge of a point
    const TFloatPoint l{plane.Wrap(q.x - tile.Middle.x), q.y - tile.Middle.y};
    ids.clear();
    // The four probes may name one triangle up to four times; the sort and unique below leave it
    // once.
    for (const double dx : {-e, e})
        for (const double dy : {-e, e}) tile.TrianglesNear({l.x + dx, l.y + dy}, ids);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const uint32_t t : ids) {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (size_t k = 0; k < 3; ++k) {
            const TAlphaShapeRoadPoint& p = tile.Points[tile.Corners[3 * t + k]];
            const double px = plane.Wrap(p.Q.x - tile.Middle.x), py = p.Q.y - tile.Middle.y;
            x0 = std::min(x0, px);
            y0 = std::min(y0, py);
            x1 = std::max(x1, px);
            y1 = std::max(y1, py);
        }
        // The box test is only a coarse sieve: with a box ending at x = 10, a start at 10.0005
        // passes and one at 10.002 doesn't.
        if (l.x < x0 - e || l.x > x1 + e || l.y < y0 - e || l.y > y1 + e) continue;
        TAlphaShapeNearTriangle n;
        for (size_t k = 0; k < 3; ++k) {
            const TAlphaShapeRoadPoint& p = tile.Points[tile.Corners[3 * t + k]];
            n.keys[k] = p.Key;
            n.local[k] = {plane.Wrap(p.Q.x - origin.x), p.Q.y - origin.y};
            n.at[k] = p.P;
            n.corner[k] = tile.Corners[3 * t + k];
        }
        n.radius = tile.Radii[t];
        n.tile = tileKey;
        out.push_back(n);
    }
}

std::vector<const TAlphaShapeNearTriangle*> AlphaShapeStartTriangles(const std::vector<TAlphaShapeNearTriangle>& near,
                                                                     const TFloatPoint& l) {
    const TAlphaShapeNearTriangle* best = nullptr;
    std::array<TFloatPoint, 3> bc{};
    std::array<uint64_t, 3> bk{};
    for (const TAlphaShapeNearTriangle& t : near) {
        std::array<uint64_t, 3> k3 = t.keys;
        std::array<TFloatPoint, 3> c3 = t.local;
        // The side tests need counter-clockwise corners: (0,0), (0,1), (1,0) gives -1, so the last
        // two swap, and their keys with them to stay paired.
        if (AlphaShapeSide(c3[0], c3[1], c3[2]) < 0) {
            std::swap(c3[1], c3[2]);
            std::swap(k3[1], k3[2]);
        }
        if (AlphaShapeSide(c3[0], c3[1], l) < 0 || AlphaShapeSide(c3[1], c3[2], l) < 0 || AlphaShapeSide(c3[2], c3[0], l) < 0) continue;
        if (!best || t.radius < best->radius) {
            best = &t;
            bc = c3;
            bk = k3;
        }
    }
    if (!best) return {};
    std::vector<const TAlphaShapeNearTriangle*> chosen{best};
    const bool atCorner = std::any_of(bc.begin(), bc.end(), [&](const TFloatPoint& p) { return p.x == l.x && p.y == l.y; });
    for (size_t j = 0; j < 3 && !atCorner; ++j) {
        const TFloatPoint &a = bc[j], &b = bc[(j + 1) % 3];
        const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
        // The side value is length times distance, so dividing by len2 gives the distance as a
        // share of the length: on a side 100 long, the start may lie 1e-7 off.
        if (!(std::fabs(AlphaShapeSide(a, b, l)) <= 1e-9 * len2)) continue;
        const uint64_t ka = bk[j], kb = bk[(j + 1) % 3];
        // Matched by key, since the neighbour may come from another tile, where corner indexes
        // differ.
        const auto across = std::find_if(near.begin(), near.end(), [&](const TAlphaShapeNearTriangle& n) {
            const auto has = [&](uint64_t k) { return std::find(n.keys.begin(), n.keys.end(), k) != n.keys.end(); };
            return n.keys != best->keys && has(ka) && has(kb);
        });
        if (across == near.end()) continue;
        chosen.push_back(&*across);
        break;
    }
    return chosen;
}

}  // namespace tarnex
