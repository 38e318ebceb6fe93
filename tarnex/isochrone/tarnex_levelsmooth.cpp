#include "isochrone/tarnex_levelsmooth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "isochrone/tarnex_ringcross.h"
#include "isochrone/tarnex_smooth.h"
#include "isochrone/tarnex_voronoi_ringindex.h"

namespace tarnex {

namespace {

bool PointLess(const TFloatPoint& a, const TFloatPoint& b) noexcept {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Sign of the turn a -> b -> c: +1 left, -1 right, 0 when the rounding of
// the products could hide the sign.
int Turn(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) {
    const double l = (b.x - a.x) * (c.y - a.y);
    const double r = (b.y - a.y) * (c.x - a.x);
    const double det = l - r;
    const double bound = 1e-15 * (std::fabs(l) + std::fabs(r));
    return det > bound ? 1 : det < -bound ? -1 : 0;
}

// Whether segments a-b and c-d meet, counting a touch, and a meeting the
// rounding cannot rule out, as meeting.
bool Meet(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    if (Turn(a, b, c) * Turn(a, b, d) > 0) return false;
    return Turn(c, d, a) * Turn(c, d, b) <= 0;
}

// Segments p -> u and p -> v, which share p, run on along one another.
bool RunAlong(const TFloatPoint& p, const TFloatPoint& u, const TFloatPoint& v) {
    return Turn(p, u, v) == 0 && (u.x - p.x) * (v.x - p.x) + (u.y - p.y) * (v.y - p.y) >= 0;
}

// One piece of level line between fixed points (or a closed loop), as it
// was and smoothed.
struct TPiece {
    std::vector<TFloatPoint> was, smooth;
    size_t first = 0;  // its first segment
    int32_t kFirst = -1, kLast = -1;  // the caller's numbers of its first and last point
    bool closed = false;
    bool changed = false;
    const std::vector<TFloatPoint>& Points(int version) const { return version == 0 ? was : smooth; }
};

// The pieces' segments, both versions, filed in a grid of cells over the
// frame: segment k of a piece's version runs from point k to point k + 1.
class TPieceGrid {
public:
    struct TRef {
        uint32_t piece;
        uint8_t version;
        int32_t k;
    };

    TPieceGrid(const std::vector<TPiece>& pieces, const TFloatRect& frame) : FPieces(pieces), FFrame(frame) {
        size_t n = 0;
        for (const TPiece& p : pieces) n += p.was.size() + (p.changed ? p.smooth.size() : 0);
        FG = std::clamp(static_cast<int32_t>(std::sqrt(static_cast<double>(n))), 1, 2048);
        const double W = frame.xmax - frame.xmin, H = frame.ymax - frame.ymin;
        FCellW = W > 0 ? W / FG : 1;
        FCellH = H > 0 ? H / FG : 1;
        FMargin = 1e-9 * (W + H);
        std::vector<uint32_t> count(static_cast<size_t>(FG) * static_cast<size_t>(FG) + 1, 0);
        ForAll([&](const TRef& r) {
            ForCells(Point(r, 0), Point(r, 1), [&](size_t c) { ++count[c + 1]; });
        });
        for (size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
        FStart = count;
        FRefs.resize(count.back());
        ForAll([&](const TRef& r) {
            ForCells(Point(r, 0), Point(r, 1), [&](size_t c) { FRefs[count[c]++] = r; });
        });
        FStamp.assign(FRefs.size(), 0);
    }

    const TFloatPoint& Point(const TRef& r, int end) const {
        return FPieces[r.piece].Points(r.version)[static_cast<size_t>(r.k + end)];
    }

    // Calls visit(ref) once for every segment filed in a cell segment a-b
    // passes through.
    template <class F>
    void NearSegment(const TFloatPoint& a, const TFloatPoint& b, F visit) {
        ++FQuery;
        ForCells(a, b, [&](size_t c) { VisitCell(c, visit); });
    }

    // Calls visit(ref) once for every segment filed in a cell of the box.
    template <class F>
    void InBox(const TFloatRect& box, F visit) {
        ++FQuery;
        for (int32_t r = Row(box.ymin - FMargin), re = Row(box.ymax + FMargin); r <= re; ++r)
            for (int32_t c = Col(box.xmin - FMargin), ce = Col(box.xmax + FMargin); c <= ce; ++c)
                VisitCell(Cell(c, r), visit);
    }

private:
    template <class F>
    void ForAll(F f) const {
        for (uint32_t p = 0; p < FPieces.size(); ++p)
            for (uint8_t v = 0; v < (FPieces[p].changed ? 2 : 1); ++v)
                for (int32_t k = 0; k + 1 < static_cast<int32_t>(FPieces[p].Points(v).size()); ++k) f(TRef{p, v, k});
    }

    // A segment filed in several cells is visited once from each: the
    // tests are the same each time.
    template <class F>
    void VisitCell(size_t c, F& visit) {
        for (size_t i = FStart[c]; i < FStart[c + 1]; ++i) {
            if (FStamp[i] == FQuery) continue;
            FStamp[i] = FQuery;
            visit(FRefs[i]);
        }
    }

    int32_t Index(double v, double lo, double cell) const {
        const double t = (v - lo) / cell;
        if (!(t > 0)) return 0;
        return t >= FG - 1 ? FG - 1 : static_cast<int32_t>(t);
    }
    int32_t Col(double x) const { return Index(x, FFrame.xmin, FCellW); }
    int32_t Row(double y) const { return Index(y, FFrame.ymin, FCellH); }
    size_t Cell(int32_t c, int32_t r) const { return static_cast<size_t>(r) * static_cast<size_t>(FG) + static_cast<size_t>(c); }

    // Calls visit(cell) for each cell the segment passes through, widened
    // by the margin.
    template <class F>
    void ForCells(const TFloatPoint& a, const TFloatPoint& b, F visit) const {
        ForSegmentCells(
            a, b, FFrame.xmin, FCellW, FMargin, [this](double x) { return Col(x); },
            [this](double y) { return Row(y); }, [&](int32_t c, int32_t r) { visit(Cell(c, r)); });
    }

    const std::vector<TPiece>& FPieces;
    TFloatRect FFrame;
    int32_t FG = 1;
    double FCellW = 1, FCellH = 1, FMargin = 0;
    std::vector<uint32_t> FStart;  // the segments of cell c: FRefs[FStart[c] .. FStart[c + 1])
    std::vector<TRef> FRefs;
    std::vector<uint32_t> FStamp;
    uint32_t FQuery = 0;
};

// Splits the segments into pieces. Points are nodes; a node is fixed where
// other than two segments meet, where the two part different steps or turn
// their cheaper side (they do not run on as one line), and on the frame.
std::vector<TPiece> Pieces(const std::vector<TLevelSegment>& segs, const TFloatRect& frame) {
    const size_t n = segs.size();
    // End e of segment s is 2s + e (0: a, 1: b); ends at one point share a node.
    std::vector<uint32_t> order(2 * n);
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto at = [&](uint32_t end) -> const TFloatPoint& { return end & 1 ? segs[end >> 1].b : segs[end >> 1].a; };
    auto keyAt = [&](uint32_t end) { return end & 1 ? segs[end >> 1].kb : segs[end >> 1].ka; };
    std::sort(order.begin(), order.end(), [&](uint32_t u, uint32_t v) { return PointLess(at(u), at(v)); });
    std::vector<uint32_t> node(2 * n), nodeStart;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || !(at(order[i]) == at(order[i - 1]))) nodeStart.push_back(static_cast<uint32_t>(i));
        node[order[i]] = static_cast<uint32_t>(nodeStart.size() - 1);
    }
    nodeStart.push_back(static_cast<uint32_t>(order.size()));
    const size_t nodes = nodeStart.size() - 1;
    std::vector<bool> fixed(nodes, false);
    for (size_t v = 0; v < nodes; ++v) {
        const uint32_t b = nodeStart[v], e = nodeStart[v + 1];
        const TFloatPoint& p = at(order[b]);
        const bool onFrame = p.x == frame.xmin || p.x == frame.xmax || p.y == frame.ymin || p.y == frame.ymax;
        if (e - b != 2 || onFrame) {
            fixed[v] = true;
            continue;
        }
        const uint32_t u = order[b], w = order[b + 1];
        const TLevelSegment &su = segs[u >> 1], &sw = segs[w >> 1];
        // Runs on: one segment arrives (its b) and the other leaves (its a).
        fixed[v] = su.lo != sw.lo || su.hi != sw.hi || (u & 1) == (w & 1);
    }
    // The end that continues the line at a node that is not fixed.
    auto otherEnd = [&](uint32_t end) {
        const uint32_t v = node[end];
        return order[nodeStart[v]] == end ? order[nodeStart[v] + 1] : order[nodeStart[v]];
    };
    std::vector<bool> used(n, false);
    std::vector<TPiece> pieces;
    // From end `from` of segment s on, along the line until a fixed node or
    // back at the start; the piece runs the segments' way.
    auto trace = [&](uint32_t s, uint32_t fromEnd) {
        TPiece p;
        p.first = s;
        const bool backwards = fromEnd == 1;
        p.was.push_back(at(2 * s + fromEnd));
        p.kFirst = keyAt(2 * s + fromEnd);
        uint32_t cur = s, out = fromEnd ^ 1;  // leaving segment cur at its end out
        used[cur] = true;
        for (;;) {
            p.was.push_back(at(2 * cur + out));
            const uint32_t v = node[2 * cur + out];
            if (fixed[v]) {
                p.kLast = keyAt(2 * cur + out);
                break;
            }
            const uint32_t next = otherEnd(2 * cur + out);
            if (used[next >> 1]) {
                p.closed = true;  // back at the first segment
                break;
            }
            cur = next >> 1;
            used[cur] = true;
            out = (next & 1) ^ 1;
        }
        if (backwards) {
            std::reverse(p.was.begin(), p.was.end());
            std::swap(p.kFirst, p.kLast);
            p.first = cur;
        }
        // A loop has no fixed point: its points are all its own.
        if (p.closed) p.kFirst = p.kLast = -1;
        pieces.push_back(std::move(p));
    };
    for (size_t v = 0; v < nodes; ++v) {
        if (!fixed[v]) continue;
        for (uint32_t i = nodeStart[v]; i < nodeStart[v + 1]; ++i)
            if (!used[order[i] >> 1]) trace(order[i] >> 1, order[i] & 1);
    }
    // What is left are loops without a fixed node.
    for (uint32_t s = 0; s < n; ++s)
        if (!used[s]) trace(s, 0);
    return pieces;
}

// The smoothed piece keeps what the piece parted: its fixed ends where they
// were or, for a loop, a ring turning the same way.
bool SmoothedKeepsShape(const TPiece& p) {
    if (!p.closed)
        return p.smooth.size() >= 2 && p.smooth.front() == p.was.front() && p.smooth.back() == p.was.back();
    if (p.smooth.size() < 4 || !(p.smooth.front() == p.smooth.back())) return false;
    TFloatPointArrayEx2 a, b;
    a.Pnt = p.was;
    a.Last = static_cast<int32_t>(p.was.size()) - 1;
    b.Pnt = p.smooth;
    b.Last = static_cast<int32_t>(p.smooth.size()) - 1;
    const double wa = RingArea2(a), wb = RingArea2(b);
    return (wa > 0 && wb > 0) || (wa < 0 && wb < 0);
}

// Whether segments a-b and c-d meet beyond a shared end, where two pieces
// (or a piece's first and last segment) may join.
bool MeetBeyondEnds(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d) {
    if (a == c) return RunAlong(a, b, d);
    if (a == d) return RunAlong(a, b, c);
    if (b == c) return RunAlong(b, a, d);
    if (b == d) return RunAlong(b, a, c);
    return Meet(a, b, c, d);
}

class TPieceCheck {
public:
    TPieceCheck(std::vector<TPiece>& pieces, const std::vector<TFloatPoint>& keep, const TFloatRect& frame)
        : FPieces(pieces), FGrid(pieces, frame), FKeep(keep), FFrame(frame) {
        std::sort(FKeep.begin(), FKeep.end(), PointLess);
    }

