// The Monaco roads drawn in other ways, for checks that an isochrone
// depends on the roads and not on how they are cut or where they lie: every
// link split at its shape points, links merged through the nodes where only
// two meet, a mesh of short links added, and the roads moved north (in
// degrees) or laid out in local metres. Each variant keeps the geometry, the
// one-ways and the travel cost (cost_s, shared along a link by length).
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_network.h"
#include "support/monaco_network.h"
#include "support/network_folder.h"
#include "support/test_files.h"

namespace tarnex_test::roads {

struct TRoads {
    TTestNetwork Net;
    std::vector<float> Cost;  // per link in Net.Links order
};

inline constexpr double EarthKm = 6378.13;  // the library's sphere
inline constexpr double MonacoLat = 43.74;  // the middle of the roads
inline constexpr double MonacoLon = 7.42;

// Where a point of the roads goes: the same ground distances, drawn in
// another place or unit.
struct TPlace {
    tarnex::TCoordinateUnit Unit = tarnex::cuDeg;
    double Lat = MonacoLat;  // the latitude the middle moves to (degrees)
    bool Metres = false;     // local metres around the middle instead

    tarnex::TFloatPoint operator()(const tarnex::TFloatPoint& p) const {
        const double toM = EarthKm * 1000 * tarnex::DegToRad;
        if (Metres) return {(p.x - MonacoLon) * std::cos(p.y * tarnex::DegToRad) * toM, (p.y - MonacoLat) * toM};
        const double lat = p.y + (Lat - MonacoLat);
        return {MonacoLon + (p.x - MonacoLon) * std::cos(p.y * tarnex::DegToRad) / std::cos(lat * tarnex::DegToRad),
                lat};
    }
};

inline TRoads MonacoRoads(const TMonacoNetwork& m, const TPlace& place = {}) {
    TRoads r;
    if (place.Metres) {
        r.Net.Unit = tarnex::cuM;
    } else {
        r.Net.Unit = tarnex::cuDeg;
        r.Net.Epsg = 4326;
        r.Net.CoordSys = "CoordSys Earth Projection 1, 104";
    }
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        TTestLink link;
        for (const tarnex::TFloatPoint& p : m.Shapes[static_cast<size_t>(l)]) link.Shape.push_back(place(p));
        link.Attribute = m.Oneway[static_cast<size_t>(l)] == 1 ? 512 : m.Oneway[static_cast<size_t>(l)] == -1 ? 1024 : 0;
        if (m.LengthM[static_cast<size_t>(l)] <= 0) continue;
        r.Net.Links.push_back(std::move(link));
        r.Cost.push_back(m.CostS[static_cast<size_t>(l)]);
    }
    return r;
}

inline double ShapeKm(const std::vector<tarnex::TFloatPoint>& s, tarnex::TCoordinateUnit unit) {
    double km = 0;
    for (size_t i = 1; i < s.size(); ++i) km += TestSegmentKm(s[i - 1], s[i], unit);
    return km;
}

// Every link cut at each of its shape points into two-point links.
inline TRoads SplitAtShapePoints(const TRoads& in) {
    TRoads r;
    r.Net = in.Net;
    r.Net.Links.clear();
    for (size_t l = 0; l < in.Net.Links.size(); ++l) {
        const TTestLink& link = in.Net.Links[l];
        const double km = ShapeKm(link.Shape, in.Net.Unit);
        for (size_t i = 1; i < link.Shape.size(); ++i) {
            const double part = TestSegmentKm(link.Shape[i - 1], link.Shape[i], in.Net.Unit);
            if (part <= 0) continue;
            TTestLink piece = link;
            piece.Shape = {link.Shape[i - 1], link.Shape[i]};
            r.Net.Links.push_back(piece);
            r.Cost.push_back(static_cast<float>(in.Cost[l] * (km > 0 ? part / km : 0)));
        }
    }
    return r;
}

