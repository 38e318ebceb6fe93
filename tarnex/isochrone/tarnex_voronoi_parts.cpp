/*
 * Splits polygons whose rings touch in a cycle into polygons with connected interiors. Each
 * polygon's shared points are sorted and fed to a union-find over its rings; a link between rings
 * already joined marks the group cyclic. Polygons without such a group pass through as they are.
 * For the others, the cyclic groups are cut into directed edges and rewalked, taking the smallest
 * turn at each point, and the resulting rings are appended to the caller's tables and sorted into
 * shells and holes. Points match by exact equality throughout, so touching rings must carry
 * identical coordinates.
 */
#include "isochrone/tarnex_voronoi_parts.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_voronoi_ringindex.h"

namespace tarnex {

namespace {

// Orders by x, then y, so that equal points end up side by side after sorting; the binary search
// and the pairing of shared points both rely on this.
bool PointLess(const TFloatPoint& a, const TFloatPoint& b) noexcept {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

}  // namespace

// The turn is the difference of two directions seen from p, brought into (0, 2 pi]. With left,
// coming from (0, 0) to (1, 0) and leaving to (1, 1), the way back points at pi and the way on at
// pi/2, a turn of pi/2.
double TurnAt(const TFloatPoint& from, const TFloatPoint& p, const TFloatPoint& to, bool left) {
    const double in = std::atan2(from.y - p.y, from.x - p.x);
    const double a = std::atan2(to.y - p.y, to.x - p.x);
    constexpr double full = 2 * std::numbers::pi;
    // Going straight back gives 0, which the first loop raises to a full turn, so that doubling
    // back is the last choice and not the first.
    double turn = left ? in - a : a - in;
    while (turn <= 0) turn += full;
    while (turn > full) turn -= full;
    return turn;
}

namespace {

// Root of a in the union-find, where a root is its own parent. Each step also points the entry at
// its grandparent, which shortens later searches.
int32_t Find(std::vector<int32_t>& up, int32_t a) {
    while (up[static_cast<size_t>(a)] != a)
        a = up[static_cast<size_t>(a)] = up[static_cast<size_t>(up[static_cast<size_t>(a)])];
    return a;
}

// The rings of a group (turning alike, the interior on their left when
// left) retraced as the boundaries of their separate parts: where rings
// meet, a walk goes on along the next side around the point on the
// interior's side, as the chains do where segments meet.
std::vector<TFloatPointArrayEx2> TraceParts(const std::vector<TFloatPointArrayEx2>& group, bool left) {
    struct Edge {
        TFloatPoint a, b;
    };
    std::vector<Edge> edges;
    // Last is the index of the closing point, so a ring has Last edges, the final one ending at
    // Pnt[Last].
    for (const TFloatPointArrayEx2& g : group)
        for (int32_t i = 0; i < g.Last; ++i)
            edges.push_back({g.Pnt[static_cast<size_t>(i)], g.Pnt[static_cast<size_t>(i) + 1]});
    std::vector<size_t> byStart(edges.size());
    std::iota(byStart.begin(), byStart.end(), size_t{0});
    std::sort(byStart.begin(), byStart.end(), [&](size_t x, size_t y) { return PointLess(edges[x].a, edges[y].a); });
    // Among the edges starting where e ends, the one with the smallest turn, or edges.size() when
    // there is none. Used edges are not skipped here; the walk below stops on them.
    auto next = [&](size_t e) -> size_t {
        const TFloatPoint& p = edges[e].b;
        auto lo = std::lower_bound(byStart.begin(), byStart.end(), p,
                                   [&](size_t x, const TFloatPoint& q) { return PointLess(edges[x].a, q); });
        size_t best = edges.size();
        double bestTurn = 0;
        for (auto it = lo; it != byStart.end() && edges[*it].a == p; ++it) {
            const double t = TurnAt(edges[e].a, p, edges[*it].b, left);
            if (best == edges.size() || t < bestTurn) {
                best = *it;
                bestTurn = t;
            }
        }
        return best;
    };
    std::vector<bool> used(edges.size(), false);
    std::vector<TFloatPointArrayEx2> parts;
    for (size_t e0 = 0; e0 < edges.size(); ++e0) {
        if (used[e0]) continue;
        TFloatPointArrayEx2 part;
        part.Pnt.push_back(edges[e0].a);
        // Every edge is taken once: a walk ends when it comes to a used edge, normally its own
        // first, or finds no way on.
        for (size_t e = e0; e < edges.size() && !used[e]; e = next(e)) {
            used[e] = true;
            part.Pnt.push_back(edges[e].b);
        }
        part.Last = static_cast<int32_t>(part.Pnt.size()) - 1;
        // Keeps closed walks of at least three sides: a triangle has four points and Last 3, while
        // a way out and back has Last 2 and is dropped.
        if (part.Last > 2 && part.Pnt[0] == part.Pnt[static_cast<size_t>(part.Last)])
            parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace

void SeparateTouchingParts(std::vector<TFloatPointArrayEx2>& rings, std::vector<std::vector<uint32_t>>& inside,
                           std::vector<bool>& hole, std::vector<std::vector<size_t>>& polys) {
    std::vector<std::vector<size_t>> result;
    for (std::vector<size_t>& poly : polys) {
        if (poly.size() < 2) {
            result.push_back(std::move(poly));
            continue;
        }
        // The points the rings share, each with the rings passing it.
        std::vector<std::pair<TFloatPoint, int32_t>> pts;
        for (size_t r = 0; r < poly.size(); ++r) {
            const TFloatPointArrayEx2& ring = rings[poly[r]];
            // Leaves out the closing point: as a repeat of the first it would pair the ring with
            // itself and mark it cyclic.
            for (int32_t i = 0; i < ring.Last; ++i)
                pts.push_back({ring.Pnt[static_cast<size_t>(i)], static_cast<int32_t>(r)});
        }
        std::sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) {
            return PointLess(a.first, b.first) || (a.first == b.first && a.second < b.second);
        });
        // Rings joined by shared points; a cycle among them cuts the interior.
        std::vector<int32_t> up(poly.size());
        std::iota(up.begin(), up.end(), 0);
        std::vector<bool> cyclic(poly.size(), false);
        // Only neighbours in the sorted list are linked, so three rings through one point give two
        // links and no cycle.
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            if (!(pts[k].first == pts[k + 1].first)) continue;
            // A hole touching its outer ring at A and B is joined to it at A; at B both have the
            // same root, which marks the cycle.
            const int32_t a = Find(up, pts[k].second), b = Find(up, pts[k + 1].second);
            if (a == b)
                cyclic[static_cast<size_t>(a)] = true;
            else {
                // The mark counts only at the root, so a merged root's mark must move to the new
                // one.
                up[static_cast<size_t>(b)] = a;
                if (cyclic[static_cast<size_t>(b)]) cyclic[static_cast<size_t>(a)] = true;
            }
        }
        bool any = false;
        for (size_t r = 0; r < poly.size(); ++r)
            any = any || cyclic[static_cast<size_t>(Find(up, static_cast<int32_t>(r)))];
        if (!any) {
            result.push_back(std::move(poly));
            continue;
        }
        const TFloatPointArrayEx2& outer = rings[poly[0]];
        const bool outerCw = IsClockwise(outer);
        // A copy, because inside grows below and a reference into it would not survive that.
        const std::vector<uint32_t> outerInside = inside[poly[0]];
        // Rings in no cycle stay; every cyclic group (holes turning against
        // the outer ring) is retraced into the rings of its parts.
        std::vector<TFloatPointArrayEx2> parts;
        for (size_t r = 0; r < poly.size(); ++r) {
            const int32_t root = Find(up, static_cast<int32_t>(r));
            if (!cyclic[static_cast<size_t>(root)]) parts.push_back(rings[poly[r]]);
        }
        for (size_t r = 0; r < poly.size(); ++r) {
            const int32_t root = Find(up, static_cast<int32_t>(r));
            if (!cyclic[static_cast<size_t>(root)]) continue;
            // Each group once, at its first ring.
            size_t first = 0;
            while (Find(up, static_cast<int32_t>(first)) != root) ++first;
            if (first != r) continue;
            std::vector<TFloatPointArrayEx2> group;
            for (size_t m = 0; m < poly.size(); ++m)
                if (Find(up, static_cast<int32_t>(m)) == root) {
                    TFloatPointArrayEx2 g = rings[poly[m]];
                    // Once holes turn against the outer ring, the interior lies on the same side
                    // of every edge, as the single left flag of TraceParts requires.
                    if ((m == 0) != (IsClockwise(g) == outerCw)) ReversePolyline(g);
                    group.push_back(std::move(g));
                }
            for (TFloatPointArrayEx2& c : TraceParts(group, !outerCw)) parts.push_back(std::move(c));
        }
        // Outer rings turn as the polygon's did; each hole goes to the
        // smallest outer ring holding it.
        std::vector<size_t> index(parts.size());
        std::vector<size_t> shells;
        for (size_t k = 0; k < parts.size(); ++k) {
            const bool isHole = IsClockwise(parts[k]) != outerCw;
            // rings, hole and inside grow in step, so one index serves all three. The replaced
            // rings stay in place, but polys no longer names them.
            index[k] = rings.size();
            rings.push_back(parts[k]);
            hole.push_back(isHole);
            inside.push_back(outerInside);
            if (!isHole) shells.push_back(k);
        }
        std::vector<std::vector<size_t>> made;
        for (size_t s : shells) made.push_back({index[s]});
        for (size_t k = 0; k < parts.size(); ++k) {
            if (!hole[index[k]]) continue;
            const TFloatPointArrayEx2& h = parts[k];
            // The middle of a side, since a corner may be a touching point on a shell's own
            // boundary.
            const TFloatPoint mid{(h.Pnt[0].x + h.Pnt[1].x) / 2, (h.Pnt[0].y + h.Pnt[1].y) / 2};
            int32_t best = -1;
            double bestArea = 0;
            for (size_t q = 0; q < shells.size(); ++q) {
                const TFloatPointArrayEx2& s = parts[shells[q]];
                const double a = std::abs(RingArea2(s));
                if (PointInPolygon(mid, s) && (best < 0 || a < bestArea)) {
                    best = static_cast<int32_t>(q);
                    bestArea = a;
                }
            }
            // A hole that no shell holds joins no polygon.
            if (best < 0) continue;
            made[static_cast<size_t>(best)].push_back(index[k]);
            inside[index[k]].push_back(static_cast<uint32_t>(index[shells[static_cast<size_t>(best)]]));
            std::sort(inside[index[k]].begin(), inside[index[k]].end());
        }
        for (auto& m : made) result.push_back(std::move(m));
    }
    polys = std::move(result);
}

}  // namespace tarnex
