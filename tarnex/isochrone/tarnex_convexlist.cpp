/*
 * Turns the reached points of each step into one closed ring. AddStep loads the points into its
 * list; BuildDriveTimeHull gives them a direction and distance from the centre, sorts them, marks
 * the convex hull and then lets in points from its dents. The marked points, read in list order,
 * become the ring, which is closed, tested for area and smoothed. Steps depend on each other, as
 * they share the centre and each ring limits the next, so they have to be added in order.
 */
#include "isochrone/tarnex_convexlist.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/tarnex_doublelinkedlist.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_smooth.h"

namespace tarnex {

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;

bool Angular(TCoordinateUnit unit) { return unit == cuRad || unit == cuDeg || unit == cuGrad; }

double ToRadians(double v, TCoordinateUnit unit) {
    switch (unit) {
        case cuDeg: return v * std::numbers::pi / 180;
        case cuGrad: return v * std::numbers::pi / 200;
        default: return v;
    }
}

double Cross(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

int32_t TConvexList::CountIncluded() const {
    int32_t n = 0;
    for (int32_t i = 0; i < Count(); ++i) n += (*this)[i].incl ? 1 : 0;
    return n;
}

void TConvexList::SetIncl(int32_t index, bool value) {
    TConvexListItem item = At(index);
    item.incl = value;
    SetItem(index, item);
}

void TConvexList::SetDirection(int32_t index, const TFloatPoint& Centre, TCoordinateUnit unit) {
    TConvexListItem& item = ItemRef(index);
    ConvexDirection(Centre, item.P, unit, item.angle, item.dist);
    Unsort();
}

void ConvexDirection(const TFloatPoint& C, const TFloatPoint& P, TCoordinateUnit unit, double& angle,
                     double& dist) {
    if (Angular(unit)) {
        const double latC = ToRadians(C.y, unit), lonC = ToRadians(C.x, unit);
        const double latP = ToRadians(P.y, unit), lonP = ToRadians(P.x, unit);
        const double sLat = std::sin((latP - latC) / 2), sLon = std::sin((lonP - lonC) / 2);
        const double h = std::sqrt(sLat * sLat + std::cos(latC) * std::cos(latP) * sLon * sLon);
        // Rounding can lift h just above 1 for opposite points on the sphere, where asin would
        // give NaN.
        dist = 2 * std::asin(std::min(h, 1.0));
        // The longitude difference is taken as centre minus point, which makes the angle grow
        // counter-clockwise: a point due west of a centre on the equator comes to pi/2.
        angle = std::atan2(std::sin(lonC - lonP) * std::cos(latP),
                           std::cos(latC) * std::sin(latP) - std::sin(latC) * std::cos(latP) * std::cos(lonC - lonP));
        if (angle < 0) angle += TwoPi;
        // A tiny negative angle plus TwoPi can round to TwoPi itself, which has to become 0 to
        // stay in range.
        if (angle >= TwoPi) angle -= TwoPi;
        return;
    }
    const double dx = P.x - C.x, dy = P.y - C.y;
    dist = std::hypot(dx, dy);
    double deg;
    // atan2 counts from east, and 270 degrees more makes it count from north: due west is 180 +
    // 270 - 360 = 90. The centre itself gets angle 0 and distance 0 and so sorts to the front.
    if (dx != 0) {
        deg = std::atan2(dy, dx) * 180 / std::numbers::pi + 270;
        if (deg >= 360) deg -= 360;
    } else {
        deg = dy < 0 ? 180 : 0;
    }
    angle = deg * std::numbers::pi / 180;
}

TFloatPoint ConvexListCentre(const TConvexList& list) {
    if (list.Count() == 0) return {};
    double xmin = list[0].P.x, xmax = xmin, ymin = list[0].P.y, ymax = ymin;
    for (int32_t i = 1; i < list.Count(); ++i) {
        xmin = std::min(xmin, list[i].P.x);
        xmax = std::max(xmax, list[i].P.x);
        ymin = std::min(ymin, list[i].P.y);
        ymax = std::max(ymax, list[i].P.y);
    }
    return {(xmin + xmax) / 2, (ymin + ymax) / 2};
}

int32_t HullOrientation(const TConvexList& list, int32_t i, int32_t j, int32_t k) {
    if (i == j || j == k || i == k) return 0;
    const double c = Cross(list[i].P, list[j].P, list[k].P);
    if (std::fabs(c) < 1e-20) return 0;
    return c < 0 ? 1 : -1;
}

namespace {

// Melkman's hull over the items in angle order (a simple closed chain around
// the centre), kept clockwise in the deque; marks the items left in it.
// The chain starts at the first item whose next two make a turn with it:
// the first three items in angle order are often on one line (the centre
// and the points due north of it on a grid), and a deque started on a line
// loses hull points. Any start serves, the chain being closed. False when
// all the items lie on one line.
bool MarkConvexHull(TConvexList& list) {
    const int32_t n = list.Count();
    int32_t s = 0;
    while (s < n && HullOrientation(list, s, (s + 1) % n, (s + 2) % n) == 0) ++s;
    if (s == n) return false;
    auto at = [&](int32_t i) { return (s + i) % n; };
    TDoubleLinkedList dq;
    // The deque carries its closing vertex at both ends and must run clockwise from first to last,
    // so the two middle items change places for a counter-clockwise start: 2, 0, 1, 2 or 2, 1, 0,
    // 2.
    const bool cw = HullOrientation(list, at(0), at(1), at(2)) == 1;
    dq.Push(at(2));
    dq.Push(cw ? at(0) : at(1));
    dq.Push(cw ? at(1) : at(0));
    dq.Push(at(2));
    for (int32_t i = 3; i < n; ++i) {
        const int32_t c = at(i);
        // The chain does not cross itself, so an item on the inner side of both edges at the
        // closing vertex, or on their line, lies within the hull so far.
        if (HullOrientation(list, dq.First(), dq.SecondFirst(), c) >= 0 &&
            HullOrientation(list, dq.SecondLast(), dq.Last(), c) >= 0)
            continue;
        while (dq.SecondLast() != -1 && HullOrientation(list, dq.SecondLast(), dq.Last(), c) != 1) dq.Pop();
        dq.Push(c);
        while (dq.SecondFirst() != -1 && HullOrientation(list, dq.First(), dq.SecondFirst(), c) != 1) dq.Remove();
        // c goes in at both ends and is now the closing vertex. The loops take items off until the
        // turn to c is strictly clockwise, so points in the middle of a straight edge go too.
        dq.Insert(c);
    }
    for (int32_t i = 0; i < n; ++i) list.ItemRef(i).incl = false;
    while (!dq.Empty()) list.ItemRef(dq.Pop()).incl = true;
    return true;
}

// Whether the refinement keeps candidate c out of the polygon; the scans
// follow their bounds to the letter (index 0 is not reached backwards).
bool Rejected(const TConvexList& list, int32_t c, double x, const TFloatPointArrayEx2* PrevRing) {
    const int32_t n = list.Count();
    auto a = [&](int32_t i) { return list[i].angle; };
    auto d = [&](int32_t i) { return list[i].dist; };

    int32_t i = c - 1;
    while (i >= 1 && a(c) - a(i) < x && d(i) <= d(c)) --i;
    if (i >= 1 && d(i) > d(c)) return true;

    int32_t j = c + 1;
    while (j < n - 1 && a(j) - a(c) < x && d(j) <= d(c)) ++j;
    if (j <= n - 1 && d(j) > d(c)) return true;

    // Directions wrap at TwoPi, so the neighbours of a small angle also sit at the end of the
    // list: between 0.1 and 6.2 lie 0.1 + 6.283 - 6.2 = 0.183.
    if (a(c) < x) {
        int32_t k = n - 1;
        while (k >= 1 && a(c) + TwoPi - a(k) < x && d(k) <= d(c)) --k;
        if (k >= 0 && d(k) > d(c)) return true;
    }
    if (a(c) > TwoPi - x) {
        int32_t k = 0;
        while (k < n - 1 && a(k) + TwoPi - a(c) < x && d(k) <= d(c)) ++k;
        if (k <= n - 1 && d(k) > d(c)) return true;
    }

    // Taking c in would join it to the nearest marked items on either side, so those two edges are
    // tested. Marks set for earlier candidates count as well, which makes the result depend on the
    // order of the candidates.
    if (PrevRing && PrevRing->Last >= 0) {
        int32_t next = (c + 1) % n;
        while (next != c && !list[next].incl) next = (next + 1) % n;
        int32_t prev = (c - 1 + n) % n;
        while (prev != c && !list[prev].incl) prev = (prev - 1 + n) % n;
        if (next != c && SegmentCrossesPolyline(list[c].P, list[next].P, *PrevRing)) return true;
        if (prev != c && SegmentCrossesPolyline(list[c].P, list[prev].P, *PrevRing)) return true;
    }
    return false;
}

}  // namespace

void BuildDriveTimeHull(TConvexList& list, const TFloatPoint& Centre, TCoordinateUnit unit, double x,
                        const TFloatPointArrayEx2* PrevRing) {
    const int32_t n = list.Count();
    for (int32_t i = 0; i < n; ++i) list.SetDirection(i, Centre, unit);
    list.Sort();
    if (n < 3) return;
    if (n == 3) {
        for (int32_t i = 0; i < 3; ++i) list.ItemRef(i).incl = true;
        return;
    }
    if (!MarkConvexHull(list)) {
        // All on one line: the ends are the hull, which encloses nothing.
        for (int32_t i = 0; i < n; ++i) list.ItemRef(i).incl = false;
        return;
    }
    if (x <= 0) return;
    for (int32_t c = 0; c < n; ++c) {
        if (list[c].incl) continue;
        if (!Rejected(list, c, x, PrevRing)) list.ItemRef(c).incl = true;
    }
}

const TFloatPointArrayEx2& TDriveTimeRings::AddStep(const TFloatPointArray& points) {
    const TFloatPointArrayEx2* prev = FRings.empty() ? nullptr : &FRings.back();
    TFloatPointArrayEx2 ring;
    if (points.size() >= 3) {
        FList.Clear();
        for (const TFloatPoint& p : points) FList.Add(TConvexListItem{p, 0, 0, false});
        // Fixed by the first step with three points or more, even when they give no ring, so that
        // later steps are seen from the same centre.
        if (!FCentreSet) {
            FCentre = ConvexListCentre(FList);
            FCentreSet = true;
        }
        BuildDriveTimeHull(FList, FCentre, FUnit, FAngle, prev);
        for (int32_t i = 0; i < FList.Count(); ++i)
            if (FList[i].incl) ring.Pnt.push_back(FList[i].P);
        // An empty ring still takes its place, as the ring index has to match the step index when
        // the regions are written.
        if (ring.Pnt.size() < 3) {
            FRings.emplace_back();
            return FRings.back();
        }
        // The first point is repeated at the end and Last is its index: a triangle has 4 points
        // and Last 3.
        ring.Pnt.push_back(ring.Pnt.front());
        ring.Last = static_cast<int32_t>(ring.Pnt.size()) - 1;
        // A ring of points on one line encloses nothing and no writer takes it.
        double area2 = 0, xmin = ring.Pnt[0].x, xmax = xmin, ymin = ring.Pnt[0].y, ymax = ymin;
        for (int32_t i = 0; i < ring.Last; ++i) {
            area2 += ring.Pnt[i].x * ring.Pnt[i + 1].y - ring.Pnt[i + 1].x * ring.Pnt[i].y;
            xmin = std::min(xmin, ring.Pnt[i].x);
            xmax = std::max(xmax, ring.Pnt[i].x);
            ymin = std::min(ymin, ring.Pnt[i].y);
            ymax = std::max(ymax, ring.Pnt[i].y);
        }
        const double extent = std::max(xmax - xmin, ymax - ymin);
        // The limit scales with the square of the extent, so it works alike for degrees and
        // metres: a ring 1000 wide goes when area2 is 1e-6 or less.
        if (std::fabs(area2) <= 1e-12 * extent * extent) {
            ring = {};
        } else {
            SmoothPolyline(ring, FPasses, FRounded, FDeviation, FUnit, false);
            if (ring.Last < 3) ring = {};
        }
    }
    FRings.push_back(std::move(ring));
    return FRings.back();
}

}  // namespace tarnex
