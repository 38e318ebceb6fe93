// An independent reference for the searches from a location and the costs
// and routes to locations: the origin becomes a virtual source node S on its
// link L (edges S -> F costing p x c and S -> T costing (1 - p) x d, each
// only where the one-way code and the origin's approach let the traveller
// go), the target a virtual sink X on its link t (edges Ft -> X costing
// q x d and Tt -> X costing (1 - q) x c, likewise, and S -> X along the link
// when both lie on one link); a textbook single-precision Dijkstra runs over
// the rest of the network, whose links stay whole for through traffic. Turn
// mode runs it over link directions (arrival states), with the U-turn rule,
// two-link turn restrictions and the area rule applied at every node, at the
// ends of the origin's link too. Areas count from the origin's link: a
// foreign area may be entered but not left (turn mode), its exits are
// closed (node mode). A point at an end of its link (percent 0 or 1 of a
// link that is no loop), asked for without an approach side, is that node:
// an origin there is a source at the node with no arrival (no turn rule at
// it), a target there costs the node's cost, whatever its link's one-way
// code, skip bit or limits.
#pragma once

#include <cmath>
#include <functional>
#include <queue>
#include <vector>

#include "search/search_test_util.h"

namespace tarnex_test {

class TLocationReference {
public:
    using TCost = std::function<float(int32_t, bool)>;  // link, travelled from-to

    TLocationReference(const tarnex::TNetwork& nw, bool turnMode, const TRefOptions& o, const TCost& cost,
                       const tarnex::TLocation& origin, tarnex::TApproach approach)
        : nw_(nw), turn_(turnMode), o_(o), cost_(cost), origin_(origin), approach_(approach),
          at_(RefLinksAtNodes(nw)) {
        const int32_t L = origin.link;
        F_ = nw.Fromnode[static_cast<size_t>(L)];
        T_ = nw.tonode[static_cast<size_t>(L)];
        const bool passes = RefLinkPasses(nw, o, L);
        tf_ = passes && RefMayLeave(nw, o, L, T_) && approach != tarnex::apForward;
        ft_ = passes && RefMayLeave(nw, o, L, F_) && approach != tarnex::apReverse;
        area_ = o.NoDriveThrough ? nw.AreaList().GetArea(L) : 0;
        exitFT_.assign(static_cast<size_t>(nw.LinkCount()) + 1, false);
        exitTF_ = exitFT_;
        if (o.NoDriveThrough)
            for (int32_t i = 0; i < nw.AreaList().Count(); ++i) {
                const auto& it = nw.AreaList().Item(i);
                if (it.areaID == area_) continue;
                exitFT_[static_cast<size_t>(it.link)] = it.exitFT;
                exitTF_[static_cast<size_t>(it.link)] = it.exitTF;
            }
        // At an end: the way to the node is open whatever the link allows.
        if (approach == tarnex::apIgnore) atNode_ = EndNode(origin);
        if (atNode_ == F_) tf_ = true;
        if (atNode_ == T_) ft_ = true;
        I_ = static_cast<float>(origin.percent * cost(L, false));
        J_ = static_cast<float>((1 - origin.percent) * cost(L, true));
        if (turn_)
            RunTurn();
        else
            RunNode();
    }

    // The cost of the node: the cheapest arrival (turn mode) or label.
    float NodeCost(int32_t n) const {
        if (!turn_) return dist_[static_cast<size_t>(n)];
        if (atNode_ != 0 && n == atNode_) return 0;
        float best = tarnex::InfiniteCost;
        if (atNode_ == 0 && ft_ && n == T_) best = std::min(best, J_);
        if (atNode_ == 0 && tf_ && n == F_) best = std::min(best, I_);
        for (const int32_t k : at_[static_cast<size_t>(n)]) {
            if (nw_.tonode[static_cast<size_t>(k)] == n) best = std::min(best, dist_[2 * static_cast<size_t>(k)]);
            if (nw_.Fromnode[static_cast<size_t>(k)] == n) best = std::min(best, dist_[2 * static_cast<size_t>(k) + 1]);
        }
        return best;
    }

