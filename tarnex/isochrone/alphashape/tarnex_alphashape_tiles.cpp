#include "isochrone/alphashape/tarnex_alphashape_tiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_keyindex.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_cellindex.h"
#include "network/tarnex_network.h"
#include "network/tarnex_quadtree.h"
#include "search/tarnex_spatialsearch_geometry.h"

namespace tarnex {

namespace {

constexpr double MaxLatitude = 85 * DegToRad;
// How far the points are nudged apart (metres).
constexpr double Nudge = 1e-4;

// The road point k of link l, at q in the plane, fraction f along the link.
TAlphaShapeRoadPoint LinkRoadPoint(const TAlphaShapePlane& plane, int32_t l, uint32_t k, const TFloatPoint& q, float f,
                                   double bound) {
    TAlphaShapeRoadPoint p;
    p.Key = AlphaShapeLinkKey(l, k);
    p.Q = {plane.Wrap(q.x), q.y};
    p.P = plane.Network(q);
    p.Link = l;
    p.Fraction = f;
    p.Bound = bound;
    return p;
}

uint64_t Bits(double v) {
    v += 0.0;
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

uint64_t Mix(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}

// -1 .. 1 from a hash.
double Unit(uint64_t h) { return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0; }


bool Placeholder(const TNetwork& nw, int32_t link) {
    return nw.Fromnode[static_cast<size_t>(link)] < 1 || nw.tonode[static_cast<size_t>(link)] < 1;
}

bool Meets(const TFloatRect& a, const TFloatRect& b) {
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

TFloatRect Grown(const TFloatRect& r, double m) { return {r.xmin - m, r.ymin - m, r.xmax + m, r.ymax + m}; }

}  // namespace

// ---- the plane --------------------------------------------------------------

TFloatPoint TAlphaShapePlane::Plane(const TFloatPoint& p) const {
    if (!Angular) return {p.x * Earth, p.y * Earth};
    const double lat = std::clamp(p.y * Radians, -MaxLatitude, MaxLatitude);
    return {Wrap(p.x * Radians * Earth), Earth * std::asinh(std::tan(lat))};
}

TFloatPoint TAlphaShapePlane::Network(const TFloatPoint& q) const {
    if (!Angular) return {q.x / Earth, q.y / Earth};
    return {q.x / Earth / Radians, std::atan(std::sinh(q.y / Earth)) / Radians};
}

double TAlphaShapePlane::Wrap(double dx) const {
    if (World <= 0) return dx;
    return dx - World * std::round(dx / World);
}

double TAlphaShapePlane::Scale(double y) const { return Angular ? 1 / std::cosh(y / Earth) : 1.0; }

TAlphaShapePlane AlphaShapePlaneOf(const TNetwork& nw) {
    TAlphaShapePlane plane;
    const double metresPerUnit = nw.DistFactor() * 1000;
    plane.Radians = IsAngularUnit(nw.CoordinateUnit()) ? RadiansPerUnit(nw.CoordinateUnit()) : 0;
    plane.Angular = plane.Radians > 0;
    plane.Earth = metresPerUnit > 0 ? metresPerUnit : 1;
    if (plane.Angular) plane.World = 2 * M_PI * plane.Earth;
    return plane;
}

TAlphaShapeCircle AlphaShapeCircle(const TAlphaShapePlane& plane, const TFloatPoint& a, const TFloatPoint& b,
                                   const TFloatPoint& c) {
    const double bx = plane.Wrap(b.x - a.x), by = b.y - a.y;
    const double cx = plane.Wrap(c.x - a.x), cy = c.y - a.y;
    const double d = 2 * (bx * cy - by * cx);
    TAlphaShapeCircle circle;
    if (d == 0) {
        circle.Centre = a;
        circle.RadiusM = std::numeric_limits<double>::infinity();
        return circle;
    }
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
    circle.Centre = {plane.Wrap(a.x + ux), a.y + uy};
    circle.RadiusM = std::hypot(ux, uy) * plane.Scale(circle.Centre.y);
    return circle;
}

// ---- where the links are ---------------------------------------------------------

// Without the network's spatial index: a grid of its own over the links'
// boxes, made once on the first call.
struct TAlphaShapeTiling::TIndex {
    std::once_flag once;
    double x0 = 0, y0 = 0, cell = 1;
    std::unordered_map<uint64_t, std::vector<int32_t>> links, nodes;

    void Build(const TNetwork& nw) {
        const TFloatRect& r = nw.MBR();
        const double w = std::max(r.xmax - r.xmin, 1e-9), h = std::max(r.ymax - r.ymin, 1e-9);
        cell = std::max(std::sqrt(w * h / std::max(1, nw.LinkCount())) * 4, 1e-9);
        x0 = r.xmin;
        y0 = r.ymin;
        TFloatPointArrayEx section;
        for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
            const TFloatPoint p = nw.Node2Coordinate_raw(n);
            nodes[AlphaShapeCellKey(Col(p.x), Row(p.y))].push_back(n);
        }
        for (int32_t l = 1; l <= nw.LinkCount(); ++l) {
            if (Placeholder(nw, l)) continue;
            nw.GetGISSection_raw(l, section);
            for (int32_t k = 0; k + 1 < section.Count; ++k) {
                const TFloatPoint a = section.Pnt[static_cast<size_t>(k)], b = section.Pnt[static_cast<size_t>(k) + 1];
                for (int64_t i = Col(std::min(a.x, b.x)); i <= Col(std::max(a.x, b.x)); ++i)
                    for (int64_t j = Row(std::min(a.y, b.y)); j <= Row(std::max(a.y, b.y)); ++j) {
                        std::vector<int32_t>& v = links[AlphaShapeCellKey(i, j)];
                        if (v.empty() || v.back() != l) v.push_back(l);
                    }
            }
        }
    }
    int64_t Col(double x) const { return static_cast<int64_t>(std::floor((x - x0) / cell)); }
    int64_t Row(double y) const { return static_cast<int64_t>(std::floor((y - y0) / cell)); }

    void Query(const TFloatRect& r, std::vector<int32_t>& ls, std::vector<int32_t>& ns) const {
        for (int64_t i = Col(r.xmin); i <= Col(r.xmax); ++i)
            for (int64_t j = Row(r.ymin); j <= Row(r.ymax); ++j) {
                const uint64_t key = AlphaShapeCellKey(i, j);
                if (const auto it = links.find(key); it != links.end()) ls.insert(ls.end(), it->second.begin(), it->second.end());
                if (const auto it = nodes.find(key); it != nodes.end()) ns.insert(ns.end(), it->second.begin(), it->second.end());
            }
    }
};

namespace {

void QueryCell(const TQuadTreeCell* c, const TFloatRect& r, std::vector<int32_t>& links, std::vector<int32_t>& nodes) {
    if (!c || !Meets(c->Rect, r)) return;
    if (c->Divided) {
        for (int i = 1; i <= 4; ++i) QueryCell(c->Child(i), r, links, nodes);
        return;
    }
    for (const int32_t n : c->nodes) nodes.push_back(n);
    for (const TSubLink& s : c->SLL)
        if (s.sub2 != 0) links.push_back(s.Link);
}

}  // namespace

TAlphaShapeTiling::TAlphaShapeTiling(const TNetwork& nw)
    : FNw(nw), FPlane(AlphaShapePlaneOf(nw)), FIndex(std::make_unique<TIndex>()) {
    // The side in plane units that is AlphaShapeTileSide on the ground in the
    // middle of the network; the borders off round numbers.
    const TFloatRect& r = nw.MBR();
    double x = 0, y = 0;
    if (std::isfinite(r.ymin) && std::isfinite(r.ymax) && r.ymax >= r.ymin) y = (r.ymin + r.ymax) / 2;
    if (std::isfinite(r.xmin) && std::isfinite(r.xmax) && r.xmax >= r.xmin) x = (r.xmin + r.xmax) / 2;
    FMiddle = FPlane.Plane({x, y});
    FSide = AlphaShapeTileSide / FPlane.Scale(FPlane.Plane({0, y}).y);
    FX0 = -0.3183098861837907 * FSide;
    FY0 = -0.2718281828459045 * FSide;
}

TAlphaShapeTiling::~TAlphaShapeTiling() = default;

TAlphaShapeTileId TAlphaShapeTiling::TileOf(const TFloatPoint& q) const {
    return {static_cast<int32_t>(std::floor((q.x - FX0) / FSide)), static_cast<int32_t>(std::floor((q.y - FY0) / FSide))};
}

TFloatRect TAlphaShapeTiling::Rect(const TAlphaShapeTileId& t) const {
    return {FX0 + t.i * FSide, FY0 + t.j * FSide, FX0 + (t.i + 1) * FSide, FY0 + (t.j + 1) * FSide};
}

double TAlphaShapeTiling::LeastScale(double ymin, double ymax) const {
    // The scale falls away from the equator both ways: least at the row
    // farthest from it.
    return FPlane.Scale(std::max(std::fabs(ymin), std::fabs(ymax)));
}

void TAlphaShapeTiling::TilesNear(const TFloatPoint& a, const TFloatPoint& b, double margin,
                                  std::vector<TAlphaShapeTileId>& out) const {
    // b is taken the short way round from a.
    const double bx = a.x + FPlane.Wrap(b.x - a.x);
    TFloatRect box{std::min(a.x, bx), std::min(a.y, b.y), std::max(a.x, bx), std::max(a.y, b.y)};
    // The least scale over the box grown by the margin at the box's own
    // least scale: no smaller than that over the box grown by the margin.
    const double inner = LeastScale(box.ymin, box.ymax);
    const double m = margin / LeastScale(box.ymin - margin / inner, box.ymax + margin / inner);
    box = Grown(box, std::isfinite(m) ? m : margin);
    const TAlphaShapeTileId lo = TileOf({box.xmin, box.ymin}), hi = TileOf({box.xmax, box.ymax});
    const auto middleX = [&](int32_t i) { return FX0 + (i + 0.5) * FSide; };
    if (FPlane.World <= 0 || (middleX(lo.i) > -FPlane.World / 2 && middleX(hi.i) < FPlane.World / 2)) {
        for (int32_t j = lo.j; j <= hi.j; ++j)
            for (int32_t i = lo.i; i <= hi.i; ++i) out.push_back({i, j});
        return;
    }
    for (int32_t j = lo.j; j <= hi.j; ++j)
        for (int32_t i = lo.i; i <= hi.i; ++i) {
            // Tiles past the world's east or west edge are those on the other side.
            const TFloatRect r = Rect({i, j});
            out.push_back(TileOf({FPlane.Wrap((r.xmin + r.xmax) / 2), (r.ymin + r.ymax) / 2}));
        }
}

void TAlphaShapeTiling::Near(const TFloatRect& r, std::vector<int32_t>& links, std::vector<int32_t>& nodes) const {
    // The rectangle in network units; east-west in pieces within the world.
    std::vector<TFloatRect> parts;
    const TFloatPoint lo = FPlane.Network({r.xmin, r.ymin}), hi = FPlane.Network({r.xmax, r.ymax});
    if (!FPlane.Angular) {
        parts.push_back({lo.x, lo.y, hi.x, hi.y});
    } else {
        const double half = M_PI / FPlane.Radians;
        if (hi.x - lo.x >= 2 * half) {
            parts.push_back({-half, lo.y, half, hi.y});
        } else {
            const double x0 = lo.x - 2 * half * std::round(lo.x / (2 * half));
            parts.push_back({x0, lo.y, x0 + (hi.x - lo.x), hi.y});
            if (x0 + (hi.x - lo.x) > half) parts.push_back({x0 - 2 * half, lo.y, x0 + (hi.x - lo.x) - 2 * half, hi.y});
            if (x0 < -half) parts.push_back({x0 + 2 * half, lo.y, x0 + (hi.x - lo.x) + 2 * half, hi.y});
        }
        // The poles are clamped in the plane: take the rows beyond them too.
        for (TFloatRect& p : parts) {
            if (r.ymin <= FPlane.Plane({0, -MaxLatitude / FPlane.Radians}).y) p.ymin = -1e300;
            if (r.ymax >= FPlane.Plane({0, MaxLatitude / FPlane.Radians}).y) p.ymax = 1e300;
        }
    }
    const TQuadTree* qt = FNw.QuadTree();
    for (const TFloatRect& p : parts) {
        if (qt && qt->MainCell()) {
            QueryCell(qt->MainCell(), p, links, nodes);
        } else {
            std::call_once(FIndex->once, [&] { FIndex->Build(FNw); });
            FIndex->Query(p, links, nodes);
        }
    }
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

void TAlphaShapeTiling::LinksNear(const TFloatRect& r, std::vector<int32_t>& links) const {
    std::vector<int32_t> nodes;
    Near(r, links, nodes);
}

// ---- the spacing of the roads ----------------------------------------------------

double TAlphaShapeTiling::LinkSpacing(int32_t link) const {
    const TNetwork& nw = FNw;
    if (link < 1 || link > nw.LinkCount() || Placeholder(nw, link)) return 0;
    const double cap = AlphaShapeSpacingCap / 1000;  // km
    double length = nw.FLength[static_cast<size_t>(link)];
    std::vector<int32_t> seen{link};
    for (const int32_t end : {nw.Fromnode[static_cast<size_t>(link)], nw.tonode[static_cast<size_t>(link)]}) {
        int32_t at = end, from = link;
        while (length <= cap && at > 0 && nw.Degree_raw(at) == 2) {
            int32_t next = 0;
            for (int32_t k = 1; k <= 2; ++k) {
                const int32_t e = std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(at)]);
                if (e > 0 && e != from) next = e;
            }
            if (next == 0 || std::find(seen.begin(), seen.end(), next) != seen.end()) break;
            seen.push_back(next);
            length += nw.FLength[static_cast<size_t>(next)];
            from = next;
            at = nw.OtherNode_raw(next, at);
        }
    }
    return static_cast<float>(length) * 1000.0;
}

double TAlphaShapeTiling::WidestBound(const TFloatRect& r) const {
    double widest = 0;
    WidestBound(r, {}, widest);
    return widest;
}

bool TAlphaShapeTiling::WidestBound(const TFloatRect& r, const std::function<bool()>& stop, double& widest) const {
    widest = AlphaShapeRadiusOf(0);
    const double cap = AlphaShapeRadiusOf(AlphaShapeSpacingCap);
    std::vector<int32_t> links, nodes;
    Near(r, links, nodes);
    size_t done = 0;
    for (const int32_t l : links) {
        if (Placeholder(FNw, l) || widest >= cap) continue;
        // The bounds of links first read trace their blocks: over a large
        // rectangle that takes long.
        if (++done % 256 == 0 && stop && stop()) return false;
        const TAlphaShapeLinkBounds b = LinkBounds(l);
        widest = std::max({widest, b.Centre, b.FromJunction, b.ToJunction});
    }
    return true;
}

double TAlphaShapeTiling::WidestNear(const TAlphaShapeTileId& t) const {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(t.i)) << 32) | static_cast<uint32_t>(t.j);
    TKeptShard& shard = ShardOf(key);
    {
        const std::lock_guard<std::mutex> lock(shard.Lock);
        if (const auto it = shard.Widest.find(key); it != shard.Widest.end()) return it->second;
    }
    const TFloatRect r = Rect(t);
    const double share = AlphaShapeJoinShare() + 1;
    const double widest = WidestBound(Grown(r, share / LeastScale(r.ymin, r.ymax)));
    const std::lock_guard<std::mutex> lock(shard.Lock);
    if (shard.Widest.emplace(key, widest).second) {
        shard.Bytes += WidestBytes;
        FKeptBytes += WidestBytes;
    }
    return widest;
}

