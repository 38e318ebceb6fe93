// vmIsochrone and vmServiceArea: the boundary edges of one band or area are
// chained, closed along the frame and grouped into polygons with holes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "gis/tarnex_giswriter_array.h"
#include "gis/tarnex_giswriter_shp.h"
#include "isochrone/tarnex_voronoi.h"
#include "isochrone/tarnex_voronoi_parts.h"
#include "isochrone/tarnex_voronoi_polys.h"
#include "isochrone/tarnex_voronoi_ringindex.h"
#include "isochrone/tarnex_voronoi_repair.h"

namespace tarnex {

namespace {

void Append(TFloatPointArrayEx2& c, const TFloatPoint& p) {
    c.Pnt.resize(static_cast<size_t>(c.Last + 1));
    c.Pnt.push_back(p);
    ++c.Last;
}

void ReverseChain(TFloatPointArrayEx2& c) {
    std::reverse(c.Pnt.begin(), c.Pnt.begin() + c.Last + 1);
    std::swap(c.Side1, c.Side2);
    std::swap(c.Z1, c.Z2);
    std::swap(c.Zi1, c.Zi2);
}

// Whether the walk along the frame from end a to end b in direction dir
// passes the frame's origin: the ends are numbered by their position from it.
bool PastOrigin(int32_t a, int32_t b, int dir) noexcept { return dir > 0 ? b < a : b > a; }

}  // namespace

void TVP2::FramePosition(const TFloatPoint& p, double eps, uint8_t& side, double& z) const {
    const TVoronoi& v = Parent;
    const double W = v.PXMax - v.PXMin, H = v.PYMax - v.PYMin;
    // The clipping puts a cut end exactly on its side: that side counts
    // first, also for an end that lies within eps of a corner on the next.
    side = p.x == v.PXMin ? 1 : p.y == v.PYMax ? 2 : p.x == v.PXMax ? 3 : p.y == v.PYMin ? 4 : 0;
    if (side == 0)
        side = std::fabs(p.x - v.PXMin) < eps   ? 1
               : std::fabs(p.y - v.PYMax) < eps ? 2
               : std::fabs(p.x - v.PXMax) < eps ? 3
               : std::fabs(p.y - v.PYMin) < eps ? 4
                                                : 0;
    switch (side) {
        case 1: z = p.y - v.PYMin; break;
        case 2: z = (p.x - v.PXMin) + H; break;
        case 3: z = (v.PYMax - p.y) + H + W; break;
        case 4: z = 2 * H + W + (v.PXMax - p.x); break;
        default: z = 2 * (2 * W + 2 * H); break;
    }
}

void TVP2::WalkFrame(TFloatPointArrayEx2& ring, uint8_t sa, uint8_t sb, int dir, bool pastOrigin) const {
    if (sa == 0 || sb == 0) return;
    const TVoronoi& v = Parent;
    // Corner at the clockwise end of each side: C2, C3, C4, C1.
    const TFloatPoint cwEnd[5] = {{}, {v.PXMin, v.PYMax}, {v.PXMax, v.PYMax},
                                  {v.PXMax, v.PYMin}, {v.PXMin, v.PYMin}};
    // Corner at the counter-clockwise end: C1, C2, C3, C4.
    const TFloatPoint ccwEnd[5] = {{}, {v.PXMin, v.PYMin}, {v.PXMin, v.PYMax},
                                   {v.PXMax, v.PYMax}, {v.PXMax, v.PYMin}};
    // Between neighbouring ends on one side no corner lies, unless the walk
    // goes round: the ends' numbers tell, also for ends at one point (a chain
    // that leaves the frame at a vertex on it and comes back there).
    if (sa == sb && !pastOrigin) return;
    int side = sa;
    do {
        Append(ring, dir > 0 ? cwEnd[side] : ccwEnd[side]);
        side = dir > 0 ? side % 4 + 1 : (side + 2) % 4 + 1;
    } while (side != sb);
}

void TVP2::JoinOpenChains(int32_t size, int32_t pass) {
    const int32_t ends = 2 * size;
    std::vector<int32_t> chainOf(static_cast<size_t>(ends + 1), -1);
    for (int32_t c = 0; c < size; ++c) {
        chainOf[static_cast<size_t>(segments[static_cast<size_t>(c)].Zi1)] = c;
        chainOf[static_cast<size_t>(segments[static_cast<size_t>(c)].Zi2)] = c;
    }
    std::vector<bool> visited(static_cast<size_t>(ends + 1), false);
    int32_t lowest = 1;
    for (;;) {
        while (lowest <= ends && visited[static_cast<size_t>(lowest)]) ++lowest;
        if (lowest > ends) return;
        const int32_t start = lowest;
        TFloatPointArrayEx2& ring = segments[static_cast<size_t>(chainOf[static_cast<size_t>(start)])];
        if (ring.Zi2 == start) ReverseChain(ring);
        int32_t other = ring.Zi2;
        visited[static_cast<size_t>(start)] = visited[static_cast<size_t>(other)] = true;
        uint8_t curSide = ring.Side2;
        int dir = 1;
        for (;;) {
            dir = (other % 2 == pass) ? 1 : -1;
            int32_t cur = other + dir;
            if (cur == 0) cur = ends;
            if (cur == ends + 1) cur = 1;
            if (cur == start) break;
            TFloatPointArrayEx2& next = segments[static_cast<size_t>(chainOf[static_cast<size_t>(cur)])];
            // A chain that closed on itself cannot be joined twice.
            if (&next == &ring || next.Last <= 0) break;
            if (next.Zi2 == cur) ReverseChain(next);
            WalkFrame(ring, curSide, next.Side1, dir, PastOrigin(other, cur, dir));
            other = next.Zi2;
            visited[static_cast<size_t>(cur)] = visited[static_cast<size_t>(other)] = true;
            for (int32_t i = 0; i <= next.Last; ++i) Append(ring, next.Pnt[static_cast<size_t>(i)]);
            curSide = next.Side2;
            next.Last = 0;
        }
        WalkFrame(ring, curSide, ring.Side1, dir, PastOrigin(other, start, dir));
        const TFloatPoint& f = ring.Pnt[0];
        const TFloatPoint& l = ring.Pnt[static_cast<size_t>(ring.Last)];
        // Two ends a hair apart on the frame are two points: closing on the
        // first would drop the last, and a thin strip with it.
        if (!(l == f)) Append(ring, f);
    }
}

void TVP2::CloseChains() {
    for (TFloatPointArrayEx2& c : segments) {
        if (c.Last < 0) continue;
        TFloatPoint& l = c.Pnt[static_cast<size_t>(c.Last)];
        if (l.x != c.Pnt[0].x || l.y != c.Pnt[0].y) l = c.Pnt[0];
    }
}

bool TVP2::FrameNeeded() const {
    // The chains run with the band on their left, so of the rings that no
    // other ring holds, shells turn anticlockwise and holes clockwise; the
    // ring of the largest area is one of them. When it is a hole, the band
    // lies around it up to the frame.
    double largest = 0;
    for (const TFloatPointArrayEx2& c : segments) {
        if (c.Last <= 0) continue;
        // A service area's chains are closed exactly only later.
        const TFloatPoint& f = c.Pnt[0];
        const TFloatPoint& l = c.Pnt[static_cast<size_t>(c.Last)];
        const double a = RingArea2(c) + (l.x * f.y - f.x * l.y);
        if (std::fabs(a) > std::fabs(largest)) largest = a;
    }
    return largest < 0;
}

void TVP2::BuildRings() {
    TVoronoi& v = Parent;
    // An area that meets no other area is the frame when it holds sites.
    if (line.empty() && !(v.Fmode == vmServiceArea && v.HasSites(StartPointIndex))) return;
    const double W = v.PXMax - v.PXMin, H = v.PYMax - v.PYMin;
    const double eps = std::min(W, H) / 1e9;
    BuildChains();
    for (TFloatPointArrayEx2& c : segments) {
        FramePosition(c.Pnt[0], eps, c.Side1, c.Z1);
        FramePosition(c.Pnt[static_cast<size_t>(c.Last)], eps, c.Side2, c.Z2);
        // A chain that closed on itself is a ring, wherever it lies. Not one
        // whose ends meet at a vertex on the frame: chains end there, so it
        // left the frame and came back to the same point, and the walk along
        // the frame joins it like any other (the band goes on past it).
        const TFloatPoint& first = c.Pnt[0];
        if (c.Last > 0 && first == c.Pnt[static_cast<size_t>(c.Last)] && !v.OnFrame(first)) c.Side1 = c.Side2 = 0;
    }
    const bool isochrone = v.Fmode == vmIsochrone;
    const bool anyOpen = std::any_of(segments.begin(), segments.end(),
                                     [](const TFloatPointArrayEx2& c) { return c.Side1 != 0; });
    if (anyOpen) {
        std::stable_sort(segments.begin(), segments.end(),
                         [](const TFloatPointArrayEx2& a, const TFloatPointArrayEx2& b) {
                             if ((a.Side1 == 0) != (b.Side1 == 0)) return b.Side1 == 0;
                             return a.Side1 != 0 && a.Z1 < b.Z1;
                         });
        int32_t size = 0;
        while (size < static_cast<int32_t>(segments.size()) &&
               segments[static_cast<size_t>(size)].Side1 != 0)
            ++size;
        // Ends numbered by position. Ends at one point of the frame (a
        // Voronoi vertex on it) in the order in which their chains leave it,
        // from the lower positions' side round to the higher's; then the
        // lower chain, first end first.
        struct End {
            double z, angle;
            int32_t chain, which;
        };
        std::vector<End> ends;
        auto angle = [&](const TFloatPointArrayEx2& c, int which, uint8_t side) {
            const TFloatPoint& p = c.Pnt[which == 0 ? 0 : static_cast<size_t>(c.Last)];
            const TFloatPoint& q = c.Pnt[which == 0 ? 1 : static_cast<size_t>(c.Last) - 1];
            // u: the way positions grow along the side; n: into the frame.
            static constexpr double ux[5] = {0, 0, 1, 0, -1}, uy[5] = {0, 1, 0, -1, 0};
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double along = dx * ux[side] + dy * uy[side], inward = dx * uy[side] - dy * ux[side];
            return std::atan2(inward, -along);
        };
        for (int32_t c = 0; c < size; ++c) {
            const TFloatPointArrayEx2& ch = segments[static_cast<size_t>(c)];
            ends.push_back({ch.Z1, angle(ch, 0, ch.Side1), c, 0});
            ends.push_back({ch.Z2, angle(ch, 1, ch.Side2), c, 1});
        }
        std::stable_sort(ends.begin(), ends.end(),
                         [](const End& a, const End& b) { return a.z < b.z || (a.z == b.z && a.angle < b.angle); });
        for (size_t i = 0; i < ends.size(); ++i) {
            TFloatPointArrayEx2& c = segments[static_cast<size_t>(ends[i].chain)];
            (ends[i].which == 0 ? c.Zi1 : c.Zi2) = static_cast<int32_t>(i) + 1;
        }
        // A chain with its band on the left goes on from its last end along
        // the frame anticlockwise (to lower positions), and the ends of the
        // chains alternate along the frame between first and last: the pass
        // that walks anticlockwise from the last ends. The ends' parities
        // are counted, so a misplaced end does not decide.
        int32_t odd = 0;
        for (int32_t c = 0; c < size; ++c) odd += segments[static_cast<size_t>(c)].Zi2 % 2;
        JoinOpenChains(size, 2 * odd > size ? 0 : 1);
        if (isochrone) CloseChains();
    } else {
        if (isochrone) CloseChains();
        // A band (or area) whose outermost rings are holes fills the frame
        // around them: the frame is its outer ring. So does an area that
        // holds sites but meets no other (every site is its own).
        const bool someRing = std::any_of(segments.begin(), segments.end(),
                                          [](const TFloatPointArrayEx2& c) { return c.Last > 0; });
        const bool frame = someRing ? FrameNeeded() : v.Fmode == vmServiceArea && v.HasSites(StartPointIndex);
        if (frame) {
            TFloatPointArrayEx2 f;
            f.Pnt = {{v.PXMin, v.PYMin}, {v.PXMin, v.PYMax}, {v.PXMax, v.PYMax},
                     {v.PXMax, v.PYMin}, {v.PXMin, v.PYMin}};
            f.Last = 4;
            segments.push_back(std::move(f));
        }
    }
    if (v.Fmode == vmServiceArea) CloseChains();
    SplitAtPinches();

    std::vector<TFloatPointArrayEx2> rings;
    for (TFloatPointArrayEx2& c : segments)
        if (c.Last > 2) {
            c.Pnt.resize(static_cast<size_t>(c.Last + 1));
            rings.push_back(std::move(c));
        }
    std::vector<TFloatPointArrayEx2>().swap(segments);

    const size_t n = rings.size();
    // Containment: ring i lies in ring j when j holds i's first point (the
    // first that is no pinch point, which two rings may share), except that
    // of two rings holding each other's point only the one tested first (the
    // lower i) counts.
    std::vector<TFloatPoint> inner(n);
    for (size_t i = 0; i < n; ++i) inner[i] = InnerPoint(rings[i]);
    const std::vector<std::vector<uint32_t>> holds = RingsHolding(rings, inner, v.Frame());
    std::vector<std::vector<uint32_t>> inside(n);  // inside[i]: j with ring i in ring j
    for (size_t i = 0; i < n; ++i)
        for (uint32_t j : holds[i])
            if (j > i || !std::binary_search(holds[j].begin(), holds[j].end(), static_cast<uint32_t>(i)))
                inside[i].push_back(j);
    std::vector<bool> hole(n);
    for (size_t i = 0; i < n; ++i) hole[i] = inside[i].size() % 2 == 1;
    TGISWriter& w = *v.FGISwriter;
    if (dynamic_cast<TGISWriterSHP*>(&w) || dynamic_cast<TGISWriterArray*>(&w))
        for (size_t i = 0; i < n; ++i)
            if (hole[i] == IsClockwise(rings[i])) ReversePolyline(rings[i]);
    if (v.FDoughnut) {
        v.FIncludeHoles = true;
        v.FIncludeIslands = true;
    }
    // Polygons: each outer ring with the holes it contains most closely.
    std::vector<std::vector<size_t>> polys;
    std::vector<int32_t> polyOf(n, -1);
    for (size_t i = 0; i < n; ++i)
        if (!hole[i]) {
            polyOf[i] = static_cast<int32_t>(polys.size());
            polys.push_back({i});
        }
    if (v.FIncludeHoles)
        for (size_t h = 0; h < n; ++h) {
            if (!hole[h]) continue;
            int32_t best = -1, bestDepth = -1;
            for (uint32_t j : inside[h]) {
                if (hole[j]) continue;
                int32_t depth = 0;
                for (uint32_t k : inside[j]) depth += !hole[k];
                if (depth > bestDepth) {
                    bestDepth = depth;
                    best = static_cast<int32_t>(j);
                }
            }
            if (best >= 0) polys[static_cast<size_t>(polyOf[static_cast<size_t>(best)])].push_back(h);
        }
    if (v.FIncludeHoles) SeparateTouchingParts(rings, inside, hole, polys);
    std::vector<bool> kept(polys.size());
    for (size_t q = 0; q < polys.size(); ++q) {
        // An island holds no start point.
        kept[q] = v.FIncludeIslands || v.HoldsStart(rings[polys[q][0]]);
    }
    // Without its holes a polygon covers everything inside its outer ring, so
    // a polygon that lay in one of those holes would be a shell nested in a
    // shell of the same object (invalid, its area counted twice): it is
    // already covered and is not written.
    std::vector<const std::vector<size_t>*> written;
    for (size_t q = 0; q < polys.size(); ++q) {
        bool covered = false;
        if (!v.FIncludeHoles)
            for (uint32_t j : inside[polys[q][0]])
                covered |= !hole[j] && kept[static_cast<size_t>(polyOf[j])];
        if (kept[q] && !covered) written.push_back(&polys[q]);
    }
    std::vector<std::vector<size_t>> record;
    for (const auto* p : written) record.push_back(*p);
    // Rings that a rounding still lets cross or touch: the record is rebuilt
    // from the area they bound. (Band boundaries were smoothed before they
    // were chained, TVoronoi::SmoothBands.)
    RebuildInvalidRecord(rings, record);
    int32_t parts = 0;
    for (const auto& p : record) parts += static_cast<int32_t>(p.size());
    w.Pen = TMIPen{1, 1, 0};
    std::string attrib;
    if (v.Fmode == vmServiceArea) {
        w.Brush.fg_color = GetDistinctColor(StartPointIndex);
        if (v.fID && StartPointIndex < static_cast<int32_t>(v.fID->size()))
            attrib = '"' + (*v.fID)[static_cast<size_t>(StartPointIndex)] + '"';
        else
            attrib = std::to_string(StartPointIndex);
    } else {
        w.Brush.fg_color = GetBandColor(StartPointIndex);
        const TStepList& steps = *v.FStepList;
        const double end = steps[StartPointIndex] * v.factor;
        const double start =
            v.FDoughnut && StartPointIndex > 0 ? steps[StartPointIndex - 1] * v.factor : 0;
        attrib = std::to_string(StartPointIndex + 1) + ',' + FloatToStrInvariant(start) + ',' +
                 FloatToStrInvariant(end);
    }
    w.AddObject(parts, record.size() > 1, attrib);
    int32_t k = 0;
    for (const auto& p : record)
        for (size_t r = 0; r < p.size(); ++r, ++k)
            w.AddSection1(r == 0 ? -k : k, rings[p[r]], false);
}

}  // namespace tarnex
