// TNetwork: crow-fly distances, link and route polylines, sections between
// fractions of a polyline, locations as coordinates, route lengths, crow-fly
// matrices, random nodes, locations and points, split locations, and the
// time and cost factors of the A* searches.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_linkpoints.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_sectionwalker.h"
#include "foundation/tarnex_random.h"

namespace tarnex {

namespace {

// Length of a segment without DistFactor: a central angle in radians for the
// angular units, the plane length otherwise. Only ratios of these lengths, or
// their comparison with a length divided by DistFactor, are used.
double SegmentLength(TCoordinateUnit unit, const TFloatPoint& A, const TFloatPoint& B) {
    switch (unit) {
        case cuRad: {
            const double s1 = std::sin((A.y - B.y) / 2), s2 = std::sin((A.x - B.x) / 2);
            return 2 * std::asin(ClampUnit(std::sqrt(s1 * s1 + std::cos(A.y) * std::cos(B.y) * s2 * s2)));
        }
        case cuDeg: return AngularDistanceDeg(A, B);
        case cuGrad: return AngularDistanceGrad(A, B);
        default: return std::hypot(B.x - A.x, B.y - A.y);
    }
}

TFloatPoint Lerp(const TFloatPoint& A, const TFloatPoint& B, double f) {
    return {A.x + f * (B.x - A.x), A.y + f * (B.y - A.y)};
}

void Append(TFloatPointArrayEx& list, const TFloatPoint& P) {
    if (list.Pnt.size() <= static_cast<size_t>(list.Count)) list.Pnt.resize(static_cast<size_t>(list.Count) + 1);
    list.Pnt[static_cast<size_t>(list.Count++)] = P;
}

// Appends points [first, last] of src (in that order, or reversed).
void AppendRange(TFloatPointArrayEx& list, const TFloatPointArrayEx& src, int32_t first, int32_t last,
                 bool reversed) {
    if (last < first) return;
    const size_t need = static_cast<size_t>(list.Count) + static_cast<size_t>(last - first + 1);
    if (list.Pnt.size() < need) list.Pnt.resize(need);
    if (!reversed)
        for (int32_t i = first; i <= last; ++i) list.Pnt[static_cast<size_t>(list.Count++)] = src.Pnt[static_cast<size_t>(i)];
    else
        for (int32_t i = last; i >= first; --i) list.Pnt[static_cast<size_t>(list.Count++)] = src.Pnt[static_cast<size_t>(i)];
}

}  // namespace

// ---- checked crow-fly distances and coordinates ------------------------------

double TNetwork::DistanceBetweenPoints(const TFloatPoint& P1, const TFloatPoint& P2) const {
    CheckOpen();
    CheckCoordinate(P1);
    CheckCoordinate(P2);
    return DistanceBetweenPoints_raw(P1, P2);
}

double TNetwork::DistanceBetweenNodes(int32_t node1, int32_t node2) const {
    CheckOpen();
    CheckNode(node1);
    CheckNode(node2);
    return DistanceBetweenNodes_raw(node1, node2);
}

double TNetwork::DistanceBetweenLocations(const TLocation& loc1, const TLocation& loc2) const {
    CheckOpen();
    CheckLocation(loc1);
    CheckLocation(loc2);
    return DistanceBetweenPoints_raw(Location2Coordinate_raw(loc1, 0), Location2Coordinate_raw(loc2, 0));
}

double TNetwork::DistanceToNode(const TFloatPoint& P, int32_t node) const {
    CheckOpen();
    CheckCoordinate(P);
    CheckNode(node);
    return DistanceBetweenPoints_raw(P, Node2Coordinate_raw(node));
}

TFloatPoint TNetwork::Node2Coordinate(int32_t node) const {
    CheckOpen();
    CheckNode(node);
    return Node2Coordinate_raw(node);
}

TFloatPointArrayEx TNetwork::GetGISSection(int32_t link) const {
    CheckOpen();
    CheckLink(link);
    TFloatPointArrayEx section;
    GetGISSection_raw(link, section);
    return section;
}

TFloatPoint TNetwork::Location2Coordinate(const TLocation& loc, double offset) const {
    CheckOpen();
    CheckLocation(loc);
    return Location2Coordinate_raw(loc, offset);
}

void TNetwork::Location2CoordinateList(TLocationList& LL, double offset) const {
    CheckOpen();
    for (int32_t i = 0; i < LL.Count(); ++i) {
        TLocationListItem item = LL[i];
        CheckLink(item.loc.link);
        item.P = Location2Coordinate_raw(item.loc, offset);
        LL.SetItem(i, item);
    }
}

// ---- sections --------------------------------------------------------------

TFloatPointArrayEx TNetwork::ExtractSection(const TFloatPointArrayEx& list, double start, double stop) const {
    CheckPercent(start);
    CheckPercent(stop);
    if (start == stop) throw EWrongPercent("Start and Stop percent need to be different");
    TFloatPointArrayEx result;
    ExtractSectionWithEnds(list, start, stop, TFloatPoint{}, TFloatPoint{}, false, result);
    return result;
}

void TNetwork::ExtractSection_raw1(const TFloatPointArrayEx& list, double start, double stop,
                                   TFloatPointArrayEx& FPA) const {
    ExtractSectionWithEnds(list, start, stop, TFloatPoint{}, TFloatPoint{}, false, FPA);
}

// The cut indexes come from the cumulative lengths cum[0..Count-1]:
//   s = the first k >= 1 with cum[k] > start * T (the start point lies on
//       segment s-1..s, so a start cut on vertex k starts there once),
//   e = the first i >= 0 with cum[i+1] > stop * T (the stop point lies on
//       segment e..e+1, so a stop cut on vertex e keeps it and repeats it).
// When rounding puts a cut at the very end (or the polyline has no length),
// no such index exists: the cut point is then the last point, s = Count and
// e = Count - 1, which keeps the result well formed.
void TNetwork::ExtractSectionWithEnds(const TFloatPointArrayEx& list, double start, double stop,
                                      const TFloatPoint& StartPoint, const TFloatPoint& StopPoint, bool UseEnds,
                                      TFloatPointArrayEx& result) const {
    if (&list == &result) {
        const TFloatPointArrayEx copy = list;
        ExtractSectionWithEnds(copy, start, stop, StartPoint, StopPoint, UseEnds, result);
        return;
    }
    result.Count = 0;
    const int32_t n = std::max<int32_t>(list.Count, 0);
    const bool swapped = stop < start;
    if (swapped) std::swap(start, stop);
    if ((start == 0 && stop == 1) || n < 2) {
        AppendRange(result, list, 0, n - 1, false);
        if (swapped) SwapList(result);
        return;
    }

    std::vector<double> cum(static_cast<size_t>(n));
    cum[0] = 0;
    for (int32_t k = 1; k < n; ++k)
        cum[static_cast<size_t>(k)] = cum[static_cast<size_t>(k) - 1] +
                                      SegmentLength(FCoordinateUnit, list.Pnt[static_cast<size_t>(k) - 1],
                                                    list.Pnt[static_cast<size_t>(k)]);
    const double T = cum[static_cast<size_t>(n) - 1];
    const TFloatPoint& last = list.Pnt[static_cast<size_t>(n) - 1];

    auto startCut = [&](int32_t& s) {
        const double target = start * T;
        s = n;
        for (int32_t k = 1; k < n; ++k)
            if (cum[static_cast<size_t>(k)] > target) {
                s = k;
                break;
            }
        if (UseEnds) return StartPoint;
        if (s == n) return last;
        const double c0 = cum[static_cast<size_t>(s) - 1], c1 = cum[static_cast<size_t>(s)];
        return Lerp(list.Pnt[static_cast<size_t>(s) - 1], list.Pnt[static_cast<size_t>(s)], (target - c0) / (c1 - c0));
    };
    auto stopCut = [&](int32_t& e) {
        const double target = stop * T;
        e = n - 1;
        for (int32_t i = 0; i + 1 < n; ++i)
            if (cum[static_cast<size_t>(i) + 1] > target) {
                e = i;
                break;
            }
        if (UseEnds) return StopPoint;
        if (e == n - 1) return last;
        const double c0 = cum[static_cast<size_t>(e)], c1 = cum[static_cast<size_t>(e) + 1];
        return Lerp(list.Pnt[static_cast<size_t>(e)], list.Pnt[static_cast<size_t>(e) + 1], (target - c0) / (c1 - c0));
    };

    if (start > 0 && stop < 1) {
        int32_t s = 0, e = 0;
        const TFloatPoint a = startCut(s);
        const TFloatPoint b = stopCut(e);
        Append(result, a);
        AppendRange(result, list, s, e, false);
        Append(result, b);
    } else if (start > 0) {
        int32_t s = 0;
        const TFloatPoint a = startCut(s);
        Append(result, a);
        AppendRange(result, list, s, n - 1, false);
    } else {
        int32_t e = 0;
        const TFloatPoint b = stopCut(e);
        AppendRange(result, list, 0, e, false);
        Append(result, b);
    }
    if (swapped) SwapList(result);
}

// ---- locations as coordinates ------------------------------------------------

TFloatPoint TNetwork::Location2Coordinate_raw(const TLocation& loc, double offset) const {
    TFloatPointArrayEx section;
    GetGISSection_raw(loc.link, section);
    return SectionLocation2Coordinate(section, loc, offset);
}

TLinkPointStore& TNetwork::LinkPoints() { return *FLinkPoints; }

// The target is the stored link length, not the drawn one; the fraction is
// not clamped, so a stored length above the drawn length runs on along the
// last segment.
TFloatPoint TNetwork::SectionPercent2Coordinate(const TFloatPointArrayEx& section, const TLocation& loc,
                                                int32_t& segment) const {
    return TSectionWalker(*this, section, loc.link).At(loc.percent, segment);
}

TSectionWalker::TSectionWalker(const TNetwork& nw, const TFloatPointArrayEx& section, int32_t link)
    : FNW(nw),
      FSection(section),
      FLink(link),
      FToRad(nw.CoordinateUnit() == cuDeg ? DegToRad : nw.CoordinateUnit() == cuGrad ? GradToRad : 0),
      FLastL(-std::numeric_limits<double>::infinity()) {}

double TSectionWalker::Measure(int32_t k) {
    const TFloatPoint& A = FSection.Pnt[static_cast<size_t>(k) - 1];
    const TFloatPoint& B = FSection.Pnt[static_cast<size_t>(k)];
    if (FToRad == 0) return SegmentLength(FNW.CoordinateUnit(), A, B);
    // AngularDistanceDeg (Grad), with the cosine of the shared vertex kept.
    if (FCosVertex != k - 1) {
        FRad = {A.x * FToRad, A.y * FToRad};
        FCos = std::cos(FRad.y);
    }
    const TFloatPoint b{B.x * FToRad, B.y * FToRad};
    const double cosB = std::cos(b.y);
    const double r = CentralAngle(FRad, FCos, b, cosB);
    FRad = b;
    FCos = cosB;
    FCosVertex = k;
    return r;
}

TFloatPoint TSectionWalker::At(double percent, int32_t& segment) {
    const int32_t n = FSection.Count;
    const TFloatPoint* const pnt = FSection.Pnt.data();
    if (n <= 1 || percent == 0) {
        segment = 0;
        return n >= 1 ? pnt[0] : TFloatPoint{};
    }
    if (percent == 1) {
        segment = n - 1;
        return pnt[n - 1];
    }
    const double L = FNW.FLength[static_cast<size_t>(FLink)] * percent / FNW.DistFactor();
    // A target short of the last one (or not a number) walks from the start.
    if (!(L >= FLastL)) {
        FK = 1;
        FD = 0;
        FHaveE = false;
    }
    FLastL = L;
    // Segment FK starts at FD and ends at FE: the sums run in the same order
    // for every target, so a later target passes the same segments.
    for (;; ++FK) {
        if (!FHaveE) {
            FE = FD + Measure(FK);
            FHaveE = true;
        }
        if (L <= FE || FK == n - 1) {
            // A segment without length has no direction to interpolate along.
            const double f = FE > FD ? (L - FD) / (FE - FD) : 0;
            segment = FK;
            return Lerp(pnt[FK - 1], pnt[FK], f);
        }
        FD = FE;
        FHaveE = false;
    }
}

// A positive offset lies to the right of the segment's direction, in the plane
// and on the sphere alike.
TFloatPoint TNetwork::SectionLocation2Coordinate(const TFloatPointArrayEx& section, const TLocation& loc,
                                                 double offset) const {
    int32_t k = 0;
    TFloatPoint P = SectionPercent2Coordinate(section, loc, k);
    if (offset == 0 || section.Count < 2) return P;
    const double b = offset / FDistfactor;
    TFloatPoint A, B;
    if (k > 0) {
        A = section.Pnt[static_cast<size_t>(k) - 1];
        B = section.Pnt[static_cast<size_t>(k)];
    } else {
        A = section.Pnt[0];
        B = section.Pnt[1];
    }
    if (FCoordinateUnit != cuRad && FCoordinateUnit != cuDeg && FCoordinateUnit != cuGrad) {
        const double h = std::hypot(B.y - A.y, B.x - A.x);
        if (h == 0) return P;  // no direction, no side
        return {P.x + b * (B.y - A.y) / h, P.y - b * (B.x - A.x) / h};
    }
    const double toRad = FCoordinateUnit == cuDeg ? DegToRad : FCoordinateUnit == cuGrad ? GradToRad : 1.0;
    const double fromRad = FCoordinateUnit == cuDeg ? RadToDeg : FCoordinateUnit == cuGrad ? RadToGrad : 1.0;
    P = {P.x * toRad, P.y * toRad};
    A = {A.x * toRad, A.y * toRad};
    B = {B.x * toRad, B.y * toRad};
    if (A == B) return {P.x * fromRad, P.y * fromRad};
    // Course and destination both count longitudes westwards, so together
    // they are right for east-growing longitudes; the course then runs
    // counter-clockwise from north, and a right angle to the right is c - pi/2.
    const double c = Reduce2Pi(std::atan2(std::sin(A.x - B.x) * std::cos(B.y),
                                          std::cos(A.y) * std::sin(B.y) -
                                              std::sin(A.y) * std::cos(B.y) * std::cos(A.x - B.x)));
    const double tc = c - Pi / 2;
    const double lat = std::asin(ClampUnit(std::sin(P.y) * std::cos(b) + std::cos(P.y) * std::sin(b) * std::cos(tc)));
    double lon = P.x;
    if (std::cos(lat) != 0) {
        lon = P.x - std::asin(ClampUnit(std::sin(tc) * std::sin(b) / std::cos(lat)));
        lon = Reduce2Pi(lon + Pi) - Pi;
    }
    return {lon * fromRad, lat * fromRad};
}

// ---- routes --------------------------------------------------------------------

namespace {

bool IsNodeRoute(const TRoute& route) { return route.nodes.size() == route.links.size() + 1; }

}  // namespace

// The polyline of a route in travel order. Link and node numbers are checked
// for range, so a malformed route raises instead of reading outside the arrays.
TFloatPointArrayEx TNetwork::GetGISSectionRoute(const TRoute& route) const {
    CheckOpen();
    TFloatPointArrayEx result;
    const int32_t n = static_cast<int32_t>(route.links.size());
    if (n == 0) return result;
    for (int32_t l : route.links) CheckLinkRange(std::abs(l));
    const bool nodeRoute = IsNodeRoute(route);
    if (nodeRoute)
        for (int32_t node : route.nodes) CheckNode(node);

    TFloatPointArrayEx shape;
    // Inner shape points of a link in travel order.
    auto appendInner = [&](int32_t l) {
        FCoord3file->ReadSection(std::abs(l) - 1, shape);
        AppendRange(result, shape, 1, shape.Count - 2, l < 0);
    };
    // The node where travel along link l ends.
    auto travelEnd = [&](int32_t l) {
        return l > 0 ? tonode[static_cast<size_t>(l)] : Fromnode[static_cast<size_t>(-l)];
    };

    if (nodeRoute) {
        result.Pnt.reserve(static_cast<size_t>(n) * 2 + 1);
        for (int32_t k = 0; k < n; ++k) {
            Append(result, Node2Coordinate_raw(route.nodes[static_cast<size_t>(k)]));
            appendInner(route.links[static_cast<size_t>(k)]);
        }
        Append(result, Node2Coordinate_raw(route.nodes.back()));
        return result;
    }

    const double p1 = route.percent1, p2 = route.percent2;
    if (n == 1) {
        if (p1 != p2) {
            GetGISSection_raw(std::abs(route.links[0]), shape);
            ExtractSection_raw1(shape, p1, p2, result);
        }
        return result;
    }

    const int32_t first = route.links[0];
    GetGISSection_raw(std::abs(first), shape);
    if (first > 0) {
        if (p1 == 1)
            Append(result, shape.Pnt[static_cast<size_t>(shape.Count) - 1]);
        else
            ExtractSection_raw1(shape, p1, 1, result);
    } else {
        if (p1 == 0)
            Append(result, shape.Pnt[0]);
        else
            ExtractSection_raw1(shape, p1, 0, result);
    }

    for (int32_t k = 1; k <= n - 2; ++k) {
        const int32_t l = route.links[static_cast<size_t>(k)];
        appendInner(l);
        // nodes[k] is the node passed after links[k]; a route without it ends
        // that link at its travel end, the same node in a well-formed route.
        int32_t node = static_cast<size_t>(k) < route.nodes.size() ? route.nodes[static_cast<size_t>(k)] : travelEnd(l);
        CheckNode(node);
        Append(result, Node2Coordinate_raw(node));
    }

    const int32_t lastLink = route.links.back();
    if ((lastLink > 0 && p2 > 0) || (lastLink < 0 && p2 < 1)) {
        GetGISSection_raw(std::abs(lastLink), shape);
        TFloatPointArrayEx piece;
        ExtractSection_raw1(shape, lastLink > 0 ? 0 : 1, p2, piece);
        AppendRange(result, piece, 1, piece.Count - 1, false);
    }
    return result;
}

// Single precision throughout: each addition is rounded to Single.
float TNetwork::RouteLength(const TRoute& Route) const {
    CheckOpen();
    const size_t n = Route.links.size();
    if (n == 0) return 0;
    for (int32_t l : Route.links) CheckLinkRange(std::abs(l));
    auto len = [&](int32_t l) { return static_cast<double>(FLength[static_cast<size_t>(std::abs(l))]); };
    float r = 0;
    if (IsNodeRoute(Route)) {
        for (int32_t l : Route.links) r = static_cast<float>(r + len(l));
        return r;
    }
    if (n == 1) return static_cast<float>(std::fabs(Route.percent1 - Route.percent2) * len(Route.links[0]));
    const int32_t first = Route.links[0], last = Route.links.back();
    r = static_cast<float>(r + (first < 0 ? len(first) * Route.percent1 : len(first) * (1 - Route.percent1)));
    for (size_t k = 1; k + 1 < n; ++k) r = static_cast<float>(r + len(Route.links[k]));
    r = static_cast<float>(r + (last < 0 ? len(last) * (1 - Route.percent2) : len(last) * Route.percent2));
    return r;
}

// ---- A* factors ------------------------------------------------------------------

// The alpha is the smallest time (cost) per crow-fly kilometre over all links
// and sets. A link with time 0 but a crow-fly length allows no bound at all:
// the alpha becomes 0. A network that gives no ratio (no link with a crow-fly
// length) also gets 0, so that no search multiplies by an infinite factor.
// Threads that read one network call this as their searches begin, the
// first of them after a change of times or costs at the same time: the flags
// are read and the factors written under one lock, so that one thread
// brings them up to date and the others read its values. An update is rare
// and the check a few instructions, so all networks share the lock.
void TNetwork::UpdateAlphas() {
    CheckOpen();
    static std::mutex updating;
    std::lock_guard<std::mutex> lock(updating);
    if (!FTimeAlphaUpdateNeeded && !FCostAlphaUpdateNeeded) return;
    float timeMax = 0, costMax = 0;
    auto consider = [](float& m, float c, float v) {
        if (c == 0) return;  // no crow-fly length: no information
        const float ratio = v == 0 ? std::numeric_limits<float>::infinity() : c / v;
        if (ratio > m) m = ratio;
    };
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        if (FLength[static_cast<size_t>(i)] == 0) continue;
        const float c = static_cast<float>(
            DistanceBetweenNodes_raw(Fromnode[static_cast<size_t>(i)], tonode[static_cast<size_t>(i)]));
        if (FTimeAlphaUpdateNeeded)
            for (const TCostArray& t : FTime) consider(timeMax, c, t[static_cast<size_t>(i)]);
        if (FCostAlphaUpdateNeeded)
            for (const TCostArray& t : FCost) consider(costMax, c, t[static_cast<size_t>(i)]);
    }
    auto invert = [](float m) { return m > 0 ? 1.0f / m : 0.0f; };  // 1 / inf = 0
    if (FTimeAlphaUpdateNeeded) FTimeAlpha = invert(timeMax);
    if (FCostAlphaUpdateNeeded) FCostAlpha = invert(costMax);
    FTimeAlphaUpdateNeeded = false;
    FCostAlphaUpdateNeeded = false;
}