TAlphaShapeLinkBounds TAlphaShapeTiling::LinkBounds(int32_t link) const {
    TKeptShard& own = ShardOf(static_cast<uint64_t>(link));
    {
        const std::lock_guard<std::mutex> lock(own.Lock);
        if (const auto it = own.Bounds.find(link); it != own.Bounds.end()) return it->second;
    }
    const auto keepBlock = [&](int32_t l, bool forward, double b) {
        TKeptShard& shard = ShardOf(static_cast<uint64_t>(l));
        const std::lock_guard<std::mutex> lock(shard.Lock);
        if (shard.Blocks.emplace((static_cast<uint64_t>(l) << 1) | (forward ? 1u : 0u), b).second) {
            shard.Bytes += BlockBytes;
            FKeptBytes += BlockBytes;
        }
    };
    // Each block is traced once, for every side of it.
    const auto block = [&](bool forward) {
        {
            const std::lock_guard<std::mutex> lock(own.Lock);
            const uint64_t side = (static_cast<uint64_t>(link) << 1) | (forward ? 1u : 0u);
            if (const auto it = own.Blocks.find(side); it != own.Blocks.end()) return it->second;
        }
        std::vector<std::pair<int32_t, bool>> sides;
        const double b = AlphaShapeSideBlockBound(FNw, link, forward, sides);
        for (const auto& [l, f] : sides) keepBlock(l, f, b);
        keepBlock(link, forward, b);
        return b;
    };
    const double left = block(true), right = block(false);
    const TAlphaShapeLinkBounds b =
        AlphaShapeLinkBoundsOf(FNw, [this](int32_t l) { return LinkSpacing(l); }, link, left, right);
    const std::lock_guard<std::mutex> lock(own.Lock);
    const auto [it, fresh] = own.Bounds.emplace(link, b);
    if (fresh) {
        own.Bytes += BoundsBytes;
        FKeptBytes += BoundsBytes;
    }
    return it->second;
}

