#include "isochrone/alphashape/tarnex_alphashape_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "foundation/tarnex_parallel.h"
#include "isochrone/alphashape/tarnex_alphashape_cellindex.h"

namespace tarnex {

namespace {

// The points, or edges, a thread looks at a time.
constexpr size_t RunEdges = 8192;

struct TPointHash {
    size_t operator()(const ClipperLib::IntPoint& p) const {
        return static_cast<size_t>(static_cast<uint64_t>(p.X) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(p.Y));
    }
};

bool PassesAPointTwice(const ClipperLib::Path& ring) {
    ClipperLib::Path sorted = ring;
    std::sort(sorted.begin(), sorted.end(), [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
        return a.X != b.X ? a.X < b.X : a.Y < b.Y;
    });
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Twice a loop's area, exactly (coordinates of a city at a tenth of a
// millimetre overflow a double's products).
__int128 TwiceArea(const ClipperLib::Path& p) {
    __int128 a = 0;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        a += static_cast<__int128>(p[j].X) * p[i].Y - static_cast<__int128>(p[i].X) * p[j].Y;
    return a;
}

__int128 Cross(const ClipperLib::IntPoint& o, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    return static_cast<__int128>(a.X - o.X) * (b.Y - o.Y) - static_cast<__int128>(a.Y - o.Y) * (b.X - o.X);
}

// Whether p lies on the segment a-b between its ends.
bool InsideSegment(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    if (p == a || p == b) return false;
    if (p.X < std::min(a.X, b.X) || p.X > std::max(a.X, b.X) || p.Y < std::min(a.Y, b.Y) || p.Y > std::max(a.Y, b.Y))
        return false;
    return Cross(a, b, p) == 0;
}

// The edges of a set of rings filed in square cells about four edges long
// (each edge in the cells its run through each column meets, a unit wider
// for the rounding): a point, or an edge, asks only the edges near it.
class TEdgeCells {
public:
    explicit TEdgeCells(const std::vector<const ClipperLib::Path*>& rings) : FRings(rings) {
        double length = 0;
        bool first = true;
        for (uint32_t r = 0; r < rings.size(); ++r) {
            const ClipperLib::Path& ring = *rings[r];
            for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
                if (first) {
                    FX0 = ring[i].X;
                    FY0 = ring[i].Y;
                    first = false;
                }
                FX0 = std::min(FX0, ring[i].X);
                FY0 = std::min(FY0, ring[i].Y);
                length += std::hypot(static_cast<double>(ring[i].X - ring[j].X), static_cast<double>(ring[i].Y - ring[j].Y));
                FEdges.push_back({r, static_cast<uint32_t>(i)});
            }
        }
        if (FEdges.empty()) return;
        FCell = std::max(4 * length / static_cast<double>(FEdges.size()), 1.0);
        std::vector<std::pair<uint64_t, uint32_t>> filed;
        for (uint32_t e = 0; e < FEdges.size(); ++e) EachCell(e, [&](uint64_t key) { filed.push_back({key, e}); });
        FCells.Build(filed);
    }

    size_t Count() const { return FEdges.size(); }
    uint32_t RingOf(uint32_t e) const { return FEdges[e].first; }
    uint32_t IndexOf(uint32_t e) const { return FEdges[e].second; }
    const ClipperLib::IntPoint& From(uint32_t e) const { return (*FRings[FEdges[e].first])[FEdges[e].second]; }
    const ClipperLib::IntPoint& To(uint32_t e) const {
        const ClipperLib::Path& ring = *FRings[FEdges[e].first];
        return ring[(FEdges[e].second + 1) % ring.size()];
    }

    // The keys of the cells edge e is filed in.
    template <class F>
    void EachCell(uint32_t e, F f) const {
        const ClipperLib::IntPoint &a = From(e), &b = To(e);
        const double ax = static_cast<double>(a.X), ay = static_cast<double>(a.Y);
        const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
        const double x0 = std::min(ax, ax + dx) - 1, x1 = std::max(ax, ax + dx) + 1;
        for (int64_t i = Col(x0, FX0); i <= Col(x1, FX0); ++i) {
            // The edge's heights over this column (within the edge).
            const double cx0 = std::max(x0, static_cast<double>(FX0) + static_cast<double>(i) * FCell);
            const double cx1 = std::min(x1, static_cast<double>(FX0) + static_cast<double>(i + 1) * FCell);
            double y0 = std::min(ay, ay + dy), y1 = std::max(ay, ay + dy);
            if (dx != 0) {
                const double t0 = std::clamp((cx0 - ax) / dx, 0.0, 1.0), t1 = std::clamp((cx1 - ax) / dx, 0.0, 1.0);
                y0 = std::min(ay + dy * t0, ay + dy * t1);
                y1 = std::max(ay + dy * t0, ay + dy * t1);
            }
            for (int64_t j = Col(y0 - 1, FY0); j <= Col(y1 + 1, FY0); ++j) f(AlphaShapeCellKey(i, j));
        }
    }

    // The edges of the cell that holds p, or of the cell of key.
    std::pair<const uint32_t*, const uint32_t*> Near(const ClipperLib::IntPoint& p) const {
        return FCells.Of(AlphaShapeCellKey(Col(static_cast<double>(p.X), FX0), Col(static_cast<double>(p.Y), FY0)));
    }
    std::pair<const uint32_t*, const uint32_t*> InCell(uint64_t key) const { return FCells.Of(key); }

private:
    int64_t Col(double v, ClipperLib::cInt lo) const {
        return static_cast<int64_t>(std::floor((v - static_cast<double>(lo)) / FCell));
    }
    const std::vector<const ClipperLib::Path*>& FRings;
    std::vector<std::pair<uint32_t, uint32_t>> FEdges;  // ring, its edge from that point
    ClipperLib::cInt FX0 = 0, FY0 = 0;
    double FCell = 1;
    TAlphaShapeCellIndex FCells;
};

// Puts a point in every edge of the rings at each point of theirs that lies
// on it, so that rings touch only at points they share: a point on an edge
// lies off it by a rounding when mapped back, and the rings cross.
void MarkTouches(std::vector<ClipperLib::Path*>& rings) {
    const std::vector<const ClipperLib::Path*> read(rings.begin(), rings.end());
    const TEdgeCells cells(read);
    if (cells.Count() < 4) return;
    struct TOn {
        uint32_t edge;
        ClipperLib::IntPoint p;
    };
    // The points on several threads, each run finding its own.
    std::vector<TOn> on;
    ParallelGather<TOn>(
        cells.Count(), RunEdges,
        [&](size_t from, size_t to, std::vector<TOn>& mine) {
            for (size_t v = from; v < to; ++v) {
                const ClipperLib::IntPoint& p = cells.From(static_cast<uint32_t>(v));
                const auto [first, last] = cells.Near(p);
                for (const uint32_t* e = first; e != last; ++e)
                    if (InsideSegment(p, cells.From(*e), cells.To(*e))) mine.push_back({*e, p});
            }
        },
        on, {});
    if (on.empty()) return;
    // Each edge's points in their order along it.
    std::sort(on.begin(), on.end(), [&](const TOn& a, const TOn& b) {
        if (a.edge != b.edge) return a.edge < b.edge;
        const ClipperLib::IntPoint& s = cells.From(a.edge);
        const auto d = [&](const ClipperLib::IntPoint& q) {
            return static_cast<__int128>(q.X - s.X) * (q.X - s.X) + static_cast<__int128>(q.Y - s.Y) * (q.Y - s.Y);
        };
        return d(a.p) < d(b.p);
    });
    // The edges of one ring lie together in order: each ring touched is
    // made again with its points put in.
    std::vector<std::pair<uint32_t, ClipperLib::Path>> remade;
    size_t k = 0;
    while (k < on.size()) {
        const uint32_t r = cells.RingOf(on[k].edge);
        const ClipperLib::Path& ring = *rings[r];
        const uint32_t base = on[k].edge - cells.IndexOf(on[k].edge);
        ClipperLib::Path out;
        out.reserve(ring.size() + 4);
        for (size_t i = 0; i < ring.size(); ++i) {
            out.push_back(ring[i]);
            for (; k < on.size() && on[k].edge == base + i; ++k)
                if (out.back() != on[k].p) out.push_back(on[k].p);
        }
        // The cells read the rings: each is made again once all are known.
        remade.emplace_back(r, std::move(out));
    }
    for (auto& [r, ring] : remade) *rings[r] = std::move(ring);
}

// A ring cut into simple loops where it passes a point twice; loops of no
// area are left out. A ring that passes no point twice is returned whole.
std::vector<ClipperLib::Path> SimpleLoops(const ClipperLib::Path& ring) {
    if (!PassesAPointTwice(ring)) return {ring};
    std::vector<ClipperLib::Path> loops;
    // Walked with a stack: where a point comes again, the points since its
    // first pass are a loop.
    ClipperLib::Path stack;
    std::unordered_map<ClipperLib::IntPoint, size_t, TPointHash> at;
    for (const ClipperLib::IntPoint& p : ring) {
        const auto it = at.find(p);
        if (it == at.end()) {
            at.emplace(p, stack.size());
            stack.push_back(p);
            continue;
        }
        const size_t from = it->second;
        ClipperLib::Path loop(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end());
        for (size_t k = from + 1; k < stack.size(); ++k) at.erase(stack[k]);
        stack.resize(from + 1);
        if (loop.size() >= 3 && TwiceArea(loop) != 0) loops.push_back(std::move(loop));
    }
    if (stack.size() >= 3 && TwiceArea(stack) != 0) loops.push_back(std::move(stack));
    return loops;
}

// Whether p lies inside the ring (1), outside (0) or on it (-1), exactly.
int Inside(const ClipperLib::IntPoint& p, const ClipperLib::Path& ring) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const ClipperLib::IntPoint &a = ring[j], &b = ring[i];
        if (p == b || (Cross(a, b, p) == 0 && p.X >= std::min(a.X, b.X) && p.X <= std::max(a.X, b.X) &&
                       p.Y >= std::min(a.Y, b.Y) && p.Y <= std::max(a.Y, b.Y)))
            return -1;
        if ((a.Y > p.Y) != (b.Y > p.Y)) {
            // Left of the edge going up, or right of it going down.
            const __int128 c = Cross(a, b, p);
            if ((b.Y > a.Y) ? c > 0 : c < 0) in = !in;
        }
    }
    return in ? 1 : 0;
}

