// The Voronoi vertices the output writes as one point: vertices a rounding
// apart joined by an edge (sites on one circle, or a rounding off it), and
// every vertex joined to one of them. Kept by vertex number, not by point:
// the vertices come in the sweep's order, and so do the look-ups.
//
// Writing a group at one point moves its vertices by up to the group's
// spread, which turns an edge from a group to a vertex not much farther off
// so far that the vertex can end up on the wrong side of the group's other
// edges (a vertex of sites a rounding off a circle, found from three close
// ones, lies tens of units in the last place from the others). So one rule
// decides, after the sweep: an edge joins its ends when it is no longer than
// the rounding (Join), or when it is shorter than ReachFactor times the
// spread of a group it leaves (Close), as long as no vertex moves farther
// than the cap the caller gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TVertexJoins {
public:
    // An edge from a group shorter than this many times the group's spread
    // would turn by more than an eighth of a radian.
    static constexpr double ReachFactor = 8;

    bool Any() const noexcept { return !FGroups.empty(); }

    // Vertex kb (and its group) is written where vertex ka, at a, or its
    // group is; b is where kb lies.
    void Join(const TFloatPoint& a, int32_t ka, const TFloatPoint& b, int32_t kb) {
        Grow(std::max(ka, kb));
        const int32_t ra = Root(ka), rb = Root(kb);
        if (ra == rb) return;
        Group& ga = GroupOf(ra, a);
        const Group gb = Up(rb) == NotJoined ? Group{b, 0} : FGroups[GroupIndex(rb)];
        ga.Spread = std::max(ga.Spread, gb.Spread + Distance(gb.At, ga.At));
        Up(rb) = ra;
    }

    // An edge between vertices k1 at p1 and k2 at p2 short enough to be
    // joined by Close; longer ones are never looked at again.
    void Consider(const TFloatPoint& p1, int32_t k1, const TFloatPoint& p2, int32_t k2) {
        Grow(std::max(k1, k2));
        FShort.push_back({p1, p2, k1, k2});
    }

    // Joins the ends of every edge Consider kept that leaves a group by less
    // than ReachFactor times the group's spread, until no such edge is left,
    // but none whose join would move a vertex farther than cap. A group
    // written on the frame stays there (onFrame tells a point on it).
    template <class OnFrame>
    void Close(double cap, OnFrame onFrame) {
        for (bool joined = true; joined && Any();) {
            joined = false;
            for (const ShortEdge& e : FShort) {
                const int32_t r1 = Root(e.K1), r2 = Root(e.K2);
                if (r1 == r2) continue;
                const Group g1 = Up(r1) == NotJoined ? Group{e.P1, 0} : FGroups[GroupIndex(r1)];
                const Group g2 = Up(r2) == NotJoined ? Group{e.P2, 0} : FGroups[GroupIndex(r2)];
                const double length = Distance(e.P1, e.P2);
                if (length >= ReachFactor * std::max(g1.Spread, g2.Spread)) continue;
                const bool keep2 = onFrame(g2.At) && !onFrame(g1.At);
                const Group& root = keep2 ? g2 : g1;
                const Group& moved = keep2 ? g1 : g2;
                if (std::max(root.Spread, moved.Spread + Distance(moved.At, root.At)) > cap) continue;
                if (keep2) Join(e.P2, e.K2, e.P1, e.K1);
                else Join(e.P1, e.K1, e.P2, e.K2);
                joined = true;
            }
        }
        std::vector<ShortEdge>().swap(FShort);
    }

    // Where vertex k, at p, is written: p unless k was joined; p for an end
    // at the frame (k < 0).
    TFloatPoint At(const TFloatPoint& p, int32_t k) const noexcept {
        if (k < 0 || static_cast<size_t>(k) >= FUp.size() || FUp[static_cast<size_t>(k)] == NotJoined) return p;
        while (FUp[static_cast<size_t>(k)] >= 0) k = FUp[static_cast<size_t>(k)];
        return FGroups[static_cast<size_t>(-2 - FUp[static_cast<size_t>(k)])].At;
    }

    void Clear() noexcept {
        std::vector<int32_t>().swap(FUp);
        std::vector<Group>().swap(FGroups);
        std::vector<ShortEdge>().swap(FShort);
    }

private:
    // FUp[k]: the vertex k stands for; NotJoined; or, for the first vertex
    // of a group, -2 - the index of the group in FGroups.
    static constexpr int32_t NotJoined = -1;

    struct Group {
        TFloatPoint At;
        double Spread;  // the farthest a member lies from At, or more
    };
    struct ShortEdge {
        TFloatPoint P1, P2;
        int32_t K1, K2;
    };

    static double Distance(const TFloatPoint& a, const TFloatPoint& b) noexcept {
        return std::hypot(a.x - b.x, a.y - b.y);
    }

    void Grow(int32_t k) {
        const size_t need = static_cast<size_t>(k) + 1;
        if (FUp.size() < need) FUp.resize(std::max({need, 2 * FUp.size(), size_t{4096}}), NotJoined);
    }

    int32_t& Up(int32_t k) noexcept { return FUp[static_cast<size_t>(k)]; }
    size_t GroupIndex(int32_t root) const noexcept { return static_cast<size_t>(-2 - FUp[static_cast<size_t>(root)]); }

    // The group whose first vertex is root, made at a when root was alone.
    Group& GroupOf(int32_t root, const TFloatPoint& a) {
        if (Up(root) == NotJoined) {
            Up(root) = -2 - static_cast<int32_t>(FGroups.size());
            FGroups.push_back({a, 0});
        }
        return FGroups[GroupIndex(root)];
    }

    // The group's first vertex, its links halved on the way.
    int32_t Root(int32_t k) noexcept {
        while (Up(k) >= 0) {
            const int32_t up = Up(k);
            if (Up(up) >= 0) Up(k) = Up(up);
            k = up;
        }
        return k;
    }

    std::vector<int32_t> FUp;
    std::vector<Group> FGroups;
    std::vector<ShortEdge> FShort;
};

}  // namespace tarnex
