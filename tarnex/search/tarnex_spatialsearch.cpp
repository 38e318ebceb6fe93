// TSpatialSearch: set-up, the shared measures and the nearest node.
#include "search/tarnex_spatialsearch.h"

#include <algorithm>
#include <cmath>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "network/tarnex_coord3file.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

// Finds the nearest node by scanning the leaf around the point, widening the search if that leaf
// yields nothing, then walking the tree within the best distance so far. Prepare runs after the
// index check, because it caches the unit factors that the radius helpers read and sizes the
// visited flags. The leaf callback shrinks fRect on each improvement, and the walk reads it
// afresh, so later cells are pruned harder. Distances stay in radians or coordinate units until
// DistFactor turns the result into kilometres.
TSpatialSearch::TSpatialSearch(TNetwork& NW) : FNW(&NW) {
    fList1.Pnt.resize(1000);
}

void TSpatialSearch::CheckSpatialIndex() const {
    FNW->CheckOpen();
    const TQuadTree* q = FNW->QuadTree();
    if (!q || !q->MainCell()) throw Exception("Spatial index need to be open");
}

void TSpatialSearch::Prepare(const TFloatPoint& P) {
    fUnit = FNW->CoordinateUnit();
    fAngular = IsAngularUnit(fUnit);
    fPerUnit = RadiansPerUnit(fUnit);
    fHalfTurn = HalfTurn(fUnit);
    // Planar searches leave fPR and fPV as they were, so only angular code may read them.
    if (fAngular) {
        fPR = {P.x * fPerUnit, P.y * fPerUnit};
        fPV = UnitVector(fPR);
    }
    const size_t cells = static_cast<size_t>(std::max(FNW->QuadTree()->CellCount(), 0)) + 1;
    // A changed cell count also drops the ID list, since old IDs could index past the new array.
    if (fVisited.size() != cells) {
        fVisited.assign(cells, 0);
        fVisitedIDs.clear();
    }
}

void TSpatialSearch::MarkVisited(int32_t ID) {
    if (ID < 0 || static_cast<size_t>(ID) >= fVisited.size()) return;
    if (!fVisited[static_cast<size_t>(ID)]) {
        fVisited[static_cast<size_t>(ID)] = 1;
        fVisitedIDs.push_back(ID);
    }
}

// Resets only the flags that were set, so the cost follows the leaves scanned, not the size of the
// tree.
void TSpatialSearch::ClearVisited() {
    for (int32_t ID : fVisitedIDs) fVisited[static_cast<size_t>(ID)] = 0;
    fVisitedIDs.clear();
}

TSpatialSearch::TLinkPoints TSpatialSearch::LinkPoints(int32_t link) {
    TLinkPoints v;
    v.mid = FNW->Coord3File()->CachedSection_raw(link - 1, v.n);
    if (v.mid) {
        v.first = FNW->Node2Coordinate_raw(FNW->Fromnode[static_cast<size_t>(link)]);
        v.last = FNW->Node2Coordinate_raw(FNW->tonode[static_cast<size_t>(link)]);
    } else {
        FNW->GetGISSection_raw(link, fList1);
        v.copy = fList1.Pnt.data();
        // Count includes both end nodes, n does not: a polyline of 5 points gives n = 3. The view
        // points into fList1, so the next link read that way overwrites it.
        v.n = fList1.Count - 2;
    }
    return v;
}

double TSpatialSearch::PointSegmentDistance(const TFloatPoint& P, const TFloatPoint& A, const TFloatPoint& B) const {
    // Asks the network for its unit instead of using fUnit, so this works before any Prepare.
    if (!IsAngularUnit(FNW->CoordinateUnit())) return PointSegmentDistancePlanar(P, A, B);
    const double k = RadiansPerUnit(FNW->CoordinateUnit());
    return PointSegmentDistanceSphere(UnitVector({P.x * k, P.y * k}), UnitVector({A.x * k, A.y * k}),
                                      UnitVector({B.x * k, B.y * k}));
}