// Whether two edges of a ring cross (brute force: for small rings).
bool CrossesItself(const ClipperLib::Path& r) {
    const auto side = [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c) {
        const __int128 v = Cross(a, b, c);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    const size_t n = r.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const ClipperLib::IntPoint &a = r[i], &b = r[(i + 1) % n], &c = r[j], &d = r[(j + 1) % n];
            if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0) return true;
        }
    return false;
}

// The simple loops of a ring (on the fine grid), turning as the ring does
// where they are of its kind. Clipper's union now and then leaves a small
// ring whose edges cross, where its rounding put a point a fraction of a
// unit past an edge; such a ring (small enough to check each pair of edges)
// is taken as the area it winds round, its crossings rounded to the fine
// grid.
std::vector<ClipperLib::Path> LoopsOf(const ClipperLib::Path& ring) {
    constexpr size_t Small = 64;
    if (ring.size() > Small || !CrossesItself(ring)) return SimpleLoops(ring);
    ClipperLib::Paths parts;
    ClipperLib::SimplifyPolygon(ring, parts, ClipperLib::pftNonZero);
    const bool reverse = TwiceArea(ring) < 0;  // Clipper's outer rings turn positive
    std::vector<ClipperLib::Path> loops;
    for (ClipperLib::Path& p : parts) {
        if (reverse) std::reverse(p.begin(), p.end());
        for (ClipperLib::Path& l : SimpleLoops(p)) loops.push_back(std::move(l));
    }
    return loops;
}

