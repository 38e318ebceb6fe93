// Boundary edges of an alpha shape chained into simple rings that never
// cross, where the shape touches itself at single points as well.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "isochrone/alphashape/tarnex_alphashape.h"

namespace tarnex {

namespace {

struct TVec {
    double x, y;
};

TVec Dir(const TFloatPoint& from, const TFloatPoint& to) { return {to.x - from.x, to.y - from.y}; }
double Cross(TVec a, TVec b) { return a.x * b.y - a.y * b.x; }

// Which half turn a direction lies in, turning counter-clockwise from ref:
// 1 for angles in (0, pi), 2 for [pi, 2 pi). Ref's own direction (an edge
// back along the way the walk came, only where edges overlap) is 0 or 3,
// whichever makes it the last choice.
int Half(TVec ref, TVec d, bool backFirst) {
    const double c = Cross(ref, d);
    if (c != 0) return c > 0 ? 1 : 2;
    if (ref.x * d.x + ref.y * d.y <= 0) return 2;
    return backFirst ? 0 : 3;
}

// True when a comes before b turning counter-clockwise from ref.
bool CcwBefore(TVec ref, TVec a, TVec b, bool backFirst) {
    const int ha = Half(ref, a, backFirst), hb = Half(ref, b, backFirst);
    if (ha != hb) return ha < hb;
    return Cross(a, b) > 0;
}

// Cuts a closed walk of points (first not repeated at the end) into simple
// rings: whenever the walk comes back to a point it holds, the loop from
// there is a ring. pos is -1 for every point and is left so.
void CutLoops(const TIntegerArray& walk, std::vector<int32_t>& pos, std::vector<TIntegerArray>& rings) {
    TIntegerArray chain;
    for (size_t k = 0; k <= walk.size(); ++k) {
        const int32_t x = walk[k % walk.size()];
        if (pos[x] < 0) {
            pos[x] = static_cast<int32_t>(chain.size());
            chain.push_back(x);
            continue;
        }
        const int32_t p = pos[x];
        TIntegerArray ring(chain.begin() + p, chain.end());
        ring.push_back(x);
        for (size_t q = static_cast<size_t>(p) + 1; q < chain.size(); ++q) pos[chain[q]] = -1;
        chain.resize(static_cast<size_t>(p) + 1);
        if (ring.size() >= 4) rings.push_back(std::move(ring));
    }
    for (int32_t q : chain) pos[q] = -1;
}

// Directed boundary edges, each with the shape on its left, and the edges
// leaving each point (compressed rows).
class TBoundary {
public:
    TBoundary(const TFloatPointArray& points, std::vector<int32_t> from, std::vector<int32_t> to)
        : P(points), From(std::move(from)), To(std::move(to)) {
        const size_t n = points.size();
        First.assign(n + 1, 0);
        for (int32_t a : From) ++First[static_cast<size_t>(a) + 1];
        for (size_t p = 0; p < n; ++p) First[p + 1] += First[p];
        Out.resize(From.size());
        std::vector<int32_t> fill(First.begin(), First.end() - 1);
        for (size_t e = 0; e < From.size(); ++e) Out[fill[From[e]]++] = static_cast<int32_t>(e);
    }