    // The cost to the sink X at target, reached as approach says.
    float Cost(const tarnex::TLocation& target, tarnex::TApproach approach) const {
        if (approach == tarnex::apIgnore)
            if (const int32_t end = EndNode(target); end != 0) return NodeCost(end);
        const int32_t t = target.link;
        const double q = target.percent, s = origin_.percent;
        if (!RefLinkPasses(nw_, o_, t)) return tarnex::InfiniteCost;
        const int32_t Ft = nw_.Fromnode[static_cast<size_t>(t)], Tt = nw_.tonode[static_cast<size_t>(t)];
        const bool intoFT = RefMayLeave(nw_, o_, t, Ft) && approach != tarnex::apReverse;
        const bool intoTF = RefMayLeave(nw_, o_, t, Tt) && approach != tarnex::apForward;
        const float dq = static_cast<float>(q * cost_(t, true)), cq = static_cast<float>((1 - q) * cost_(t, false));
        float best = tarnex::InfiniteCost;
        if (t == origin_.link) {
            // S -> X along the link, when the search may leave that way.
            if (q >= s && intoFT && ft_) best = static_cast<float>((q - s) * cost_(t, true));
            if (q <= s && intoTF && tf_) best = std::min(best, static_cast<float>((s - q) * cost_(t, false)));
        }
        if (!turn_) {
            if (intoFT && dist_[static_cast<size_t>(Ft)] < tarnex::InfiniteCost)
                best = std::min(best, dist_[static_cast<size_t>(Ft)] + dq);
            if (intoTF && dist_[static_cast<size_t>(Tt)] < tarnex::InfiniteCost)
                best = std::min(best, dist_[static_cast<size_t>(Tt)] + cq);
            return best;
        }
        // Every arrival at Ft (Tt) that may go on into t.
        const auto arrivals = [&](int32_t node, bool into, float part) {
            if (!into) return;
            const auto offer = [&](int32_t a, bool arrivedAtTo, float c) {
                if (c >= tarnex::InfiniteCost) return;
                const float m = Move(a, arrivedAtTo, t, c);
                if (m < tarnex::InfiniteCost) best = std::min(best, m + part);
            };
            if (atNode_ != 0 && node == atNode_) offer(0, false, 0);
            if (atNode_ == 0 && ft_ && node == T_) offer(origin_.link, true, J_);
            if (atNode_ == 0 && tf_ && node == F_) offer(origin_.link, false, I_);
            for (const int32_t k : at_[static_cast<size_t>(node)]) {
                if (nw_.tonode[static_cast<size_t>(k)] == node) offer(k, true, dist_[2 * static_cast<size_t>(k)]);
                if (nw_.Fromnode[static_cast<size_t>(k)] == node) offer(k, false, dist_[2 * static_cast<size_t>(k) + 1]);
            }
        };
        arrivals(Ft, intoFT, dq);
        arrivals(Tt, intoTF, cq);
        return best;
    }

    bool LeavesTowardsFrom() const { return tf_; }
    bool LeavesTowardsTo() const { return ft_; }
    // The node the origin stands on (0: inside its link, or a side asked for).
    int32_t OriginNode() const { return atNode_; }

    // The node a point stands on when it lies at an end of a link that is
    // no loop, else 0.
    int32_t EndNode(const tarnex::TLocation& p) const {
        const int32_t f = nw_.Fromnode[static_cast<size_t>(p.link)], t = nw_.tonode[static_cast<size_t>(p.link)];
        if (f == t) return 0;
        return p.percent <= 0 ? f : p.percent >= 1 ? t : 0;
    }

    // The cost on entering link k after arriving by link a (at its to-node
    // when arrivedAtTo) with cost c: turn value added; InfiniteCost when the
    // U-turn rule, a prohibited turn or the area rule forbids it. a = 0:
    // leaving the origin's node, with no arrival and so no rule.
    float Move(int32_t a, bool arrivedAtTo, int32_t k, float c) const {
        if (a == 0) return c;
        if (k == a && !UTurnOK(a, arrivedAtTo)) return tarnex::InfiniteCost;
        if (Foreign(a) && !Foreign(k)) return tarnex::InfiniteCost;
        float t = 0;
        if (o_.TurnCosts) {
            tarnex::TIntegerList ids;
            const auto& tr = *nw_.FTurnList[static_cast<size_t>(o_.TurnSet)];
            if (tr.GetList(k, ids))
                for (int32_t i = 0; i < ids.Count(); ++i) {
                    const auto& r = tr.GetTR(ids[i]);
                    if (r.links.Count() == 2 && r.links[0] == a && r.links[1] == k) {
                        t = r.value;
                        break;
                    }
                }
            if (o_.Criterion == tarnex::rcDist && t > 0) t = 0;
            if (t < 0) return tarnex::InfiniteCost;
        }
        return t + c;
    }

    bool Foreign(int32_t k) const {
        if (!o_.NoDriveThrough) return false;
        const int32_t a = nw_.AreaList().GetArea(k);
        return a != 0 && a != area_;
    }

