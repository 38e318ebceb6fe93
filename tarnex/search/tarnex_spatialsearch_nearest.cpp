// TSpatialSearch: the nearest location, GPS matches and the nearest vertex.
#include <algorithm>
#include <cmath>

#include "foundation/tarnex_angles.h"
#include "search/tarnex_spatialsearch.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

namespace {

// The projection of P onto segment A-B in the unit's own measure; Q in the
// unit's coordinates (an end point exactly as given).
TSegmentProjection Project(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B, bool angular,
                           double perUnit) {
    // The sphere projection takes coordinates scaled by perUnit, so its point Q has to be scaled
    // back; planar networks need neither step.
    if (!angular) return ProjectOnSegmentPlanar(P, A, B);
    TSegmentProjection r = ProjectOnSegmentSphere({P.x * perUnit, P.y * perUnit}, {A.x * perUnit, A.y * perUnit},
                                                  {B.x * perUnit, B.y * perUnit});
    // Multiplying and then dividing by perUnit need not return the same double, so an end point is
    // copied to stay exactly equal to the link's own point.
    if (r.at == 1)
        r.Q = A;
    else if (r.at == 2)
        r.Q = B;
    else
        r.Q = {r.Q.x / perUnit, r.Q.y / perUnit};
    return r;
}

// Has to use the same measure as the len of a projection, because NearestLocation adds both into
// one sum.
double SegmentLength(const TFloatPoint& A, const TFloatPoint& B, bool angular, double perUnit) {
    if (!angular) return std::hypot(B.x - A.x, B.y - A.y);
    return ChordAngle(UnitVector({A.x * perUnit, A.y * perUnit}), UnitVector({B.x * perUnit, B.y * perUnit}));
}

// |a - b| folded into 0..180.
double AngleBetween(double a, double b) {
    // 350 and 10 differ by 340, which folds to 20. Both angles have to lie within 0..360, or the
    // result could fall below 0.
    double d = std::fabs(a - b);
    if (d > 180) d = 360 - d;
    return d;
}

}  // namespace

// Searches the leaf that holds P first, widens from there if it has no usable link, then walks
// from the main cell with a rectangle as large as the best distance. It overwrites the shared
// fRect and fList1, so a caller cannot keep data in them across the call.
void TSpatialSearch::NearestLocation(const TFloatPoint& P, TLocation& Loc, int32_t& side, double& distance,
                                     TFloatPoint& Pnew) {
    CheckSpatialIndex();
    FNW->CheckCoordinate(P);
    Prepare(P);
    int32_t bestLink = 0, bestSegment = 0;
    double best = NothingFound;
    {
        // The marks set by the leaf function belong to this search alone; the scope exit removes
        // them even when an exception ends it.
        TScopeExit clear{[this] { ClearVisited(); }};
        const TQuadTreeCell* start = FNW->FindQuadTreeCell(P);
        const auto leaf = [&](const TQuadTreeCell& cell) {
            bool improved = false;
            for (const TSubLink& s : cell.SLL) {
                if (FSkipLinks && FSkipLinks->GetBit(s.Link)) continue;
                if (FBA && !FBA->GetBit(s.Link)) continue;
                const TLinkPoints pts = LinkPoints(s.Link);
                const int32_t last = std::min<int32_t>(s.sub2, pts.Count() - 1);
                // Returning false keeps the scan going, since a later segment may be nearer;
                // SelectLinks returns true to stop at the first hit.
                ForEachSegment(P, pts, s.sub1, last, best, [&](int32_t j, double d) {
                    if (d < best) {
                        best = d;
                        bestLink = s.Link;
                        bestSegment = j;
                        improved = true;
                    }
                    return false;
                });
            }
            MarkVisited(cell.ID);
            if (improved) fRect = RadiusRect(P, best);
        };
        leaf(*start);
        if (bestLink == 0) Widen(P, *start, leaf, [&] { return bestLink != 0; });
        if (bestLink != 0) {
            // The first hit is just an upper bound: with a link 0.5 away in P's own leaf, another
            // may lie 0.2 away across the cell border. The leaf function shrinks the rectangle
            // further with each improvement.
            fRect = RadiusRect(P, best);
            Walk(FNW->QuadTree()->MainCell(), true, leaf);
        }
    }
    if (bestLink == 0) {
        // Callers recognise an empty result by link 0. The distance stays the plain NothingFound,
        // not multiplied by DistFactor.
        Loc = TLocation{0, 0};
        side = 0;
        distance = NothingFound;
        Pnew = P;
        return;
    }
    // Only the winner is projected, and its percent measured along the
    // whole polyline.
    FNW->GetGISSection_raw(bestLink, fList1);
    const TFloatPoint* pnt = fList1.Pnt.data();
    double cum = 0, along = 0;
    TSegmentProjection q;
    // Segment s runs from point s - 1 to point s, the same numbering as bestSegment. With lengths
    // 3, 4 and 3 and a hit 1 along the second, along is 4, cum ends at 10 and the percent is 0.4.
    for (int32_t s = 1; s < fList1.Count; ++s) {
        if (s == bestSegment) {
            q = Project(P, pnt[s - 1], pnt[s], fAngular, fPerUnit);
            along = cum + q.along;
            cum += q.len;
        } else {
            cum += SegmentLength(pnt[s - 1], pnt[s], fAngular, fPerUnit);
        }
    }
    Loc.link = bestLink;
    // A link of length 0 gives 0 instead of a division by zero, and rounding past the end gives
    // exactly 1, which SplitAndSnap compares against.
    Loc.percent = cum == 0 ? 0 : along >= cum ? 1 : along / cum;
    side = q.side;
    distance = best * FNW->DistFactor();
    Pnew = q.Q;
}

