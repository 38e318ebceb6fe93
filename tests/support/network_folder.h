// Writes a complete network folder from a few links drawn as coordinates, for
// tests of everything that reads a folder. Independent of the import: nodes
// are the distinct end points of the links, numbered by falling degree (dead
// ends last; equal degrees in order of first appearance), and each link
// stands at its nodes in increasing link number.
//
//   tarnex_test::TTestNetwork net;
//   net.Links = {{{{0, 0}, {100, 0}}}, {{{100, 0}, {100, 50}, {200, 50}}, -1, 512}};
//   auto folder = tarnex_test::WriteNetworkFolder(dir, net);
//   nw.SetDirectory(folder.Directory);
//   nw.Open(true, false, true, 1);  // every option
//
// One call writes everything TNetwork::Open reads with every option:
// tarnex_config.ini, length.bin, link.bin, coord.bin, node.bin, the shapes
// (coord3.bin, coord3i.bin), attribute.bin, the external id index
// (index1.bin, index2.bin) and spatialindex.bin; and, when asked,
// limit1.bin .. limit<LimitFiles>.bin. A test of a folder without some of
// them switches them off (WriteAttributes ...).
//
// A link's length defaults to the length of its shape: great circle on the
// library's sphere (EarthRadiusKm) for angular units, planar otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_functions_geometry.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_externid.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_quadtree.h"