    bool UTurnOK(int32_t a, bool arrivedAtTo) const {
        if (nw_.FCDS.GetBit(a)) return true;
        if (!o_.UTurnAllowed) return false;
        return !nw_.AttributeGetBit_raw(a, arrivedAtTo ? 14 : 13);
    }

private:
    using Q = std::pair<float, int32_t>;

    void RunNode() {
        const size_t S = static_cast<size_t>(nw_.NodeCount()) + 1;
        dist_.assign(S + 1, tarnex::InfiniteCost);
        std::vector<bool> done(dist_.size(), false);
        std::priority_queue<Q, std::vector<Q>, std::greater<Q>> pq;
        dist_[S] = 0;
        pq.push({0.0f, static_cast<int32_t>(S)});
        while (!pq.empty()) {
            const auto [d, u] = pq.top();
            pq.pop();
            if (done[static_cast<size_t>(u)]) continue;
            done[static_cast<size_t>(u)] = true;
            const auto relax = [&](int32_t v, float nd) {
                if (nd < dist_[static_cast<size_t>(v)] && !done[static_cast<size_t>(v)]) {
                    dist_[static_cast<size_t>(v)] = nd;
                    pq.push({nd, v});
                }
            };
            if (static_cast<size_t>(u) == S) {
                if (tf_) relax(F_, d + I_);
                if (ft_) relax(T_, d + J_);
                continue;
            }
            for (const int32_t k : at_[static_cast<size_t>(u)]) {
                if (!RefMayLeave(nw_, o_, k, u) || !RefLinkPasses(nw_, o_, k)) continue;
                const bool ft = nw_.Fromnode[static_cast<size_t>(k)] == u;
                if (ft ? exitFT_[static_cast<size_t>(k)] : exitTF_[static_cast<size_t>(k)]) continue;
                relax(ft ? nw_.tonode[static_cast<size_t>(k)] : nw_.Fromnode[static_cast<size_t>(k)], d + cost_(k, ft));
            }
        }
        dist_.resize(S);
    }

    // States 2k (k travelled from-to, at its to-node) and 2k + 1 (to-from).
    void RunTurn() {
        dist_.assign(2 * static_cast<size_t>(nw_.LinkCount()) + 2, tarnex::InfiniteCost);
        std::vector<bool> done(dist_.size(), false);
        std::priority_queue<Q, std::vector<Q>, std::greater<Q>> pq;
        const auto expand = [&](int32_t node, int32_t a, bool arrivedAtTo, float c) {
            for (const int32_t k : at_[static_cast<size_t>(node)]) {
                if (!RefMayLeave(nw_, o_, k, node) || !RefLinkPasses(nw_, o_, k)) continue;
                const float m = Move(a, arrivedAtTo, k, c);
                if (m >= tarnex::InfiniteCost) continue;
                const bool ft = nw_.Fromnode[static_cast<size_t>(k)] == node;
                const size_t st = 2 * static_cast<size_t>(k) + (ft ? 0 : 1);
                const float nd = m + cost_(k, ft);
                if (nd < dist_[st] && !done[st]) {
                    dist_[st] = nd;
                    pq.push({nd, static_cast<int32_t>(st)});
                }
            }
        };
        // The origin's two offers are arrivals at T by +L and at F by -L;
        // at an end, the node's own links with no arrival.
        if (atNode_ != 0) {
            expand(atNode_, 0, false, 0);
        } else {
            if (ft_) expand(T_, origin_.link, true, J_);
            if (tf_) expand(F_, origin_.link, false, I_);
        }
        while (!pq.empty()) {
            const auto [d, s] = pq.top();
            pq.pop();
            if (done[static_cast<size_t>(s)]) continue;
            done[static_cast<size_t>(s)] = true;
            const int32_t k = s / 2;
            const bool ft = s % 2 == 0;
            expand(ft ? nw_.tonode[static_cast<size_t>(k)] : nw_.Fromnode[static_cast<size_t>(k)], k, ft, d);
        }
        for (size_t i = 0; i < dist_.size(); ++i)
            if (!done[i]) dist_[i] = tarnex::InfiniteCost;
    }