    // Whether piece i may be smoothed.
    bool Smoothable(uint32_t i) {
        const TPiece& p = FPieces[i];
        const std::vector<TFloatPoint>& s = p.smooth;
        const int32_t last = static_cast<int32_t>(s.size()) - 2;  // the last segment
        if (!OffTheFrame(p)) return false;
        for (int32_t k = 0; k <= last; ++k) {
            bool meets = false;
            FGrid.NearSegment(s[static_cast<size_t>(k)], s[static_cast<size_t>(k) + 1], [&](const TPieceGrid::TRef& r) {
                if (meets || (r.piece == i && r.version == 0)) return;
                const TFloatPoint &a = s[static_cast<size_t>(k)], &b = s[static_cast<size_t>(k) + 1];
                const TFloatPoint &c = FGrid.Point(r, 0), &d = FGrid.Point(r, 1);
                // Its own neighbours share a point and run on.
                const int32_t gap = std::abs(r.k - k);
                if (r.piece == i && (gap <= 1 || (p.closed && gap == last))) return;
                meets = MeetBeyondEnds(a, b, c, d);
            });
            if (meets) return false;
        }
        return !SweepsOver(i);
    }

private:
    // The frame is no level line: a smoothed piece meets it at its own ends
    // only (a piece thinned to one segment between two points of one side
    // would run along it and leave its band no area there).
    bool OffTheFrame(const TPiece& p) const {
        const TFloatRect& f = FFrame;
        auto inside = [&](const TFloatPoint& q) { return q.x > f.xmin && q.x < f.xmax && q.y > f.ymin && q.y < f.ymax; };
        const std::vector<TFloatPoint>& s = p.smooth;
        for (size_t k = p.closed ? 0 : 1; k + (p.closed ? 0 : 1) < s.size(); ++k)
            if (!inside(s[k])) return false;
        if (p.closed || s.size() > 2) return true;
        const TFloatPoint &a = s.front(), &b = s.back();
        return !((a.x == b.x && (a.x == f.xmin || a.x == f.xmax)) || (a.y == b.y && (a.y == f.ymin || a.y == f.ymax)));
    }

