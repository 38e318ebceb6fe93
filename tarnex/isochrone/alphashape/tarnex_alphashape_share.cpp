#include "isochrone/alphashape/tarnex_alphashape_share.h"

#include <cmath>
#include <limits>

#include "foundation/tarnex_assignasking.h"
#include "foundation/tarnex_keyindex.h"
#include "foundation/tarnex_parallel.h"
#include "isochrone/alphashape/tarnex_alphashape_cellindex.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"

namespace tarnex {

bool AlphaShapeShareCosts(const TNetwork& nw, const TAlphaShapePlane& plane, double originY, double most,
                          const std::vector<TAlphaShapeMember>& members, const TFloatPointArray& local,
                          const std::vector<double>& own, std::vector<double>& cost, const std::function<bool()>& stop,
                          TAlphaShapeShareRoom& room) {
    const auto asked = [&] { return stop(); };
    uint32_t count = 0;
    const auto often = [&] { return ++count % 4096 == 0 && stop(); };
    if (!AssignAsking(cost, members.size(), std::numeric_limits<double>::infinity(), asked)) return false;
    const double share = AlphaShapeJoinShare();
    // Cells of twice the share (plane units about the origin): a road's
    // points lie a few metres apart, so smaller cells hold one or two and
    // most of the time goes into finding the cells about each.
    const double cell = 2 * share / plane.Scale(originY);
    const auto col = [&](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
    // The cells in the order first met, and each member's; then the members
    // copied cell by cell, so that the points a point looks at lie together.
    TKeyIndex& cellAt = room.cellAt;
    // A cell holds a few points at least: the table grows past that.
    if (!cellAt.ReserveAsking(members.size() / 4, asked)) return false;
    std::vector<std::pair<int64_t, int64_t>>& cells = room.cells;
    cells.clear();
    std::vector<uint32_t>& cellOf = room.cellOf;
    if (!AssignAsking(cellOf, members.size(), 0u, asked)) return false;
    for (size_t i = 0; i < members.size(); ++i) {
        if (often()) return false;
        const TFloatPoint& m = local[members[i].place];
        const int64_t cx = col(m.x), cy = col(m.y);
        const auto [c, fresh] = cellAt.Emplace(AlphaShapeCellKey(cx, cy), static_cast<uint32_t>(cells.size()));
        if (fresh) cells.push_back({cx, cy});
        cellOf[i] = c;
    }
    std::vector<uint32_t>& first = room.first;
    first.assign(cells.size() + 1, 0);
    for (const uint32_t c : cellOf) ++first[c + 1];
    for (size_t c = 0; c < cells.size(); ++c) first[c + 1] += first[c];
    using TPoint = TAlphaShapeShareRoom::TPoint;
    std::vector<TPoint>& points = room.points;
    if (!AssignAsking(points, members.size(), TPoint{}, asked)) return false;
    {
        std::vector<uint32_t>& fill = room.fill;
        fill.assign(first.begin(), first.end() - 1);
        for (size_t i = 0; i < members.size(); ++i) {
            if (often()) return false;
            const TAlphaShapeMember& m = members[i];
            points[fill[cellOf[i]]++] = {local[m.place], {m.link, m.node}, own[i], static_cast<uint32_t>(i)};
        }
    }
    // Each giver's reach (plane units, by the plane's scale at it), and how
    // many cells about its own the widest reaches.
    std::vector<double>& reach2 = room.reach2;
    if (!AssignAsking(reach2, points.size(), -1.0, asked)) return false;
    int64_t reachCells = 1;
    for (size_t k = 0; k < points.size(); ++k) {
        if (often()) return false;
        if (!(points[k].own <= most)) continue;
        const double reach = share / plane.Scale(originY + points[k].at.y);
        reach2[k] = reach * reach;
        reachCells = std::max(reachCells, static_cast<int64_t>(std::ceil(reach / cell)));
    }
    // Each point takes the least cost of the givers whose reach it lies in
    // and whose roads share with its own: the cells side by side on several
    // threads, each writing the costs of its own points only.
    constexpr size_t RunCells = 512;
    return ParallelRuns(
        cells.size(), RunCells,
        [&](size_t from, size_t to, const TParallelAsk&) {
            std::vector<uint32_t> around;
            for (size_t c = from; c < to; ++c) {
                const auto [cx, cy] = cells[c];
                around.clear();
                for (int64_t gx = cx - reachCells; gx <= cx + reachCells; ++gx)
                    for (int64_t gy = cy - reachCells; gy <= cy + reachCells; ++gy)
                        if (const uint32_t n = cellAt.Find(AlphaShapeCellKey(gx, gy)); n != TKeyIndex::Missing)
                            around.push_back(n);
                for (size_t iAt = first[c]; iAt < first[c + 1]; ++iAt) {
                    const TPoint& i = points[iAt];
                    double least = i.own;
                    for (const uint32_t n : around)
                        for (size_t jAt = first[n]; jAt < first[n + 1]; ++jAt) {
                            const TPoint& j = points[jAt];
                            if (jAt == iAt || reach2[jAt] < 0 || !(j.own < least)) continue;
                            const double dx = i.at.x - j.at.x, dy = i.at.y - j.at.y;
                            if (dx * dx + dy * dy > reach2[jAt]) continue;
                            if (AlphaShapePointsShare(nw, i.owner, j.owner)) least = j.own;
                        }
                    cost[i.member] = least;
                }
            }
        },
        stop);
}

}  // namespace tarnex