    // The rings: each face of the shape traced with the shape kept on the
    // left (at a point where it touches itself, the walk stays in the
    // wedge it came along), then cut where it comes back to a point.
    std::vector<TIntegerArray> Rings() {
        std::vector<TIntegerArray> rings;
        std::vector<bool> used(From.size(), false);
        std::vector<int32_t> walk;
        visits.assign(P.size(), 0);
        pos.assign(P.size(), -1);
        for (size_t e0 = 0; e0 < From.size(); ++e0) {
            if (used[e0]) continue;
            used[e0] = true;
            walk.assign({static_cast<int32_t>(e0)});
            bool closed = false;
            for (int32_t cur = static_cast<int32_t>(e0);;) {
                int32_t next = NextInWedge(cur, nullptr);
                if (next == static_cast<int32_t>(e0)) {
                    closed = true;
                    break;
                }
                if (next < 0 || used[next]) next = NextInWedge(cur, &used);
                if (next < 0) {
                    closed = To[cur] == From[e0];
                    break;
                }
                used[next] = true;
                walk.push_back(next);
                cur = next;
            }
            if (closed) SplitFace(walk, rings);
        }
        return rings;
    }

private:
    // The edge leaving the end of e first clockwise from e, skipping the
    // used ones when used is given; -1 when none.
    int32_t NextInWedge(int32_t e, const std::vector<bool>* used) const {
        const int32_t v = To[e];
        if (First[v + 1] - First[v] == 1) {
            const int32_t o = Out[First[v]];
            return used && (*used)[o] ? -1 : o;
        }
        const TVec ref = Dir(P[v], P[From[e]]);
        int32_t best = -1;
        for (int32_t k = First[v]; k < First[v + 1]; ++k) {
            const int32_t o = Out[k];
            if (used && (*used)[o]) continue;
            if (best < 0 || CcwBefore(ref, Dir(P[v], P[To[best]]), Dir(P[v], P[To[o]]), true)) best = o;
        }
        return best;
    }

    // A traced face that passes a point more than once is cut there into
    // the rings of an outline and holes touching it: at each such point
    // every arrival is linked to the face's departure first
    // counter-clockwise from it, across the gap beside the wedge (so the
    // rings stay apart from one another and each passes the point once).
    void SplitFace(const std::vector<int32_t>& walk, std::vector<TIntegerArray>& rings) {
        const size_t L = walk.size();
        TIntegerArray at(L);
        bool repeated = false;
        for (size_t p = 0; p < L; ++p) {
            at[p] = From[walk[p]];
            if (++visits[at[p]] > 1) repeated = true;
        }
        if (!repeated) {
            for (int32_t v : at) visits[v] = 0;
            if (L >= 3) {
                TIntegerArray ring(at);
                ring.push_back(at[0]);
                rings.push_back(std::move(ring));
            }
            return;
        }
        // Departures from each repeated point, in walk order.
        std::vector<int32_t> succ(L);
        std::unordered_map<int32_t, TIntegerArray> departures;
        for (size_t p = 0; p < L; ++p) {
            succ[p] = static_cast<int32_t>((p + 1) % L);
            if (visits[at[p]] > 1) departures[at[p]].push_back(static_cast<int32_t>(p));
        }
        for (int32_t v : at) visits[v] = 0;
        std::vector<bool> taken(L, false);
        bool linked = true;
        for (const auto& [v, outs] : departures) {
            for (int32_t p : outs) {
                const size_t q = (static_cast<size_t>(p) + L - 1) % L;  // the arrival before departure p
                const TVec ref = Dir(P[v], P[at[q]]);
                int32_t best = -1;
                for (int32_t o : outs)
                    if (best < 0 || CcwBefore(ref, Dir(P[v], P[To[walk[o]]]), Dir(P[v], P[To[walk[best]]]), false))
                        best = o;
                if (taken[best]) linked = false;
                taken[best] = true;
                succ[q] = best;
            }
        }
        if (!linked) {
            // Not alternating in and out round the point (no shape's
            // boundary does that): cut the walk as it comes.
            CutLoops(at, pos, rings);
            return;
        }
        std::vector<bool> seen(L, false);
        TIntegerArray cycle;
        for (size_t p0 = 0; p0 < L; ++p0) {
            if (seen[p0]) continue;
            cycle.clear();
            for (size_t p = p0; !seen[p]; p = static_cast<size_t>(succ[p])) {
                seen[p] = true;
                cycle.push_back(at[p]);
            }
            CutLoops(cycle, pos, rings);
        }
    }

