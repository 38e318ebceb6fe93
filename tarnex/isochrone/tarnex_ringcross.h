// Whether closed rings meet: one ring crossing or touching itself or another
// ring, found with a grid of the rings' segments.
#pragma once

#include <algorithm>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// Calls visit(c, r) for every cell (column c, row r) of a grid that segment
// a-b passes through, widened by margin, walked column by column so that a
// long slanted segment visits only the cells along it. Column c spans
// x0 + c * w .. x0 + (c + 1) * w; col(x) and row(y) give the column and row
// of a coordinate, held within the grid as the grid wants.
template <class Col, class Row, class Visit>
void ForSegmentCells(const TFloatPoint& a, const TFloatPoint& b, double x0, double w, double margin, Col col,
                     Row row, Visit visit) {
    const TFloatPoint& lft = a.x <= b.x ? a : b;
    const TFloatPoint& rgt = a.x <= b.x ? b : a;
    const double dx = rgt.x - lft.x;
    for (auto c = col(lft.x - margin), ce = col(rgt.x + margin); c <= ce; ++c) {
        // The segment's y range within the column, widened by the margin.
        double y1 = lft.y, y2 = rgt.y;
        if (dx > 0) {
            const double x1 = std::max(lft.x, x0 + static_cast<double>(c) * w - margin);
            const double x2 = std::min(rgt.x, x0 + static_cast<double>(c + 1) * w + margin);
            const double slope = (rgt.y - lft.y) / dx;
            y1 = x1 <= lft.x ? lft.y : lft.y + (x1 - lft.x) * slope;
            y2 = x2 >= rgt.x ? rgt.y : lft.y + (x2 - lft.x) * slope;
        }
        for (auto r = row(std::min(y1, y2) - margin), re = row(std::max(y1, y2) + margin); r <= re; ++r) visit(c, r);
    }
}

// True when some ring (points 0..Last, first repeated as last) has fewer
// than four points or a segment of no length, when two of its segments
// other than neighbours meet, when neighbours overlap beyond their shared
// point, or when segments of two rings meet. Segments whose meeting the
// rounding of double arithmetic cannot settle count as meeting, so false
// means none of that happens.
bool RingsMeet(const std::vector<TFloatPointArrayEx2>& rings);

}  // namespace tarnex