std::vector<float> TNetwork::RoadChainLengths() const {
    CheckOpen();
    const size_t L = static_cast<size_t>(FLinkCount) + 1;
    std::vector<float> chain(L, 0.0f);
    std::vector<char> seen(L, 0);
    std::vector<int32_t> road, todo;
    // A node joins the roads of its two links only where exactly two meet.
    const auto joins = [&](int32_t node) { return node > 0 && Degree_raw(node) == 2; };
    for (int32_t first = 1; first <= FLinkCount; ++first) {
        if (seen[static_cast<size_t>(first)] || Fromnode[static_cast<size_t>(first)] < 1) continue;
        road.clear();
        todo.assign(1, first);
        seen[static_cast<size_t>(first)] = 1;
        double length = 0;
        while (!todo.empty()) {
            const int32_t l = todo.back();
            todo.pop_back();
            road.push_back(l);
            length += FLength[static_cast<size_t>(l)];
            for (const int32_t node : {Fromnode[static_cast<size_t>(l)], tonode[static_cast<size_t>(l)]}) {
                if (!joins(node)) continue;
                for (int32_t k = 1; k <= 2; ++k) {
                    const int32_t next = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]);
                    if (next > 0 && !seen[static_cast<size_t>(next)]) {
                        seen[static_cast<size_t>(next)] = 1;
                        todo.push_back(next);
                    }
                }
            }
        }
        for (const int32_t l : road) chain[static_cast<size_t>(l)] = static_cast<float>(length);
    }
    return chain;
}

