#include "isochrone/alphashape/tarnex_alphashape_join.h"

#include <clipper.hpp>

#include <cmath>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include "foundation/tarnex_parallel.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_loops.h"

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
    ClipperLib::Clipper c;
    c.StrictlySimple(false);
    c.AddPaths(subject, ClipperLib::ptSubject, true);
    c.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);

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
        for (const ClipperLib::IntPoint& p : at)
            if (ClipperLib::PointInPolygon(p, outer) != 0) return true;
        return false;
    };
    // Outer rings with their holes; islands in a hole kept are outer rings
    // again. Rings are cut where they touch themselves only as they are
    // handed out: the last band and the choice of pieces keep them whole.
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    std::vector<TAlphaShapeLoopPolygon> kept;
    size_t asked = 0;
    while (!outers.empty()) {
        const ClipperLib::PolyNode* o = outers.back();
        outers.pop_back();
        // The last band keeps the islands too: the next step draws only
        // what it reaches beyond this one, and an island may join a start's
        // piece there.
        const bool keep = !starts || holdsStart(o->Contour);
        S->last.push_back(o->Contour);
        TAlphaShapeLoopPolygon p{o->Contour, {}};
        for (const ClipperLib::PolyNode* h : o->Childs) {
            if (++asked % 64 == 0 && stopped()) return out;
            if (keepsHole && !keepsHole(ring(h->Contour, 1))) continue;  // filled, with what lies in it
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
    // with any island in it.
    std::vector<std::vector<TFloatPointArray>> holesOf(band.Polygons.size());
    std::vector<ClipperLib::Path> filled;
    for (size_t i = 0; i < band.Polygons.size(); ++i)
        for (const ClipperLib::Path& h : band.Polygons[i].Holes) {
            if (++asked % 64 == 0 && stopped()) return out;
            TFloatPointArray r = ring(h, AlphaShapeLoopFine);
            if (!keepsHole || keepsHole(r))
                holesOf[i].push_back(std::move(r));
            else
                filled.push_back(h);
        }
    for (const ClipperLib::Path& h : filled) {
        ClipperLib::Path solid;
        solid.reserve(h.size());
        for (auto q = h.rbegin(); q != h.rend(); ++q) solid.push_back({q->X / AlphaShapeLoopFine, q->Y / AlphaShapeLoopFine});
        S->last.push_back(std::move(solid));
    }
    for (size_t i = 0; i < band.Polygons.size(); ++i) {
        if (AlphaShapeLoopInAny(band.Polygons[i].Outer, filled)) continue;
        TAlphaShapeJoined j;
        j.Outer = ring(band.Polygons[i].Outer, AlphaShapeLoopFine);
        j.Holes = std::move(holesOf[i]);
        out.Polygons.push_back(std::move(j));
    }
    return out;
}

}  // namespace tarnex