double TSpatialSearch::PointDistance(const TFloatPoint& P, const TFloatPoint& Q) const {
    switch (FNW->CoordinateUnit()) {
        case cuDeg: return AngularDistanceDeg(P, Q);
        case cuGrad: return AngularDistanceGrad(P, Q);
        case cuRad: return AngularDistanceDeg({P.x * RadToDeg, P.y * RadToDeg}, {Q.x * RadToDeg, Q.y * RadToDeg});
        default: return std::hypot(Q.x - P.x, Q.y - P.y);
    }
}

TFloatRect TSpatialSearch::RadiusRect(const TFloatPoint& P, double r) const {
    return tarnex::RadiusRect(P, r, FNW->CoordinateUnit());
}

double TSpatialSearch::FirstWideningRadius(const TQuadTreeCell& start) const {
    // A network drawn on one line has cells of width or height 0; widening
    // from 0 would never grow.
    const auto sides = [&](const TFloatRect& R) {
        return std::pair{std::fabs(R.xmax - R.xmin) * fPerUnit, std::fabs(R.ymax - R.ymin) * fPerUnit};
    };
    auto [w, h] = sides(start.Rect);
    double a = std::min(w, h);
    // A planar leaf 0 wide and 4 high starts from 4.
    if (!(a > 0)) a = std::max(w, h);
    if (!(a > 0)) {
        auto [W, H] = sides(FNW->QuadTree()->MainCell()->Rect);
        a = std::max(W, H);
    }
    if (!(a > 0)) a = fAngular ? 1e-9 : 1;
    return a;
}

double TSpatialSearch::CoveringRadius(const TFloatPoint& P) const {
    // On the sphere no point is farther than half a turn.
    if (fAngular) return Pi;
    const TFloatRect& R = FNW->QuadTree()->MainCell()->Rect;
    const double dx = std::max(std::fabs(P.x - R.xmin), std::fabs(P.x - R.xmax));
    const double dy = std::max(std::fabs(P.y - R.ymin), std::fabs(P.y - R.ymax));
    // The farthest corner plus one percent: with P 3 and 4 from the farther sides, 5 becomes 5.05.
    return std::hypot(dx, dy) * 1.01;
}

void TSpatialSearch::NearestNode(const TFloatPoint& P, int32_t& node, double& distance) {
    CheckSpatialIndex();
    FNW->CheckCoordinate(P);
    Prepare(P);
    // Clears the flags on exceptions too; leftovers would make the next search skip those leaves.
    TScopeExit clear{[this] { ClearVisited(); }};
    const TQuadTreeCell* start = FNW->FindQuadTreeCell(P);
    double best = NothingFound;
    int32_t found = 0;
    const auto leaf = [&](const TQuadTreeCell& cell) {
        bool improved = false;
        for (int32_t n : cell.nodes) {
            if (FSkipNodes && FSkipNodes->GetBit(n)) continue;
            const double d = PointDistance(P, FNW->Node2Coordinate_raw(n));
            if (d < best) {
                best = d;
                found = n;
                improved = true;
            }
        }
        MarkVisited(cell.ID);
        if (improved) fRect = RadiusRect(P, best);
    };
    leaf(*start);
    if (found == 0) Widen(P, *start, leaf, [&] { return found != 0; });
    // A node in the own leaf does not end the search: one 5 away loses to one 2 away across the
    // cell border.
    if (found != 0) {
        fRect = RadiusRect(P, best);
        Walk(FNW->QuadTree()->MainCell(), true, leaf);
    }
    node = found;
    // NothingFound is returned unscaled, so callers can compare against it exactly.
    distance = found != 0 ? best * FNW->DistFactor() : NothingFound;
}

int32_t TSpatialSearch::NearestNodeSimple(const TFloatPoint& P) {
    int32_t node = 0;
    double distance = 0;
    NearestNode(P, node, distance);
    return node;
}

}  // namespace tarnex
