// TSpatialSearch: links that cross without a common node (overpasses,
// underpasses, or junctions that lack their node). Each leaf of the
// quadtree pairs its sub-link entries; a sparse pair matrix makes sure an
// ordered pair of links met in several leaves is examined once.
#include <algorithm>
#include <cmath>
#include <vector>

#include "search/tarnex_sparsematrix.h"
#include "search/tarnex_spatialsearch.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

namespace {

// Orientation of p2 against the directed segment p0 -> p1: +1 / -1 for the
// two sides; on the line, -1 behind p0, +1 beyond p1, 0 on the segment.
int Orientation(const TFloatPoint& p0, const TFloatPoint& p1, const TFloatPoint& p2) {
    const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y, dx2 = p2.x - p0.x, dy2 = p2.y - p0.y;
    if (dx1 * dy2 > dy1 * dx2) return 1;
    if (dx1 * dy2 < dy1 * dx2) return -1;
    if (dx1 * dx2 < 0 || dy1 * dy2 < 0) return -1;
    if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2) return 1;
    return 0;
}

// Whether a->b and c->d meet (touching counts).
bool SegmentsMeet(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d) {
    const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
    const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
    return (o1 * o2 < 0 && o3 * o4 < 0) || o1 * o2 * o3 * o4 == 0;
}

// The fraction of P along a->b (P on the segment's line).
double FractionAlong(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& P) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    return len2 == 0 ? 0 : ((P.x - a.x) * dx + (P.y - a.y) * dy) / len2;
}

// The meeting point X of two meeting segments with its fractions along
// each; false for segments that meet only through rounding (nearly
// parallel, not collinear), which get no point.
bool CrossingPoint(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d,
                   TFloatPoint& X, double& f1, double& f2) {
    const double D = (c.x - d.x) * (a.y - b.y) - (c.y - d.y) * (a.x - b.x);
    const double u0 = (c.x - d.x) * (d.y - b.y) - (c.y - d.y) * (d.x - b.x);
    if (std::fabs(D) < 1e-10) {
        if (std::fabs(u0) >= 1e-10) return false;
        // Collinear and overlapping: the first point of c->d on a->b, or a
        // itself when a->b lies inside c->d; both fractions belong to X.
        if (Orientation(a, b, c) == 0)
            X = c;
        else if (Orientation(a, b, d) == 0)
            X = d;
        else
            X = a;
        f1 = FractionAlong(a, b, X);
        f2 = FractionAlong(c, d, X);
        return true;
    }
    const double t = ((a.x - b.x) * (d.y - b.y) - (a.y - b.y) * (d.x - b.x)) / D;
    X = {d.x + t * (c.x - d.x), d.y + t * (c.y - d.y)};
    f2 = 1 - t;
    f1 = 1 - u0 / D;
    return true;
}

TFloatRect PolylineRect(const TFloatPointArrayEx& p) {
    TFloatRect r{p.Pnt[0].x, p.Pnt[0].y, p.Pnt[0].x, p.Pnt[0].y};
    for (int32_t i = 1; i < p.Count; ++i) {
        const TFloatPoint& q = p.Pnt[static_cast<size_t>(i)];
        r.xmin = std::min(r.xmin, q.x);
        r.ymin = std::min(r.ymin, q.y);
        r.xmax = std::max(r.xmax, q.x);
        r.ymax = std::max(r.ymax, q.y);
    }
    return r;
}

bool IsEnd(const TFloatPointArrayEx& p, const TFloatPoint& X) {
    return X == p.Pnt[0] || X == p.Pnt[static_cast<size_t>(p.Count) - 1];
}

}  // namespace