// ---- crow-fly matrices ------------------------------------------------------------

TMatrix TNetwork::Matrix(const TIntegerList& NL, bool extra) const {
    CheckOpen();
    const int32_t n = NL.Count();
    const size_t size = static_cast<size_t>(n) + (extra ? 1 : 0);
    TMatrix M(size, TCostArray(size, 0.0f));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            const float d = static_cast<float>(DistanceBetweenNodes(NL[i], NL[j]));
            M[static_cast<size_t>(i)][static_cast<size_t>(j)] = d;
            M[static_cast<size_t>(j)][static_cast<size_t>(i)] = d;
        }
    return M;
}

TMatrix TNetwork::MatrixDyn(const TLocationList& LL, bool extra) const {
    CheckOpen();
    const int32_t n = LL.Count();
    const size_t size = static_cast<size_t>(n) + (extra ? 1 : 0);
    TMatrix M(size, TCostArray(size, 0.0f));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j) {
            const float d = static_cast<float>(DistanceBetweenPoints(LL[i].P, LL[j].P));
            M[static_cast<size_t>(i)][static_cast<size_t>(j)] = d;
            M[static_cast<size_t>(j)][static_cast<size_t>(i)] = d;
        }
    return M;
}

TMatrix TNetwork::MatrixDyn2(const TLocationList& LL1, const TLocationList& LL2) const {
    CheckOpen();
    TMatrix M(static_cast<size_t>(LL1.Count()), TCostArray(static_cast<size_t>(LL2.Count()), 0.0f));
    for (int32_t i = 0; i < LL1.Count(); ++i)
        for (int32_t j = 0; j < LL2.Count(); ++j)
            M[static_cast<size_t>(i)][static_cast<size_t>(j)] = static_cast<float>(DistanceBetweenPoints(LL1[i].P, LL2[j].P));
    return M;
}

