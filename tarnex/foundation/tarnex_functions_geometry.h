// Geometry and geodesy helpers: great-circle angles and bearings on a sphere,
// turn angles, rectangles, rings and polylines, small numeric predicates.
// Pure functions; none keeps state.
//
// Conventions: latitude is y, longitude x. Bearings run from north toward the
// west (a point due east lies at 270 degrees), so turn angles count
// counter-clockwise: 0 straight on, 90 left, 180 back, 270 right. The planar
// bearing counts counter-clockwise from the x axis, which gives the same
// turn-angle convention.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/tarnex_types.h"

namespace tarnex {

// Central angle in radians between two points in degrees (haversine).
// Multiply by EarthRadiusKm (KmPerUnit) for kilometres.
double AngularDistanceDeg(const TFloatPoint& P1, const TFloatPoint& P2);
// The same for points in grads.
double AngularDistanceGrad(const TFloatPoint& P1, const TFloatPoint& P2);
// Central angle in radians between two points in radians, given the cosines
// of their latitudes: AngularDistanceDeg (Grad) of two points is this of the
// points times DegToRad (GradToRad), for a caller that keeps the cosines.
double CentralAngle(const TFloatPoint& P1, double Cos1, const TFloatPoint& P2, double Cos2);
// The sum, segment by segment from the first, of the central angles along
// the N points of a polyline whose coordinates times ToRad are radians:
// with DegToRad (GradToRad) exactly the sum of AngularDistanceDeg (Grad),
// computing each vertex's cosine once instead of twice.
double AngularPolylineLength(const TFloatPoint* P, size_t N, double ToRad);

// Bearing in radians, [0, 2*pi), from P1 to P2 in degrees or grads.
double BearingDeg(const TFloatPoint& P1, const TFloatPoint& P2);
double BearingGrad(const TFloatPoint& P1, const TFloatPoint& P2);
// Bearing in degrees from P1 to P2 in radians. Two equal points leave the
// bearing undefined and raise Exception ("Invalid floating point operation").
double BearingRad(const TFloatPoint& P1, const TFloatPoint& P2);

// Turn angle 0..359 (whole degrees) at P2 on the way P1-P2-P3; 0 when a
// bearing is undefined (equal points, coordinates that are not numbers).
int32_t TurnAngleRad(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3);
int32_t TurnAngleDeg(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3);
int32_t TurnAngleGrad(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3);
// Direction of (DX, DY) in degrees, counter-clockwise from the x axis, [0, 360).
double PlanarBearing(double DX, double DY);
int32_t TurnAnglePlanar(const TFloatPoint& P1, const TFloatPoint& P2, const TFloatPoint& P3);

// Grows each side by Percent of the rectangle's width or height.
TFloatRect GrowRectPercent(const TFloatRect& Rect, double Percent);
// Grows each side by DistKm. Angular units use 40000 km per full circle, the
// x margin widened by 1 / cos(ymax); other units use Factor km per unit.
TFloatRect GrowRectDistance(const TFloatRect& Rect, TCoordinateUnit Unit, double Factor, double DistKm);
// Extends Rect to contain P.
void ExtendRect(TFloatRect& Rect, const TFloatPoint& P);

// Even-odd test against the ring's points 0..Last. A point on a left edge is
// inside, on a right edge outside.
bool PointInPolygon(const TFloatPoint& P, const TFloatPointArrayEx2& Ring);
// True when segment A-B meets a segment of Line (ends included); parallel
// segments never count.
bool SegmentCrossesPolyline(const TFloatPoint& A, const TFloatPoint& B, const TFloatPointArrayEx2& Line);
// Orientation of a closed ring (point Last equals point 0): false for
// counter-clockwise, true for clockwise or degenerate.
bool IsClockwise(const TFloatPointArrayEx2& Ring);
// Reverses points 0..Last and swaps the end values (Z, Side, Zi).
void ReversePolyline(TFloatPointArrayEx2& Line);
// One link with equal start and end fractions.
bool IsPointRoute(const TRoute& Route);

// 0 for a sound polyline. Otherwise the sum of: 1 for a repeated point (then
// nothing else is tested), |180 - a| * 100 for the first vertex whose turn
// angle a lies within Tolerance of a reversal, 2 for a self-crossing.
int32_t PolylineQuality(const TFloatPointArrayEx& Line, TCoordinateUnit Unit, int32_t Tolerance);

// B < A < C or C < A < B.
bool StrictlyBetween(double A, double B, double C);
// B <= A <= C or C <= A <= B.
bool BetweenInclusive(int32_t A, int32_t B, int32_t C);
// The smallest K >= 1 with 2^K >= N.
int32_t CeilLog2(int32_t N);

}  // namespace tarnex
