// The site list's order by a bucket sort on y, or by the list's own sort
// where points are shared or not finite.
#include "isochrone/tarnex_siteorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "network/tarnex_coordcostsitelist.h"

namespace tarnex {

namespace {

struct TKey {
    double y, x;
    int32_t i;
};

// y, then x, then the position: a total order, so any sort gives one result.
bool Before(const TKey& a, const TKey& b) {
    if (a.y != b.y) return a.y < b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.i < b.i;
}

// The list's own sort on sites that carry their position as Site.
std::vector<int32_t> ListOrder(const std::vector<TFloatPoint>& P) {
    TCoordCostSiteList list;
    list.SetCapacity(static_cast<int32_t>(P.size()));
    for (size_t i = 0; i < P.size(); ++i) {
        TCoordCostSite s;
        s.Site = static_cast<int32_t>(i);
        s.P = P[i];
        list.Add(s);
    }
    list.Sort();
    std::vector<int32_t> order;
    order.reserve(P.size());
    for (const TCoordCostSite& s : list) order.push_back(s.Site);
    return order;
}

}  // namespace

std::vector<int32_t> SiteOrder(const std::vector<TFloatPoint>& P) {
    const size_t n = P.size();
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TFloatPoint& p : P) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return ListOrder(P);
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    // About one site per bucket. The bucket grows with y (rounding keeps
    // that), so the buckets in turn, each sorted, are the sorted points.
    const size_t buckets = std::max<size_t>(n, 1);
    const double scale = hi > lo ? double(buckets) / (hi - lo) : 0;
    const auto bucket = [&](double y) {
        const double t = (y - lo) * scale;
        return t < double(buckets) ? static_cast<size_t>(t) : buckets - 1;  // also NaN from 0 x inf
    };
    std::vector<uint32_t> first(buckets + 1, 0);
    for (const TFloatPoint& p : P) ++first[bucket(p.y) + 1];
    for (size_t b = 0; b < buckets; ++b) first[b + 1] += first[b];
    std::vector<TKey> keys(n);
    {
        std::vector<uint32_t> next(first.begin(), first.end() - 1);
        for (size_t i = 0; i < n; ++i) keys[next[bucket(P[i].y)]++] = {P[i].y, P[i].x, static_cast<int32_t>(i)};
    }
    for (size_t b = 0; b < buckets; ++b) {
        TKey* const a = keys.data() + first[b];
        const size_t m = first[b + 1] - first[b];
        if (m < 2) continue;
        if (m <= 16) {
            for (size_t j = 1; j < m; ++j)
                for (size_t k = j; k > 0 && Before(a[k], a[k - 1]); --k) std::swap(a[k], a[k - 1]);
        } else {
            std::sort(a, a + m, Before);
        }
    }
    std::vector<int32_t> order(n);
    for (size_t k = 0; k < n; ++k) {
        if (k > 0 && keys[k].y == keys[k - 1].y && keys[k].x == keys[k - 1].x) return ListOrder(P);
        order[k] = keys[k].i;
    }
    return order;
}

}  // namespace tarnex
