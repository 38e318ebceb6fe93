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
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>
#include <vector>

#include "isochrone/tarnex_voronoi.h"
#include "isochrone/tarnex_voronoi_parts.h"
#include "isochrone/tarnex_voronoi_polys.h"

namespace tarnex {

namespace {

bool PointLess(const TFloatPoint& a, const TFloatPoint& b) noexcept {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

}  // namespace

void TVP2::DropDoubledSegments() {
    // A boundary crossed twice at one place is not crossed: segments with the
    // same two ends (either way round) cancel in pairs. The smoothed lines
    // number their new points, not the sweep's vertices, so the two sides of
    // a spur the sweep made (a twin's cell of no width, out along one side
    // and back along the other) become one segment twice, which no turn at
    // the spur's root could tell apart. An end is its point and its number:
    // the edges of no length that link vertices at one point are no pair.
    struct End {
        TFloatPoint p;
        int32_t k;
    };
    auto endLess = [](const End& a, const End& b) { return PointLess(a.p, b.p) || (a.p == b.p && a.k < b.k); };
    auto lo = [&](const TSeg& g) { return endLess({g.P2, g.K2}, {g.P1, g.K1}) ? End{g.P2, g.K2} : End{g.P1, g.K1}; };
    auto hi = [&](const TSeg& g) { return endLess({g.P2, g.K2}, {g.P1, g.K1}) ? End{g.P1, g.K1} : End{g.P2, g.K2}; };
    auto less = [&](const TSeg& a, const TSeg& b) {
        const End la = lo(a), lb = lo(b);
        return endLess(la, lb) || (!endLess(lb, la) && endLess(hi(a), hi(b)));
    };
    auto same = [&](const TSeg& a, const TSeg& b) { return !less(a, b) && !less(b, a); };
    std::vector<TSeg> sorted = line;
    std::stable_sort(sorted.begin(), sorted.end(), less);
    bool doubled = false;
    for (size_t i = 1; i < sorted.size() && !doubled; ++i) doubled = same(sorted[i], sorted[i - 1]);
    if (!doubled) return;
    line.clear();
    for (size_t i = 0, j = 0; i < sorted.size(); i = j) {
        j = i + 1;
        while (j < sorted.size() && same(sorted[j], sorted[i])) ++j;
        if ((j - i) % 2 == 1) line.push_back(sorted[i]);
    }
}

// Each chain starts with the lowest unused segment and grows at its end by
// the unused segment that shares that end's vertex, then the same at its
// other end. End k of segment s is 2s + k (0: P1, 1: P2); ends at one vertex
// are linked in a list.
void TVP2::BuildChains() {
    if (Parent.Fmode == vmIsochrone && Parent.SmoothsBands()) DropDoubledSegments();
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
    // The tables are the builder's, kept from one band or area to the next.
    TRingWork& w = Parent.FRingWork;
    std::vector<int32_t>& head = w.Head;
    std::vector<int32_t>& next = w.Next;
    std::vector<uint8_t>& used = w.Used;
    head.resize(static_cast<size_t>(nends));
    std::iota(head.begin(), head.end(), 0);
    next.assign(static_cast<size_t>(nends), -1);
    used.assign(static_cast<size_t>(ma), 0);
    // Each end's list (head, next): the ends of its junction in the order of
    // their numbers. An end cut at the frame, or at a vertex on it, is a
    // junction of its own.
    auto link = [&](const int32_t* b, const int32_t* e) {
        for (const int32_t* i = b; i != e; ++i) {
            head[static_cast<size_t>(*i)] = *b;
            if (i + 1 != e) next[static_cast<size_t>(*i)] = *(i + 1);
        }
    };
    // The ends at a vertex inside the frame, grouped by point: every end of
    // one vertex carries its point, so a point's group holds whole vertices
    // (one, or several at one point). Each point's ends are linked from the
    // first (firsts, by point number) along the others.
    std::vector<int32_t>& firsts = w.Firsts;
    std::vector<int32_t>& along = w.Along;
    firsts.clear();
    along.assign(static_cast<size_t>(nends), -1);
    w.Points.Clear(static_cast<size_t>(nends));
    // The points where a ring may pass twice (SplitAtPinches): on the frame,
    // or where more than two ends, or several vertices, meet.
    w.Meets.clear();
    for (int32_t id = 0; id < nends; ++id) {
        const TFloatPoint& p = endPoint(id);
        if (Parent.OnFrame(p)) continue;
        if (keyOf(id) < 0) {
            // Cut at the frame, so on it unless rounding moved it off.
            w.Meets.push_back(p);
            continue;
        }
        const auto [point, fresh] = w.Points.Add(p);
        if (fresh) {
            firsts.push_back(id);
        } else {
            const int32_t first = firsts[static_cast<size_t>(point)];
            along[static_cast<size_t>(id)] = along[static_cast<size_t>(first)];
            along[static_cast<size_t>(first)] = id;
        }
    }
    // Ends join at their vertex. Several vertices at one point are one
    // junction when every edge there is long enough (a million merge
    // distances) for its way to be sure: not where a twin just past the
    // merge distance, or sites a rounding off one circle, make edges whose
    // way rounding can turn; there the sweep's edges decide. The edges of no
    // length inside a junction link nothing more.
    const double shortest = Parent.VertexTol * 0x1p20;
    std::vector<int32_t>& ends = w.Ends;
    for (const int32_t first : firsts) {
        const int32_t second = along[static_cast<size_t>(first)];
        if (second < 0) continue;
        if (along[static_cast<size_t>(second)] < 0 && keyOf(second) == keyOf(first)) {
            // Two ends of one vertex, as nearly everywhere.
            const int32_t pair[2] = {std::min(first, second), std::max(first, second)};
            link(pair, pair + 2);
            continue;
        }
        ends.clear();
        bool several = false, clear = true;
        for (int32_t id = first; id >= 0; id = along[static_cast<size_t>(id)]) {
            ends.push_back(id);
            several |= keyOf(id) != keyOf(first);
        }
        w.Meets.push_back(endPoint(first));
        std::sort(ends.begin(), ends.end());
        if (!several) {
            link(ends.data(), ends.data() + ends.size());
            continue;
        }
        for (const int32_t id : ends) {
            const TSeg& g = line[static_cast<size_t>(id >> 1)];
            const double len = std::hypot(g.P2.x - g.P1.x, g.P2.y - g.P1.y);
            clear &= len == 0 || len > shortest;
        }
        if (clear) {
            // One junction of the ends whose edges have a length.
            std::erase_if(ends, [&](int32_t id) {
                if (!(endPoint(id ^ 1) == endPoint(id))) return false;
                used[static_cast<size_t>(id >> 1)] = 1;
                return true;
            });
            link(ends.data(), ends.data() + ends.size());
        } else {
            // Each vertex of the point on its own.
            std::stable_sort(ends.begin(), ends.end(), [&](int32_t a, int32_t b) { return keyOf(a) < keyOf(b); });
            for (size_t i = 0, j; i < ends.size(); i = j) {
                for (j = i + 1; j < ends.size() && keyOf(ends[j]) == keyOf(ends[i]); ++j) {
                }
                link(ends.data() + i, ends.data() + j);
            }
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
        used[static_cast<size_t>(s)] = 1;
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
                used[static_cast<size_t>(n >> 1)] = 1;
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
    // The points passed more than once, by one ring or by several, each
    // once. A ring passes a point once for every two chain ends there: only
    // where BuildChains saw more than two meet, or on the frame (the walk
    // along it passes its corners and the chains' ends), can it pass twice.
    // Most rings have no such point off the frame and none on it.
    pinches.clear();
    auto closed = [](const TFloatPointArrayEx2& c) {
        return c.Last >= 3 && c.Pnt[static_cast<size_t>(c.Last)] == c.Pnt[0];
    };
    {
        TRingWork& w = Parent.FRingWork;
        std::sort(w.Meets.begin(), w.Meets.end(), PointLess);
        auto mayRepeat = [&](const TFloatPoint& p) {
            return Parent.OnFrame(p) ||
                   (!w.Meets.empty() && std::binary_search(w.Meets.begin(), w.Meets.end(), p, PointLess));
        };
        w.Points.Clear();
        w.Times.clear();
        for (const TFloatPointArrayEx2& c : segments) {
            if (!closed(c)) continue;
            for (int32_t i = 0; i < c.Last; ++i) {
                const TFloatPoint& p = c.Pnt[static_cast<size_t>(i)];
                if (!mayRepeat(p)) continue;
                const auto [point, fresh] = w.Points.Add(p);
                if (fresh) w.Times.push_back(1);
                else if (uint8_t& t = w.Times[static_cast<size_t>(point)]; t < 2 && ++t == 2) pinches.push_back(p);
            }
        }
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
        if (!closed(c)) continue;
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
    // The corner farthest from the points where the ring touches others:
    // rounding can put a corner next to such a point (a vertex of a twin's
    // cell) a hair inside the ring it touches there, where it would count
    // as held by it. Measured to the nearest touching point before and
    // after it along the ring.
    const int32_t n = ring.Last;  // the last point repeats the first
    if (n <= 0) return ring.Pnt[0];
    auto at = [&](int32_t i) -> const TFloatPoint& { return ring.Pnt[static_cast<size_t>(i % n)]; };
    std::vector<uint8_t> pinch(static_cast<size_t>(n));
    int32_t some = -1;
    for (int32_t i = 0; i < n; ++i)
        if ((pinch[static_cast<size_t>(i)] = std::binary_search(pinches.begin(), pinches.end(), at(i), PointLess)))
            some = i;
    if (some < 0) return ring.Pnt[0];
    std::vector<double> nearest(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
    for (int dir : {1, -1}) {
        TFloatPoint last = at(some);
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t i = ((some + dir * k) % n + n) % n;
            if (pinch[static_cast<size_t>(i)]) {
                last = at(i);
                continue;
            }
            double& d = nearest[static_cast<size_t>(i)];
            d = std::min(d, std::hypot(at(i).x - last.x, at(i).y - last.y));
        }
    }
    int32_t best = -1;
    for (int32_t i = 0; i < n; ++i)
        if (!pinch[static_cast<size_t>(i)] &&
            (best < 0 || nearest[static_cast<size_t>(i)] > nearest[static_cast<size_t>(best)]))
            best = i;
    if (best >= 0) return at(best);
    // Every corner is shared (a cell that touches the rest of its band at
    // its corners only): the middle of a side, which no other ring passes.
    return {(ring.Pnt[0].x + ring.Pnt[1].x) / 2, (ring.Pnt[0].y + ring.Pnt[1].y) / 2};
}

}  // namespace tarnex