namespace tarnex_test {

struct TTestLink {
    // The shape from the from-node to the to-node, at least two points;
    // empty for a placeholder link. Any link of length 0 is a placeholder:
    // it has no nodes (from-node and to-node 0).
    std::vector<tarnex::TFloatPoint> Shape;
    // Kilometres; below 0: the length of the shape (see TestLinkLength).
    float Length = -1;
    // Attribute word (one-way in bits 9-10: 512 from->to only, 1024 to->from).
    uint16_t Attribute = 0;
    // Value of the link in limit1.bin .. limit9.bin.
    std::array<uint8_t, 9> Limits{};
};

struct TTestNetwork {
    tarnex::TCoordinateUnit Unit = tarnex::cuM;
    std::string CoordSys;
    std::string Prj;
    int32_t Epsg = 0;
    int64_t Key = 0;  // 0: plain files
    std::vector<TTestLink> Links;
    // External id of each link; empty: 1000 + the link number.
    std::vector<int32_t> ExternalIds;
    bool WriteAttributes = true;    // attribute.bin
    bool WriteShapes = true;        // coord3.bin, coord3i.bin
    bool WriteExternalIds = true;   // index1.bin, index2.bin
    bool WriteSpatialIndex = true;  // spatialindex.bin (needs the shapes)
    int LimitFiles = 0;             // writes limit1.bin .. limit<LimitFiles>.bin
};

// What was written, for the test's expectations.
struct TTestNetworkFolder {
    std::string Directory;  // with a trailing '/'
    tarnex::TNetworkGraph Graph;
    tarnex::TWordArray Attributes;                   // 1..LinkCount
    std::array<std::vector<uint8_t>, 10> Limits;     // [1..9], 1..LinkCount
    tarnex::TFloatRect Mbr;
    std::vector<int32_t> ExternalIds;                // 1..LinkCount (index 0 unused)
};

// Length in km of segment a-b: great circle on the library's sphere for the
// angular units, planar distance times the unit otherwise.
inline double TestSegmentKm(const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b, tarnex::TCoordinateUnit unit) {
    switch (unit) {
        case tarnex::cuDeg: return tarnex::AngularDistanceDeg(a, b) * tarnex::EarthRadiusKm;
        case tarnex::cuGrad: return tarnex::AngularDistanceGrad(a, b) * tarnex::EarthRadiusKm;
        case tarnex::cuRad:
            return tarnex::AngularDistanceDeg({a.x * tarnex::RadToDeg, a.y * tarnex::RadToDeg},
                                              {b.x * tarnex::RadToDeg, b.y * tarnex::RadToDeg}) *
                   tarnex::EarthRadiusKm;
        default: return std::hypot(b.x - a.x, b.y - a.y) * tarnex::KmPerUnit(unit);
    }
}

// The stored length of a link: its Length when given, else its shape's.
inline float TestLinkLength(const TTestLink& l, tarnex::TCoordinateUnit unit) {
    if (l.Shape.empty()) return 0;
    if (l.Length >= 0) return l.Length;
    double sum = 0;
    for (size_t i = 1; i < l.Shape.size(); ++i) sum += TestSegmentKm(l.Shape[i - 1], l.Shape[i], unit);
    return static_cast<float>(sum);
}

// The graph arrays of a test network.
inline tarnex::TNetworkGraph BuildTestGraph(const TTestNetwork& net) {
    using P = std::pair<double, double>;
    const int32_t L = static_cast<int32_t>(net.Links.size());
    std::map<P, int32_t> firstSeen;  // end point -> order of first appearance
    std::vector<P> points;
    std::vector<int32_t> degree;
    auto endPoint = [&](const tarnex::TFloatPoint& p) {
        auto [it, added] = firstSeen.try_emplace(P{p.x, p.y}, static_cast<int32_t>(points.size()));
        if (added) {
            points.push_back({p.x, p.y});
            degree.push_back(0);
        }
        return it->second;
    };
    std::vector<std::pair<int32_t, int32_t>> ends(static_cast<size_t>(L), {-1, -1});
    // A link of length 0 is a placeholder to the library: it has no nodes.
    std::vector<float> lengths(static_cast<size_t>(L), 0);
    for (int32_t i = 0; i < L; ++i) lengths[static_cast<size_t>(i)] = TestLinkLength(net.Links[static_cast<size_t>(i)], net.Unit);
    for (int32_t i = 0; i < L; ++i) {
        const auto& s = net.Links[static_cast<size_t>(i)].Shape;
        if (s.empty() || lengths[static_cast<size_t>(i)] == 0) continue;
        const int32_t a = endPoint(s.front()), b = endPoint(s.back());
        ends[static_cast<size_t>(i)] = {a, b};
        ++degree[static_cast<size_t>(a)];
        ++degree[static_cast<size_t>(b)];
    }
    std::vector<int32_t> order(points.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return degree[x] > degree[y]; });
    std::vector<int32_t> number(points.size());
    for (size_t i = 0; i < order.size(); ++i) number[static_cast<size_t>(order[i])] = static_cast<int32_t>(i) + 1;

    tarnex::TNetworkGraph g;
    g.LinkCount = L;
    g.NodeCount = static_cast<int32_t>(points.size());
    g.FLength.assign(static_cast<size_t>(L) + 1, 0);
    g.Fromnode.assign(static_cast<size_t>(L) + 1, 0);
    g.tonode.assign(static_cast<size_t>(L) + 1, 0);
    for (int32_t i = 0; i < L; ++i) {
        if (ends[static_cast<size_t>(i)].first < 0) continue;
        g.FLength[static_cast<size_t>(i) + 1] = lengths[static_cast<size_t>(i)];
        g.Fromnode[static_cast<size_t>(i) + 1] = number[static_cast<size_t>(ends[static_cast<size_t>(i)].first)];
        g.tonode[static_cast<size_t>(i) + 1] = number[static_cast<size_t>(ends[static_cast<size_t>(i)].second)];
    }
    g.FX.assign(points.size() + 1, 0);
    g.FY.assign(points.size() + 1, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        g.FX[static_cast<size_t>(number[i])] = points[i].first;
        g.FY[static_cast<size_t>(number[i])] = points[i].second;
    }
    g.Nodes = tarnex::BuildNodeArray(g.LinkCount, g.NodeCount, g.FLength, g.Fromnode, g.tonode);
    return g;
}

