#include "isochrone/alphashape/tarnex_alphashape_strips.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <unordered_map>

#include "foundation/tarnex_parallel.h"
#include "isochrone/alphashape/tarnex_alphashape_cellindex.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"
#include "network/tarnex_network.h"

namespace tarnex {

void TAlphaShapeRoadSides::TShard::Cover(uint64_t hash, uint64_t lo, uint64_t hi, int32_t level) {
    if ((count + 1) * 2 > slots.size()) Grow();
    const size_t mask = slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash >> shift);; i = (i + 1) & mask) {
        TSlot& s = slots[i];
        if (s.a == 0) {
            s = {lo, hi, level, 1};
            ++count;
            return;
        }
        if (s.a == lo && s.b == hi) {
            s.level = std::max(s.level, level);
            ++s.sides;
            return;
        }
    }
}

void TAlphaShapeRoadSides::TShard::Grow() {
    std::vector<TSlot> old = std::move(slots);
    // A city's run covers some hundred thousand sides: begun at a size
    // that few runs outgrow more than a few times.
    const size_t size = old.empty() ? size_t{1} << 9 : old.size() * 2;
    slots.assign(size, TSlot{});
    shift = 64 - std::countr_zero(size);
    const size_t mask = size - 1;
    for (const TSlot& s : old)
        if (s.a != 0)
            for (size_t i = static_cast<size_t>(Hash(s.a, s.b) >> shift);; i = (i + 1) & mask)
                if (slots[i].a == 0) {
                    slots[i] = s;
                    break;
                }
}

void TAlphaShapeRoadSides::Cover(uint64_t a, uint64_t b, int32_t level) {
    const uint64_t lo = std::min(a, b), hi = std::max(a, b), hash = Hash(lo, hi);
    FShards[ShardOf(hash)].Cover(hash, lo, hi, level);
}

bool TAlphaShapeRoadSides::CoverMany(
    size_t count, const std::function<void(size_t, size_t, const std::function<void(const TCover&)>&)>& collect,
    const std::function<bool()>& stop) {
    // The sides gathered by shard in runs side by side, then each shard
    // filled on a thread of its own: a side's cover does not hang on the
    // order they come in. A block of items at a time, so that what is
    // gathered stays small beside the table.
    constexpr size_t Run = 8192, Block = 32 * Run;
    std::vector<std::array<std::vector<TCover>, size_t{1} << ShardBits>> gathered(Block / Run);
    for (size_t from = 0; from < count; from += Block) {
        const size_t items = std::min(Block, count - from);
        if (!ParallelRuns(
                items, Run,
                [&](size_t first, size_t last, const TParallelAsk&) {
                    auto& mine = gathered[first / Run];
                    collect(from + first, from + last, [&](const TCover& c) {
                        const uint64_t lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
                        mine[ShardOf(Hash(lo, hi))].push_back({lo, hi, c.level});
                    });
                },
                stop))
            return false;
        if (!ParallelEach(
                FShards.size(),
                [&](size_t shard, const TParallelAsk&) {
                    for (auto& run : gathered) {
                        for (const TCover& c : run[shard]) FShards[shard].Cover(Hash(c.a, c.b), c.a, c.b, c.level);
                        run[shard].clear();
                    }
                },
                stop))
            return false;
    }
    return true;
}

void TAlphaShapeRoadSides::Weld(uint64_t key, uint64_t rep) {
    if (key == rep) return;
    if (FWeldAt.Emplace(key, static_cast<uint32_t>(FWeldRep.size())).second) FWeldRep.push_back(rep);
}

uint64_t TAlphaShapeRoadSides::RepOf(uint64_t key) const {
    const uint32_t at = FWeldAt.Find(key);
    return at == TKeyIndexOf<uint64_t>::Missing ? key : FWeldRep[at];
}

