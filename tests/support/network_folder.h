// Writes a complete network folder from a few links drawn as coordinates, for
// tests of everything that reads a folder. Independent of the import: nodes
// are the distinct end points of the links, numbered by falling degree (dead
// ends last; equal degrees in order of first appearance), and each link
// stands at its nodes in increasing link number.
//
//   tarnex_test::TTestNetwork net;
//   net.Links = {{{{0, 0}, {100, 0}}}, {{{100, 0}, {100, 50}, {200, 50}}, -1, 512}};
//   auto folder = tarnex_test::WriteNetworkFolder(dir, net);
//
// Writes tarnex_config.ini, length.bin, link.bin, coord.bin, node.bin and,
// when asked, attribute.bin and limit1.bin .. limit<LimitFiles>.bin.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "network/tarnex_configfile.h"
#include "network/tarnex_networkfiles.h"
#include "foundation/tarnex_types.h"

namespace tarnex_test {

struct TTestLink {
    // The shape from the from-node to the to-node, at least two points;
    // empty for a placeholder link (length 0, no nodes).
    std::vector<tarnex::TFloatPoint> Shape;
    // Kilometres; below 0: the planar length of the shape times the unit.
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
    bool WriteAttributes = false;
    int LimitFiles = 0;  // writes limit1.bin .. limit<LimitFiles>.bin
};

// What was written, for the test's expectations.
struct TTestNetworkFolder {
    std::string Directory;  // with a trailing '/'
    tarnex::TNetworkGraph Graph;
    tarnex::TWordArray Attributes;                   // 1..LinkCount
    std::array<std::vector<uint8_t>, 10> Limits;     // [1..9], 1..LinkCount
    tarnex::TFloatRect Mbr;
};

inline float TestLinkLength(const TTestLink& l, tarnex::TCoordinateUnit unit) {
    if (l.Shape.empty()) return 0;
    if (l.Length >= 0) return l.Length;
    double sum = 0;
    for (size_t i = 1; i < l.Shape.size(); ++i)
        sum += std::hypot(l.Shape[i].x - l.Shape[i - 1].x, l.Shape[i].y - l.Shape[i - 1].y);
    return static_cast<float>(sum * tarnex::KmPerUnit(unit));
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
    for (int32_t i = 0; i < L; ++i) {
        const auto& s = net.Links[static_cast<size_t>(i)].Shape;
        if (s.empty()) continue;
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
        const TTestLink& link = net.Links[static_cast<size_t>(i)];
        if (link.Shape.empty()) continue;
        g.FLength[static_cast<size_t>(i) + 1] = TestLinkLength(link, net.Unit);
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

// Writes the folder (Dir with or without a trailing '/').
inline TTestNetworkFolder WriteNetworkFolder(const std::string& Dir, const TTestNetwork& net) {
    TTestNetworkFolder f;
    f.Directory = Dir.empty() || Dir.back() != '/' ? Dir + "/" : Dir;
    f.Graph = BuildTestGraph(net);
    const int32_t L = f.Graph.LinkCount;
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
    tarnex::WriteGraphFiles(f.Directory, f.Graph, net.Key);
    f.Attributes.assign(static_cast<size_t>(L) + 1, 0);
    for (int32_t i = 0; i < L; ++i) f.Attributes[static_cast<size_t>(i) + 1] = net.Links[static_cast<size_t>(i)].Attribute;
    if (net.WriteAttributes) tarnex::WriteAttributeFile(f.Directory, f.Attributes, L, net.Key);
    for (int n = 1; n <= 9; ++n) {
        f.Limits[static_cast<size_t>(n)].assign(static_cast<size_t>(L) + 1, 0);
        for (int32_t i = 0; i < L; ++i)
            f.Limits[static_cast<size_t>(n)][static_cast<size_t>(i) + 1] =
                net.Links[static_cast<size_t>(i)].Limits[static_cast<size_t>(n - 1)];
        if (n <= net.LimitFiles) tarnex::WriteLimitFile(f.Directory, n, f.Limits[static_cast<size_t>(n)], L, net.Key);
    }
    tarnex::WriteConfigFile(f.Directory, net.Key != 0, net.Unit, net.CoordSys, net.Prj, net.Epsg, L, f.Mbr);
    return f;
}

}  // namespace tarnex_test
