// The point list of the drive-time hulls: each reached point with its
// direction and distance from the hull centre and whether it is a vertex of
// the step's polygon; and the hull itself, a convex hull (Melkman) pulled
// into the dents of the reached area within an angular window.
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TConvexListItem {
    TFloatPoint P;
    double angle = 0;  // radians 0..2pi from the centre, counter-clockwise from north
    double dist = 0;   // coordinate units; a central angle in radians for angular units
    bool incl = false; // a vertex of the polygon
};

// Sorted by angle, and points in one direction by distance: the hull walks
// the points in this order and needs a chain that does not run back over
// itself, which points of one direction in any order would (grid networks
// have many such points).
class TConvexList final : public TBaseListSort<TConvexListItem, TConvexList> {
public:
    static bool Equal(const TConvexListItem& a, const TConvexListItem& b) {
        return a.angle == b.angle && a.dist == b.dist;
    }
    static bool Less(const TConvexListItem& a, const TConvexListItem& b) {
        return a.angle < b.angle || (a.angle == b.angle && a.dist < b.dist);
    }
    static bool Greater(const TConvexListItem& a, const TConvexListItem& b) {
        return a.angle > b.angle || (a.angle == b.angle && a.dist > b.dist);
    }

    void include(int32_t index) { SetIncl(index, true); }
    void exclude(int32_t index) { SetIncl(index, false); }
    int32_t CountIncluded() const;
    // Sets angle and dist of the item seen from Centre (the list is then unsorted).
    void SetDirection(int32_t index, const TFloatPoint& Centre, TCoordinateUnit unit);

private:
    void SetIncl(int32_t index, bool value);
};

// Direction (radians, counter-clockwise from north, 0..2pi) and distance of
// P seen from C: planar for projected units; on the sphere (central angle)
// for radians, degrees and grads.
void ConvexDirection(const TFloatPoint& C, const TFloatPoint& P, TCoordinateUnit unit, double& angle,
                     double& dist);

// The middle of the bounding box of the list's points.
TFloatPoint ConvexListCentre(const TConvexList& list);

// 0 when two indexes are equal or the points are collinear (|cross| < 1e-20),
// 1 for a clockwise turn i-j-k, -1 for a counter-clockwise one.
int32_t HullOrientation(const TConvexList& list, int32_t i, int32_t j, int32_t k);

// Sets angle and dist from Centre, sorts the list by angle and marks the
// polygon's vertices: the convex hull, then, with x > 0 (radians), every
// point that no farther point within the window x hides and whose edges keep
// clear of PrevRing (the previous step's ring; nullptr or Last < 0 for none).
void BuildDriveTimeHull(TConvexList& list, const TFloatPoint& Centre, TCoordinateUnit unit, double x,
                        const TFloatPointArrayEx2* PrevRing);

// The rings of the steps of one hull operation, smallest step first. The
// centre is set by the first step that has a polygon and kept for the rest.
class TDriveTimeRings {
public:
    TDriveTimeRings(TCoordinateUnit unit, double angleRad, uint8_t passes, uint8_t rounded, uint8_t deviation)
        : FUnit(unit), FAngle(angleRad), FPasses(passes), FRounded(rounded), FDeviation(deviation) {}

    // Adds the ring of the next step from its reached points; Last = -1 when
    // the step has no polygon: fewer than 3 points, all on one line, or fewer
    // than 4 ring points after smoothing.
    const TFloatPointArrayEx2& AddStep(const TFloatPointArray& points);

    const TFloatPointArrayEx2Array& Rings() const { return FRings; }
    bool CentreSet() const { return FCentreSet; }
    const TFloatPoint& Centre() const { return FCentre; }

private:
    TCoordinateUnit FUnit;
    double FAngle;
    uint8_t FPasses, FRounded, FDeviation;
    // Explicit: (0, 0) is a centre like any other on a planar network.
    bool FCentreSet = false;
    TFloatPoint FCentre;
    TConvexList FList;
    TFloatPointArrayEx2Array FRings;
};

}  // namespace tarnex
