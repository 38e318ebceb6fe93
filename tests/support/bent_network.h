// A grid network with the geometry of real roads, for the isochrone tests
// and benchmarks: Side x Side nodes about SpacingKm apart (each moved by up
// to a quarter of the spacing), in degrees around 7 E 45 N, one link to the
// east and one to the north of each node, each bent into a polyline of 2 to
// MaxVertices vertices (a sine of one to three half waves across the
// straight line, up to 30 % of its length high), so that link lengths vary
// and links carry many shape points (Monaco's roads have 6 a link on
// average, as MaxVertices 10 gives). 10 % of the links are one-way; speeds
// are drawn from 20 to 60 km/h. Everything is drawn from Seed, so the same
// options give the same network.
//
// KeepLinks below 1 keeps each grid link with that chance, so that nodes
// have from one to four links as in a city (0.65 gives a city's 1.3 links a
// node); Shuffle writes the links in a random order, so that neither links
// nor nodes are numbered along the map, as after an import of real data.
// Both draw from a generator of their own: the grid stays the same.
//
// Duplicates > 0 appends that many copies of links drawn from the grid,
// with the same shape and length but a speed and one-way of their own: the
// link points of a copy lie exactly on those of its original, as on a road
// digitised twice.
//
//   std::vector<float> minutes;  // per link 1..LinkCount, [0] = 0
//   TTestNetwork net = tarnex_test::BentGridNetwork({.Side = 20}, minutes);
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/tarnex_angles.h"
#include "support/network_folder.h"

namespace tarnex_test {

struct TBentGridOptions {
    int32_t Side = 10;
    double SpacingKm = 0.2;
    uint32_t Seed = 7;
    int32_t Duplicates = 0;
    int32_t MaxVertices = 30;  // at least 2
    double KeepLinks = 1;
    bool Shuffle = false;
};

inline TTestNetwork BentGridNetwork(const TBentGridOptions& o, std::vector<float>& Minutes) {
    TTestNetwork net;
    net.Unit = tarnex::cuDeg;
    net.Epsg = 4326;
    net.CoordSys = "CoordSys Earth Projection 1, 104";
    net.WriteExternalIds = false;
    std::mt19937 rng(o.Seed);
    std::uniform_real_distribution<double> u(0, 1);
    const double lat0 = 45, lon0 = 7;
    const double dlat = o.SpacingKm / tarnex::EarthRadiusKm * tarnex::RadToDeg;
    const double dlon = dlat / std::cos(lat0 * tarnex::DegToRad);
    const int32_t side = o.Side;
    std::vector<tarnex::TFloatPoint> node(static_cast<size_t>(side) * side);
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c)
            node[static_cast<size_t>(r * side + c)] = {lon0 + (c + 0.5 * (u(rng) - 0.5)) * dlon,
                                                      lat0 + (r + 0.5 * (u(rng) - 0.5)) * dlat};
    Minutes.assign(1, 0);
    // A one-way code and a speed of its own for link l.
    const auto finish = [&](TTestLink& l) {
        const double w = u(rng);
        l.Attribute = w < 0.05 ? 512 : w < 0.1 ? 1024 : 0;
        const double kmh = 20 + 40 * u(rng);
        Minutes.push_back(static_cast<float>(TestLinkLength(l, net.Unit) / kmh * 60));
        net.Links.push_back(l);
    };
    const auto add = [&](const tarnex::TFloatPoint& a, const tarnex::TFloatPoint& b) {
        TTestLink l;
        const int32_t vertices = 2 + static_cast<int32_t>(rng() % static_cast<uint32_t>(o.MaxVertices - 1));
        const double height = 0.3 * u(rng), waves = 1 + static_cast<double>(rng() % 3);
        // Across the line in ground distance, whatever the degrees' aspect.
        const double ex = (b.x - a.x) / dlon, ey = (b.y - a.y) / dlat;
        for (int32_t i = 0; i < vertices; ++i) {
            const double t = double(i) / (vertices - 1);
            const double s = height * std::sin(waves * M_PI * t);
            l.Shape.push_back({a.x + t * (b.x - a.x) - s * ey * dlon, a.y + t * (b.y - a.y) + s * ex * dlat});
        }
        l.Shape.front() = a;
        l.Shape.back() = b;
        finish(l);
    };
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c) {
            const tarnex::TFloatPoint& p = node[static_cast<size_t>(r * side + c)];
            if (c + 1 < side) add(p, node[static_cast<size_t>(r * side + c + 1)]);
            if (r + 1 < side) add(p, node[static_cast<size_t>((r + 1) * side + c)]);
        }
    if (o.KeepLinks < 1 || o.Shuffle) {
        std::mt19937 pick(o.Seed + 1);
        std::vector<size_t> order;
        for (size_t i = 0; i < net.Links.size(); ++i)
            if (o.KeepLinks >= 1 || u(pick) < o.KeepLinks) order.push_back(i);
        if (o.Shuffle) std::shuffle(order.begin(), order.end(), pick);
        std::vector<TTestLink> links;
        std::vector<float> minutes(1, 0);
        for (const size_t i : order) {
            links.push_back(net.Links[i]);
            minutes.push_back(Minutes[i + 1]);
        }
        net.Links = std::move(links);
        Minutes = std::move(minutes);
    }
    const size_t grid = net.Links.size();
    for (int32_t i = 0; i < o.Duplicates && grid > 0; ++i) {
        TTestLink copy = net.Links[rng() % grid];
        finish(copy);
    }
    return net;
}

}  // namespace tarnex_test
