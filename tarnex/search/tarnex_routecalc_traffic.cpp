// TRouteCalc: all-or-nothing traffic assignment. Every trip is routed once
// with the calculator's settings and its whole volume is added to each link
// of the route in the direction of travel; the result is a line layer of
// the volumes per link and direction. The location form also loads the
// partial links at the trip ends and writes those links cut at the ends.
#include <cmath>
#include <string>
#include <vector>

#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "network/tarnex_traffic.h"
#include "search/tarnex_routecalc.h"
#include "search/tarnex_spatialsearch.h"

namespace tarnex {

namespace {

// Volumes per link and direction, summed in double precision and kept in
// single precision.
struct TVolumes {
    explicit TVolumes(int32_t L) : FT(static_cast<size_t>(L) + 1, 0), TF(static_cast<size_t>(L) + 1, 0) {}
    void Add(int32_t signedLink, float v) {
        float& cell = signedLink > 0 ? FT[static_cast<size_t>(signedLink)] : TF[static_cast<size_t>(-signedLink)];
        cell = static_cast<float>(static_cast<double>(cell) + v);
    }
    std::vector<float> FT, TF;
};

void AddError(std::unique_ptr<TIntegerList>& Errors, int32_t i) {
    if (!Errors) Errors = std::make_unique<TIntegerList>();
    Errors->Add(i);
}

std::string Inv(double v) { return FloatToStrInvariant(v); }

}  // namespace

void TRouteCalc::TrafficAssignment(const std::string& filename, TGISFormat GF, const TTrafficList& TL,
                                   std::unique_ptr<TIntegerList>& Errors) {
    Errors.reset();
    TNetwork& nw = Network();
    nw.CheckOpen();
    TVolumes vol(nw.LinkCount());
    TSpatialSearch ss(nw);
    for (int32_t i = 0; i < TL.Count(); ++i) {
        const TTraffic& t = TL[i];
        if (t.Volume == 0) continue;
        int32_t node1 = 0, node2 = 0;
        double d = 0;
        ss.NearestNode(t.P1, node1, d);
        ss.NearestNode(t.P2, node2, d);
        if (node1 == node2) continue;
        if (Route(node1, node2) > 0) {
            for (const int32_t l : BuildRoute(node2).links) vol.Add(l, t.Volume);
        } else {
            AddError(Errors, i);
        }
    }
    TExportFrame frame(nw, filename, GF);
    TGISWriter& w = frame.W();
    w.Pen = MIPen();
    w.StartHeader(3, otPline);
    w.AddField("ID", gfInteger, 9, 0);
    w.AddField("VolumeFT", gfFloat, 0, 0);
    w.AddField("VolumeTF", gfFloat, 0, 0);
    TFloatPointArrayEx polyline;
    for (int32_t n = 1; n <= nw.LinkCount(); ++n) {
        const float ft = vol.FT[static_cast<size_t>(n)], tf = vol.TF[static_cast<size_t>(n)];
        if (ft + tf == 0) continue;
        w.AddObject(1, false, std::to_string(n) + "," + Inv(ft) + "," + Inv(tf));
        nw.GetGISSection_raw(n, polyline);
        w.AddSection(0, polyline);
    }
    frame.Finish();
}

// A trip that stays on one link loads only the part between its two points:
// its start entry loads the part beyond the start point in the travel
// direction, and an entry of the opposite volume at the end point takes that
// load off again beyond the end point.
void TRouteCalc::TrafficAssignmentDyn(const std::string& filename, TGISFormat GF, const TTrafficList& TL,
                                      std::unique_ptr<TIntegerList>& Errors) {
    Errors.reset();
    TNetwork& nw = Network();
    nw.CheckOpen();
    TVolumes vol(nw.LinkCount());
    TLocationVolumeList entries;
    TSpatialSearch ss(nw);
    for (int32_t i = 0; i < TL.Count(); ++i) {
        const TTraffic& t = TL[i];
        if (t.Volume == 0) continue;
        const TLocation loc1 = ss.NearestLocationSimple(t.P1);
        const TLocation loc2 = ss.NearestLocationSimple(t.P2);
        TRoute route;
        if (!(RouteDynEx(loc1, loc2, route) > 0) || route.links.empty()) {
            AddError(Errors, i);
            continue;
        }
        const size_t n = route.links.size();
        const int32_t j = route.links.front(), k = route.links.back();
        const double p = loc1.percent, q = loc2.percent;
        if (n == 1) {
            entries.Add({TLocation{j, p}, t.Volume, true});
            entries.Add({TLocation{j, q}, -t.Volume, true});
            continue;
        }
        if (p != 0 && p != 1)
            entries.Add({TLocation{j, p}, t.Volume, true});
        else if ((p == 0 && j > 0) || (p == 1 && j < 0))
            vol.Add(j, t.Volume);
        for (size_t m = 1; m + 1 < n; ++m) vol.Add(route.links[m], t.Volume);
        if (q != 0 && q != 1)
            entries.Add({TLocation{k, q}, t.Volume, false});
        else if ((q == 1 && k > 0) || (q == 0 && k < 0))
            vol.Add(k, t.Volume);
    }
    entries.Sort();
    entries.merge();

    TExportFrame frame(nw, filename, GF);
    TGISWriter& w = frame.W();
    w.Pen = MIPen();
    w.StartHeader(5, otPline);
    w.AddField("ID", gfInteger, 9, 0);
    w.AddField("Percent1", gfFloat, 0, 0);
    w.AddField("Percent2", gfFloat, 0, 0);
    w.AddField("VolumeFT", gfFloat, 0, 0);
    w.AddField("VolumeTF", gfFloat, 0, 0);
    TFloatPointArrayEx polyline, piece;
    int32_t cursor = 0;
    std::vector<double> cuts;
    for (int32_t n = 1; n <= nw.LinkCount(); ++n) {
        const float ft = vol.FT[static_cast<size_t>(n)], tf = vol.TF[static_cast<size_t>(n)];
        const int32_t first = cursor;
        while (cursor < entries.Count() && std::abs(entries[cursor].Loc.link) == n) ++cursor;
        if (first == cursor) {
            if (ft + tf == 0) continue;
            w.AddObject(1, false, std::to_string(n) + ",0,1," + Inv(ft) + "," + Inv(tf));
            nw.GetGISSection_raw(n, polyline);
            w.AddSection(0, polyline);
            continue;
        }
        cuts.assign(1, 0.0);
        for (int32_t e = first; e < cursor; ++e) {
            const double p = entries[e].Loc.percent;  // a copy: the packed field has no aligned address
            if (p != cuts.back()) cuts.push_back(p);
        }
        if (cuts.back() != 1) cuts.push_back(1);
        nw.GetGISSection_raw(n, polyline);
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            const double a = cuts[c], b = cuts[c + 1];
            float vFT = ft, vTF = tf;
            for (int32_t e = first; e < cursor; ++e) {
                const TLocationVolume& v = entries[e];
                const double at = v.Loc.percent;
                if (v.Loc.link > 0) {
                    if (v.Start ? a >= at : b <= at) vFT += v.Volume;
                } else {
                    if (v.Start ? b <= at : a >= at) vTF += v.Volume;
                }
            }
            if (vFT + vTF == 0) continue;
            nw.ExtractSection_raw1(polyline, a, b, piece);
            w.AddObject(1, false,
                        std::to_string(n) + "," + Inv(a) + "," + Inv(b) + "," + Inv(vFT) + "," + Inv(vTF));
            w.AddSection(0, piece);
        }
    }
    frame.Finish();
}

}  // namespace tarnex
