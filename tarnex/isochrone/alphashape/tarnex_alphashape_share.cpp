#include "isochrone/alphashape/tarnex_alphashape_share.h"

#include <array>
#include <cmath>
#include <limits>

#include "foundation/tarnex_assignasking.h"
#include "foundation/tarnex_keyindex.h"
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
    // copied cell by cell, so that the points a giver looks at lie together.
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
    std::vector<double>& best = room.best;
    if (!AssignAsking(best, points.size(), 0.0, asked)) return false;
    for (size_t k = 0; k < points.size(); ++k) best[k] = points[k].own;
    // j gives its cost to the points of cell c within reach2 that share
    // with it.
    const auto give = [&](const TPoint& j, size_t jAt, double reach2, uint32_t c) {
        for (size_t i = first[c]; i < first[c + 1]; ++i) {
            if (i == jAt || !(j.own < best[i])) continue;
            const double dx = points[i].at.x - j.at.x, dy = points[i].at.y - j.at.y;
            if (dx * dx + dy * dy > reach2) continue;
            if (AlphaShapePointsShare(nw, points[i].owner, j.owner)) best[i] = j.own;
        }
    };
    for (uint32_t c = 0; c < cells.size(); ++c) {
        if (often()) return false;
        const auto [cx, cy] = cells[c];
        // The cells about this one, looked up once for all its points
        // whose share reaches one cell further.
        std::array<uint32_t, 9> around{};
        bool looked = false;
        for (size_t jAt = first[c]; jAt < first[c + 1]; ++jAt) {
            if (often()) return false;
            const TPoint& j = points[jAt];
            if (!(j.own <= most)) continue;
            // Metres by the plane's scale at the point.
            const double s = plane.Scale(originY + j.at.y);
            const double reach2 = (share / s) * (share / s);
            const int64_t rings = static_cast<int64_t>(std::ceil(share / s / cell));
            if (rings == 1) {
                if (!looked) {
                    size_t k = 0;
                    for (int64_t gx = cx - 1; gx <= cx + 1; ++gx)
                        for (int64_t gy = cy - 1; gy <= cy + 1; ++gy) around[k++] = cellAt.Find(AlphaShapeCellKey(gx, gy));
                    looked = true;
                }
                for (const uint32_t n : around)
                    if (n != TKeyIndex::Missing) give(j, jAt, reach2, n);
                continue;
            }
            for (int64_t gx = cx - rings; gx <= cx + rings; ++gx)
                for (int64_t gy = cy - rings; gy <= cy + rings; ++gy)
                    if (const uint32_t n = cellAt.Find(AlphaShapeCellKey(gx, gy)); n != TKeyIndex::Missing) give(j, jAt, reach2, n);
        }
    }
    for (size_t k = 0; k < points.size(); ++k) {
        if (often()) return false;
        cost[points[k].member] = best[k];
    }
    return true;
}

}  // namespace tarnex
