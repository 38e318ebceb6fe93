// TSpatialSearch: places where the geometry suggests a connection the graph
// lacks: unjoined near nodes, nodes near a foreign link, pairs of dead ends
// to join, and nodes to snap onto a link.
#include <string>

#include "foundation/tarnex_format.h"
#include "network/tarnex_network_exportframe.h"
#include "search/tarnex_spatialsearch.h"
#include "search/tarnex_spatialsearch_walk.h"

namespace tarnex {

namespace {

// The output frame of the two layer searches: the spatial index is checked
// before the writer exists, so a closed network or one without index leaves
// no file; an empty result is dropped.
class TLayerSearch {
public:
    // The comma expression in the first argument of FFrame runs CheckSpatialIndex while the
    // arguments are still being evaluated, so a throw there leaves before TExportFrame is
    // constructed. Moving the check into the body would be too late.
    TLayerSearch(TSpatialSearch& search, const std::string& filename, TGISFormat GF,
                 const char* const (&fields)[3], uint8_t width3, uint8_t decimals3)
        : FSearch(search), FFrame((search.CheckSpatialIndex(), search.Network()), filename, GF) {
        TGISWriter& w = FFrame.W();
        // The 3 has to match the number of AddField calls, and Line has to write its values in the
        // same order as these fields.
        w.StartHeader(3, otPline);
        w.AddField(fields[0], gfInteger, 0, 0);
        w.AddField(fields[1], gfInteger, 0, 0);
        w.AddField(fields[2], gfFloat, width3, decimals3);
        w.Pen.Width = 10;
        FSearch.SetProgressMaxValue(search.Network().NodeCount());
        FSearch.SetProgressStart(0);
        FSearch.SetProgressStop(100);
    }
    // The values travel as one comma-separated text, so the distance needs a format without a
    // decimal comma, which would read as an extra field.
    void Line(const TFloatPoint& P1, const TFloatPoint& P2, int32_t a, int32_t b, double d) {
        FFrame.W().AddLine2(P1, P2, std::to_string(a) + "," + std::to_string(b) + "," + FloatToStrInvariant(d));
    }
    int32_t Finish() {
        // The number of written records is read while the writer is still open, and it also
        // decides whether the file is dropped.
        const int32_t count = FFrame.W().WrittenRecords();
        FFrame.Finish(count == 0);
        FSearch.ProgressExecuteZero();
        return count;
    }

private:
    TSpatialSearch& FSearch;
    TExportFrame FFrame;
};

constexpr const char* NodePairFields[3] = {"Node1", "Node2", "distance"};
constexpr const char* NodeLinkFields[3] = {"Node", "Link", "distance"};

}  // namespace

// Runs one radius search per node and draws a line to each selected node that NodesConnected does
// not report as joined to it. Radius is in km, as in the other searches; SelectNodes converts it.
int32_t TSpatialSearch::FindNonConnectedNodes(const std::string& filename, TGISFormat GF, double Radius) {
    TLayerSearch layer(*this, filename, GF, NodePairFields, 0, 0);
    TIntegerList list;
    const int32_t N = FNW->NodeCount();
    for (int32_t i = 1; i <= N; ++i) {
        const TFloatPoint Pi = FNW->Node2Coordinate_raw(i);
        SelectNodesList(Pi, Radius, list);
        for (int32_t k = 0; k < list.Count(); ++k) {
            const int32_t n = list[k];
            // A pair turns up twice, once from either node, and a node also finds itself at
            // distance 0. Asking for i < n settles both: nodes 4 and 9 give a line at i = 4 and
            // none at i = 9.
            if (i < n && !FNW->NodesConnected(i, n)) {
                const TFloatPoint Pn = FNW->Node2Coordinate_raw(n);
                layer.Line(Pi, Pn, i, n, FNW->DistanceBetweenPoints_raw(Pi, Pn));
            }
        }
        ProgressExecute(i);
    }
    return layer.Finish();
}

int32_t TSpatialSearch::FindNonConnected(const std::string& filename, TGISFormat GF, double Radius) {
    TLayerSearch layer(*this, filename, GF, NodeLinkFields, 20, 8);
    // The search rectangle needs the radius in the measure of the coordinates, while the distance
    // from DistanceToLink is compared with Radius as given.
    const double r = Radius / FNW->DistFactor();
    const int32_t N = FNW->NodeCount();
    TBitArray examined(static_cast<int64_t>(FNW->LinkCount()) + 1);
    TIntegerList touched;  // the bits to clear for the next node
    for (int32_t i = 1; i <= N; ++i) {
        const TFloatPoint Pi = FNW->Node2Coordinate_raw(i);
        Prepare(Pi);
        fRect = RadiusRect(Pi, r);
        // Clearing just the bits set for the previous node costs as much as that node's search
        // touched; clearing the whole array would cost LinkCount for each node.
        for (int32_t k = 0; k < touched.Count(); ++k) examined.SetBit2(touched[k], false);
        touched.Clear();
        Walk(FNW->QuadTree()->MainCell(), false, [&](const TQuadTreeCell& cell) {
            for (const TSubLink& s : cell.SLL) {
                const int32_t link = s.Link;
                // A link can have entries in several leaves. DistanceToLink measures the whole
                // link, so one look per node is enough.
                if (examined.GetBit(link)) continue;
                examined.SetBit2(link, true);
                touched.Add(link);
                const int32_t f = FNW->Fromnode[static_cast<size_t>(link)], t = FNW->tonode[static_cast<size_t>(link)];
                if (f == i || t == i) continue;
                double percent = 0, d = 0;
                int32_t side = 0;
                TFloatPoint Pnew;
                FNW->DistanceToLink(Pi, link, percent, side, d, Pnew);
                // A node that is already a neighbour of either end of the link is not reported.
                // The return below ends just this leaf's call and not the walk, so a node can get
                // one line from each of several leaves.
                if (d < Radius && !FNW->NodesConnected(i, f) && !FNW->NodesConnected(i, t)) {
                    layer.Line(Pi, Pnew, i, link, d);
                    return;  // the rest of this leaf waits for another leaf
                }
            }
        });
        ProgressExecute(i);
    }
    return layer.Finish();
}

// Pairs two nodes only if each is the other's sole neighbour within Radius. The loop runs from the
// first dead end to the last node and does not test the degree again, so it relies on the dead
// ends having the highest numbers.
void TSpatialSearch::JoinNodes(double Radius, TIntegerLists& Nodelists) {
    CheckSpatialIndex();
    Nodelists.Clear();
    TIntegerList list, list2;
    for (int32_t node1 = FNW->FirstDeadEndNode(); node1 <= FNW->NodeCount(); ++node1) {
        SelectNodesList(FNW->Node2Coordinate_raw(node1), Radius, list);
        // The node's own selection must hold it and exactly one other node.
        if (list.Count() != 2 || (list[0] != node1 && list[1] != node1)) continue;
        // Gives the other node whichever place node1 has in the list: for 7 and 12 with node1 = 7
        // it is 7 + 12 - 7 = 12.
        const int32_t node2 = list[0] + list[1] - node1;
        // Besides keeping a pair from being added twice, this makes node2 a dead end too: it is
        // above node1, and node1 is at or above the first dead end.
        if (node1 >= node2 || FNW->NodesConnected(node1, node2)) continue;
        // The check from the other side rejects ambiguous groups. With nodes at 0, 0.8 and 1.6 on
        // a line and a radius of 1, the first sees just the second, but the second sees both
        // others, so nothing is joined.
        SelectNodesList(FNW->Node2Coordinate_raw(node2), Radius, list2);
        if (list2.Count() != 2 || (list2[0] != node2 && list2[1] != node2)) continue;
        auto pair = std::make_shared<TIntegerList>();
        pair->Add(list[0]);
        pair->Add(list[1]);
        Nodelists.Add(pair);
    }
}

int32_t TSpatialSearch::SplitAndSnap(double Radius, TLocationList& LL) {
    CheckSpatialIndex();
    const TNetwork& nw = *FNW;
    TBitArray allowed(static_cast<int64_t>(nw.LinkCount()) + 1);
    allowed.SetAllTrue();
    // FBA limits NearestLocation to links whose bit is set. It points to a local array, so the
    // scope exit below has to reset it on every way out, exceptions included.
    FBA = &allowed;
    TScopeExit release{[this] { FBA = nullptr; }};
    // Skips the leading nodes of degree 3 or more. The main loop does not look at the degree
    // again, so it relies on nodes being numbered by falling degree. If none is left, first
    // becomes NodeCount + 1 and the loop does not run.
    int32_t first = 1;
    while (first <= nw.NodeCount() && nw.Degree_raw(first) >= 3) ++first;
    SetProgressMaxValue(nw.NodeCount() - first);
    SetProgressStart(0);
    SetProgressStop(100);
    int32_t count = 0;
    TIntegerList local;
    for (int32_t i = first; i <= nw.NodeCount(); ++i) {
        // The links at i and at its neighbours are out; the bits come back
        // after the node, which spares resetting the whole array per node.
        local.Clear();
        const int32_t d = nw.Degree_raw(i);
        for (int32_t k = 1; k <= d; ++k) {
            // Without this exclusion the node's own links would win at distance 0. Their numbers
            // come up again among the links of the far node, which is harmless because setting a
            // bit twice changes nothing.
            const int32_t L = nw.Node2Link(i, k);
            local.Add(L);
            const int32_t far = nw.OtherNode_raw(L, i);
            const int32_t fd = nw.Degree_raw(far);
            for (int32_t m = 1; m <= fd; ++m) local.Add(nw.Node2Link(far, m));
        }
        for (int32_t k = 0; k < local.Count(); ++k) allowed.SetBit2(local[k], false);
        const TFloatPoint Pi = nw.Node2Coordinate_raw(i);
        TLocation loc;
        int32_t side = 0;
        double dist = 0;
        TFloatPoint Pnew;
        NearestLocation(Pi, loc, side, dist, Pnew);
        for (int32_t k = 0; k < local.Count(); ++k) allowed.SetBit2(local[k], true);
        // Link 0 means nothing was found. A percent of exactly 0 or 1 is an end of the link, where
        // there is nothing to split.
        if (loc.link != 0 && dist < Radius && loc.percent != 0 && loc.percent != 1) {
            ++count;
            LL.Add4(loc, Pnew);
            for (int32_t k = 1; k <= d; ++k) {
                const int32_t L = nw.Node2Link(i, k);
                // Negative percents cannot be mistaken for a position on a link: -2 marks the from
                // end and -1 the to end as the one to move to Pnew. A node of degree 1 thus adds
                // two entries but raises count by one.
                LL.Add4(TLocation{L, nw.Fromnode[static_cast<size_t>(L)] == i ? -2.0 : -1.0}, Pnew);
            }
        }
        ProgressExecute(i - first);
    }
    ProgressExecuteZero();
    LL.RemoveDuplicates();
    LL.RemoveStartEndPos();
    return count;
}

}  // namespace tarnex