int32_t TAlphaShapeRoadSides::InsideFrom(uint64_t a, uint64_t b) const {
    a = RepOf(a);
    b = RepOf(b);
    if (a == b) return 0;  // a segment of no length
    const uint64_t lo = std::min(a, b), hi = std::max(a, b), hash = Hash(lo, hi);
    const TShard& shard = FShards[ShardOf(hash)];
    if (shard.slots.empty()) return Never;
    const size_t mask = shard.slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash >> shard.shift);; i = (i + 1) & mask) {
        const TSlot& s = shard.slots[i];
        if (s.a == 0) return Never;
        if (s.a == lo && s.b == hi) return s.sides >= 2 ? s.level : Never;
    }
}

size_t TAlphaShapeRoadSides::Bytes() const {
    size_t bytes = FWeldAt.Bytes() + FWeldRep.capacity() * sizeof(uint64_t);
    for (const TShard& shard : FShards) bytes += shard.slots.capacity() * sizeof(TSlot);
    return bytes;
}

namespace {

double PointSegment2(const TFloatPoint& p, const TFloatPoint& a, const TFloatPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// Whether two segments come within d of each other.
bool SegmentsWithin(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& e, double d) {
    double t = 0, u = 0;
    if (AlphaShapeSegmentsCross(a, b, c, e, t, u)) return true;
    const double d2 = d * d;
    return PointSegment2(a, c, e) < d2 || PointSegment2(b, c, e) < d2 || PointSegment2(c, a, b) < d2 ||
           PointSegment2(e, a, b) < d2;
}

bool InsideRing(const TFloatPointArray& ring, const TFloatPoint& p) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const TFloatPoint& a = ring[i];
        const TFloatPoint& b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

}  // namespace

TAlphaShapeStripPlane::TAlphaShapeStripPlane(const TAlphaShapePlane& plane, const TFloatPoint& middle,
                                             const TFloatPoint& origin)
    : Anchor(plane.Network(middle)) {
    if (plane.Angular) {
        Radians = plane.Radians;
        Ky = plane.Earth * plane.Radians;
        Kx = Ky * std::cos(Anchor.y * Radians);
        World = 2 * M_PI / plane.Radians;
    } else {
        Kx = Ky = plane.Earth;
    }
    Side = plane.Network(origin).x;
}

TFloatPoint TAlphaShapeStripPlane::Of(const TFloatPoint& p) const {
    // Taken round the world to the run's side, then about the anchor: the
    // same numbers in every run on the network.
    const double x = World > 0 ? p.x + World * std::round((Side - p.x) / World) : p.x;
    return {(x - Anchor.x) * Kx, (p.y - Anchor.y) * Ky};
}

TFloatPoint TAlphaShapeStripPlane::Back(const TFloatPoint& q) const {
    return {Anchor.x + q.x / Kx, Anchor.y + q.y / Ky};
}

double TAlphaShapeStripPlane::MetresX(double y) const {
    if (Radians <= 0) return 1;
    return std::cos(std::clamp((Anchor.y + y / Ky) * Radians, -M_PI / 2, M_PI / 2)) / std::cos(Anchor.y * Radians);
}

TAlphaShapeStrips::TAlphaShapeStrips(const TNetwork& nw, const TAlphaShapeTiling& tiling, const TFloatPoint& origin,
                                     std::vector<double> steps, TAlphaShapeReach reach)
    : FNw(nw), FTiling(tiling), FLocal(tiling.Plane(), tiling.Middle(), origin),
      FSteps(std::move(steps)), FReach(std::move(reach)) {}

double TAlphaShapeStrips::HalfWidthAt(double y) const {
    // Metres north-south and east-west differ by MetresX away from the
    // middle: the width keeps their mean, in steps of a thousandth (the
    // strips of one width are widened at once; a city's are of a few).
    const double w = AlphaShapeStripHalfWidth / std::sqrt(std::max(FLocal.MetresX(y), 1e-6));
    constexpr double Step = 1e-3;
    return AlphaShapeStripHalfWidth * std::exp(Step * std::round(std::log(w / AlphaShapeStripHalfWidth) / Step));
}

void TAlphaShapeStrips::AddStart(const TFloatPoint& p, double cost) {
    FStarts.push_back({FLocal.Of(p), cost});
}

bool TAlphaShapeStrips::Sample(const TAlphaShapeRoadSides& sides, const std::function<bool()>& stop) {
    FAt.clear();
    FCost.clear();
    FInside.clear();
    FSegment.clear();
    FFirst.assign(1, 0);
    if (FSteps.empty()) return true;
    const double most = FSteps.back();
    // The links in runs sampled on several threads, each into samples of
    // its own (its segments numbered from 1), then put one after the other.
    struct TSamples {
        std::vector<TFloatPoint> At;
        std::vector<double> Cost;
        std::vector<int32_t> Inside;
        std::vector<uint32_t> Segment;
        std::vector<uint32_t> Count;  // per link sampled
    };
    const std::vector<int32_t> links = FReach.ReachedLinks();
    constexpr size_t RunLinks = 1024;
    std::vector<TSamples> runs((links.size() + RunLinks - 1) / RunLinks);
    const auto sampleRun = [&](size_t r, const TParallelAsk& ask) {
        TSamples& out = runs[r];
        TFloatPointArrayEx section;
        std::vector<TFloatPoint> q;
        std::vector<double> along;
        uint32_t segment = 0;
        for (size_t i = r * RunLinks; i < std::min(links.size(), (r + 1) * RunLinks); ++i) {
            if (i % 256 == 255 && ask()) return;
            const int32_t l = links[i];
            const int32_t from = FNw.Fromnode[static_cast<size_t>(l)], to = FNw.tonode[static_cast<size_t>(l)];
            if (from < 1 || to < 1) continue;
            FNw.GetGISSection_raw(l, section);
            const size_t n = static_cast<size_t>(section.Count);
            if (n < 2) continue;
            q.clear();
            along.clear();
            for (size_t k = 0; k < n; ++k) q.push_back(FLocal.Of(section.Pnt[k]));
            const double mx = FLocal.MetresX(q[0].y);
            for (size_t k = 0; k < n; ++k)
                along.push_back(k == 0 ? 0 : along.back() + std::hypot((q[k].x - q[k - 1].x) * mx, q[k].y - q[k - 1].y));
            const double total = along.back();
            const auto costAt = [&](double metres) { return FReach.LinkCost(l, total > 0 ? metres / total : 0); };
            const double ends = std::min(costAt(0), costAt(total));
            if (!std::isfinite(ends)) continue;
            if (!(ends <= most)) {
                // Reached within the largest step only inside (from a start
                // on it), or not at all.
                bool any = false;
                for (double m = 0; m <= total && !any; m += AlphaShapeStripSample) any = costAt(m) <= most;
                if (!any) continue;
            }
            const size_t first = out.At.size();
            out.At.push_back(q[0]);
            out.Cost.push_back(costAt(0));
            for (size_t k = 0; k + 1 < n; ++k) {
                const uint64_t ka = k == 0 ? AlphaShapeNodeKey(from) : AlphaShapeLinkKey(l, static_cast<uint32_t>(k - 1));
                const uint64_t kb = k + 2 == n ? AlphaShapeNodeKey(to) : AlphaShapeLinkKey(l, static_cast<uint32_t>(k));
                const int32_t inside = sides.InsideFrom(ka, kb);
                const double len = along[k + 1] - along[k];
                // A segment inside the bands from the first step is reached
                // whole there; others are sampled where a step's reach may
                // end.
                const size_t pieces =
                    inside == 0 ? 1 : std::max<size_t>(1, static_cast<size_t>(std::ceil(len / AlphaShapeStripSample)));
                ++segment;
                for (size_t j = 1; j <= pieces; ++j) {
                    const double t = static_cast<double>(j) / static_cast<double>(pieces);
                    out.Inside.push_back(inside);
                    out.Segment.push_back(segment);
                    out.At.push_back({q[k].x + (q[k + 1].x - q[k].x) * t, q[k].y + (q[k + 1].y - q[k].y) * t});
                    out.Cost.push_back(costAt(along[k] + len * t));
                }
            }
            // The link's last sample has no piece after it.
            out.Inside.push_back(TAlphaShapeRoadSides::Never);
            out.Segment.push_back(0);
            out.Count.push_back(static_cast<uint32_t>(out.At.size() - first));
        }
    };
    if (!ParallelEach(runs.size(), sampleRun, stop)) return false;
    size_t samples = 0;
    for (const TSamples& r : runs) samples += r.At.size();
    FAt.reserve(samples);
    FCost.reserve(samples);
    FInside.reserve(samples);
    FSegment.reserve(samples);
    uint32_t segments = 0;
    for (TSamples& r : runs) {
        FAt.insert(FAt.end(), r.At.begin(), r.At.end());
        FCost.insert(FCost.end(), r.Cost.begin(), r.Cost.end());
        FInside.insert(FInside.end(), r.Inside.begin(), r.Inside.end());
        uint32_t most = 0;
        for (const uint32_t g : r.Segment) {
            FSegment.push_back(g == 0 ? 0 : g + segments);
            most = std::max(most, g);
        }
        segments += most;
        for (const uint32_t c : r.Count) FFirst.push_back(FFirst.back() + c);
        r = TSamples{};
    }
    return true;
}

TAlphaShapeStripLines TAlphaShapeStrips::LinesAt(int32_t k, const TFloatPointArray& points,
                                                 const std::vector<int32_t>& edges,
                                                 const std::function<bool()>& stop) const {
    TAlphaShapeStripLines out;
    std::vector<std::vector<TFloatPoint>>& lines = out.Lines;
    if (k < 0 || static_cast<size_t>(k) >= FSteps.size()) return out;
    const double most = FSteps[static_cast<size_t>(k)];
    // What the step before reached whole, the band before holds with its
    // strip (drawn then, or held by its triangles): the join takes that band.
    const double before = k > 0 ? FSteps[static_cast<size_t>(k - 1)] : -INFINITY;
    const double half = AlphaShapeStripHalfWidth;
    // The band's edges, filed by the cells their boxes meet.
    const double cell = 16 * half;
    const auto col = [&](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
    std::vector<TFloatPoint> at(points.size());
    std::vector<char> known(points.size(), 0);
    const auto localOf = [&](int32_t i) -> const TFloatPoint& {
        if (!known[static_cast<size_t>(i)]) {
            at[static_cast<size_t>(i)] = Local(points[static_cast<size_t>(i)]);
            known[static_cast<size_t>(i)] = 1;
        }
        return at[static_cast<size_t>(i)];
    };
    std::vector<std::pair<uint64_t, uint32_t>> filed;
    for (size_t e = 0; e + 1 < edges.size(); e += 2) {
        if (e % 8192 == 0 && stop && stop()) return {};
        const TFloatPoint& a = localOf(edges[e]);
        const TFloatPoint& b = localOf(edges[e + 1]);
        for (int64_t i = col(std::min(a.x, b.x)); i <= col(std::max(a.x, b.x)); ++i)
            for (int64_t j = col(std::min(a.y, b.y)); j <= col(std::max(a.y, b.y)); ++j)
                filed.push_back({AlphaShapeCellKey(i, j), static_cast<uint32_t>(e / 2)});
    }
    TAlphaShapeCellIndex cells;
    cells.Build(filed);
    filed = {};
    // Whether the strip of the segment a-b, reach wide to either side,
    // reaches the band's edge.
    const auto nearEdge = [&](const TFloatPoint& a, const TFloatPoint& b, double reach) {
        for (int64_t i = col(std::min(a.x, b.x) - reach); i <= col(std::max(a.x, b.x) + reach); ++i)
            for (int64_t j = col(std::min(a.y, b.y) - reach); j <= col(std::max(a.y, b.y) + reach); ++j) {
                const auto [first, last] = cells.Of(AlphaShapeCellKey(i, j));
                for (const uint32_t* e = first; e != last; ++e)
                    if (SegmentsWithin(a, b, at[static_cast<size_t>(edges[2 * *e])],
                                       at[static_cast<size_t>(edges[2 * *e + 1])], reach))
                        return true;
            }
        return false;
    };
    // The links in runs side by side on several threads, each drawing lines
    // of its own, put one after the other.
    struct TDrawn {
        std::vector<std::vector<TFloatPoint>> Lines;
        std::vector<double> HalfWidths;
        // The pieces the triangles hold whole, farther than a strip's width
        // from the band's edges, and the dot's width they hold about them.
        std::vector<std::pair<TFloatPoint, TFloatPoint>> Held;
        std::vector<double> HeldWidth;
    };
    constexpr size_t RunLinks = 512;
    const size_t links = FFirst.empty() ? 0 : FFirst.size() - 1;
    std::vector<TDrawn> runs((links + RunLinks - 1) / RunLinks);
    const auto drawRun = [&](size_t r, const TParallelAsk& ask) {
        TDrawn& o = runs[r];
        // A line's last point, and the segment it was drawn along.
        bool open = false;
        uint32_t lastSegment = 0;
        const auto extend = [&](const TFloatPoint& a, const TFloatPoint& b, uint32_t segment) {
            if (!open) {
                o.Lines.push_back({a, b});
            } else if (segment == lastSegment && o.Lines.back().size() >= 2) {
                o.Lines.back().back() = b;  // along the same line
            } else {
                o.Lines.back().push_back(b);
            }
            lastSegment = segment;
        };
        for (size_t i = r * RunLinks; i < std::min(links, (r + 1) * RunLinks); ++i) {
            if (i % 256 == 255 && ask()) return;
            open = false;
            // A little wider than drawn, for the rounding of its turns.
            const double width = HalfWidthAt(FAt[FFirst[i]].y);
            // The strip of a segment inside the band is drawn only where it
            // reaches the band's edge, asked once per segment.
            uint32_t asked = 0;
            bool drawn = false;
            for (size_t j = FFirst[i]; j + 1 < FFirst[i + 1]; ++j) {
                const double c0 = FCost[j], c1 = FCost[j + 1];
                const bool in0 = c0 <= most, in1 = c1 <= most;
                if ((!in0 && !in1) || (c0 <= before && c1 <= before)) {
                    open = false;
                    continue;
                }
                if (FInside[j] <= k) {
                    if (asked != FSegment[j]) {
                        asked = FSegment[j];
                        size_t e = j;
                        while (e + 1 < FFirst[i + 1] && FSegment[e] == FSegment[j]) ++e;
                        size_t s = j;
                        while (s > FFirst[i] && FSegment[s - 1] == FSegment[j]) --s;
                        drawn = nearEdge(FAt[s], FAt[e], width * 1.01);
                    }
                    if (!drawn) {
                        o.Held.push_back({FAt[j], FAt[j + 1]});
                        o.HeldWidth.push_back(width * 1.01);
                        open = false;
                        continue;
                    }
                }
                const TFloatPoint a = FAt[j], b = FAt[j + 1];
                const auto between = [&](double t) { return TFloatPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
                // Where a piece reached at one end only stops being reached,
                // the costs taken as linear along it.
                const auto cut = [&](double from, double to) {
                    return std::isfinite(from) && std::isfinite(to) && to != from
                               ? std::clamp((most - from) / (to - from), 0.0, 1.0)
                               : 0.0;
                };
                if (in0 && in1) {
                    extend(a, b, FSegment[j]);
                    open = true;
                } else if (in0) {
                    extend(a, between(cut(c0, c1)), FSegment[j]);
                    open = false;
                } else {
                    open = false;
                    extend(between(1 - cut(c1, c0)), b, FSegment[j]);
                    open = true;
                }
            }
            o.HalfWidths.resize(o.Lines.size(), width);
        }
    };
    if (!ParallelEach(runs.size(), drawRun, stop)) return {};
    std::vector<std::pair<TFloatPoint, TFloatPoint>> held;
    std::vector<double> heldWidth;
    for (TDrawn& r : runs) {
        lines.insert(lines.end(), std::make_move_iterator(r.Lines.begin()), std::make_move_iterator(r.Lines.end()));
        out.HalfWidths.insert(out.HalfWidths.end(), r.HalfWidths.begin(), r.HalfWidths.end());
        held.insert(held.end(), r.Held.begin(), r.Held.end());
        heldWidth.insert(heldWidth.end(), r.HeldWidth.begin(), r.HeldWidth.end());
        r = TDrawn{};
    }
    // A start on a piece the triangles hold, or on a strip as wide as its
    // dot and that far from the strip's ends, lies that far inside the band:
    // it takes no dot. (A table's starts stand on the roads they reach.)
    std::unordered_map<uint64_t, std::vector<uint32_t>> startsAt;  // by cell
    for (uint32_t i = 0; i < FStarts.size(); ++i) {
        const auto& [q, cost] = FStarts[i];
        if (cost <= most && !(cost <= before)) startsAt[AlphaShapeCellKey(col(q.x), col(q.y))].push_back(i);
    }
    std::vector<char> inside(FStarts.size(), 0);
    // Marks the starts on the piece a-b whose dots are at most width wide.
    const auto hold = [&](const TFloatPoint& a, const TFloatPoint& b, double width) {
        for (int64_t i = col(std::min(a.x, b.x)); i <= col(std::max(a.x, b.x)); ++i)
            for (int64_t j = col(std::min(a.y, b.y)); j <= col(std::max(a.y, b.y)); ++j) {
                const auto it = startsAt.find(AlphaShapeCellKey(i, j));
                if (it == startsAt.end()) continue;
                for (const uint32_t s : it->second) {
                    const TFloatPoint& q = FStarts[s].first;
                    // On it, to the rounding of the points along a link.
                    if (!inside[s] && HalfWidthAt(q.y) <= width && PointSegment2(q, a, b) <= 1e-12) inside[s] = 1;
                }
            }
    };
    if (!startsAt.empty()) {
        for (size_t p = 0; p < held.size(); ++p) hold(held[p].first, held[p].second, heldWidth[p]);
        for (size_t l = 0; l < lines.size(); ++l) {
            const std::vector<TFloatPoint>& line = lines[l];
            const double w = out.HalfWidths[l];
            // The part of the line a dot's width or more from either end.
            double along = 0, length = 0;
            for (size_t j = 0; j + 1 < line.size(); ++j) length += std::hypot(line[j + 1].x - line[j].x, line[j + 1].y - line[j].y);
            for (size_t j = 0; j + 1 < line.size(); ++j) {
                const TFloatPoint a = line[j], b = line[j + 1];
                const double d = std::hypot(b.x - a.x, b.y - a.y);
                const double from = std::max(w - along, 0.0), to = std::min(length - w - along, d);
                along += d;
                if (!(d > 0) || from >= to) continue;
                const auto at = [&](double t) { return TFloatPoint{a.x + (b.x - a.x) * t / d, a.y + (b.y - a.y) * t / d}; };
                hold(at(from), at(to), w);
            }
        }
    }
    // A line of no length draws nothing: a dot is a hair long.
    for (size_t s = 0; s < FStarts.size(); ++s) {
        const auto& [q, cost] = FStarts[s];
        if (cost <= most && !(cost <= before) && !inside[s]) {
            lines.push_back({q, {q.x + 1e-3, q.y}});
            out.HalfWidths.push_back(HalfWidthAt(q.y));
        }
    }
    return out;
}

bool TAlphaShapeStrips::KeepsHole(int32_t k, const TFloatPointArray& ring) const {
    if (ring.size() < 4 || k < 0 || static_cast<size_t>(k) >= FSteps.size()) return true;
    std::vector<TFloatPoint> local(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) local[i] = Local(ring[i]);
    double twice = 0;
    TFloatRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < local.size(); ++i) {
        const TFloatPoint& a = local[i];
        const TFloatPoint& b = local[(i + 1) % local.size()];
        twice += a.x * b.y - b.x * a.y;
        box = {std::min(box.xmin, a.x), std::min(box.ymin, a.y), std::max(box.xmax, a.x), std::max(box.ymax, a.y)};
    }
    if (std::fabs(twice) / 2 * FLocal.MetresX(box.ymin) >= AlphaShapeHoleLeast) return true;
    const double clear = AlphaShapeHoleRoadClear;
    const double most = FSteps[static_cast<size_t>(k)];
    // Within clear of the hole: inside it, or that near its ring.
    const auto near = [&](const TFloatPoint& p) {
        if (p.x < box.xmin - clear || p.x > box.xmax + clear || p.y < box.ymin - clear || p.y > box.ymax + clear)
            return false;
        if (InsideRing(local, p)) return true;
        for (size_t i = 0; i + 1 < local.size(); ++i)
            if (PointSegment2(p, local[i], local[i + 1]) <= clear * clear) return true;
        return false;
    };
    std::vector<int32_t> links;
    const TAlphaShapePlane& plane = FTiling.Plane();
    const TFloatPoint lo = plane.Plane(FLocal.Back({box.xmin - clear, box.ymin - clear}));
    const TFloatPoint hi = plane.Plane(FLocal.Back({box.xmax + clear, box.ymax + clear}));
    FTiling.LinksNear({std::min(lo.x, hi.x), lo.y, std::max(lo.x, hi.x), hi.y}, links);
    TFloatPointArrayEx section;
    // Sampled a metre apart (a pinhole is a few metres across), each road
    // priced where it passes.
    const double step = 1.0;
    for (const int32_t l : links) {
        FNw.GetGISSection_raw(l, section);
        const size_t n = static_cast<size_t>(section.Count);
        if (n < 2) continue;
        std::vector<TFloatPoint> q(n);
        std::vector<double> along(n, 0);
        for (size_t i = 0; i < n; ++i) {
            q[i] = FLocal.Of(section.Pnt[i]);
            if (i > 0) along[i] = along[i - 1] + std::hypot(q[i].x - q[i - 1].x, q[i].y - q[i - 1].y);
        }
        const double total = along.back();
        for (size_t i = 0; i + 1 < n; ++i) {
            const TFloatPoint a = q[i], b = q[i + 1];
            if (std::max(a.x, b.x) < box.xmin - clear || std::min(a.x, b.x) > box.xmax + clear ||
                std::max(a.y, b.y) < box.ymin - clear || std::min(a.y, b.y) > box.ymax + clear)
                continue;
            const double len = along[i + 1] - along[i];
            const size_t pieces = std::max<size_t>(1, static_cast<size_t>(std::ceil(len / step)));
            for (size_t j = 0; j <= pieces; ++j) {
                const double t = static_cast<double>(j) / static_cast<double>(pieces);
                const TFloatPoint p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
                if (!near(p)) continue;
                const double f = total > 0 ? (along[i] + len * t) / total : 0;
                if (!(FReach.LinkCost(l, f) <= most)) return true;
            }
        }
    }
    return false;
}

}  // namespace tarnex