// Links joined through every node where exactly two meet and both let
// traffic through the same way (their one-ways agree along the joined road).
inline TRoads MergedThroughTwoLinkNodes(const TRoads& in) {
    using Key = std::pair<double, double>;
    const auto key = [](const tarnex::TFloatPoint& p) { return Key{p.x, p.y}; };
    std::map<Key, std::vector<size_t>> at;
    for (size_t l = 0; l < in.Net.Links.size(); ++l) {
        at[key(in.Net.Links[l].Shape.front())].push_back(l);
        at[key(in.Net.Links[l].Shape.back())].push_back(l);
    }
    // One-way as seen travelling the link from a to b: 0 both, 1 a->b only, 2 b->a only.
    const auto way = [&](size_t l, bool reversed) {
        const uint16_t a = in.Net.Links[l].Attribute;
        const int w = a == 512 ? 1 : a == 1024 ? 2 : 0;
        return reversed && w ? 3 - w : w;
    };
    std::vector<char> used(in.Net.Links.size(), 0);
    TRoads r;
    r.Net = in.Net;
    r.Net.Links.clear();
    const auto joinable = [&](const Key& node) { return at[node].size() == 2 && at[node][0] != at[node][1]; };
    for (size_t l0 = 0; l0 < in.Net.Links.size(); ++l0) {
        if (used[l0]) continue;
        // Walk back to the start of the road: while the from end joins one
        // more link of the same way.
        size_t l = l0;
        bool rev = false;  // travelled against its digitising
        for (size_t guard = 0; guard < in.Net.Links.size(); ++guard) {
            const TTestLink& cur = in.Net.Links[l];
            const Key start = key(rev ? cur.Shape.back() : cur.Shape.front());
            if (!joinable(start)) break;
            const size_t prev = at[start][0] == l ? at[start][1] : at[start][0];
            const bool prevRev = key(in.Net.Links[prev].Shape.front()) == start;  // it ends at start when not reversed
            if (used[prev] || prev == l0 || way(prev, prevRev) != way(l, rev)) break;
            l = prev;
            rev = prevRev;
        }
        TTestLink merged;
        merged.Attribute = way(l, rev) == 1 ? 512 : way(l, rev) == 2 ? 1024 : 0;
        double cost = 0;
        for (;;) {
            used[l] = 1;
            std::vector<tarnex::TFloatPoint> s = in.Net.Links[l].Shape;
            if (rev) std::reverse(s.begin(), s.end());
            merged.Shape.insert(merged.Shape.end(), s.begin() + (merged.Shape.empty() ? 0 : 1), s.end());
            cost += in.Cost[l];
            const Key end = key(merged.Shape.back());
            if (!joinable(end)) break;
            const size_t next = at[end][0] == l ? at[end][1] : at[end][0];
            const bool nextRev = key(in.Net.Links[next].Shape.back()) == end;
            const tarnex::TFloatPoint far = nextRev ? in.Net.Links[next].Shape.front() : in.Net.Links[next].Shape.back();
            // A road that closes on itself keeps a node where it closes.
            if (used[next] || way(next, nextRev) != way(l, rev) || key(far) == key(merged.Shape.front())) break;
            l = next;
            rev = nextRev;
        }
        r.Net.Links.push_back(std::move(merged));
        r.Cost.push_back(static_cast<float>(cost));
    }
    return r;
}

// A square mesh of n x n nodes step metres apart (both ways, 5 s a link),
// its corner at corner (degrees), tied to the road point tie by one link.
inline void AddMesh(TRoads& r, const tarnex::TFloatPoint& corner, const tarnex::TFloatPoint& tie, int n, double step) {
    const double dy = step / (EarthKm * 1000 * tarnex::DegToRad);
    const double dx = dy / std::cos(corner.y * tarnex::DegToRad);
    const auto node = [&](int i, int j) { return tarnex::TFloatPoint{corner.x + i * dx, corner.y + j * dy}; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i + 1 < n) {
                r.Net.Links.push_back({{node(i, j), node(i + 1, j)}});
                r.Cost.push_back(1.0f);
            }
            if (j + 1 < n) {
                r.Net.Links.push_back({{node(i, j), node(i, j + 1)}});
                r.Cost.push_back(1.0f);
            }
        }
    r.Net.Links.push_back({{tie, corner}});
    r.Cost.push_back(static_cast<float>(ShapeKm({tie, corner}, tarnex::cuDeg) * 3600 / 30));  // 30 km/h
}

// A network folder of the roads, opened with its costs as cost set 0; the
// folder goes with the object.
struct TOpenRoads {
    std::string Dir;
    TTestNetworkFolder Folder;
    tarnex::TNetwork Nw;
    explicit TOpenRoads(const TRoads& r) {
        Dir = tarnex::testfiles::MakeTempDir("tarnex_roads");
        Folder = WriteNetworkFolder(Dir, r.Net);
        Nw.SetDirectory(Folder.Directory);
        Nw.Open(true, true, true, 0);
        Nw.CreateArrayCost(1);
        for (int32_t l = 1; l <= Nw.LinkCount(); ++l)
            if (Nw.FLength[static_cast<size_t>(l)] != 0) Nw.SetCost(0, l, r.Cost[static_cast<size_t>(l - 1)]);
    }
    ~TOpenRoads() {
        Nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

}  // namespace tarnex_test::roads
