// TNetwork: the nearest point of a link to a point, with its distance, its
// position along the link and the side of the link the point lies on.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/tarnex_angles.h"
#include "network/tarnex_network.h"

namespace tarnex {

namespace {

// The nearest point Q of segment A-B to P, the distance t from P to Q, the
// length a from A to Q, the segment length L and the side s of P.
struct TSegmentProjection {
    TFloatPoint Q;
    double t = 0;
    double a = 0;
    double L = 0;
    int32_t s = 1;
};

TSegmentProjection ProjectPlanar(const TFloatPoint& A, const TFloatPoint& B, const TFloatPoint& P) {
    TSegmentProjection r;
    const double f = (B.x - A.x) * (B.x - A.x) + (B.y - A.y) * (B.y - A.y);
    const double g = (P.x - A.x) * (P.x - A.x) + (P.y - A.y) * (P.y - A.y);
    const double m = (P.x - B.x) * (P.x - B.x) + (P.y - B.y) * (P.y - B.y);
    r.L = std::sqrt(f);
    // v > 0: P left of A -> B.
    const double v = (A.y - B.y) * P.x + (B.x - A.x) * P.y + (A.x * B.y - B.x * A.y);
    r.s = v > 0 ? -1 : 1;
    if (f == 0 || g == 0) {
        r.Q = A;
        r.t = std::sqrt(g);
    } else if (m == 0) {
        r.Q = B;
        r.a = r.L;
    } else if (m > f + g) {  // behind A
        r.Q = A;
        r.t = std::sqrt(g);
    } else if (g > f + m) {  // beyond B
        r.Q = B;
        r.t = std::sqrt(m);
        r.a = r.L;
    } else {
        const double D = ((P.x - A.x) * (B.x - A.x) + (P.y - A.y) * (B.y - A.y)) / f;
        r.Q = {A.x + D * (B.x - A.x), A.y + D * (B.y - A.y)};
        r.t = std::fabs(v) / r.L;
        r.a = r.L * D;
    }
    return r;
}

// Central angle between two points in radians (haversine).
double Hav(const TFloatPoint& X, const TFloatPoint& Y) {
    const double s1 = std::sin((X.y - Y.y) / 2), s2 = std::sin((X.x - Y.x) / 2);
    return 2 * std::asin(std::min(1.0, std::sqrt(s1 * s1 + std::cos(X.y) * std::cos(Y.y) * s2 * s2)));
}

// Course from X to Y in a convention where longitudes grow westwards; with
// east-growing longitudes it runs counter-clockwise from north. The
// destination formula below uses the same convention, so the two agree.
double Crs(const TFloatPoint& X, const TFloatPoint& Y) {
    return Reduce2Pi(std::atan2(std::sin(X.x - Y.x) * std::cos(Y.y),
                                std::cos(X.y) * std::sin(Y.y) - std::sin(X.y) * std::cos(Y.y) * std::cos(X.x - Y.x)));
}

// On the sphere, all in radians: cross-track distance to the great circle
// through A and B, along-track position of its foot, clamped to the ends.
//
// Angles at A and B come from the difference of courses, and the two
// distances from the right triangle A-foot-P in forms that stay exact near
// the line: sin t = sin dAP sin theta and tan a = tan dAP cos theta. The law
// of cosines (acos of a value next to 1) would lose everything below about
// 0.1 m there, so a point on the link would not come out at 0.
TSegmentProjection ProjectSpherical(const TFloatPoint& A, const TFloatPoint& B, const TFloatPoint& P) {
    TSegmentProjection r;
    r.L = Hav(A, B);
    const double dAP = Hav(A, P);
    const double crsAB = Crs(A, B);
    const double crsAP = Crs(A, P);
    r.s = Reduce2Pi(crsAB - crsAP) < Pi ? 1 : -1;
    if (r.L == 0 || dAP == 0) {
        r.Q = A;
        r.t = dAP;
        return r;
    }
    const double dBP = Hav(B, P);
    if (dBP == 0) {
        r.Q = B;
        r.a = r.L;
        return r;
    }
    const double thetaA = crsAP - crsAB;
    if (std::cos(thetaA) <= 0) {  // the angle at A is 90 degrees or more: behind A
        r.Q = A;
        r.t = dAP;
        return r;
    }
    if (std::cos(Crs(B, P) - Crs(B, A)) <= 0) {  // the angle at B is 90 degrees or more: beyond B
        r.Q = B;
        r.t = dBP;
        r.a = r.L;
        return r;
    }
    r.t = std::asin(ClampUnit(std::sin(dAP) * std::fabs(std::sin(thetaA))));
    r.a = std::clamp(std::atan2(std::sin(dAP) * std::cos(thetaA), std::cos(dAP)), 0.0, r.L);
    // The point at distance a from A on course crsAB (longitudes growing
    // westwards, as in Crs).
    const double sinQy = std::sin(A.y) * std::cos(r.a) + std::cos(A.y) * std::sin(r.a) * std::cos(crsAB);
    r.Q.y = std::asin(ClampUnit(sinQy));
    r.Q.x = A.x - std::atan2(std::sin(crsAB) * std::sin(r.a) * std::cos(A.y), std::cos(r.a) - std::sin(A.y) * sinQy);
    r.Q.x = Reduce2Pi(r.Q.x + Pi) - Pi;
    return r;
}

}  // namespace

// Every segment is projected; the first of equally near segments wins.
void TNetwork::DistanceToLink(const TFloatPoint& P, int32_t link, double& percent, int32_t& side, double& distance,
                              TFloatPoint& Pnew) const {
    CheckOpen();
    CheckLink(link);
    CheckCoordinate(P);
    TFloatPointArrayEx section;
    GetGISSection_raw(link, section);

    const bool angular = FCoordinateUnit == cuRad || FCoordinateUnit == cuDeg || FCoordinateUnit == cuGrad;
    const double toRad = FCoordinateUnit == cuDeg ? DegToRad : FCoordinateUnit == cuGrad ? GradToRad : 1.0;
    const double fromRad = FCoordinateUnit == cuDeg ? RadToDeg : FCoordinateUnit == cuGrad ? RadToGrad : 1.0;
    const TFloatPoint Pr = angular ? TFloatPoint{P.x * toRad, P.y * toRad} : P;

    TSegmentProjection kept;
    double keptBefore = 0;  // length of the segments before the kept one
    double Lsum = 0;
    for (int32_t k = 1; k < section.Count; ++k) {
        TFloatPoint A = section.Pnt[static_cast<size_t>(k) - 1];
        TFloatPoint B = section.Pnt[static_cast<size_t>(k)];
        TSegmentProjection r;
        if (angular) {
            A = {A.x * toRad, A.y * toRad};
            B = {B.x * toRad, B.y * toRad};
            r = ProjectSpherical(A, B, Pr);
        } else {
            r = ProjectPlanar(A, B, Pr);
        }
        if (k == 1 || r.t < kept.t) {
            kept = r;
            keptBefore = Lsum;
        }
        Lsum += r.L;
    }
    percent = Lsum == 0 ? 0 : (keptBefore + kept.a) / Lsum;
    distance = kept.t * FDistfactor;
    side = kept.s;
    Pnew = angular ? TFloatPoint{kept.Q.x * fromRad, kept.Q.y * fromRad} : kept.Q;
}

double TNetwork::DistanceToLinkSimple(const TFloatPoint& P, int32_t link) const {
    double percent = 0, distance = 0;
    int32_t side = 0;
    TFloatPoint Pnew;
    DistanceToLink(P, link, percent, side, distance, Pnew);
    return distance;
}

}  // namespace tarnex
