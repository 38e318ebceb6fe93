#include "isochrone/alphashape/tarnex_alphashape_share.h"

#include <array>
#include <cmath>
#include <limits>

#include "foundation/tarnex_assignasking.h"
#include "foundation/tarnex_keyindex.h"
#include "isochrone/alphashape/tarnex_alphashape_rules.h"

namespace tarnex {

namespace {

uint64_t CellKey(int64_t i, int64_t j) { return (static_cast<uint64_t>(i) << 32) ^ (static_cast<uint64_t>(j) & 0xFFFFFFFFu); }

}  // namespace

bool AlphaShapeShareCosts(const TNetwork& nw, const TAlphaShapePlane& plane, double originY, double most,
                          const std::vector<TAlphaShapeMember>& members, const TFloatPointArray& local,
                          const std::vector<double>& own, std::vector<double>& cost, const std::function<bool()>& stop) {
    const auto asked = [&] { return stop(); };
    uint32_t count = 0;
    const auto often = [&] { return ++count % 4096 == 0 && stop(); };
    if (!AssignAsking(cost, members.size(), std::numeric_limits<double>::infinity(), asked)) return false;
    for (size_t i = 0; i < members.size(); ++i) {
        if (often()) return false;
        cost[i] = own[i];
    }
    {
        const double share = AlphaShapeJoinShare();
        const double cell = share / plane.Scale(originY);  // plane units about the origin
        const auto col = [&](double v) { return static_cast<int64_t>(std::floor(v / cell)); };
        // The members of a cell: the first from heads, the others
        // chained by next; the cells in the order first met.
        struct TCell {
            int64_t x, y;
            uint32_t head;
        };
        TKeyIndex heads;
        if (!heads.ReserveAsking(members.size(), asked)) return false;
        std::vector<TCell> cells;
        std::vector<uint32_t> next;
        if (!AssignAsking(next, members.size(), TKeyIndex::Missing, asked)) return false;
        for (size_t i = 0; i < members.size(); ++i) {
            if (often()) return false;
            const TFloatPoint& m = local[members[i].place];
            const int64_t cx = col(m.x), cy = col(m.y);
            const auto [head, fresh] = heads.Emplace(CellKey(cx, cy), static_cast<uint32_t>(i));
            if (fresh) {
                cells.push_back({cx, cy, head});
            } else {
                next[i] = next[head];
                next[head] = static_cast<uint32_t>(i);
            }
        }
        // j gives its cost to the points of the cells from head on.
        const auto give = [&](uint32_t j, const TFloatPoint& m, double reach2, const TAlphaShapePointOwner& oj,
                              uint32_t head) {
            for (uint32_t i = head; i != TKeyIndex::Missing; i = next[i]) {
                if (i == j || !(own[j] < cost[i])) continue;
                const TFloatPoint& q = local[members[i].place];
                const double dx = q.x - m.x, dy = q.y - m.y;
                if (dx * dx + dy * dy > reach2) continue;
                if (AlphaShapePointsShare(nw, {members[i].link, members[i].node}, oj)) cost[i] = own[j];
            }
        };
        for (const TCell& c : cells) {
            if (often()) return false;
            // The cells about this one, looked up once for all its
            // points whose share reaches one cell further.
            std::array<uint32_t, 9> around{};
            bool looked = false;
            for (uint32_t j = c.head; j != TKeyIndex::Missing; j = next[j]) {
                if (often()) return false;
                if (!(own[j] <= most)) continue;
                const TFloatPoint& m = local[members[j].place];
                const TAlphaShapeMember& pj = members[j];
                // Metres by the plane's scale at the point.
                const double s = plane.Scale(originY + m.y);
                const double reach2 = (share / s) * (share / s);
                const int64_t rings = static_cast<int64_t>(std::ceil(share / s / cell));
                const TAlphaShapePointOwner oj{pj.link, pj.node};
                if (rings == 1) {
                    if (!looked) {
                        size_t k = 0;
                        for (int64_t gx = c.x - 1; gx <= c.x + 1; ++gx)
                            for (int64_t gy = c.y - 1; gy <= c.y + 1; ++gy) around[k++] = heads.Find(CellKey(gx, gy));
                        looked = true;
                    }
                    for (const uint32_t head : around) give(j, m, reach2, oj, head);
                    continue;
                }
                for (int64_t gx = c.x - rings; gx <= c.x + rings; ++gx)
                    for (int64_t gy = c.y - rings; gy <= c.y + rings; ++gy)
                        give(j, m, reach2, oj, heads.Find(CellKey(gx, gy)));
            }
        }
    }
    return true;
}

}  // namespace tarnex