size_t TAlphaShapeTiling::KeptBytes() const { return FKeptBytes.load(); }

void TAlphaShapeTiling::TrimKept(size_t most) const {
    if (FKeptBytes.load() <= most) return;
    // All at once: what a run needs again is found again from the roads
    // about it.
    for (TKeptShard& shard : FKept) {
        const std::lock_guard<std::mutex> lock(shard.Lock);
        shard.Bounds = {};
        shard.Blocks = {};
        shard.Widest = {};
        FKeptBytes -= shard.Bytes;
        shard.Bytes = 0;
    }
}

double TAlphaShapeTiling::NodeBound(int32_t node) const {
    return AlphaShapeNodeBound(FNw, [this](int32_t l) { return LinkBounds(l); }, node);
}

namespace {

// A link's shape in the plane, along the link the short way round (whole
// turns only, so that the points are the same to the bit whatever reads
// them), and the ground metres along it at each shape point.
void PlaneShape(const TNetwork& nw, const TAlphaShapePlane& plane, int32_t l, TFloatPointArrayEx& section,
                std::vector<TFloatPoint>& q, std::vector<double>& at) {
    nw.GetGISSection_raw(l, section);
    q.clear();
    at.clear();
    for (int32_t k = 0; k < section.Count; ++k) {
        TFloatPoint p = plane.Plane(section.Pnt[static_cast<size_t>(k)]);
        if (!q.empty() && plane.World > 0) p.x += plane.World * std::round((q.back().x - p.x) / plane.World);
        if (q.empty()) {
            at.push_back(0);
        } else {
            const TFloatPoint& b = q.back();
            at.push_back(at.back() + std::hypot(p.x - b.x, p.y - b.y) * plane.Scale((p.y + b.y) / 2));
        }
        q.push_back(p);
    }
}

}  // namespace