    const tarnex::TNetwork& nw_;
    bool turn_;
    TRefOptions o_;
    TCost cost_;
    tarnex::TLocation origin_;
    tarnex::TApproach approach_;
    std::vector<std::vector<int32_t>> at_;
    int32_t F_ = 0, T_ = 0, area_ = 0;
    int32_t atNode_ = 0;  // the origin's node when it lies at an end of its link
    std::vector<bool> exitFT_, exitTF_;
    bool tf_ = false, ft_ = false;
    float I_ = 0, J_ = 0;
    std::vector<float> dist_;
};

// Checks a route from origin to target link by link: the first link is the
// origin's, left in a direction the search may leave it by; consecutive
// links meet at the listed node, each travelled in a direction its one-way
// code allows and, in turn mode, without a U-turn the rules forbid; the last
// link is the target's. An origin or a target that stands on a node (see
// TLocationReference) may have its link's zero part, towards the node, as
// first link, and has it, away from the node, as last link: no travel, so no
// one-way, limit or U-turn rule holds for it. Returns the
// route's cost re-summed in travel order (partial first and last links), or
// -1 after a failure.
inline float CheckLocationRoute(const tarnex::TNetwork& nw, const TLocationReference& ref, bool turnMode,
                                const TRefOptions& o, const TLocationReference::TCost& cost,
                                const tarnex::TRoute& r, const tarnex::TLocation& origin,
                                const tarnex::TLocation& target, tarnex::TApproach targetApproach) {
    const bool targetOnNode = targetApproach == tarnex::apIgnore && ref.EndNode(target) != 0;
    const auto endOf = [&](int32_t l) {
        return l > 0 ? nw.tonode[static_cast<size_t>(l)] : nw.Fromnode[static_cast<size_t>(-l)];
    };
    const auto startOf = [&](int32_t l) { return endOf(-l); };
    const size_t n = r.links.size();
    EXPECT_EQ(r.percent1, double{origin.percent});
    EXPECT_EQ(r.percent2, double{target.percent});
    if (n == 0) {
        ADD_FAILURE() << "empty route";
        return -1;
    }
    if (n == 1) {
        EXPECT_EQ(std::abs(r.links[0]), origin.link);
        EXPECT_EQ(origin.link, target.link);
        EXPECT_TRUE(r.nodes.empty());
        const bool fwd = r.links[0] > 0;
        EXPECT_EQ(fwd, double{target.percent} > double{origin.percent});
        return static_cast<float>(std::abs(target.percent - origin.percent) * cost(origin.link, fwd));
    }
    if (r.nodes.size() + 1 != n) {
        ADD_FAILURE() << "route of " << n << " links with " << r.nodes.size() << " nodes";
        return -1;
    }
    bool ok = true;
    const auto check = [&ok](bool b, const std::string& what) {
        if (!b) {
            ok = false;
            ADD_FAILURE() << what;
        }
    };
    check(std::abs(r.links.front()) == origin.link, "first link is not the origin's");
    check(std::abs(r.links.back()) == target.link, "last link is not the target's");
    check(r.links.front() > 0 ? ref.LeavesTowardsTo() : ref.LeavesTowardsFrom(), "origin left in a closed direction");
    for (size_t i = 0; i + 1 < n && ok; ++i) {
        const int32_t a = r.links[i], b = r.links[i + 1];
        check(endOf(a) == r.nodes[i] && startOf(b) == r.nodes[i],
              "links " + std::to_string(a) + ", " + std::to_string(b) + " do not meet at " + std::to_string(r.nodes[i]));
        // The origin's link may also be driven from its node: then it is no zero part.
        const bool zeroA = i == 0 && ref.OriginNode() != 0 && endOf(a) == ref.OriginNode();
        const bool zeroB = i + 2 == n && targetOnNode;
        if (zeroB) check(startOf(b) == ref.EndNode(target), "the target's zero part does not start at its node");
        if (!zeroB)
            check(RefMayLeave(nw, o, std::abs(b), startOf(b)) && RefLinkPasses(nw, o, std::abs(b)),
                  "link " + std::to_string(b) + " travelled against its one-way or over a limit");
        if (turnMode && !zeroA && !zeroB && std::abs(a) == std::abs(b))
            check(ref.UTurnOK(std::abs(a), a > 0), "forbidden U-turn on " + std::to_string(a));
    }
    if (!ok) return -1;
    const int32_t l1 = r.links.front(), ln = r.links.back();
    float sum = static_cast<float>((l1 > 0 ? 1 - origin.percent : origin.percent) * cost(std::abs(l1), l1 > 0));
    for (size_t i = 1; i + 1 < n; ++i) sum += cost(std::abs(r.links[i]), r.links[i] > 0);
    sum += static_cast<float>((ln > 0 ? target.percent : 1 - target.percent) * cost(std::abs(ln), ln > 0));
    return sum;
}

// Agreement within single-precision rounding (sums in another order).
inline bool CostsAgree(float a, float b) {
    if (a >= tarnex::InfiniteCost || b >= tarnex::InfiniteCost) return a == b;
    return std::abs(a - b) <= 1e-4f * std::max(1.0f, std::abs(b));
}

}  // namespace tarnex_test
