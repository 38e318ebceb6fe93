// Seeded site lists of the kinds that strain a polygon builder (exact and
// rotated lattices, honeycombs, circles, concentric circles, ellipses,
// spirals, lines, near twins, twins 1, 2, 4 and 8 merge distances from a site
// of a lattice, a row or a circle, exact twins of other costs, vertices on
// the frame and at its corners, clusters at the corners of the whole globe,
// tiny, huge and far-off extents, random sets), in metres and in 7-decimal
// degrees, each with starts among its sites and costs by distance to them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "isochrone/voronoi_case_meaning.h"

namespace tarnex::generatedsites {

using voronoicase::Case;
using voronoicase::CaseSite;

enum Family {
    Lattice, Rotated, Honeycomb, Circle, Line, Twins, FrameEdge, Tiny, Huge, Offset, Random, Jittered,
    Ellipse, Spiral, FrameCorner, TwinLattice, TwinLattice2, TwinLattice4, TwinLattice8, TwinRow1, TwinRow2,
    TwinRow4, TwinRow8, TwinCircle1, TwinCircle2, TwinCircle4, TwinCircle8, Concentric, GlobeCorners,
    CostlyTwins, Families
};

inline const char* const FamilyName[] = {"lattice", "rotated",  "honeycomb", "circle",       "line",
                                  "twins",   "frame edge", "tiny",    "huge",         "offset",
                                  "random",  "jittered", "ellipse",   "spiral",       "frame corner",
                                  "twin beside lattice", "twin 2 merges beside lattice",
                                  "twin 4 merges beside lattice", "twin 8 merges beside lattice",
                                  "twin 1 merge beside row", "twin 2 merges beside row", "twin 4 merges beside row",
                                  "twin 8 merges beside row", "twin 1 merge beside circle",
                                  "twin 2 merges beside circle", "twin 4 merges beside circle",
                                  "twin 8 merges beside circle", "concentric circles", "globe corners",
                                  "costly twins"};
static_assert(std::size(FamilyName) == Families);

// How many merge distances from a site of its shape the family puts a twin
// (0: none of its own).
inline int TwinMerges(Family f) {
    switch (f) {
        case TwinLattice: case TwinRow1: case TwinCircle1: return 1;
        case TwinLattice2: case TwinRow2: case TwinCircle2: return 2;
        case TwinLattice4: case TwinRow4: case TwinCircle4: return 4;
        case TwinLattice8: case TwinRow8: case TwinCircle8: return 8;
        default: return 0;
    }
}

struct Generator {
    std::mt19937_64 rng;
    explicit Generator(uint64_t seed) : rng(seed) {}
    double U() { return std::uniform_real_distribution<double>(0, 1)(rng); }
    int I(int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); }