// The links' shapes in the plane that one making of tiles reads, each once
// (a deque, so that a shape stays where it is as more are read).
struct TAlphaShapeTiling::TShapes {
    struct TShape {
        std::vector<TFloatPoint> q;
        std::vector<double> at;
    };
    TKeyIndex index;  // link to its shape in kept
    std::deque<TShape> kept;
    TFloatPointArrayEx section;

    const TShape& Of(const TNetwork& nw, const TAlphaShapePlane& plane, int32_t l) {
        const auto [at, fresh] = index.Emplace(static_cast<uint64_t>(l), static_cast<uint32_t>(kept.size()));
        if (!fresh) return kept[at];
        TShape& shape = kept.emplace_back();
        PlaneShape(nw, plane, l, section, shape.q, shape.at);
        return shape;
    }
};

// ---- the points ------------------------------------------------------------------

namespace {

// Makes the points of one link: one at each shape point between its nodes
// (the nodes are points of their own), calling take(key index, plane point,
// fraction, bound). Key index k is the shape point k + 1 of the link's
// section, so that a run finds a road segment's corners from its geometry.
template <class Take>
void LinkPoints(const std::vector<TFloatPoint>& q, const std::vector<double>& at, const TAlphaShapeLinkBounds& bounds,
                Take&& take) {
    if (q.size() < 3) return;
    const double total = at.back();
    for (size_t k = 1; k + 1 < q.size(); ++k) {
        const float f = static_cast<float>(total > 0 ? at[k] / total : 0);
        take(static_cast<uint32_t>(k - 1), q[k], f, AlphaShapeLinkPointBound(bounds, 0, at[k], total - at[k]));
    }
}

// Welds and nudges the points: each takes the place of the point of least
// key within AlphaShapeWeld of it (itself included), and is then nudged by
// a hash of that place, so that every tile that holds them all agrees.
void WeldAndNudge(const TAlphaShapePlane& plane, double leastScale, std::vector<TAlphaShapeRoadPoint>& pts) {
    const double cell = AlphaShapeWeld / leastScale;
    const auto col = [&](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
    // The points within the weld of one lie in the 3 x 3 cells about it;
    // they are filed by blocks of Wide x Wide cells, so that those nine lie
    // in one block but near a block's border (road points lie metres apart:
    // a block seldom holds more than one).
    constexpr int Shift = 5, Wide = 1 << Shift;
    static_assert(Wide >= 3);
    std::vector<std::pair<int64_t, int64_t>> cellOf(pts.size());
    std::vector<std::pair<uint64_t, uint32_t>> filed(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        cellOf[i] = {col(pts[i].Q.x), col(pts[i].Q.y)};
        filed[i] = {AlphaShapeCellKey(cellOf[i].first >> Shift, cellOf[i].second >> Shift), static_cast<uint32_t>(i)};
    }
    TAlphaShapeCellIndex cells;
    cells.Build(filed);
    std::vector<std::pair<uint64_t, uint32_t>>().swap(filed);
    // The point of least key within the weld of each (itself when none):
    // the order the candidates are met in does not matter, as keys differ.
    std::vector<uint32_t> rep(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const TFloatPoint m = pts[i].Q;
        uint32_t best = static_cast<uint32_t>(i);
        const auto [cx, cy] = cellOf[i];
        for (int64_t x = (cx - 1) >> Shift; x <= (cx + 1) >> Shift; ++x)
            for (int64_t y = (cy - 1) >> Shift; y <= (cy + 1) >> Shift; ++y) {
                const auto [first, last] = cells.Of(AlphaShapeCellKey(x, y));
                for (const uint32_t* j = first; j != last; ++j) {
                    if (pts[*j].Key >= pts[best].Key) continue;
                    if (std::abs(cellOf[*j].first - cx) > 1 || std::abs(cellOf[*j].second - cy) > 1) continue;
                    const TFloatPoint q = pts[*j].Q;
                    const double d = std::hypot(plane.Wrap(q.x - m.x), q.y - m.y) * plane.Scale((q.y + m.y) / 2);
                    if (d < AlphaShapeWeld) best = *j;
                }
            }
        rep[i] = best;
    }
    // Each point takes its place's coordinates, nudged: those welded onto
    // another first (few), as the places themselves change in place after.
    struct TWelded {
        uint32_t i;
        TFloatPoint P, Q;
    };
    const auto nudged = [&](const TAlphaShapeRoadPoint& r) {
        const uint64_t h = Mix(Bits(r.P.x) * 0x9E3779B97F4A7C15ull ^ Mix(Bits(r.P.y) + 0x632BE59BD9B4E019ull));
        const double s = Nudge / plane.Scale(r.Q.y);
        return TFloatPoint{plane.Wrap(r.Q.x + s * Unit(h)), r.Q.y + s * Unit(Mix(h))};
    };
    std::vector<TWelded> welded;
    for (size_t i = 0; i < pts.size(); ++i)
        if (rep[i] != i) welded.push_back({static_cast<uint32_t>(i), pts[rep[i]].P, nudged(pts[rep[i]])});
    for (size_t i = 0; i < pts.size(); ++i) {
        TAlphaShapeRoadPoint& o = pts[i];
        o.Rep = o.Key;
        if (rep[i] == i) o.Q = nudged(o);
    }
    for (const TWelded& w : welded) {
        TAlphaShapeRoadPoint& o = pts[w.i];
        o.Rep = pts[rep[w.i]].Key;
        o.P = w.P;
        o.Q = w.Q;
    }
}

}  // namespace

bool TAlphaShapeTiling::PointsIn(const TFloatRect& window, std::vector<TAlphaShapeRoadPoint>& out, TShapes& shapes,
                                 const std::function<bool()>& stop) const {
    std::vector<int32_t> links, nodes;
    Near(window, links, nodes);
    const double cx = FPlane.Wrap((window.xmin + window.xmax) / 2);
    const double half = (window.xmax - window.xmin) / 2;
    const auto inside = [&](const TFloatPoint& q) {
        const double dx = FPlane.Wrap(q.x - cx);
        return dx >= -half && dx <= half && q.y >= window.ymin && q.y <= window.ymax;
    };
    // The shapes first, so that the room for every point is made at once.
    size_t most = nodes.size();
    for (size_t i = 0; i < links.size(); ++i) {
        if ((i + 1) % 64 == 0 && stop && stop()) return false;
        if (Placeholder(FNw, links[i])) continue;
        const size_t count = shapes.Of(FNw, FPlane, links[i]).q.size();
        most += count > 2 ? count - 2 : 0;
    }
    out.reserve(out.size() + most);
    for (const int32_t n : nodes) {
        TAlphaShapeRoadPoint p;
        p.P = FNw.Node2Coordinate_raw(n);
        p.Q = FPlane.Plane(p.P);
        if (!inside(p.Q)) continue;
        p.Key = AlphaShapeNodeKey(n);
        p.Node = n;
        p.Bound = NodeBound(n);
        out.push_back(p);
    }
    for (size_t i = 0; i < links.size(); ++i) {
        if ((i + 1) % 64 == 0 && stop && stop()) return false;
        const int32_t l = links[i];
        if (Placeholder(FNw, l)) continue;
        const TShapes::TShape& shape = shapes.Of(FNw, FPlane, l);
        LinkPoints(shape.q, shape.at, LinkBounds(l), [&](uint32_t k, const TFloatPoint& q, float f, double bound) {
            if (inside(q)) out.push_back(LinkRoadPoint(FPlane, l, k, q, f, bound));
        });
    }
    if (stop && stop()) return false;
    WeldAndNudge(FPlane, LeastScale(window.ymin, window.ymax), out);
    return true;
}

std::vector<TAlphaShapeRoadPoint> TAlphaShapeTiling::AllPoints() const {
    std::vector<TAlphaShapeRoadPoint> out;
    double ymin = INFINITY, ymax = -INFINITY;
    for (int32_t n = 1; n <= FNw.NodeCount(); ++n) {
        TAlphaShapeRoadPoint p;
        p.P = FNw.Node2Coordinate_raw(n);
        p.Q = FPlane.Plane(p.P);
        p.Key = AlphaShapeNodeKey(n);
        p.Node = n;
        p.Bound = NodeBound(n);
        ymin = std::min(ymin, p.Q.y);
        ymax = std::max(ymax, p.Q.y);
        out.push_back(p);
    }
    for (int32_t l = 1; l <= FNw.LinkCount(); ++l) {
        if (Placeholder(FNw, l)) continue;
        TShapes shapes;
        const TShapes::TShape& shape = shapes.Of(FNw, FPlane, l);
        LinkPoints(shape.q, shape.at, LinkBounds(l), [&](uint32_t k, const TFloatPoint& q, float f, double bound) {
            out.push_back(LinkRoadPoint(FPlane, l, k, q, f, bound));
        });
    }
    WeldAndNudge(FPlane, out.empty() ? 1 : LeastScale(ymin, ymax), out);
    return out;
}

// ---- a tile ----------------------------------------------------------------------

std::shared_ptr<const TAlphaShapeTile> TAlphaShapeTiling::Make(const TAlphaShapeTileId& t,
                                                               const std::function<bool()>& stop) const {
    std::vector<std::shared_ptr<const TAlphaShapeTile>> made = MakeMany({t}, stop);
    return made.empty() ? nullptr : made.front();
}

std::vector<std::shared_ptr<const TAlphaShapeTile>> TAlphaShapeTiling::MakeMany(
    const std::vector<TAlphaShapeTileId>& ids, const std::function<bool()>& stop) const {
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    if (!procs.Delaunay) throw Exception("AlphaShape dll is not loaded.");
    if (ids.empty()) return {};
    TFloatRect r = Rect(ids.front());
    for (const TAlphaShapeTileId& t : ids) {
        const TFloatRect q = Rect(t);
        r = {std::min(r.xmin, q.xmin), std::min(r.ymin, q.ymin), std::max(r.xmax, q.xmax), std::max(r.ymax, q.ymax)};
    }
    const double ls = LeastScale(r.ymin, r.ymax);
    // A kept triangle's circumradius is below its corners' bounds, and its
    // corners lie within that of its centre: so the widest bound of the
    // roads within the cap of the tiles bounds every circle they keep.
    double widest = 0;
    if (!WidestBound(Grown(r, (AlphaShapeSpacingCap + 1) / ls), stop, widest)) return {};
    if (stop && stop()) return {};
    // Every circle of a triangle these tiles keep lies in the window; the
    // points a little beyond it decide the welds of those inside.
    const TFloatRect window = Grown(r, (widest + 1) / ls + 3 * AlphaShapeWeld / ls);
    std::vector<TAlphaShapeRoadPoint> pts;
    TShapes shapes;
    if (!PointsIn(window, pts, shapes, stop)) return {};
    if (stop && stop()) return {};

    // The distinct places, about the window's middle.
    const double cx = FPlane.Wrap((r.xmin + r.xmax) / 2), cy = (r.ymin + r.ymax) / 2;
    // A point's Rep is the key of a point of the window, so the place of
    // each point is found through the points' keys (keys to the first point
    // of that key), numbered as first met.
    std::vector<uint64_t> keys;
    std::vector<TFloatPoint> local, absolute;
    std::vector<double> bound;  // the widest of the place's points
    std::vector<int32_t> placeOf(pts.size());
    std::vector<uint32_t> pointOfPlace;  // the point whose key is the place's
    // The window's points in the order of their keys (as they mostly come):
    // then a point's Rep, mostly its own key, is found without a table.
    bool ordered = true;
    for (size_t i = 1; i < pts.size() && ordered; ++i) ordered = pts[i - 1].Key < pts[i].Key;
    {
        TKeyIndex pointOf;
        if (!ordered) {
            pointOf.Reserve(pts.size());
            for (size_t i = 0; i < pts.size(); ++i) pointOf.Emplace(pts[i].Key, static_cast<uint32_t>(i));
        }
        const auto pointOfKey = [&](size_t i, uint64_t key) {
            if (pts[i].Key == key) return static_cast<uint32_t>(i);
            if (!ordered) return pointOf.Find(key);
            const auto it = std::lower_bound(pts.begin(), pts.end(), key,
                                             [](const TAlphaShapeRoadPoint& a, uint64_t k) { return a.Key < k; });
            return it != pts.end() && it->Key == key ? static_cast<uint32_t>(it - pts.begin()) : TKeyIndex::Missing;
        };
        // The place of the point of each key, once numbered.
        std::vector<int32_t> placeAt(pts.size(), -1);
        keys.reserve(pts.size());
        local.reserve(pts.size());
        absolute.reserve(pts.size());
        bound.reserve(pts.size());
        pointOfPlace.reserve(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            const TAlphaShapeRoadPoint& p = pts[i];
            const uint32_t first = pointOfKey(i, p.Rep);
            if (first == TKeyIndex::Missing) throw Exception("An alpha-shape point is welded onto no point of its window");
            int32_t& at = placeAt[first];
            if (at < 0) {
                at = static_cast<int32_t>(keys.size());
                keys.push_back(p.Rep);
                pointOfPlace.push_back(first);
                absolute.push_back(p.Q);
                local.push_back({FPlane.Wrap(p.Q.x - cx), p.Q.y - cy});
                bound.push_back(0);
            }
            placeOf[i] = at;
            double& b = bound[static_cast<size_t>(at)];
            b = std::max(b, p.Bound);
        }
    }
    // The tiles, and the triangles each keeps: corners by place, the least
    // key first.
    std::vector<std::shared_ptr<TAlphaShapeTile>> tiles(ids.size());
    std::vector<std::vector<std::array<int32_t, 3>>> kept(ids.size());
    std::vector<std::vector<double>> radii(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
        const TFloatRect q = Rect(ids[k]);
        tiles[k] = std::make_shared<TAlphaShapeTile>();
        tiles[k]->Middle = {FPlane.Wrap((q.xmin + q.xmax) / 2), (q.ymin + q.ymax) / 2};
        tiles[k]->CellSide = AlphaShapeTriangleCellSide / LeastScale(q.ymin, q.ymax);
    }
    const auto owner = [&](const TAlphaShapeTileId& t) {
        const auto it = std::find(ids.begin(), ids.end(), t);
        return it == ids.end() ? -1 : static_cast<int32_t>(it - ids.begin());
    };
    const int32_t n = static_cast<int32_t>(local.size());
    if (n >= 3) {
        // Written by the library before it is read: not cleared.
        const size_t room = 2 * static_cast<size_t>(n) + 8;
        const std::unique_ptr<int32_t[]> tris(new int32_t[3 * room]);
        const int32_t count = procs.Delaunay(reinterpret_cast<const double*>(local.data()), n,
                                             static_cast<int32_t>(room), tris.get());
        if (count < 0) throw Exception("The alpha-shape library cannot triangulate the roads");
        if (stop && stop()) return {};
        for (int32_t k = 0; k < count; ++k) {
            if (k % (1 << 15) == 0 && k > 0 && stop && stop()) return {};
            std::array<int32_t, 3> v = {tris[3 * static_cast<size_t>(k)], tris[3 * static_cast<size_t>(k) + 1],
                                        tris[3 * static_cast<size_t>(k) + 2]};
            // Only a triangle under its corners' bounds is ever kept.
            const double least = std::min({bound[static_cast<size_t>(v[0])], bound[static_cast<size_t>(v[1])],
                                           bound[static_cast<size_t>(v[2])]});
            if (!(least > 0)) continue;
            // The least key first (keys differ: a sort of three).
            const auto swapUp = [&](int32_t& x, int32_t& y) {
                if (keys[static_cast<size_t>(y)] < keys[static_cast<size_t>(x)]) std::swap(x, y);
            };
            swapUp(v[0], v[1]);
            swapUp(v[1], v[2]);
            swapUp(v[0], v[1]);
            const TAlphaShapeCircle c = AlphaShapeCircle(FPlane, absolute[static_cast<size_t>(v[0])],
                                                         absolute[static_cast<size_t>(v[1])],
                                                         absolute[static_cast<size_t>(v[2])]);
            if (!(c.RadiusM < least)) continue;
            const int32_t at = owner(TileOf(c.Centre));
            if (at < 0) continue;
            kept[static_cast<size_t>(at)].push_back(v);
            radii[static_cast<size_t>(at)].push_back(c.RadiusM);
        }
    }
    // The tile each point lies in, by its place in ids (-1: none of them).
    std::vector<int32_t> tileOf(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) tileOf[i] = owner(TileOf(pts[i].Q));
    // The tiles' points are taken in the order of their link, node and key
    // (no two alike), which is the order of their keys (a node's key is its
    // number, below every link's): points in key order need no sorting.
    const auto byOwner = [&](uint32_t x, uint32_t y) {
        const TAlphaShapeRoadPoint& a = pts[x];
        const TAlphaShapeRoadPoint& b = pts[y];
        if (a.Link != b.Link) return a.Link < b.Link;
        if (a.Node != b.Node) return a.Node < b.Node;
        return a.Key < b.Key;
    };
    // Per place, the last tile (k + 1) that needs it; per point, where it
    // lies in the tile's points (UINT32_MAX: not there), set and cleared
    // tile by tile.
    std::vector<uint32_t> neededBy(local.size(), 0);
    std::vector<uint32_t> position(pts.size(), UINT32_MAX);
    std::vector<uint32_t> order, chosen, count;
    struct TCellBox {
        int64_t i0, j0, i1, j1;
    };
    std::vector<TCellBox> boxes;
    std::vector<int32_t> cornerPlaces;
    for (size_t k = 0; k < ids.size(); ++k) {
        if (stop && stop()) return {};
        TAlphaShapeTile& tile = *tiles[k];
        const uint32_t mark = static_cast<uint32_t>(k) + 1;
        // The triangles in the order of their least corner (those of one
        // corner as triangulated): the window's points in key order rank
        // the places, so that they are counted into place.
        const std::vector<std::array<int32_t, 3>>& tris = kept[k];
        order.resize(tris.size());
        if (ordered) {
            count.assign(pts.size() + 1, 0);
            for (const std::array<int32_t, 3>& v : tris) ++count[pointOfPlace[static_cast<size_t>(v[0])] + 1];
            for (size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
            for (size_t m = 0; m < tris.size(); ++m)
                order[count[pointOfPlace[static_cast<size_t>(tris[m][0])]]++] = static_cast<uint32_t>(m);
        } else {
            for (size_t m = 0; m < order.size(); ++m) order[m] = static_cast<uint32_t>(m);
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return keys[static_cast<size_t>(tris[a][0])] < keys[static_cast<size_t>(tris[b][0])];
            });
        }
        cornerPlaces.clear();
        cornerPlaces.reserve(3 * order.size());
        tile.Radii.reserve(order.size());
        // Each triangle's box in cells, then the triangles counted into
        // their cells (in the order of the cells' keys: by column, then row).
        const auto cellOf = [&](double v) { return static_cast<int64_t>(std::floor(v / tile.CellSide)); };
        boxes.resize(order.size());
        int64_t i0 = INT64_MAX, j0 = INT64_MAX, i1 = INT64_MIN, j1 = INT64_MIN;
        for (size_t m = 0; m < order.size(); ++m) {
            const std::array<int32_t, 3>& v = tris[order[m]];
            tile.Radii.push_back(radii[k][order[m]]);
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const int32_t x : v) {
                cornerPlaces.push_back(x);
                neededBy[static_cast<size_t>(x)] = mark;
                const TFloatPoint& a = absolute[static_cast<size_t>(x)];
                const TFloatPoint q{FPlane.Wrap(a.x - tile.Middle.x), a.y - tile.Middle.y};
                x0 = std::min(x0, q.x);
                y0 = std::min(y0, q.y);
                x1 = std::max(x1, q.x);
                y1 = std::max(y1, q.y);
            }
            // Only the cells a key holds.
            constexpr int64_t Half = 1 << 15;
            TCellBox& b = boxes[m];
            b = {std::max(cellOf(x0), -Half), std::max(cellOf(y0), -Half), std::min(cellOf(x1), Half - 1),
                 std::min(cellOf(y1), Half - 1)};
            if (b.i0 > b.i1 || b.j0 > b.j1) continue;
            i0 = std::min(i0, b.i0);
            j0 = std::min(j0, b.j0);
            i1 = std::max(i1, b.i1);
            j1 = std::max(j1, b.j1);
        }
        if (i0 <= i1) {
            const size_t rows = static_cast<size_t>(j1 - j0 + 1);
            const auto slot = [&](int64_t i, int64_t j) {
                return static_cast<size_t>(i - i0) * rows + static_cast<size_t>(j - j0);
            };
            count.assign(static_cast<size_t>(i1 - i0 + 1) * rows + 1, 0);
            for (const TCellBox& b : boxes)
                for (int64_t i = b.i0; i <= b.i1; ++i)
                    for (int64_t j = b.j0; j <= b.j1; ++j) ++count[slot(i, j) + 1];
            for (size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
            tile.TriangleCells.resize(count.back());
            for (size_t m = 0; m < boxes.size(); ++m)
                for (int64_t i = boxes[m].i0; i <= boxes[m].i1; ++i)
                    for (int64_t j = boxes[m].j0; j <= boxes[m].j1; ++j) {
                        uint32_t cell = 0;
                        AlphaShapeTileCellKey(i, j, cell);
                        tile.TriangleCells[count[slot(i, j)]++] = {cell, static_cast<uint32_t>(m)};
                    }
        }
        chosen.clear();
        for (size_t i = 0; i < pts.size(); ++i)
            if (neededBy[static_cast<size_t>(placeOf[i])] == mark || tileOf[i] == static_cast<int32_t>(k))
                chosen.push_back(static_cast<uint32_t>(i));
        if (!ordered) std::sort(chosen.begin(), chosen.end(), byOwner);
        tile.Points.reserve(chosen.size());
        for (const uint32_t i : chosen) {
            tile.Points.push_back(pts[i]);
            tile.Points.back().PlaceBound = bound[static_cast<size_t>(placeOf[i])];
        }
        // Every Rep of a point kept is kept: its place is needed, or it lies
        // in the tile with its place.
        for (size_t m = 0; m < chosen.size(); ++m) position[chosen[m]] = static_cast<uint32_t>(m);
        const auto indexOf = [&](int32_t place) {
            const uint32_t a = position[pointOfPlace[static_cast<size_t>(place)]];
            if (a == UINT32_MAX) throw Exception("An alpha-shape tile lost the point of a place");
            return a;
        };
        for (size_t m = 0; m < chosen.size(); ++m) tile.Points[m].RepAt = indexOf(placeOf[chosen[m]]);
        tile.Corners.reserve(cornerPlaces.size());
        for (const int32_t place : cornerPlaces) tile.Corners.push_back(indexOf(place));
        for (const uint32_t i : chosen) position[i] = UINT32_MAX;
    }
    return {tiles.begin(), tiles.end()};
}

