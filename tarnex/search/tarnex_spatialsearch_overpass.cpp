// TSpatialSearch: links that cross without a common node (overpasses,
// underpasses, or junctions that lack their node). Each leaf of the
// quadtree pairs its sub-link entries; a sparse pair matrix makes sure an
// ordered pair of links met in several leaves is examined once.
#include <algorithm>
#include <cmath>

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
    TFloatPointArrayEx list1, list2;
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

    const auto leaf = [&](const TQuadTreeCell& cell) {
        ProgressExecute(++counter);
        const int32_t n = static_cast<int32_t>(cell.SLL.Count());
        for (int32_t i = 0; i + 1 < n; ++i) {
            const int32_t link1 = cell.SLL[i].Link;
            const int32_t f1n = nw.Fromnode[static_cast<size_t>(link1)], t1n = nw.tonode[static_cast<size_t>(link1)];
            bool haveList1 = false;
            TFloatRect rect1{};
            for (int32_t j = i + 1; j < n; ++j) {
                const int32_t link2 = cell.SLL[j].Link;
                if (link2 == link1) continue;
                const int32_t f2n = nw.Fromnode[static_cast<size_t>(link2)], t2n = nw.tonode[static_cast<size_t>(link2)];
                // Links that share a node are never examined, so storing the
                // pair first would change nothing but the work.
                if (f2n == f1n || f2n == t1n || t2n == f1n || t2n == t1n) continue;
                if (matrix.Add(link1, link2)) continue;
                if (!haveList1) {
                    nw.GetGISSection_raw(link1, list1);
                    rect1 = PolylineRect(list1);
                    haveList1 = true;
                }
                nw.GetGISSection_raw(link2, list2);
                const TFloatRect rect2 = PolylineRect(list2);
                if (rect1.xmin > rect2.xmax || rect2.xmin > rect1.xmax || rect1.ymin > rect2.ymax ||
                    rect2.ymin > rect1.ymax)
                    continue;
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
                LL.Add4(TLocation{link1, along(list1, k, fr1)}, X);
                LL.Add4(TLocation{link2, along(list2, l, fr2)}, X);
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