// The polygons of an outer ring and its holes, every ring simple: each
// hole goes to the outer loop that holds it, and a hole's loops that turn
// as an outer ring are islands of their own.
std::vector<TAlphaShapeLoopPolygon> LoopPolygons(const ClipperLib::Path& outer, const std::vector<ClipperLib::Path>& holes) {
    const bool turn = TwiceArea(outer) > 0;
    std::vector<TAlphaShapeLoopPolygon> polygons;
    std::vector<ClipperLib::Path> inner;
    for (ClipperLib::Path& l : LoopsOf(outer))
        if ((TwiceArea(l) > 0) == turn)
            polygons.push_back({std::move(l), {}});
        else
            inner.push_back(std::move(l));
    std::vector<TAlphaShapeLoopPolygon> islands;
    for (const ClipperLib::Path& h : holes)
        for (ClipperLib::Path& l : LoopsOf(h))
            if ((TwiceArea(l) > 0) == turn)
                islands.push_back({std::move(l), {}});
            else
                inner.push_back(std::move(l));
    if (polygons.empty()) return islands;
    // A hole lies in the one outer loop that holds its points that are not
    // on it; the largest loop is asked last and takes what no other holds.
    std::vector<size_t> order(polygons.size());
    std::vector<__int128> area(polygons.size());
    for (size_t i = 0; i < polygons.size(); ++i) {
        order[i] = i;
        const __int128 a = TwiceArea(polygons[i].Outer);
        area[i] = a < 0 ? -a : a;
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area[a] < area[b]; });
    for (ClipperLib::Path& h : inner) {
        size_t owner = order.back();
        for (size_t k = 0; k + 1 < order.size(); ++k) {
            const ClipperLib::Path& o = polygons[order[k]].Outer;
            int in = -1;
            for (size_t v = 0; v < h.size() && in < 0; ++v) in = Inside(h[v], o);
            if (in == 1) {
                owner = order[k];
                break;
            }
        }
        polygons[owner].Holes.push_back(std::move(h));
    }
    polygons.insert(polygons.end(), std::make_move_iterator(islands.begin()), std::make_move_iterator(islands.end()));
    return polygons;
}