    const TFloatPointArray& P;
    std::vector<int32_t> From, To;
    std::vector<int32_t> First, Out;
    std::vector<int32_t> visits, pos;
};

// Edges of an unknown direction chained with a fixed turn and cut into
// simple rings, each then directed with the shape on its left: outer rings
// (inside an even number of others) counter-clockwise, holes clockwise.
void OrientUndirected(const TFloatPointArray& P, std::vector<int32_t>& From, std::vector<int32_t>& To) {
    const size_t n = P.size(), m = From.size();
    std::vector<int32_t> first(n + 1, 0);
    for (size_t e = 0; e < m; ++e) {
        ++first[static_cast<size_t>(From[e]) + 1];
        ++first[static_cast<size_t>(To[e]) + 1];
    }
    for (size_t p = 0; p < n; ++p) first[p + 1] += first[p];
    std::vector<int32_t> incident(2 * m), fill(first.begin(), first.end() - 1);
    for (size_t e = 0; e < m; ++e) {
        incident[fill[From[e]]++] = static_cast<int32_t>(e);
        incident[fill[To[e]]++] = static_cast<int32_t>(e);
    }
    std::vector<bool> used(m, false);
    std::vector<int32_t> pos(n, -1);
    std::vector<TIntegerArray> rings;
    TIntegerArray chain;
    for (size_t g = 0; g < m; ++g) {
        if (used[g]) continue;
        used[g] = true;
        chain.assign({From[g], To[g]});
        pos[From[g]] = 0;
        pos[To[g]] = 1;
        for (;;) {
            const int32_t v = chain.back(), u = chain[chain.size() - 2];
            const TVec ref = Dir(P[v], P[u]);
            int32_t best = -1, bestEnd = -1;
            for (int32_t k = first[v]; k < first[v + 1]; ++k) {
                const int32_t e = incident[k];
                if (used[e]) continue;
                const int32_t x = From[e] == v ? To[e] : From[e];
                if (best < 0 || CcwBefore(ref, Dir(P[v], P[bestEnd]), Dir(P[v], P[x]), true)) {
                    best = e;
                    bestEnd = x;
                }
            }
            if (best < 0) break;  // the chain does not close: dropped
            used[best] = true;
            if (pos[bestEnd] < 0) {
                pos[bestEnd] = static_cast<int32_t>(chain.size());
                chain.push_back(bestEnd);
                continue;
            }
            const int32_t p = pos[bestEnd];
            TIntegerArray ring(chain.begin() + p, chain.end());
            ring.push_back(bestEnd);
            for (size_t q = static_cast<size_t>(p) + 1; q < chain.size(); ++q) pos[chain[q]] = -1;
            chain.resize(static_cast<size_t>(p) + 1);
            if (ring.size() >= 4) rings.push_back(std::move(ring));
            if (p == 0) break;
        }
        for (int32_t q : chain) pos[q] = -1;
    }
    TFloatPointArrayEx2Array pr(rings.size());
    for (size_t r = 0; r < rings.size(); ++r) {
        for (int32_t idx : rings[r]) pr[r].Pnt.push_back(P[idx]);
        pr[r].Last = static_cast<int32_t>(pr[r].Pnt.size()) - 1;
    }
    const std::vector<TIntegerArray> containers = AlphaShapeRingContainers(pr);
    From.clear();
    To.clear();
    for (size_t r = 0; r < rings.size(); ++r) {
        const TIntegerArray& ring = rings[r];
        double area2 = 0;
        for (size_t k = 0; k + 1 < ring.size(); ++k)
            area2 += Cross(Dir(P[ring[0]], P[ring[k]]), Dir(P[ring[0]], P[ring[k + 1]]));
        const bool forward = (area2 > 0) == (containers[r].size() % 2 == 0);
        for (size_t k = 0; k + 1 < ring.size(); ++k) {
            From.push_back(forward ? ring[k] : ring[k + 1]);
            To.push_back(forward ? ring[k + 1] : ring[k]);
        }
    }
}

// True when round every point edges in and out take turns, as round a
// point where a shape kept on the left of its edges touches itself.
bool Alternating(const TFloatPointArray& P, const std::vector<int32_t>& From, const std::vector<int32_t>& To) {
    const size_t n = P.size(), m = From.size();
    std::vector<int32_t> degree(n, 0);
    for (size_t e = 0; e < m; ++e) ++degree[From[e]];
    // Edges at the points with more than one way out, leaving ones as
    // e + 1 and arriving ones as -(e + 1).
    std::unordered_map<int32_t, TIntegerArray> at;
    for (size_t e = 0; e < m; ++e) {
        const int32_t id = static_cast<int32_t>(e) + 1;
        if (degree[From[e]] > 1) at[From[e]].push_back(id);
        if (degree[To[e]] > 1) at[To[e]].push_back(-id);
    }
    for (auto& [point, ids] : at) {
        // The lambdas capture a plain copy: clang before 16 refuses to
        // capture a structured binding.
        const int32_t v = point;
        const auto other = [&](int32_t id) { return id > 0 ? To[id - 1] : From[-id - 1]; };
        const TVec ref{1, 0};
        std::sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
            return CcwBefore(ref, Dir(P[v], P[other(a)]), Dir(P[v], P[other(b)]), true);
        });
        for (size_t k = 0; k < ids.size(); ++k)
            if ((ids[k] > 0) == (ids[(k + 1) % ids.size()] > 0)) return false;
    }
    return true;
}

