#include "isochrone/alphashape/tarnex_alphashape_join.h"

#include <clipper.hpp>

#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "foundation/tarnex_parallel.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_loops.h"
#include "isochrone/alphashape/tarnex_alphashape_union.h"

namespace tarnex {

namespace {

// Integer units per unit of the strips' plane (about a metre): a tenth of
// a millimetre.
constexpr double Grid = 1e4;
// How far a strip's round turn may lie inside its arc, as a share of its
// half width.
constexpr double ArcShare = 0.02;
// The longest edge of a band's ring (units of the strips' plane, about
// metres).
constexpr double LongestEdge = 10;
// The side of the square cells the strips are widened in (units of the
// strips' plane, about metres).
constexpr double GroupSide = 1000;
// The rings a thread asks about, or maps back, at a time.
constexpr size_t RunRings = 16;

ClipperLib::IntPoint ToGrid(const TFloatPoint& p) {
    return {static_cast<ClipperLib::cInt>(std::llround(p.x * Grid)), static_cast<ClipperLib::cInt>(std::llround(p.y * Grid))};
}

}  // namespace

struct TAlphaShapeStripJoin::TState {
    ClipperLib::Paths last;  // the last band
};

TAlphaShapeStripJoin::TAlphaShapeStripJoin(std::function<TFloatPoint(const TFloatPoint&)> toLocal,
                                           std::function<TFloatPoint(const TFloatPoint&)> toBands)
    : FToLocal(std::move(toLocal)), FToBands(std::move(toBands)), S(new TState) {}

TAlphaShapeStripJoin::~TAlphaShapeStripJoin() { delete S; }

TAlphaShapeJoinedBand TAlphaShapeStripJoin::Join(const TAlphaShapeObject& shape,
                                                          const TAlphaShapeStripLines& strips,
                                                          const std::function<bool(const TFloatPointArray&)>& keepsHole,
                                                          const TFloatPointArray* starts,
                                                          const std::function<bool()>& stop) {
    TAlphaShapeJoinedBand out;
    const auto stopped = [&] {
        out.Stopped = out.Stopped || (stop && stop());
        return out.Stopped;
    };
    ClipperLib::Paths subject;
    subject.reserve(shape.parts.size());
    for (const TFloatPointArrayEx2& ring : shape.parts) {
        ClipperLib::Path p;
        p.reserve(static_cast<size_t>(ring.Last) + 1);
        for (int32_t i = 0; i < ring.Last; ++i) p.push_back(ToGrid(FToLocal(ring.Pnt[static_cast<size_t>(i)])));
        if (p.size() >= 3) subject.push_back(std::move(p));
    }
    // The strips, widened by their half width (lines of one width at once),
    // with the last band.
    ClipperLib::Paths clip = std::move(S->last);
    std::map<std::tuple<ClipperLib::cInt, int64_t, int64_t>, std::pair<ClipperLib::Paths, ClipperLib::Paths>> byWidth;  // lines, dots
    for (size_t i = 0; i < strips.Lines.size(); ++i) {
        const std::vector<TFloatPoint>& l = strips.Lines[i];
        const double w = i < strips.HalfWidths.size() ? strips.HalfWidths[i] : 0;
        if (l.size() < 2 || !(w > 0)) continue;
        ClipperLib::Path p;
        p.reserve(l.size());
        for (const TFloatPoint& q : l) p.push_back(ToGrid(q));
        // Widened in square cells, each line by where it begins: a sweep
        // over lines near each other only is short (its cost grows with
        // the lines a row of it crosses).
        const int64_t cx = static_cast<int64_t>(std::floor(l[0].x / GroupSide)), cy = static_cast<int64_t>(std::floor(l[0].y / GroupSide));
        auto& group = byWidth[{static_cast<ClipperLib::cInt>(std::llround(w * Grid)), cx, cy}];
        // A dot is a line of a hair's length: round.
        const bool dot = l.size() == 2 && std::hypot(l[1].x - l[0].x, l[1].y - l[0].y) < w / 100;
        if (dot) p = {ToGrid(l[0])};
        (dot ? group.second : group.first).push_back(std::move(p));
    }
    // The groups side by side on several threads.
    std::vector<decltype(byWidth)::const_iterator> groups;
    for (auto it = byWidth.cbegin(); it != byWidth.cend(); ++it) groups.push_back(it);
    std::vector<ClipperLib::Paths> wide(groups.size());
    if (!ParallelEach(
            groups.size(),
            [&](size_t g, const TParallelAsk&) {
                const auto& [group, lines] = *groups[g];
                const double width = static_cast<double>(std::get<0>(group));
                ClipperLib::ClipperOffset offset(2.0, width * ArcShare);
                // Flat ends: where a run reaches less of a road, its strip
                // ends within the strip of more reach.
                offset.AddPaths(lines.first, ClipperLib::jtRound, ClipperLib::etOpenButt);
                offset.AddPaths(lines.second, ClipperLib::jtRound, ClipperLib::etOpenRound);
                offset.Execute(wide[g], width);
            },
            stopped)) {
        out.Stopped = true;
        return out;
    }
    for (ClipperLib::Paths& w : wide) clip.insert(clip.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
    if (stopped()) return out;
    const std::shared_ptr<const ClipperLib::PolyTree> united =
        AlphaShapeUnionAsking(std::move(subject), std::move(clip), stop ? std::function<bool()>(stopped) : nullptr);
    if (!united) {
        out.Stopped = true;
        return out;
    }
    const ClipperLib::PolyTree& tree = *united;
    if (stopped()) return out;
    S->last.clear();
    // A ring on the grid made fine times finer.
    // Edges longer than LongestEdge get points along them: a band taken to
    // another projection bends each edge between its points, by the square
    // of its length, and a long edge bent a few millimetres would cross a
    // point of the band passing that near it.
    const auto ring = [&](const ClipperLib::Path& p, ClipperLib::cInt fine) {
        TFloatPointArray r;
        r.reserve(p.size() + 1);
        const double unit = Grid * static_cast<double>(fine);
        for (size_t i = 0; i < p.size(); ++i) {
            const TFloatPoint a{static_cast<double>(p[i].X) / unit, static_cast<double>(p[i].Y) / unit};
            r.push_back(FToBands(a));
            const ClipperLib::IntPoint& n = p[(i + 1) % p.size()];
            const TFloatPoint b{static_cast<double>(n.X) / unit, static_cast<double>(n.Y) / unit};
            const double pieces = std::ceil(std::hypot(b.x - a.x, b.y - a.y) / LongestEdge);
            for (double k = 1; k < pieces; ++k)
                r.push_back(FToBands({a.x + (b.x - a.x) * k / pieces, a.y + (b.y - a.y) * k / pieces}));
        }
        if (!r.empty()) r.push_back(r.front());
        return r;
    };
    std::vector<ClipperLib::IntPoint> at;
    if (starts)
        for (const TFloatPoint& p : *starts) at.push_back(ToGrid(FToLocal(p)));
    const auto holdsStart = [&](const ClipperLib::Path& outer) {
        if (at.empty() || outer.empty()) return false;
        ClipperLib::IntPoint lo = outer.front(), hi = outer.front();
        for (const ClipperLib::IntPoint& q : outer) {
            lo = {std::min(lo.X, q.X), std::min(lo.Y, q.Y)};
            hi = {std::max(hi.X, q.X), std::max(hi.Y, q.Y)};
        }
        for (const ClipperLib::IntPoint& p : at)
            if (p.X >= lo.X && p.X <= hi.X && p.Y >= lo.Y && p.Y <= hi.Y && ClipperLib::PointInPolygon(p, outer) != 0)
                return true;
        return false;
    };
    // Which outer rings hold a start and which holes are kept, asked of
    // every ring of the tree on several threads (the holes of a hole filled
    // are asked in vain, and are few).
    std::unordered_map<const ClipperLib::PolyNode*, char> keeps;
    {
        std::vector<const ClipperLib::PolyNode*> nodes, stack(tree.Childs.begin(), tree.Childs.end());
        while (!stack.empty()) {
            const ClipperLib::PolyNode* n = stack.back();
            stack.pop_back();
            nodes.push_back(n);
            stack.insert(stack.end(), n->Childs.begin(), n->Childs.end());
        }
        std::vector<char> answer(nodes.size(), 1);
        if (!ParallelRuns(
                nodes.size(), RunRings,
                [&](size_t first, size_t last, const TParallelAsk&) {
                    for (size_t i = first; i < last; ++i) {
                        const ClipperLib::PolyNode& n = *nodes[i];
                        if (!n.IsHole())
                            answer[i] = !starts || holdsStart(n.Contour);
                        else if (keepsHole)
                            answer[i] = keepsHole(ring(n.Contour, 1));
                    }
                },
                stopped)) {
            out.Stopped = true;
            return out;
        }
        keeps.reserve(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) keeps.emplace(nodes[i], answer[i]);
    }
    // Outer rings with their holes; islands in a hole kept are outer rings
    // again. Rings are cut where they touch themselves only as they are
    // handed out: the last band and the choice of pieces keep them whole.
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    std::vector<TAlphaShapeLoopPolygon> kept;
    while (!outers.empty()) {
        const ClipperLib::PolyNode* o = outers.back();
        outers.pop_back();
        // The last band keeps the islands too: the next step draws only
        // what it reaches beyond this one, and an island may join a start's
        // piece there.
        const bool keep = keeps.at(o);
        S->last.push_back(o->Contour);
        TAlphaShapeLoopPolygon p{o->Contour, {}};
        for (const ClipperLib::PolyNode* h : o->Childs) {
            if (!keeps.at(h)) continue;  // filled, with what lies in it
            S->last.push_back(h->Contour);
            if (keep) p.Holes.push_back(h->Contour);
            outers.insert(outers.end(), h->Childs.begin(), h->Childs.end());
        }
        if (keep) kept.push_back(std::move(p));
    }
    if (stopped()) return out;
    const TAlphaShapeLoopBand band = AlphaShapeValidPolygons(std::move(kept));
    if (stopped()) return out;
    out.Valid = band.Valid;
    // A ring cut into loops gives holes of its own (an outer ring's loop
    // the other way round, or each loop of a hole that touched itself),
    // which keepsHole has not seen as such: every hole is asked again. One
    // filled now is filled in the last band too, which the next step takes,
    // with any island in it. The rings are mapped back and asked on several
    // threads (k of polygon i: its outer ring for -1, else its hole k).
    std::vector<std::pair<size_t, ptrdiff_t>> rings;
    std::vector<std::vector<TFloatPointArray>> holeRings(band.Polygons.size());
    std::vector<std::vector<char>> holeFilled(band.Polygons.size());
    std::vector<TAlphaShapeJoined> joined(band.Polygons.size());
    for (size_t i = 0; i < band.Polygons.size(); ++i) {
        const size_t holes = band.Polygons[i].Holes.size();
        holeRings[i].resize(holes);
        holeFilled[i].assign(holes, 0);
        for (ptrdiff_t k = -1; k < static_cast<ptrdiff_t>(holes); ++k) rings.push_back({i, k});
    }
    if (!ParallelRuns(
            rings.size(), RunRings,
            [&](size_t first, size_t last, const TParallelAsk&) {
                for (size_t r = first; r < last; ++r) {
                    const auto [i, k] = rings[r];
                    const TAlphaShapeLoopPolygon& p = band.Polygons[i];
                    if (k < 0) {
                        joined[i].Outer = ring(p.Outer, AlphaShapeLoopFine);
                        continue;
                    }
                    TFloatPointArray& h = holeRings[i][static_cast<size_t>(k)];
                    h = ring(p.Holes[static_cast<size_t>(k)], AlphaShapeLoopFine);
                    if (keepsHole && !keepsHole(h)) holeFilled[i][static_cast<size_t>(k)] = 1;
                }
            },
            stopped)) {
        out.Stopped = true;
        return out;
    }
    for (size_t i = 0; i < band.Polygons.size(); ++i)
        for (size_t k = 0; k < holeRings[i].size(); ++k)
            if (!holeFilled[i][k]) joined[i].Holes.push_back(std::move(holeRings[i][k]));
    std::vector<ClipperLib::Path> filled;
    for (size_t i = 0; i < band.Polygons.size(); ++i)
        for (size_t k = 0; k < holeFilled[i].size(); ++k)
            if (holeFilled[i][k]) filled.push_back(band.Polygons[i].Holes[k]);
    for (const ClipperLib::Path& h : filled) {
        ClipperLib::Path solid;
        solid.reserve(h.size());
        for (auto q = h.rbegin(); q != h.rend(); ++q) solid.push_back({q->X / AlphaShapeLoopFine, q->Y / AlphaShapeLoopFine});
        S->last.push_back(std::move(solid));
    }
    for (size_t i = 0; i < band.Polygons.size(); ++i)
        if (!AlphaShapeLoopInAny(band.Polygons[i].Outer, filled)) out.Polygons.push_back(std::move(joined[i]));
    return out;
}

}  // namespace tarnex