// A union-find of rings: whether two rings touching joins two already
// joined (a cycle of touches cuts a polygon's inside in two).
class TTouchGroups {
public:
    explicit TTouchGroups(size_t n) : FUp(n) {
        for (size_t i = 0; i < n; ++i) FUp[i] = static_cast<uint32_t>(i);
    }
    bool Join(uint32_t a, uint32_t b) {
        a = Top(a);
        b = Top(b);
        if (a == b) return false;
        FUp[a] = b;
        return true;
    }

private:
    uint32_t Top(uint32_t a) {
        while (FUp[a] != a) a = FUp[a] = FUp[FUp[a]];
        return a;
    }
    std::vector<uint32_t> FUp;
};

}  // namespace

std::vector<uint32_t> AlphaShapeInvalidPolygons(const std::vector<TAlphaShapeLoopPolygon>& polygons) {
    std::vector<const ClipperLib::Path*> rings;
    std::vector<uint32_t> polygonOf;
    for (uint32_t i = 0; i < polygons.size(); ++i) {
        rings.push_back(&polygons[i].Outer);
        polygonOf.push_back(i);
        for (const ClipperLib::Path& h : polygons[i].Holes) {
            rings.push_back(&h);
            polygonOf.push_back(i);
        }
    }
    std::vector<char> bad(polygons.size(), 0);
    for (uint32_t r = 0; r < rings.size(); ++r)
        if (rings[r]->size() < 3 || TwiceArea(*rings[r]) == 0) bad[polygonOf[r]] = 1;
    // A ring passes each point once; rings of a polygon that share points
    // make no cycle.
    TTouchGroups groups(rings.size());
    std::unordered_map<ClipperLib::IntPoint, uint32_t, TPointHash> firstRing;
    for (uint32_t r = 0; r < rings.size(); ++r)
        for (const ClipperLib::IntPoint& p : *rings[r]) {
            const auto [it, fresh] = firstRing.emplace(p, r);
            if (fresh) continue;
            if (it->second == r || (polygonOf[it->second] == polygonOf[r] && !groups.Join(it->second, r)))
                bad[polygonOf[r]] = 1;
        }
    // No two edges cross, overlap, or meet but at a point of both.
    const TEdgeCells cells(rings);
    const auto meet = [&](uint32_t e, uint32_t f) {
        const ClipperLib::IntPoint &a = cells.From(e), &b = cells.To(e), &c = cells.From(f), &d = cells.To(f);
        if (std::max(a.X, b.X) < std::min(c.X, d.X) || std::max(c.X, d.X) < std::min(a.X, b.X) ||
            std::max(a.Y, b.Y) < std::min(c.Y, d.Y) || std::max(c.Y, d.Y) < std::min(a.Y, b.Y))
            return false;
        if ((a == c && b == d) || (a == d && b == c)) return true;
        if (InsideSegment(a, c, d) || InsideSegment(b, c, d) || InsideSegment(c, a, b) || InsideSegment(d, a, b))
            return true;
        const __int128 o1 = Cross(a, b, c), o2 = Cross(a, b, d), o3 = Cross(c, d, a), o4 = Cross(c, d, b);
        return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
    };
    // The edges on several threads, each run listing the polygons it finds.
    std::vector<uint32_t> met;
    ParallelGather<uint32_t>(
        cells.Count(), RunEdges,
        [&](size_t from, size_t to, std::vector<uint32_t>& mine) {
            for (uint32_t e = static_cast<uint32_t>(from); e < to; ++e)
                cells.EachCell(e, [&](uint64_t key) {
                    const auto [first, last] = cells.InCell(key);
                    for (const uint32_t* f = first; f != last; ++f) {
                        if (*f <= e) continue;
                        if (cells.RingOf(*f) == cells.RingOf(e)) {
                            // Edges next to each other along a ring share a point.
                            const size_t n = rings[cells.RingOf(e)]->size();
                            const size_t i = cells.IndexOf(e), j = cells.IndexOf(*f);
                            if ((i + 1) % n == j || (j + 1) % n == i) continue;
                        }
                        if (meet(e, *f)) {
                            mine.push_back(polygonOf[cells.RingOf(e)]);
                            mine.push_back(polygonOf[cells.RingOf(*f)]);
                        }
                    }
                });
        },
        met, {});
    for (const uint32_t i : met) bad[i] = 1;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < bad.size(); ++i)
        if (bad[i]) out.push_back(i);
    return out;
}