// ---- random nodes, locations and points ----------------------------------------

int32_t TNetwork::RandomNode(TRandom& r) const {
    CheckOpen();
    return r.NextInt(FNodeCount) + 1;
}

// Draws links until one has a length. A network without such a link would
// draw for ever: after many misses it is looked for once, and its absence
// raises. The draws themselves are those of a plain retry loop.
TLocation TNetwork::RandomLocation(TRandom& r) const {
    CheckOpen();
    constexpr int32_t MissesBeforeScan = 1000;
    int32_t misses = 0;
    int32_t link = 0;
    for (;;) {
        link = r.NextInt(FLinkCount) + 1;
        if (link <= FLinkCount && FLength[static_cast<size_t>(link)] != 0) break;
        if (++misses == MissesBeforeScan) {
            bool any = false;
            for (int32_t i = 1; i <= FLinkCount && !any; ++i) any = FLength[static_cast<size_t>(i)] != 0;
            if (!any) throw Exception("Network has no valid links");
        }
    }
    TLocation loc;
    loc.link = link;
    loc.percent = r.NextDouble();
    return loc;
}

// Up to 10 m to the right of a random location. The offset is drawn before
// the location, so a seeded generator repeats the same points.
TFloatPoint TNetwork::RandomPoint(TRandom& r) const {
    CheckOpen();  // before the first draw
    const double o = r.NextDouble() * 0.01;
    const TLocation loc = RandomLocation(r);
    return Location2Coordinate_raw(loc, o);
}

// ---- split locations ---------------------------------------------------------------

void TNetwork::Split(float distance, bool evenout, TLocationList& LL) const {
    CheckOpen();
    if (!(distance > 0)) throw EOutOfRange(Format("Distance should be >0 (is %n)", {static_cast<double>(distance)}));
    LL.Clear();
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        const float len = FLength[static_cast<size_t>(i)];
        if (!(len > distance)) continue;
        // The count is taken from the unrounded quotient: rounded to single
        // precision, 0.5 km / 0.1 km would become 5 and add a location on
        // the to-node.
        const int32_t n = static_cast<int32_t>(std::trunc(static_cast<double>(len) / distance + 1));
        const float step = evenout ? static_cast<float>(static_cast<double>(len) / n) : distance;
        for (int32_t b = 1; b < n; ++b) {
            TLocation loc;
            loc.link = i;
            // The last step may land a rounding error beyond the to-node.
            loc.percent = std::min(b * static_cast<double>(step) / len, 1.0);
            LL.Add4(loc, Location2Coordinate_raw(loc, 0));
        }
    }
}

}  // namespace tarnex