std::pair<const TAlphaShapeRoadPoint*, const TAlphaShapeRoadPoint*> TAlphaShapeTile::PointsOf(int32_t link,
                                                                                         int32_t node) const {
    const std::pair<int32_t, int32_t> owner{link, node};
    const auto lo = std::lower_bound(Points.begin(), Points.end(), owner, [](const TAlphaShapeRoadPoint& a, const auto& k) {
        return std::make_pair(a.Link, a.Node) < k;
    });
    const auto hi = std::upper_bound(lo, Points.end(), owner, [](const auto& k, const TAlphaShapeRoadPoint& a) {
        return k < std::make_pair(a.Link, a.Node);
    });
    return {Points.data() + (lo - Points.begin()), Points.data() + (hi - Points.begin())};
}

const TAlphaShapeRoadPoint* TAlphaShapeTile::PointOf(uint64_t key) const {
    // A node's key is its number; a link point's holds the link above.
    const int32_t link = static_cast<int32_t>(key >> 32);
    const auto [lo, hi] = PointsOf(link, link == 0 ? static_cast<int32_t>(key) : 0);
    const auto* p = std::lower_bound(lo, hi, key, [](const TAlphaShapeRoadPoint& a, uint64_t k) { return a.Key < k; });
    return p != hi && p->Key == key ? p : nullptr;
}

std::pair<uint32_t, uint32_t> TAlphaShapeTile::TrianglesFrom(uint64_t key) const {
    size_t lo = 0, hi = Radii.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (CornerKey(mid, 0) < key) lo = mid + 1; else hi = mid;
    }
    size_t end = lo;
    while (end < Radii.size() && CornerKey(end, 0) == key) ++end;
    return {static_cast<uint32_t>(lo), static_cast<uint32_t>(end)};
}

void TAlphaShapeTile::TrianglesNear(const TFloatPoint& local, std::vector<uint32_t>& out) const {
    uint32_t key = 0;
    if (!AlphaShapeTileCellKey(static_cast<int64_t>(std::floor(local.x / CellSide)),
                               static_cast<int64_t>(std::floor(local.y / CellSide)), key))
        return;
    auto it = std::lower_bound(TriangleCells.begin(), TriangleCells.end(), std::make_pair(key, uint32_t{0}));
    for (; it != TriangleCells.end() && it->first == key; ++it) out.push_back(it->second);
}

}  // namespace tarnex