    // Points of the family in a unit-ish square around 0 (before scaling).
    std::vector<TFloatPoint> Shape(Family f) {
        std::vector<TFloatPoint> p;
        switch (f) {
            case Lattice:
            case Rotated:
            case Honeycomb: {
                const int nx = 2 + I(6), ny = 2 + I(6);
                const double a = f == Rotated ? (I(2) ? 1e-9 * (1 + I(100)) : U() * std::numbers::pi) : 0;
                for (int i = 0; i < nx; ++i)
                    for (int j = 0; j < ny; ++j) {
                        const double x = i + (f == Honeycomb && j % 2 ? 0.5 : 0);
                        const double y = f == Honeycomb ? j * std::sqrt(3.0) / 2 : j;
                        p.push_back({x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)});
                    }
                break;
            }
            case Circle: {
                const int n = 4 + I(16);
                const double r = 1 + U() * 3;
                for (int k = 0; k < n; ++k) {
                    const double a = 2 * std::numbers::pi * k / n;
                    p.push_back({r * std::cos(a), r * std::sin(a)});
                }
                if (I(2)) p.push_back({0, 0});
                break;
            }
            case Line: {
                const int n = 3 + I(12);
                const double a = I(3) ? U() * std::numbers::pi : 0;
                for (int k = 0; k < n; ++k) p.push_back({k * std::cos(a), k * std::sin(a)});
                for (int k = I(3); k > 0; --k) p.push_back({U() * n, U() * n - n / 2.0});
                break;
            }
            case FrameEdge: {
                // Three sites whose circle centre lies on the line of the
                // leftmost one, and one far to the right.
                const double d = 0.5 + U(), e = 0.5 + U();
                p = {{0, -d}, {e, 0}, {0, d}, {10 + U() * 1000, U() - 0.5}};
                if (I(2)) p.push_back({0, -3 * d});
                break;
            }
            case Ellipse: {
                // Points of an ellipse, turned: those mirrored about its axes
                // lie four by four on one circle, the others near one.
                const int n = 5 + I(16);
                const double a = 1 + U() * 3, b = a * (0.2 + 0.8 * U());
                const double turn = I(2) ? 0 : U() * std::numbers::pi, phase = I(2) ? 0 : U();
                for (int k = 0; k < n; ++k) {
                    const double t = 2 * std::numbers::pi * (k + phase) / n;
                    const double x = a * std::cos(t), y = b * std::sin(t);
                    p.push_back({x * std::cos(turn) - y * std::sin(turn), x * std::sin(turn) + y * std::cos(turn)});
                }
                if (I(2)) p.push_back({0, 0});
                break;
            }
            case Spiral: {
                // A spiral that stays within a hair of one circle: every
                // four sites a little off it, by 1e-15 to 1e-3 of the radius.
                const int n = 6 + I(14);
                const double r = 1 + U() * 3, grow = std::pow(10.0, -3 - I(13)), phase = U() * 6;
                for (int k = 0; k < n; ++k) {
                    const double t = phase + k * 2.399963229728653;
                    p.push_back({r * (1 + grow * k) * std::cos(t), r * (1 + grow * k) * std::sin(t)});
                }
                break;
            }
            case FrameCorner: {
                // Sites in a 4 x 4 box and three or four more on a circle about
                // the frame's corner (0.1 % of the box outside it), within the
                // box: their vertex falls on the corner, or a rounding off it.
                const int n = 3 + I(10);
                p = {{0, 4 * U()}, {4 * U(), 0}, {4, 4}};
                for (int k = 0; k < n; ++k) p.push_back({U() * 4, U() * 4});
                const double q = -0.004, r = -q * (1.5 + U() * 3);
                // Angles at which the circle lies in the box: cos and sin at least -q / r.
                const double a0 = std::asin(-q / r), a1 = std::acos(-q / r);
                const int m = 3 + I(2);
                for (int k = 0; k < m; ++k) {
                    const double t = a0 + (a1 - a0) * (k + 0.5) / m;
                    p.push_back({q + r * std::cos(t), q + r * std::sin(t)});
                }
                // Any of the four corners.
                const bool fx = I(2), fy = I(2);
                for (TFloatPoint& pt : p) pt = {fx ? 4 - pt.x : pt.x, fy ? 4 - pt.y : pt.y};
                break;
            }
            case TwinLattice:
            case TwinLattice2:
            case TwinLattice4:
            case TwinLattice8: {
                // A lattice, square or at 45 degrees; the twin some merge
                // distances from one of its sites is added by MakeCase.
                const int nx = 2 + I(5), ny = 2 + I(5);
                const bool diagonal = I(2);
                for (int i = 0; i < nx; ++i)
                    for (int j = 0; j < ny; ++j)
                        p.push_back(diagonal ? TFloatPoint{(i - j) * 0.5, (i + j) * 0.5}
                                             : TFloatPoint{double(i), double(j)});
                break;
            }
            case TwinRow1:
            case TwinRow2:
            case TwinRow4:
            case TwinRow8: {
                // One row or two, along x.
                const int n = 3 + I(12), rows = 1 + I(2), gap = 1 + I(3);
                for (int r = 0; r < rows; ++r)
                    for (int k = 0; k < n; ++k) p.push_back({k + (r ? 0.5 * I(2) : 0), double(r * gap)});
                break;
            }
            case TwinCircle1:
            case TwinCircle2:
            case TwinCircle4:
            case TwinCircle8:
                return Shape(Circle);
            case Concentric: {
                // Two circles about one centre, at angles of their own: every
                // site a rounding off its circle.
                const double r = 1 + U() * 3, r2 = r * (1.2 + U() * 2);
                for (const double radius : {r, r2}) {
                    const int n = 4 + I(14);
                    const double phase = I(2) ? 0 : U();
                    for (int k = 0; k < n; ++k) {
                        const double a = 2 * std::numbers::pi * (k + phase) / n;
                        p.push_back({radius * std::cos(a), radius * std::sin(a)});
                    }
                }
                if (I(2)) p.push_back({0, 0});
                break;
            }
            case GlobeCorners: {
                // Clusters of sites 1e-7 (degrees) apart at two to four of the
                // corners of the globe's frame, 360 by 180, inside it.
                const TFloatPoint corners[] = {{-180, -90}, {-180, 90}, {180, -90}, {180, 90}};
                const int first = I(4), count = 2 + I(3);
                for (int c = 0; c < count; ++c) {
                    const TFloatPoint q = corners[(first + c) % 4];
                    for (int m = 2 + I(9); m > 0; --m)
                        p.push_back({q.x - std::copysign(1e-7 * I(10), q.x), q.y - std::copysign(1e-7 * I(10), q.y)});
                }
                break;
            }
            case CostlyTwins: {
                // Random sites or a lattice, some twice at one point (each
                // copy takes a cost of its own in MakeCase).
                p = Shape(I(2) ? Lattice : Random);
                for (int k = 1 + I(4); k > 0; --k) p.push_back(p[static_cast<size_t>(I(static_cast<int>(p.size())))]);
                break;
            }
            case Jittered: {
                // A lattice, honeycomb, circle or line, each point later moved
                // a few units in the last place: every four sites a rounding
                // off one circle, every three a rounding off one line.
                static constexpr Family Bases[] = {Lattice, Honeycomb, Circle, Line};
                return Shape(Bases[I(4)]);
            }
            default: {
                const int n = 3 + I(40);
                for (int k = 0; k < n; ++k) p.push_back({U() * 4, U() * 4});
                break;
            }
        }
        return p;
    }
};