    // Whether the area between the piece as it was and smoothed (the points
    // inside an odd number of times) holds a kept point or a point of
    // another piece. Pieces cross neither version of this one, so another
    // piece lies in that area wholly or not at all but for its ends: the
    // middle of each of its segments tells.
    bool SweepsOver(uint32_t i) {
        const TPiece& p = FPieces[i];
        TFloatPointArrayEx2 ring, second;
        if (p.closed) {
            ring.Pnt = p.was;
            second.Pnt = p.smooth;
        } else {
            ring.Pnt = p.was;
            ring.Pnt.insert(ring.Pnt.end(), p.smooth.rbegin() + 1, p.smooth.rend());
        }
        ring.Last = static_cast<int32_t>(ring.Pnt.size()) - 1;
        second.Last = static_cast<int32_t>(second.Pnt.size()) - 1;
        TFloatRect box = RingBounds(ring);
        if (p.closed) {
            const TFloatRect b2 = RingBounds(second);
            box = {std::min(box.xmin, b2.xmin), std::min(box.ymin, b2.ymin), std::max(box.xmax, b2.xmax),
                   std::max(box.ymax, b2.ymax)};
        }
        const TRingSlabs first(ring);
        std::unique_ptr<TRingSlabs> other;
        if (p.closed) other = std::make_unique<TRingSlabs>(second);
        auto swept = [&](const TFloatPoint& q) {
            if (q.x < box.xmin || q.x > box.xmax || q.y < box.ymin || q.y > box.ymax) return false;
            return first.Contains(q) != (other && other->Contains(q));
        };
        auto from = std::lower_bound(FKeep.begin(), FKeep.end(), TFloatPoint{box.xmin, -INFINITY}, PointLess);
        for (auto it = from; it != FKeep.end() && it->x <= box.xmax; ++it)
            if (swept(*it)) return true;
        bool over = false;
        FGrid.InBox(box, [&](const TPieceGrid::TRef& r) {
            if (over || r.piece == i) return;
            const TFloatPoint &c = FGrid.Point(r, 0), &d = FGrid.Point(r, 1);
            over = swept({(c.x + d.x) / 2, (c.y + d.y) / 2});
        });
        return over;
    }

