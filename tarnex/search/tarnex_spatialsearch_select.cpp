// TSpatialSearch: links and nodes within a radius or a rectangle.
#include <algorithm>

#include "search/tarnex_spatialsearch.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

// Does the work for both link selections below. List may be null, but BA is needed in either case
// because it also keeps a link from being taken twice.
void TSpatialSearch::SelectLinks(const TFloatPoint& P, double Radius, TIntegerList* List, TBitArray& BA) {
    CheckSpatialIndex();
    FNW->CheckCoordinate(P);
    Prepare(P);
    const double r = Radius / FNW->DistFactor();
    if (List) List->Clear();
    // Bits are addressed by link number, so the highest link needs a size of LinkCount + 1.
    BA.SetSize(static_cast<int64_t>(FNW->LinkCount()) + 1);
    BA.SetAllFalse();
    fRect = RadiusRect(P, r);
    Walk(FNW->QuadTree()->MainCell(), false, [&](const TQuadTreeCell& cell) {
        for (const TSubLink& s : cell.SLL) {
            // The bit array stops every later run of a link already taken.
            if ((FSkipLinks && FSkipLinks->GetBit(s.Link)) || BA.GetBit(s.Link)) continue;
            const TLinkPoints pts = LinkPoints(s.Link);
            // An entry covers only a run of the link's points, and its end is capped at the last
            // point that exists.
            const int32_t last = std::min<int32_t>(s.sub2, pts.Count() - 1);
            bool selected = false;
            if (fMBRselect) {
                // In this mode one point inside the rectangle is enough, so a link can be selected
                // although it is farther away than Radius: a corner lies about 1.4 times the
                // radius from P.
                for (int32_t j = s.sub1; j <= last && !selected; ++j) selected = PointInRect(fRect, pts[j], fHalfTurn);
            } else {
                // The lambda assigns and returns selected, so the scan stops at the first segment
                // nearer than r. A segment at exactly r does not count.
                ForEachSegment(P, pts, s.sub1, last, r, [&](int32_t, double d) { return selected = d < r; });
            }
            if (selected) {
                BA.SetBit2(s.Link, true);
                if (List) List->Add(s.Link);
            }
        }
    });
    // The walk delivers links in cell order; sorting makes the result independent of how the
    // quadtree is divided.
    if (List) List->Sort();
}

void TSpatialSearch::SelectLinksArray(const TFloatPoint& P, double Radius, TBitArray& BA) {
    SelectLinks(P, Radius, nullptr, BA);
}

void TSpatialSearch::SelectLinksList(const TFloatPoint& P, double Radius, TIntegerList& List) {
    TBitArray BA;
    SelectLinks(P, Radius, &List, BA);
}

// Both outputs are optional. Unlike links, nodes are added without a test for repeats, which
// relies on a node being listed in one leaf only.
void TSpatialSearch::SelectNodes(const TFloatPoint& P, double Radius, TIntegerList* List, TBitArray* BA) {
    CheckSpatialIndex();
    FNW->CheckCoordinate(P);
    Prepare(P);
    const double r = Radius / FNW->DistFactor();
    if (List) List->Clear();
    if (BA) {
        BA->SetSize(static_cast<int64_t>(FNW->NodeCount()) + 1);
        BA->SetAllFalse();
    }
    fRect = RadiusRect(P, r);
    Walk(FNW->QuadTree()->MainCell(), false, [&](const TQuadTreeCell& cell) {
        for (int32_t n : cell.nodes) {
            if (FSkipNodes && FSkipNodes->GetBit(n)) continue;
            const TFloatPoint Q = FNW->Node2Coordinate_raw(n);
            // A node lying at P has distance 0 and is selected for any positive radius; JoinNodes
            // counts on finding the node itself in its list.
            if (fMBRselect ? PointInRect(fRect, Q, fHalfTurn) : PointDistance(P, Q) < r) {
                if (BA) BA->SetBit2(n, true);
                if (List) List->Add(n);
            }
        }
    });
    if (List) List->Sort();
}

void TSpatialSearch::SelectNodesArray(const TFloatPoint& P, double Radius, TBitArray& BA) {
    SelectNodes(P, Radius, nullptr, &BA);
}

void TSpatialSearch::SelectNodesList(const TFloatPoint& P, double Radius, TIntegerList& List) {
    SelectNodes(P, Radius, &List, nullptr);
}

// Rect is in the network's coordinates, so there is no conversion from km, and fMBRselect plays no
// part.
void TSpatialSearch::SelectLinksRect(const TFloatRect& Rect, TIntegerList& List) {
    CheckSpatialIndex();
    Prepare({});
    List.Clear();
    TBitArray taken(static_cast<int64_t>(FNW->LinkCount()) + 1);
    fRect = Rect;
    Walk(FNW->QuadTree()->MainCell(), false, [&](const TQuadTreeCell& cell) {
        for (const TSubLink& s : cell.SLL) {
            if ((FSkipLinks && FSkipLinks->GetBit(s.Link)) || taken.GetBit(s.Link)) continue;
            const TLinkPoints pts = LinkPoints(s.Link);
            const int32_t last = std::min<int32_t>(s.sub2, pts.Count() - 1);
            // Only the points of a link are tested: one that crosses the rectangle between two
            // points outside it is not selected.
            for (int32_t j = s.sub1; j <= last; ++j)
                if (PointInRect(Rect, pts[j], fHalfTurn)) {
                    taken.SetBit2(s.Link, true);
                    List.Add(s.Link);
                    break;
                }
        }
    });
    List.Sort();
}

// The nodes stay in the order of the walk, so a caller that needs ascending numbers has to sort
// them.
void TSpatialSearch::SelectNodesRect(const TFloatRect& Rect, TIntegerList& List) {
    CheckSpatialIndex();
    Prepare({});
    List.Clear();
    fRect = Rect;
    Walk(FNW->QuadTree()->MainCell(), false, [&](const TQuadTreeCell& cell) {
        for (int32_t n : cell.nodes) {
            // Skipped nodes stay out here as in every other node search.
            if (FSkipNodes && FSkipNodes->GetBit(n)) continue;
            if (PointInRect(Rect, FNW->Node2Coordinate_raw(n), fHalfTurn)) List.Add(n);
        }
    });
}

}  // namespace tarnex