struct Space {
    bool degrees;
    double x0, y0, unit;  // origin and the size of one shape unit
};

inline double Round7(double v) { return std::round(v * 1e7) / 1e7; }

// One run of the family: sites at the shape scaled into the space, a near
// twin or two, starts among the sites, costs by distance to the nearest start.
inline Case MakeCase(Generator& g, Family f, bool degrees, int variant) {
    Space s{degrees, degrees ? 8.2772 : 500000, degrees ? 49.4159 : 5000000, degrees ? 1e-4 : 10};
    if (f == Tiny) s.unit = degrees ? 2e-12 * (1 + g.I(10)) : 1e-7 * (1 + g.I(10));
    if (f == Huge) s.unit = degrees ? 10 : 1e6, s.x0 = degrees ? 0 : 1e6, s.y0 = degrees ? 0 : 1e6;
    if (f == Offset) s.x0 = degrees ? 179.5 : 4e7, s.y0 = degrees ? -89.5 : 9e6;
    if (f == GlobeCorners) s = {degrees, 0, 0, 1};
    std::vector<TFloatPoint> pts = g.Shape(f);
    for (TFloatPoint& p : pts) {
        p = {s.x0 + p.x * s.unit, s.y0 + p.y * s.unit};
        if (degrees && f != Tiny) p = {Round7(p.x), Round7(p.y)};
        if (f == Jittered) {
            auto jitter = [&](double v) { return v + (g.I(17) - 8) * std::fabs(v) * 0x1p-52; };
            p = {jitter(p.x), jitter(p.y)};
        }
    }
    // Near twins: at 1 ulp .. metres, mostly at 1.5 to 4 times the merge distance.
    const double m = std::max(std::fabs(s.x0), std::fabs(s.y0)) + 4 * s.unit;
    const double mergeTol = m * 0x1p-44;
    const int twins = f == Twins || f == CostlyTwins ? 1 + g.I(3) : g.I(4) == 0;
    for (int t = 0; t < twins; ++t) {
        const TFloatPoint base = pts[static_cast<size_t>(g.I(static_cast<int>(pts.size())))];
        double d;
        switch (g.I(4)) {
            case 0: d = mergeTol * (1.5 + 2.5 * g.U()); break;
            case 1: d = m * 0x1p-52 * (1 + g.I(8)); break;
            case 2: d = mergeTol * std::pow(2.0, g.I(30)); break;
            default: d = degrees ? 1e-7 * (1 + g.I(5)) : 0.01 * (1 + g.I(300)); break;
        }
        const double a = g.I(2) ? g.I(4) * std::numbers::pi / 2 : g.U() * 2 * std::numbers::pi;
        pts.push_back({base.x + d * std::cos(a), base.y + d * std::sin(a)});
    }
    if (const int merges = TwinMerges(f)) {
        // One or two twins just past some times the distance within which
        // the builder merges sites (in x or in y), along an axis, a diagonal
        // or anyhow.
        std::vector<CaseSite> lattice;
        for (const TFloatPoint& p : pts) lattice.push_back({p.x, p.y, 0, 0});
        const double tol = voronoicase::detail::MergeTol(lattice);
        for (int t = 1 + g.I(2); t > 0; --t) {
            const TFloatPoint base = pts[static_cast<size_t>(g.I(static_cast<int>(pts.size())))];
            const double a = g.I(3) ? g.I(8) * std::numbers::pi / 4 : g.U() * 2 * std::numbers::pi;
            const double far = tol * (merges + 0.0001 + (g.I(2) ? 0.0009 * g.U() : 0.6 * g.U()));
            const double d = far / std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
            pts.push_back({base.x + d * std::cos(a), base.y + d * std::sin(a)});
        }
    }
    Case c;
    c.name = std::string(FamilyName[f]) + (degrees ? " deg" : " m") + " variant " + std::to_string(variant);
    c.areas = variant % 3 == 0;
    c.doughnut = variant % 3 == 2;
    c.smooth = !c.areas && variant % 2 == 1;
    c.degrees = degrees;
    // Starts at distinct sites; service areas from two at least, so that no
    // start owns every site.
    const int most = std::min<int>(4, static_cast<int>(pts.size()));
    const int nstarts = c.areas ? 2 + g.I(most - 1) : 1 + g.I(most);
    std::vector<size_t> startSite;
    while (static_cast<int>(startSite.size()) < nstarts) {
        const size_t i = static_cast<size_t>(g.I(static_cast<int>(pts.size())));
        if (std::find(startSite.begin(), startSite.end(), i) != startSite.end()) continue;
        startSite.push_back(i);
        c.starts.push_back(pts[i]);
    }
    double far = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        double d = INFINITY;
        int32_t owner = 0;
        for (int k = 0; k < nstarts; ++k) {
            const double dk = std::hypot(pts[i].x - c.starts[static_cast<size_t>(k)].x,
                                         pts[i].y - c.starts[static_cast<size_t>(k)].y) /
                              s.unit;
            if (dk < d) d = dk, owner = k;
        }
        // Costs in whole and half units, so many sites share a cost.
        float cost = static_cast<float>(std::round(2 * d + g.U() * 3) / 2);
        // A second site at a point may serve another start.
        if (f == CostlyTwins && std::find(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(i), pts[i]) !=
                                    pts.begin() + static_cast<std::ptrdiff_t>(i))
            owner = g.I(nstarts);
        for (int k = 0; k < nstarts; ++k)
            if (startSite[static_cast<size_t>(k)] == i) cost = 0, owner = k;
        far = std::max(far, static_cast<double>(cost));
        c.sites.push_back({pts[i].x, pts[i].y, cost, owner});
    }
    const float step = static_cast<float>(std::max(1.0, std::round(far / 3)));
    c.steps = {step, 2 * step, 3 * step + 1};
    return c;
}

}  // namespace tarnex::generatedsites