// The percent of a crossing is its share of the link's drawn length, the
// measure every location on a link uses (Location2Coordinate, nearest
// location), so it always lies within 0 .. 1 and leads back to the point.
void TSpatialSearch::FindOverpasses(TLocationList& LL) {
    CheckSpatialIndex();
    const TNetwork& nw = *FNW;
    Prepare({});
    TSparseMatrix matrix(nw.LinkCount() + 1);
    SetProgressMaxValue(nw.QuadTree()->CellCount());
    SetProgressStart(0);
    SetProgressStop(100);
    int32_t counter = 0;
    // The drawn length of a polyline up to segment k plus f of that segment,
    // and its whole length, in the unit's measure.
    const auto along = [&](const TFloatPointArrayEx& p, int32_t k, double f) {
        double total = 0, upTo = 0;
        for (int32_t s = 0; s + 1 < p.Count; ++s) {
            const double len = PointDistance(p.Pnt[static_cast<size_t>(s)], p.Pnt[static_cast<size_t>(s) + 1]);
            if (s < k) upTo += len;
            if (s == k) upTo += f * len;
            total += len;
        }
        return total == 0 ? 0.0 : std::min(1.0, std::max(0.0, upTo / total));
    };

    // Per leaf, each entry's polyline and bounding rectangle are read once.
    struct TEntry {
        int32_t link, from, to;
        TFloatRect rect;
    };
    std::vector<TEntry> entries;
    std::vector<TFloatPointArrayEx> shapes;
    const auto leaf = [&](const TQuadTreeCell& cell) {
        ProgressExecute(++counter);
        const int32_t n = static_cast<int32_t>(cell.SLL.Count());
        entries.resize(static_cast<size_t>(n));
        if (shapes.size() < entries.size()) shapes.resize(entries.size());
        for (int32_t i = 0; i < n; ++i) {
            TEntry& e = entries[static_cast<size_t>(i)];
            e.link = cell.SLL[i].Link;
            e.from = nw.Fromnode[static_cast<size_t>(e.link)];
            e.to = nw.tonode[static_cast<size_t>(e.link)];
            nw.GetGISSection_raw(e.link, shapes[static_cast<size_t>(i)]);
            e.rect = PolylineRect(shapes[static_cast<size_t>(i)]);
        }
        for (int32_t i = 0; i + 1 < n; ++i) {
            const TEntry& e1 = entries[static_cast<size_t>(i)];
            const TFloatPointArrayEx& list1 = shapes[static_cast<size_t>(i)];
            for (int32_t j = i + 1; j < n; ++j) {
                const TEntry& e2 = entries[static_cast<size_t>(j)];
                if (e2.link == e1.link) continue;
                // Pairs that share a node or whose rectangles do not meet are
                // passed over in every leaf alike, so they are tested before
                // the pair is stored: the result is the same, the matrix
                // holds only the pairs whose shapes are compared.
                if (e2.from == e1.from || e2.from == e1.to || e2.to == e1.from || e2.to == e1.to) continue;
                if (e1.rect.xmin > e2.rect.xmax || e2.rect.xmin > e1.rect.xmax || e1.rect.ymin > e2.rect.ymax ||
                    e2.rect.ymin > e1.rect.ymax)
                    continue;
                if (matrix.Add(e1.link, e2.link)) continue;
                const TFloatPointArrayEx& list2 = shapes[static_cast<size_t>(j)];
                bool found = false;
                int32_t k = 0, l = 0;
                TFloatPoint X;
                double fr1 = 0, fr2 = 0;
                for (k = 0; k + 1 < list1.Count && !found; ++k) {
                    const TFloatPoint& a = list1.Pnt[static_cast<size_t>(k)];
                    const TFloatPoint& b = list1.Pnt[static_cast<size_t>(k) + 1];
                    for (l = 0; l + 1 < list2.Count; ++l) {
                        const TFloatPoint& c = list2.Pnt[static_cast<size_t>(l)];
                        const TFloatPoint& d = list2.Pnt[static_cast<size_t>(l) + 1];
                        if (!SegmentsMeet(a, b, c, d)) continue;
                        if (!CrossingPoint(a, b, c, d, X, fr1, fr2)) continue;
                        if (IsEnd(list1, X) || IsEnd(list2, X)) continue;
                        found = true;
                        break;
                    }
                    if (found) break;
                }
                if (!found) continue;
                LL.Add4(TLocation{e1.link, along(list1, k, fr1)}, X);
                LL.Add4(TLocation{e2.link, along(list2, l, fr2)}, X);
            }
        }
    };
    // Every cell, children 1 to 4 in order, without a search rectangle.
    const auto walk = [&](const auto& self, const TQuadTreeCell* cell) -> void {
        if (!cell) return;
        if (!cell->Divided) {
            leaf(*cell);
            return;
        }
        for (int c = 1; c <= 4; ++c) self(self, cell->Child(c));
    };
    walk(walk, nw.QuadTree()->MainCell());
    ProgressExecuteZero();
    LL.RemoveDuplicates();
    LL.RemoveStartEndPos();
}

}  // namespace tarnex