struct TPointKey {
    double x, y;
    bool operator==(const TPointKey& o) const { return x == o.x && y == o.y; }
};

struct TPointKeyHash {
    size_t operator()(const TPointKey& k) const {
        uint64_t a, b;
        std::memcpy(&a, &k.x, 8);
        std::memcpy(&b, &k.y, 8);
        uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
        h ^= h >> 31;
        return static_cast<size_t>(h * 0xBF58476D1CE4E5B9ull);
    }
};

}  // namespace

std::vector<TIntegerArray> AlphaShapeChainRings(const TPairList& edges, const TFloatPointArray& points) {
    const int32_t n = static_cast<int32_t>(points.size());
    const int32_t m = edges.Count();
    if (m == 0 || n == 0) return {};

    // Equal points become one (the first index given for them); indexes
    // outside the points and edges of no length are left out.
    std::vector<int32_t> canon(static_cast<size_t>(n), -1);
    std::unordered_map<TPointKey, int32_t, TPointKeyHash> byPoint;
    auto canonical = [&](int32_t p) {
        if (canon[p] < 0) {
            const TPointKey k{points[p].x + 0.0, points[p].y + 0.0};
            canon[p] = byPoint.emplace(k, p).first->second;
        }
        return canon[p];
    };
    std::vector<uint64_t> keys;
    keys.reserve(static_cast<size_t>(m));
    for (int32_t e = 0; e < m; ++e) {
        const TPair& pr = edges[e];
        if (pr.i < 0 || pr.i >= n || pr.j < 0 || pr.j >= n) continue;
        const uint32_t a = static_cast<uint32_t>(canonical(pr.i)), b = static_cast<uint32_t>(canonical(pr.j));
        if (a != b) keys.push_back(static_cast<uint64_t>(a) << 32 | b);
    }
    // An edge given twice counts once; an edge given both ways has the
    // shape on both sides and is no boundary.
    std::vector<uint64_t> sorted(keys);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<bool> taken(sorted.size(), false);
    std::vector<int32_t> from, to;
    std::vector<int32_t> balance(static_cast<size_t>(n), 0);
    double area2 = 0;
    for (uint64_t k : keys) {
        const int32_t a = static_cast<int32_t>(k >> 32), b = static_cast<int32_t>(k & 0xFFFFFFFFu);
        const size_t at = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), k) - sorted.begin());
        if (taken[at]) continue;
        taken[at] = true;
        if (std::binary_search(sorted.begin(), sorted.end(), static_cast<uint64_t>(b) << 32 | static_cast<uint32_t>(a)))
            continue;
        from.push_back(a);
        to.push_back(b);
        ++balance[a];
        --balance[b];
        // Twice the signed area, about the first point for precision.
        area2 += Cross(Dir(points[from[0]], points[a]), Dir(points[from[0]], points[b]));
    }
    if (from.empty()) return {};
    const bool directed = std::all_of(balance.begin(), balance.end(), [](int32_t d) { return d == 0; }) &&
                          Alternating(points, from, to);
    if (!directed) {
        OrientUndirected(points, from, to);
    } else if (area2 < 0) {
        from.swap(to);  // the shape on the right of every edge
    }
    return TBoundary(points, std::move(from), std::move(to)).Rings();
}

}  // namespace tarnex
