// The measures the spatial searches share: point-to-segment distance, the
// projection of a point onto a segment, segment directions and the search
// rectangle of a radius, for planar and angular coordinate units.
//
// Lengths are coordinate units (planar) or radians of central angle
// (angular); multiply by the network's DistFactor for kilometres. Angular
// points are longitude x, latitude y; the angular functions below take them
// in radians.
//
// On the sphere the searches work with unit vectors instead of the spherical
// law of cosines: arccos of a quotient of cosines loses every digit once the
// distances shrink to metres (cos of 1e-7 rad is 1 in double precision),
// while differences of unit vectors keep about 1e-16 rad (under a
// nanometre) at any distance.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/tarnex_types.h"

namespace tarnex {

struct TVec3 {
    double x = 0, y = 0, z = 0;
};

inline TVec3 operator-(const TVec3& a, const TVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVec3 operator+(const TVec3& a, const TVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVec3 operator*(const TVec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(const TVec3& a, const TVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVec3 Cross(const TVec3& a, const TVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Norm(const TVec3& a) { return std::sqrt(Dot(a, a)); }

// The unit vector of a point given in radians.
inline TVec3 UnitVector(const TFloatPoint& P) {
    const double cy = std::cos(P.y);
    return {cy * std::cos(P.x), cy * std::sin(P.x), std::sin(P.y)};
}

// Central angle between two unit vectors, from their chord.
inline double ChordAngle(const TVec3& a, const TVec3& b) {
    const double c = Norm(a - b) / 2;
    return 2 * std::asin(c < 1 ? c : 1);
}

// Distance from P to the segment A-B: to the nearer end when the foot of
// the perpendicular falls outside the segment, else to the segment's line.
double PointSegmentDistancePlanar(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B);
// The same on the unit sphere; the result is the central angle in radians.
double PointSegmentDistanceSphere(const TVec3& P, const TVec3& A, const TVec3& B);

// A lower bound of the central angle from P to the segment A-B (all in
// radians) that needs no trigonometric call, for passing over far
// segments: the latitude gap, and the gap in longitude times the smallest
// cosine of latitude the segment can reach. 0 when the segment spans more
// than a quarter turn of longitude.
double SphereSegmentLowerBound(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B);

// The nearest point Q of segment A-B to P, the distance |PQ| (cross), the
// length |AQ| (along), the segment's length (len) and the side of P: +1
// right of A->B or on its line, -1 left.
struct TSegmentProjection {
    TFloatPoint Q;
    double cross = 0;
    double along = 0;
    double len = 0;
    int32_t side = 1;
    // 1: Q is A, 2: Q is B (exactly the given point), 0: inside.
    int32_t at = 0;
};

TSegmentProjection ProjectOnSegmentPlanar(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B);
// A, B, P and the result's Q in radians; Q.x in [-pi, pi).
TSegmentProjection ProjectOnSegmentSphere(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B);

// Direction of the segment A->B in degrees [0, 360), counter-clockwise from
// north (90 west, 270 east), for points in the given unit.
double SegmentDirection(const TFloatPoint& A, const TFloatPoint& B, TCoordinateUnit Unit);

// Whether the unit measures on the sphere.
inline bool IsAngularUnit(TCoordinateUnit Unit) { return Unit == cuRad || Unit == cuDeg || Unit == cuGrad; }
// Radians per coordinate unit of an angular unit; 1 for planar units.
double RadiansPerUnit(TCoordinateUnit Unit);
// Half a turn in coordinate units of an angular unit (pi, 180, 200); 0 for
// planar units, which do not wrap.
double HalfTurn(TCoordinateUnit Unit);

// The rectangle that holds every point within r (radians for angular units,
// coordinate units otherwise) of P, in coordinate units. Angular rectangles
// widen x by the cosine of the edge nearer the pole; when the band reaches
// a pole they span every longitude. Their x range may pass the antimeridian
// (beyond +-HalfTurn); tests against it must then also try the range
// shifted by a full turn (RectsMeet, PointInRect).
TFloatRect RadiusRect(const TFloatPoint& P, double r, TCoordinateUnit Unit);

// Closed rectangle tests; halfTurn 0 for planar units, else the longitude
// range wraps.
bool RectsMeet(const TFloatRect& S, const TFloatRect& C, double halfTurn);
// Inline: site generation tests every node of an area with it.
inline bool PointInRect(const TFloatRect& S, const TFloatPoint& P, double halfTurn) {
    if (!(S.ymin <= P.y && P.y <= S.ymax)) return false;
    const auto insideX = [&](double x) { return S.xmin <= x && x <= S.xmax; };
    if (insideX(P.x)) return true;
    if (halfTurn == 0) return false;
    return (S.xmin < -halfTurn && insideX(P.x - 2 * halfTurn)) || (S.xmax > halfTurn && insideX(P.x + 2 * halfTurn));
}

}  // namespace tarnex