TLocation TSpatialSearch::NearestLocationSimple(const TFloatPoint& P) {
    TLocation loc;
    int32_t side = 0;
    double distance = 0;
    TFloatPoint Pnew;
    NearestLocation(P, loc, side, distance, Pnew);
    return loc;
}

void TSpatialSearch::ForEachReported(int32_t n, const std::function<void(int32_t)>& item) {
    // A new operation: a cancel asked of an earlier one does not stop it.
    ResetCancelled();
    SetProgressStart(0);
    SetProgressStop(100);
    // The items done are reported before each item, a cancel read there
    // stops the list before it. No report follows the last item: a cancel
    // stops nothing then, and Cancelled() says whether the list is whole.
    TProgressStride report(this, n, n);
    for (int32_t i = 0; i < n; ++i) {
        report(i);
        if (Cancelled()) return;
        item(i);
    }
}

void TSpatialSearch::NearestLocationSimpleList(TLocationList& LL) {
    ForEachReported(LL.Count(), [&](int32_t i) {
        // The point is copied before the entry is replaced, and the new entry keeps this original
        // point, not the one on the link. After a cancel the remaining entries are unchanged.
        const TFloatPoint P = LL[i].P;
        LL.SetItem(i, {NearestLocationSimple(P), P});
    });
}

// Entry i of Nodes belongs to Points[i]; after a cancel Nodes is shorter than Points.
void TSpatialSearch::NearestNodeList(const TFloatPointArray& Points, TIntegerList& Nodes) {
    Nodes.Clear();
    ForEachReported(static_cast<int32_t>(Points.size()), [&](int32_t i) {
        int32_t node = 0;
        double distance = 0;
        NearestNode(Points[static_cast<size_t>(i)], node, distance);
        Nodes.Add(node);
    });
}

// Gives up to two matches per link, one for each direction of travel. Within a link the segment
// that fits the heading best wins, not the nearest one; distance counts only in the final sort.
TGPSMatchList TSpatialSearch::NearestLink(const TFloatPoint& P, double Bearing, double SearchRadius) {
    TIntegerList candidates;
    SelectLinksList(P, SearchRadius, candidates);
    TGPSMatchList result;
    // Turns the heading into the sense in which SegmentDirection counts: 90 becomes 270. A heading
    // of 0 becomes 360, which AngleBetween treats like 0.
    const double H = 360 - Bearing;
    const double k = FNW->DistFactor();
    for (int32_t L : candidates) {
        const uint8_t v = FNW->OneWayGet_raw(L);
        // Value 1 makes the reverse match a mismatch and 2 the forward one, as set at the end of
        // the loop; a link with 3 gives no match at all.
        if (v == 3) continue;
        const TFloatPointArrayEx line = FNW->GetGISSection(L);
        double bestF = NothingFound, bestR = NothingFound;
        double distF = 0, distR = 0, alongF = 0, alongR = 0, cum = 0;
        for (int32_t s = 1; s < line.Count; ++s) {
            const TFloatPoint& A = line.Pnt[static_cast<size_t>(s) - 1];
            const TFloatPoint& B = line.Pnt[static_cast<size_t>(s)];
            const TSegmentProjection q = Project(P, A, B, fAngular, fPerUnit);
            const double km = q.cross * k;
            if (km < SearchRadius) {
                const double a = SegmentDirection(A, B, fUnit);
                const double dF = AngleBetween(a, H);
                if (dF < bestF) {
                    bestF = dF;
                    distF = km;
                    alongF = cum + q.along;
                }
                // The reverse direction picks its own segment. If two segments differ from the
                // heading by 30 and 70, forward keeps the first with 30 and reverse the second
                // with 110, so the two matches can lie at different points.
                double aR = a + 180;
                if (aR > 360) aR -= 360;
                const double dR = AngleBetween(aR, H);
                if (dR < bestR) {
                    bestR = dR;
                    distR = km;
                    alongR = cum + q.along;
                }
            }
            // Segments outside the radius add their length too, or the percent would not refer to
            // the whole link.
            cum += q.len;
        }
        // A candidate may have no segment within the radius, for instance when fMBRselect chose it
        // by a point in a corner of the rectangle; it then adds nothing.
        if (bestF != NothingFound)
            result.Add({TLocation{L, cum == 0 ? 0 : alongF / cum}, distF, bestF, false, v == 2});
        if (bestR != NothingFound)
            result.Add({TLocation{L, cum == 0 ? 0 : alongR / cum}, distR, bestR, true, v == 1});
    }
    result.Sort();
    return result;
}

void TSpatialSearch::NearestVertex(const TFloatPoint& P, int32_t& link, int32_t& index, double& distance) {
    // The vertices of the nearest link give a first bound that keeps the radius search below
    // small.
    const TLocation loc = NearestLocationSimple(P);
    int32_t bestLink = 0, bestIndex = 0;
    double best = NothingFound;
    const auto vertices = [&](int32_t L) {
        FNW->GetGISSection_raw(L, fList1);
        for (int32_t i = 0; i < fList1.Count; ++i) {
            const double d = FNW->DistanceBetweenPoints_raw(P, fList1.Pnt[static_cast<size_t>(i)]);
            if (d < best) {
                best = d;
                bestLink = L;
                bestIndex = i;
            }
        }
    };
    if (loc.link != 0) {
        vertices(loc.link);
        // A vertex nearer than the best so far lies on a link nearer than it.
        TIntegerList around;
        SelectLinksList(P, best, around);
        for (int32_t L : around)
            if (L != loc.link) vertices(L);
    }
    // Index counts from 0, so 0 is also a valid vertex; link 0 is what tells that nothing was
    // found.
    link = bestLink;
    index = bestIndex;
    distance = best;
}

}  // namespace tarnex
