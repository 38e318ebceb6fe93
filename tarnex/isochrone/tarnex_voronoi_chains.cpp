// vmIsochrone and vmServiceArea: the boundary segments of one band or area
// joined into chains where they share a vertex of the sweep, and the rings
// cut where they pass one point twice.
//
// A segment's ends are the vertices the sweep made (their numbers) or points
// where it was cut at the frame; segments join at equal vertex numbers, so
// the rings follow the diagram as the sweep built it, whatever rounding did
// to the coordinates (vertices a rounding apart, an edge of no length). Each
// vertex has three edges, of which a band's boundary takes none or two: a
// chain goes on through every vertex inside the frame and ends at one on it
// (the frame walk goes on from there). Where four or more sites lie exactly
// on one circle (a lattice), the sweep makes several vertices at one point,
// and which of the cells there it joined by an edge of no length is its own
// choice: when all the other edges there are long, that point is one
// junction, where a chain turns to the next segment around it on the band's
// side, so that the band's parts touching there stay apart. A ring that
// still passes one point twice (the band touches itself there) is cut into
// rings that touch at it, as a valid polygon requires.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <utility>

#include "isochrone/tarnex_pointmap.h"
#include "isochrone/tarnex_voronoi.h"
#include "isochrone/tarnex_voronoi_parts.h"
#include "isochrone/tarnex_voronoi_polys.h"