    std::vector<TPiece>& FPieces;
    TPieceGrid FGrid;
    std::vector<TFloatPoint> FKeep;
    TFloatRect FFrame;
};

}  // namespace

std::vector<TLevelSegment> SmoothLevelLines(const std::vector<TLevelSegment>& segs,
                                            const std::vector<TFloatPoint>& keep, const TFloatRect& frame,
                                            uint8_t passes, uint8_t rounded, uint8_t deviation,
                                            TCoordinateUnit unit) {
    if (segs.empty() || (passes == 0 && deviation == 0)) return segs;
    std::vector<TPiece> pieces = Pieces(segs, frame);
    for (TPiece& p : pieces) {
        TFloatPointArrayEx2 line;
        line.Pnt = p.was;
        line.Last = static_cast<int32_t>(p.was.size()) - 1;
        SmoothPolyline(line, passes, rounded, deviation, unit, !p.closed);
        p.smooth.assign(line.Pnt.begin(), line.Pnt.begin() + line.Last + 1);
        p.changed = p.smooth != p.was && SmoothedKeepsShape(p);
    }
    TPieceCheck check(pieces, keep, frame);
    std::vector<bool> smoothed(pieces.size(), false);
    for (uint32_t i = 0; i < pieces.size(); ++i) smoothed[i] = pieces[i].changed && check.Smoothable(i);

    std::vector<TLevelSegment> out;
    out.reserve(segs.size());
    for (uint32_t i = 0; i < pieces.size(); ++i) {
        const std::vector<TFloatPoint>& pts = smoothed[i] ? pieces[i].smooth : pieces[i].was;
        TLevelSegment g = segs[pieces[i].first];
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            g.a = pts[k];
            g.b = pts[k + 1];
            g.ka = k == 0 ? pieces[i].kFirst : -1;
            g.kb = k + 2 == pts.size() ? pieces[i].kLast : -1;
            out.push_back(g);
        }
    }
    return out;
}

}  // namespace tarnex