// Writes the folder (Dir with or without a trailing '/', which must exist).
inline TTestNetworkFolder WriteNetworkFolder(const std::string& Dir, const TTestNetwork& net) {
    TTestNetworkFolder f;
    f.Directory = Dir.empty() || Dir.back() != '/' ? Dir + "/" : Dir;
    f.Graph = BuildTestGraph(net);
    const int32_t L = f.Graph.LinkCount;
    const auto at = [](int32_t i) { return static_cast<size_t>(i); };
    bool first = true;
    for (const TTestLink& l : net.Links)
        for (const auto& p : l.Shape) {
            if (first) f.Mbr = {p.x, p.y, p.x, p.y};
            first = false;
            f.Mbr.xmin = std::min(f.Mbr.xmin, p.x);
            f.Mbr.ymin = std::min(f.Mbr.ymin, p.y);
            f.Mbr.xmax = std::max(f.Mbr.xmax, p.x);
            f.Mbr.ymax = std::max(f.Mbr.ymax, p.y);
        }
    // The spatial index is built from the plain link.bin, as in the import,
    // which scrambles link.bin only afterwards.
    const bool plainLinksFirst = net.WriteSpatialIndex && net.Key != 0;
    tarnex::WriteGraphFiles(f.Directory, f.Graph, net.Key);
    const auto writeLinks = [&](int64_t key) {
        tarnex::TVeskFileStream s(f.Directory + tarnex::LinkFileName, tarnex::fmCreate);
        tarnex::WriteLinks(s, f.Graph.Fromnode, f.Graph.tonode, L, key);
    };
    if (plainLinksFirst) writeLinks(0);

    f.Attributes.assign(at(L) + 1, 0);
    for (int32_t i = 0; i < L; ++i) f.Attributes[at(i) + 1] = net.Links[at(i)].Attribute;
    if (net.WriteAttributes) tarnex::WriteAttributeFile(f.Directory, f.Attributes, L, net.Key);
    for (int n = 1; n <= 9; ++n) {
        f.Limits[at(n)].assign(at(L) + 1, 0);
        for (int32_t i = 0; i < L; ++i) f.Limits[at(n)][at(i) + 1] = net.Links[at(i)].Limits[at(n - 1)];
        if (n <= net.LimitFiles) tarnex::WriteLimitFile(f.Directory, n, f.Limits[at(n)], L, net.Key);
    }
    tarnex::WriteConfigFile(f.Directory, net.Key != 0, net.Unit, net.CoordSys, net.Prj, net.Epsg, L, f.Mbr);

    if (net.WriteShapes || net.WriteSpatialIndex) {
        tarnex::TCoord3FileWriter w(f.Directory, net.Key);
        for (const TTestLink& l : net.Links) {
            std::vector<tarnex::TFloatPoint> inner;
            if (l.Shape.size() > 2) inner.assign(l.Shape.begin() + 1, l.Shape.end() - 1);
            w.Add(inner);
        }
        w.Finish();
    }
    if (net.WriteSpatialIndex) {
        tarnex::TQuadTreeSetup b;
        b.SetDirectory(f.Directory);
        b.Build(net.Key, nullptr);
        if (plainLinksFirst) writeLinks(net.Key);
        if (!net.WriteShapes) {
            std::filesystem::remove(f.Directory + "coord3.bin");
            std::filesystem::remove(f.Directory + "coord3i.bin");
        }
    }

    f.ExternalIds.assign(at(L) + 1, 0);
    for (int32_t i = 0; i < L; ++i)
        f.ExternalIds[at(i) + 1] = net.ExternalIds.empty() ? 1001 + i : net.ExternalIds.at(at(i));
    if (net.WriteExternalIds)
        tarnex::WriteExternalIdIndexFiles(f.Directory, std::vector<int32_t>(f.ExternalIds.begin() + 1, f.ExternalIds.end()));
    return f;
}

}  // namespace tarnex_test