namespace tarnex {

namespace {

bool PointLess(const TFloatPoint& a, const TFloatPoint& b) noexcept {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

}  // namespace

// Each chain starts with the lowest unused segment and grows at its end by
// the unused segment that shares that end's vertex, then the same at its
// other end. End k of segment s is 2s + k (0: P1, 1: P2); ends at one vertex
// are linked in a list.
void TVP2::BuildChains() {
    if (Parent.FJoins.Any())
        for (TSeg& g : line) {
            g.P1 = Parent.FJoins.At(g.P1, g.K1);
            g.P2 = Parent.FJoins.At(g.P2, g.K2);
        }
    const int32_t ma = static_cast<int32_t>(line.size());
    const int32_t nends = 2 * ma;
    auto endPoint = [this](int32_t id) -> const TFloatPoint& {
        const TSeg& g = line[static_cast<size_t>(id >> 1)];
        return (id & 1) ? g.P2 : g.P1;
    };
    auto keyOf = [this](int32_t id) {
        const TSeg& g = line[static_cast<size_t>(id >> 1)];
        return (id & 1) ? g.K2 : g.K1;
    };
    std::vector<int32_t> head(static_cast<size_t>(nends)), next(static_cast<size_t>(nends), -1);
    std::vector<bool> used(static_cast<size_t>(ma), false);
    {
        // Ends join at their vertex (inside the frame). Several vertices at
        // one point are one junction when every edge there is long enough
        // (a million merge distances) for its way to be sure: not where a
        // twin just past the merge distance, or sites a rounding off one
        // circle, make edges whose way rounding can turn; there the sweep's
        // edges decide. The edges of no length inside a junction link
        // nothing more.
        std::vector<int32_t> up(static_cast<size_t>(nends));
        std::iota(up.begin(), up.end(), 0);
        auto find = [&](int32_t a) {
            while (up[static_cast<size_t>(a)] != a)
                a = up[static_cast<size_t>(a)] = up[static_cast<size_t>(up[static_cast<size_t>(a)])];
            return a;
        };
        auto join = [&](int32_t a, int32_t b) { up[static_cast<size_t>(find(a))] = find(b); };
        // The ends at a vertex inside the frame, grouped by point: every end
        // of one vertex carries its point, so a point's group holds whole
        // vertices (one, or several at one point). Linked through an
        // open-addressed table of the points, in one pass.
        size_t cap = 16;
        while (cap < static_cast<size_t>(nends) * 2) cap <<= 1;
        std::vector<int32_t> slot(cap, -1), along(static_cast<size_t>(nends), -1), groups;
        for (int32_t id = 0; id < nends; ++id) {
            const TFloatPoint& p = endPoint(id);
            if (keyOf(id) < 0 || Parent.OnFrame(p)) continue;
            for (size_t h = PointHash(p) & (cap - 1);; h = (h + 1) & (cap - 1)) {
                const int32_t first = slot[h];
                if (first < 0) {
                    slot[h] = id;
                    groups.push_back(id);
                    break;
                }
                if (endPoint(first) == p) {
                    along[static_cast<size_t>(id)] = along[static_cast<size_t>(first)];
                    along[static_cast<size_t>(first)] = id;
                    break;
                }
            }
        }
        std::vector<int32_t>().swap(slot);
        const double shortest = Parent.VertexTol * 0x1p20;
        std::vector<int32_t> ends;
        for (const int32_t first : groups) {
            bool several = false, clear = true;
            for (int32_t id = along[static_cast<size_t>(first)]; id >= 0 && !several; id = along[static_cast<size_t>(id)])
                several = keyOf(id) != keyOf(first);
            for (int32_t id = first; id >= 0 && several; id = along[static_cast<size_t>(id)]) {
                const TSeg& g = line[static_cast<size_t>(id >> 1)];
                const double len = std::hypot(g.P2.x - g.P1.x, g.P2.y - g.P1.y);
                clear &= len == 0 || len > shortest;
            }
            if (!several) {
                for (int32_t id = along[static_cast<size_t>(first)]; id >= 0; id = along[static_cast<size_t>(id)])
                    join(id, first);
            } else if (clear) {
                for (int32_t id = first; id >= 0; id = along[static_cast<size_t>(id)]) {
                    if (endPoint(id ^ 1) == endPoint(id)) used[static_cast<size_t>(id >> 1)] = true;
                    else join(id, first);
                }
            } else {
                // Each vertex of the point on its own.
                ends.clear();
                for (int32_t id = first; id >= 0; id = along[static_cast<size_t>(id)]) ends.push_back(id);
                std::sort(ends.begin(), ends.end(), [&](int32_t a, int32_t b) { return keyOf(a) < keyOf(b); });
                for (size_t i = 1; i < ends.size(); ++i)
                    if (keyOf(ends[i]) == keyOf(ends[i - 1])) join(ends[i], ends[i - 1]);
            }
        }
        // Each end's list: the ends of its junction (an end cut at the frame
        // or at a vertex on it is a junction of its own).
        std::vector<int32_t> last(static_cast<size_t>(nends), -1);
        for (int32_t id = 0; id < nends; ++id) {
            head[static_cast<size_t>(id)] = id;
            if (used[static_cast<size_t>(id >> 1)]) continue;
            const size_t r = static_cast<size_t>(keyOf(id) >= 0 && !Parent.OnFrame(endPoint(id)) ? find(id) : id);
            if (last[r] >= 0) {
                head[static_cast<size_t>(id)] = head[static_cast<size_t>(last[r])];
                next[static_cast<size_t>(last[r])] = id;
            }
            last[r] = id;
        }
    }
    // The end by which the chain enters its next segment after leaving
    // segment cur at its end `out`; -1 when the chain stops there.
    auto follow = [&](int32_t cur, int out) -> int32_t {
        const int32_t me = 2 * cur + out;
        int32_t other = -1, count = 0;
        for (int32_t id = head[static_cast<size_t>(me)]; id >= 0; id = next[static_cast<size_t>(id)], ++count)
            if (id != me) other = id;
        if (count == 2) return used[static_cast<size_t>(other >> 1)] ? -1 : other;
        if (count < 2) return -1;
        // More than two (a junction of several vertices): turn to the next
        // segment around the point on the band's side (clockwise with the
        // band on the left).
        const TFloatPoint& p = endPoint(me);
        const TFloatPoint& from = endPoint(me ^ 1);
        const bool bandLeft = line[static_cast<size_t>(cur)].Left == (out == 1);
        double bestTurn = 4 * std::numbers::pi;
        int32_t best = -1;
        for (int32_t id = head[static_cast<size_t>(me)]; id >= 0; id = next[static_cast<size_t>(id)]) {
            if (id == me) continue;
            const double turn = TurnAt(from, p, endPoint(id ^ 1), bandLeft);
            if (turn < bestTurn) {
                bestTurn = turn;
                best = id;
            }
        }
        return best < 0 || used[static_cast<size_t>(best >> 1)] ? -1 : best;
    };
    // How far the band lies left of a segment passed from end `from` on:
    // its length, negative when the band lies on the right.
    auto leftLength = [&](int32_t seg, int from) {
        const TSeg& g = line[static_cast<size_t>(seg)];
        const double len = std::hypot(g.P2.x - g.P1.x, g.P2.y - g.P1.y);
        return g.Left == (from == 0) ? len : -len;
    };
    for (int32_t s = 0; s < ma; ++s) {
        if (used[static_cast<size_t>(s)]) continue;
        used[static_cast<size_t>(s)] = true;
        TFloatPointArrayEx2 chain;
        chain.Pnt = {line[static_cast<size_t>(s)].P1, line[static_cast<size_t>(s)].P2};
        chain.Last = 1;
        // Every segment of a chain has the band on the same side; the sides
        // are weighed by length, so a segment too short to tell its side
        // does not decide.
        double left = leftLength(s, 0);
        for (int end = 0; end < 2; ++end) {
            int32_t cur = s;
            int out = end == 0 ? 1 : 0;
            for (int32_t n; (n = follow(cur, out)) >= 0;) {
                used[static_cast<size_t>(n >> 1)] = true;
                cur = n >> 1;
                out = (n & 1) ^ 1;
                chain.Pnt.push_back(endPoint(n ^ 1));
                ++chain.Last;
                // Passed from end n & 1 on, in the chain's direction so far.
                left += leftLength(cur, n & 1);
            }
            if (end == 0) {
                std::reverse(chain.Pnt.begin(), chain.Pnt.begin() + chain.Last + 1);
                left = -left;
            }
        }
        // Chains run with their band on the left: shells anticlockwise,
        // holes clockwise, and a chain's end on the frame tells which way
        // along the frame the band goes on.
        if (left < 0) std::reverse(chain.Pnt.begin(), chain.Pnt.begin() + chain.Last + 1);
        segments.push_back(std::move(chain));
    }
    std::vector<TSeg>().swap(line);
}

void TVP2::SplitAtPinches() {
    // A cut end on a frame corner meets the corner the walk along the frame
    // adds: one point, written once (a ring's orientation is read from the
    // turn at a corner).
    for (TFloatPointArrayEx2& c : segments) {
        int32_t out = 0;
        for (int32_t i = 1; i <= c.Last; ++i)
            if (!(c.Pnt[static_cast<size_t>(i)] == c.Pnt[static_cast<size_t>(out)]))
                c.Pnt[static_cast<size_t>(++out)] = c.Pnt[static_cast<size_t>(i)];
        if (c.Last > 0 && out < c.Last) {
            c.Last = out;
            c.Pnt.resize(static_cast<size_t>(out + 1));
        }
    }
    // The points passed more than once, by one ring or by several.
    pinches.clear();
    for (const TFloatPointArrayEx2& c : segments)
        if (c.Last >= 3 && c.Pnt[static_cast<size_t>(c.Last)] == c.Pnt[0])
            pinches.insert(pinches.end(), c.Pnt.begin(), c.Pnt.begin() + c.Last);
    {
        // Each repeated point once, found through an open-addressed table of
        // the points (most rings repeat none), then sorted for the look-ups.
        size_t cap = 16;
        while (cap < pinches.size() * 2) cap <<= 1;
        std::vector<int32_t> slot(cap, -1);
        std::vector<bool> repeated(pinches.size(), false);
        std::vector<TFloatPoint> found;
        for (size_t i = 0; i < pinches.size(); ++i) {
            const TFloatPoint p = pinches[i];
            for (size_t h = PointHash(p) & (cap - 1);; h = (h + 1) & (cap - 1)) {
                const int32_t first = slot[h];
                if (first < 0) {
                    slot[h] = static_cast<int32_t>(i);
                    break;
                }
                if (pinches[static_cast<size_t>(first)] == p) {
                    if (!repeated[static_cast<size_t>(first)]) {
                        repeated[static_cast<size_t>(first)] = true;
                        found.push_back(p);
                    }
                    break;
                }
            }
        }
        pinches = std::move(found);
    }
    if (pinches.empty()) return;
    std::sort(pinches.begin(), pinches.end(), PointLess);
    auto isPinch = [this](const TFloatPoint& p) {
        return std::binary_search(pinches.begin(), pinches.end(), p, PointLess);
    };
    std::vector<TFloatPointArrayEx2> cut;
    std::vector<TFloatPoint> out;
    std::vector<std::pair<TFloatPoint, size_t>> seen;  // pinch point, its index in out
    for (TFloatPointArrayEx2& c : segments) {
        if (c.Last < 3 || !(c.Pnt[static_cast<size_t>(c.Last)] == c.Pnt[0])) continue;
        if (std::none_of(c.Pnt.begin(), c.Pnt.begin() + c.Last, isPinch)) continue;
        out.clear();
        seen.clear();
        for (int32_t i = 0; i < c.Last; ++i) {
            const TFloatPoint& p = c.Pnt[static_cast<size_t>(i)];
            if (isPinch(p)) {
                auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == p; });
                if (it != seen.end()) {
                    // The loop since the first pass becomes a ring of its own,
                    // starting after the pinch point.
                    const size_t k = it->second;
                    TFloatPointArrayEx2 loop;
                    loop.Pnt.assign(out.begin() + static_cast<std::ptrdiff_t>(k) + 1, out.end());
                    loop.Pnt.push_back(p);
                    if (loop.Pnt.size() >= 2) {
                        loop.Pnt.push_back(loop.Pnt[0]);
                        loop.Last = static_cast<int32_t>(loop.Pnt.size()) - 1;
                        cut.push_back(std::move(loop));
                    }
                    out.resize(k + 1);
                    seen.erase(std::remove_if(seen.begin(), seen.end(), [k](const auto& s) { return s.second > k; }),
                               seen.end());
                    continue;
                }
                seen.push_back({p, out.size()});
            }
            out.push_back(p);
        }
        out.push_back(out[0]);
        c.Pnt = out;
        c.Last = static_cast<int32_t>(out.size()) - 1;
    }
    for (TFloatPointArrayEx2& r : cut) segments.push_back(std::move(r));
}

TFloatPoint TVP2::InnerPoint(const TFloatPointArrayEx2& ring) const {
    if (pinches.empty()) return ring.Pnt[0];
    for (int32_t i = 0; i <= ring.Last; ++i)
        if (!std::binary_search(pinches.begin(), pinches.end(), ring.Pnt[static_cast<size_t>(i)], PointLess))
            return ring.Pnt[static_cast<size_t>(i)];
    // Every corner is shared (a cell that touches the rest of its band at
    // its corners only): the middle of a side, which no other ring passes.
    return {(ring.Pnt[0].x + ring.Pnt[1].x) / 2, (ring.Pnt[0].y + ring.Pnt[1].y) / 2};
}

}  // namespace tarnex