bool AlphaShapeLoopInAny(const ClipperLib::Path& loop, const std::vector<ClipperLib::Path>& rings) {
    if (loop.empty()) return false;
    for (const ClipperLib::Path& r : rings) {
        ClipperLib::cInt x0 = r[0].X, x1 = x0, y0 = r[0].Y, y1 = y0;
        for (const ClipperLib::IntPoint& q : r) {
            x0 = std::min(x0, q.X);
            x1 = std::max(x1, q.X);
            y0 = std::min(y0, q.Y);
            y1 = std::max(y1, q.Y);
        }
        const ClipperLib::IntPoint& p = loop[0];
        if (p.X < x0 || p.X > x1 || p.Y < y0 || p.Y > y1) continue;
        // A point of the loop off the ring tells (the loop may touch it).
        int in = -1;
        for (size_t v = 0; v < loop.size() && in < 0; ++v) in = Inside(loop[v], r);
        if (in == 1) return true;
    }
    return false;
}

bool AlphaShapeLoopsValid(const std::vector<TAlphaShapeLoopPolygon>& polygons) {
    return AlphaShapeInvalidPolygons(polygons).empty();
}

namespace {

// Polygons as Clipper gives them made into simple loops (see
// AlphaShapeValidPolygons), their points multiplied by scale once the
// touches are marked.
std::vector<TAlphaShapeLoopPolygon> Simplified(std::vector<TAlphaShapeLoopPolygon> polygons, ClipperLib::cInt scale) {
    // Rounding leaves spikes: a point a unit off the one two back, the
    // point between them far out, whose edges cross a spike of the next
    // polygon along the same line. Cleaned away first (the ring moves a
    // unit at most): cleaning takes out points in line, as the touches are.
    std::vector<ClipperLib::Path*> rings;
    for (TAlphaShapeLoopPolygon& p : polygons) {
        ClipperLib::CleanPolygon(p.Outer, 1.5);
        rings.push_back(&p.Outer);
        for (ClipperLib::Path& h : p.Holes) {
            ClipperLib::CleanPolygon(h, 1.5);
            rings.push_back(&h);
        }
    }
    std::erase_if(rings, [](const ClipperLib::Path* r) { return r->size() < 3; });
    MarkTouches(rings);
    if (scale != 1)
        for (ClipperLib::Path* r : rings)
            for (ClipperLib::IntPoint& q : *r) q = {q.X * scale, q.Y * scale};
    std::vector<TAlphaShapeLoopPolygon> out;
    for (const TAlphaShapeLoopPolygon& p : polygons) {
        if (p.Outer.size() < 3) continue;
        for (TAlphaShapeLoopPolygon& q : LoopPolygons(p.Outer, p.Holes)) {
            std::erase_if(q.Holes, [](const ClipperLib::Path& h) { return h.size() < 3; });
            // Outer rings turn positive, holes negative.
            if (TwiceArea(q.Outer) < 0) std::reverse(q.Outer.begin(), q.Outer.end());
            for (ClipperLib::Path& h : q.Holes)
                if (TwiceArea(h) > 0) std::reverse(h.begin(), h.end());
            out.push_back(std::move(q));
        }
    }
    return out;
}

// The polygons of a union's tree: outer rings with their holes, islands in
// holes outer rings again.
std::vector<TAlphaShapeLoopPolygon> PolygonsOf(const ClipperLib::PolyTree& tree) {
    std::vector<TAlphaShapeLoopPolygon> out;
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    while (!outers.empty()) {
        const ClipperLib::PolyNode* o = outers.back();
        outers.pop_back();
        TAlphaShapeLoopPolygon p{o->Contour, {}};
        for (const ClipperLib::PolyNode* h : o->Childs) {
            p.Holes.push_back(h->Contour);
            outers.insert(outers.end(), h->Childs.begin(), h->Childs.end());
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

TAlphaShapeLoopBand AlphaShapeValidPolygons(std::vector<TAlphaShapeLoopPolygon> polygons) {
    TAlphaShapeLoopBand band;
    band.Polygons = Simplified(std::move(polygons), AlphaShapeLoopFine);
    std::vector<uint32_t> bad = AlphaShapeInvalidPolygons(band.Polygons);
    if (!bad.empty()) {
        // Where the union's rounding left edges that cross (points a unit
        // past an edge of their own ring or of another), the polygons in
        // question are joined again on the fine grid: what crosses is a
        // fraction of a unit, which that grid holds. Strictly simple, as a
        // union that is not may give a hole touching its outer ring twice;
        // it costs a sweep more, for these polygons only.
        ClipperLib::Clipper c;
        c.StrictlySimple(true);
        for (const uint32_t i : bad) {
            c.AddPath(band.Polygons[i].Outer, ClipperLib::ptSubject, true);
            c.AddPaths(band.Polygons[i].Holes, ClipperLib::ptSubject, true);
        }
        ClipperLib::PolyTree tree;
        c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        std::vector<TAlphaShapeLoopPolygon> again = Simplified(PolygonsOf(tree), 1);
        for (size_t k = bad.size(); k-- > 0;) band.Polygons.erase(band.Polygons.begin() + bad[k]);
        band.Polygons.insert(band.Polygons.end(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
        bad = AlphaShapeInvalidPolygons(band.Polygons);
    }
    band.Valid = bad.empty();
    return band;
}

}  // namespace tarnex
