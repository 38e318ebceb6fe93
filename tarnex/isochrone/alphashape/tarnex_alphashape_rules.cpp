#include "isochrone/alphashape/tarnex_alphashape_rules.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "foundation/tarnex_angles.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "network/tarnex_network.h"

namespace tarnex {

namespace {

constexpr double TwoPi = 6.283185307179586;
static_assert(AlphaShapeJunctionBoundMost == 4 * AlphaShapeRoadStepMost);

bool Placeholder(const TNetwork& nw, int32_t link) {
    return link < 1 || link > nw.LinkCount() || nw.Fromnode[static_cast<size_t>(link)] < 1 ||
           nw.tonode[static_cast<size_t>(link)] < 1;
}

// The distinct links at a node.
void LinksAt(const TNetwork& nw, int32_t node, std::vector<int32_t>& out) {
    out.clear();
    if (node < 1 || node > nw.NodeCount()) return;
    const int32_t degree = nw.Degree_raw(node);
    for (int32_t k = 1; k <= degree; ++k) {
        const int32_t l = std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]);
        if (l > 0 && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    }
}

// Metres around one point of the network: an equirectangular plane at that
// point's own latitude for angular units, so a block far from the middle of
// a large network measures as it does on the ground.
struct TLocalMetres {
    double x0 = 0, y0 = 0, sx = 1, sy = 1;
    TLocalMetres(const TNetwork& nw, const TFloatPoint& at) : x0(at.x), y0(at.y) {
        const double perUnit = nw.DistFactor() * 1000;
        double rad = 0;
        switch (nw.CoordinateUnit()) {
            case cuDeg: rad = DegToRad; break;
            case cuGrad: rad = GradToRad; break;
            case cuRad: rad = 1; break;
            default: break;
        }
        if (rad > 0) {
            turn = TwoPi / rad;
            sy = perUnit > 0 ? perUnit * rad : 1;
            sx = sy * std::max(std::cos(at.y * rad), 1e-6);
        } else {
            sx = sy = perUnit > 0 ? perUnit : 1;
        }
    }
    TFloatPoint operator()(const TFloatPoint& p) const {
        double dx = p.x - x0;
        // A road across the 180th meridian stays as short as on the ground.
        if (turn > 0) dx -= turn * std::floor(dx / turn + 0.5);
        return {dx * sx, (p.y - y0) * sy};
    }
    double turn = 0;  // a full turn east-west in network units, 0 when planar
};

// One side of a link: the link walked from its from-node (forward) or from
// its to-node.
struct TSide {
    int32_t link = 0;
    bool forward = true;
    bool operator==(const TSide& o) const { return link == o.link && forward == o.forward; }
};

// Traces the faces of the road graph around a start, reading the links'
// shapes as it goes (in metres around the first link read).
class TBlockWalker {
public:
    explicit TBlockWalker(const TNetwork& nw) : nw(nw) {}

    // The face on the left of side; Sides gets the sides walked.
    TAlphaShapeBlock Trace(TSide start, std::vector<TSide>* Sides) {
        TAlphaShapeBlock b;
        if (Placeholder(nw, start.link)) return b;
        if (!frame) frame = std::make_unique<TLocalMetres>(nw, nw.Node2Coordinate_raw(nw.Fromnode[static_cast<size_t>(start.link)]));
        walked.clear();
        double twiceArea = 0, length = 0;
        TFloatPoint origin{0, 0};
        bool first = true;
        TSide s = start;
        for (;;) {
            walked.push_back(s);
            if (Sides) Sides->push_back(s);
            const std::vector<TFloatPoint>& shape = Shape(s.link);
            const size_t n = shape.size();
            for (size_t i = 0; i < n; ++i) {
                const TFloatPoint p = shape[s.forward ? i : n - 1 - i];
                if (first) {
                    origin = p;
                    prev = p;
                    first = false;
                    continue;
                }
                twiceArea += (prev.x - origin.x) * (p.y - origin.y) - (p.x - origin.x) * (prev.y - origin.y);
                prev = p;
            }
            length += Length(s.link);
            if (length > AlphaShapeBlockWalkMost) return b;
            s = Next(s);
            if (s == start) break;
        }
        b.Closed = true;
        b.Area = twiceArea / 2;
        // Links walked both ways lie inside the block (dead ends, stubs).
        std::unordered_map<int32_t, int> count;
        for (const TSide& w : walked) ++count[w.link];
        for (const auto& [l, c] : count)
            if (c == 1) b.Perimeter += Length(l);
        return b;
    }

private:
    const TNetwork& nw;
    std::unique_ptr<TLocalMetres> frame;
    std::unordered_map<int32_t, std::vector<TFloatPoint>> shapes;
    std::unordered_map<int32_t, double> lengths;
    std::vector<TSide> walked;
    std::vector<int32_t> at;
    TFloatPoint prev{0, 0};

    const std::vector<TFloatPoint>& Shape(int32_t link) {
        auto it = shapes.find(link);
        if (it != shapes.end()) return it->second;
        TFloatPointArrayEx section;
        nw.GetGISSection_raw(link, section);
        std::vector<TFloatPoint> m;
        for (int32_t k = 0; k < section.Count; ++k) m.push_back((*frame)(section.Pnt[static_cast<size_t>(k)]));
        double len = 0;
        for (size_t k = 1; k < m.size(); ++k) len += std::hypot(m[k].x - m[k - 1].x, m[k].y - m[k - 1].y);
        lengths[link] = len;
        return shapes.emplace(link, std::move(m)).first->second;
    }
    double Length(int32_t link) {
        Shape(link);
        return lengths[link];
    }

    // The direction in which the side leaves its first node.
    double Angle(const TSide& s) {
        const std::vector<TFloatPoint>& shape = Shape(s.link);
        const size_t n = shape.size();
        if (n < 2) return 0;
        const TFloatPoint a = shape[s.forward ? 0 : n - 1];
        for (size_t i = 1; i < n; ++i) {
            const TFloatPoint b = shape[s.forward ? i : n - 1 - i];
            if (std::hypot(b.x - a.x, b.y - a.y) > 1e-6) return std::atan2(b.y - a.y, b.x - a.x);
        }
        return 0;
    }

    int32_t Head(const TSide& s) const {
        return s.forward ? nw.tonode[static_cast<size_t>(s.link)] : nw.Fromnode[static_cast<size_t>(s.link)];
    }

    // The side after s with the face on the left: at s's head, the first
    // side clockwise from the way back along s.
    TSide Next(const TSide& s) {
        const int32_t v = Head(s);
        const TSide back{s.link, !s.forward};
        const double a0 = Angle(back);
        LinksAt(nw, v, at);
        TSide best = back;
        double bestTurn = TwoPi + 1;
        for (const int32_t k : at) {
            if (Placeholder(nw, k)) continue;
            for (const bool fw : {true, false}) {
                if ((fw ? nw.Fromnode : nw.tonode)[static_cast<size_t>(k)] != v) continue;
                const TSide c{k, fw};
                double turn = c == back ? TwoPi : std::fmod(a0 - Angle(c) + 2 * TwoPi, TwoPi);
                if (turn <= 0 && !(c == back)) turn = TwoPi - 1e-12;  // along the way back: last but one
                if (turn < bestTurn) {
                    bestTurn = turn;
                    best = c;
                }
            }
        }
        return best;
    }
};

size_t SideIndex(const TSide& s) { return 2 * static_cast<size_t>(s.link) + (s.forward ? 0 : 1); }

double OwnBound(const TAlphaShapeSpacing& spacing, int32_t link) { return AlphaShapeRadiusOf(spacing(link)); }

TAlphaShapeSpacing SpacingOfChain(const std::vector<float>& chain) {
    return [&chain](int32_t link) {
        return static_cast<size_t>(link) < chain.size() ? chain[static_cast<size_t>(link)] * 1000.0 : 0.0;
    };
}

// The least bound near a junction (a node where other than two links
// meet) of roads of wider spacing than link's: the triangles that join the
// link's ribbon to theirs are as wide as their own bound lets them be, at
// least two of their steps (their ribbon points lie a step apart) and at
// most AlphaShapeJunctionBoundMost, so that the raise stays about the
// junction. 0 at a node where a road just goes on.
double OwnJunctionBound(const TNetwork& nw, const TAlphaShapeSpacing& chain, int32_t link, int32_t node,
                        std::vector<int32_t>& at) {
    double b = 0;
    LinksAt(nw, node, at);
    if (at.size() == 2) return 0;
    for (const int32_t k : at)
        if (k != link) {
            const double own = OwnBound(chain, k);
            b = std::max(b, std::max(2 * AlphaShapeRoadStepOf(own), std::min(own, AlphaShapeJunctionBoundMost)));
        }
    return b;
}

// The same, also taking the raise of a link at the node that is shorter
// than its far end's junction bound (whose points, and the node, all take
// it: a cluster of short links, a road going on through a node of two
// links): the triangles that span that link join this one's points to it.
double JunctionBound(const TNetwork& nw, const TAlphaShapeSpacing& chain, int32_t link, int32_t node) {
    std::vector<int32_t> at, farAt;
    double b = OwnJunctionBound(nw, chain, link, node, at);
    for (const int32_t k : at) {
        if (k == link || Placeholder(nw, k)) continue;
        const int32_t far = nw.OtherNode_raw(k, node);
        if (far < 1 || far == node) continue;
        const double carried = OwnJunctionBound(nw, chain, k, far, farAt);
        if (carried > b && nw.FLength[static_cast<size_t>(k)] * 1000.0 <= carried) b = carried;
    }
    return b;
}

TAlphaShapeLinkBounds Combine(const TNetwork& nw, const TAlphaShapeSpacing& chain, int32_t link, double leftBlock,
                              double rightBlock) {
    const double cap = AlphaShapeRadiusOf(AlphaShapeSpacingCap);
    const double own = OwnBound(chain, link);
    TAlphaShapeLinkBounds r;
    r.Left = std::min(cap, std::max(own, leftBlock));
    r.Right = std::min(cap, std::max(own, rightBlock));
    r.Centre = std::max(r.Left, r.Right);
    r.FromJunction = std::min(cap, JunctionBound(nw, chain, link, nw.Fromnode[static_cast<size_t>(link)]));
    r.ToJunction = std::min(cap, JunctionBound(nw, chain, link, nw.tonode[static_cast<size_t>(link)]));
    return r;
}

}  // namespace

double AlphaShapeJoinShare() { return AlphaShapeRoadHalfWidth * 1.05; }

bool AlphaShapePointsShare(const TNetwork& nw, const TAlphaShapePointOwner& a, const TAlphaShapePointOwner& b) {
    const auto ends = [&](int32_t link, int32_t& f, int32_t& t) {
        f = nw.Fromnode[static_cast<size_t>(link)];
        t = nw.tonode[static_cast<size_t>(link)];
    };
    const auto valid = [&](int32_t link) { return link >= 1 && link <= nw.LinkCount(); };
    if (a.Node > 0 && b.Node > 0) return a.Node == b.Node;
    if (a.Node > 0 || b.Node > 0) {
        const int32_t node = a.Node > 0 ? a.Node : b.Node, link = a.Node > 0 ? b.Link : a.Link;
        if (!valid(link)) return false;
        int32_t f, t;
        ends(link, f, t);
        return f == node || t == node;
    }
    if (!valid(a.Link) || !valid(b.Link)) return false;
    if (a.Link == b.Link) return true;
    int32_t af, at, bf, bt;
    ends(a.Link, af, at);
    ends(b.Link, bf, bt);
    return (af > 0 && (af == bf || af == bt)) || (at > 0 && (at == bf || at == bt));
}

namespace {

// Where segments a-b and c-d cross (inside both, not at an end): the
// fractions along each.
bool Crossing(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d, double& t,
              double& u) {
    const double rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
    const double den = rx * sy - ry * sx;
    if (den == 0) return false;
    t = ((c.x - a.x) * sy - (c.y - a.y) * sx) / den;
    u = ((c.x - a.x) * ry - (c.y - a.y) * rx) / den;
    return t > 0 && t < 1 && u > 0 && u < 1;
}

}  // namespace

bool AlphaShapeSegmentsCross(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c, const TFloatPoint& d,
                             double& t, double& u) {
    return Crossing(a, b, c, d, t, u);
}

TAlphaShapeBlock AlphaShapeBlockOf(const TNetwork& nw, int32_t link, bool left) {
    TBlockWalker w(nw);
    // The right side of a link is the left side of the link walked back.
    return w.Trace({link, left}, nullptr);
}

double AlphaShapeBlockBound(const TAlphaShapeBlock& b) {
    if (!b.Closed || !(b.Area > 0) || b.Area > AlphaShapeBlockAreaMost || !(b.Perimeter > 0)) return 0;
    return 1.5 * 2 * b.Area / b.Perimeter;
}

TAlphaShapeLinkBounds AlphaShapeLinkBoundsOf(const TNetwork& nw, const std::vector<float>& chain, int32_t link) {
    return AlphaShapeLinkBoundsOf(nw, SpacingOfChain(chain), link);
}

TAlphaShapeLinkBounds AlphaShapeLinkBoundsOf(const TNetwork& nw, const TAlphaShapeSpacing& chain, int32_t link) {
    if (Placeholder(nw, link)) return {};
    const double left = AlphaShapeBlockBound(AlphaShapeBlockOf(nw, link, true));
    const double right = AlphaShapeBlockBound(AlphaShapeBlockOf(nw, link, false));
    return Combine(nw, chain, link, left, right);
}

TAlphaShapeLinkBounds AlphaShapeLinkBoundsOf(const TNetwork& nw, const TAlphaShapeSpacing& spacing, int32_t link,
                                             double leftBlock, double rightBlock) {
    if (Placeholder(nw, link)) return {};
    return Combine(nw, spacing, link, leftBlock, rightBlock);
}

double AlphaShapeSideBlockBound(const TNetwork& nw, int32_t link, bool forward,
                                std::vector<std::pair<int32_t, bool>>& sides) {
    TBlockWalker w(nw);
    std::vector<TSide> walked;
    const double b = AlphaShapeBlockBound(w.Trace({link, forward}, &walked));
    for (const TSide& s : walked) sides.push_back({s.link, s.forward});
    return b;
}

std::vector<TAlphaShapeLinkBounds> AlphaShapeAllLinkBounds(const TNetwork& nw, const std::vector<float>& chain) {
    const int32_t L = nw.LinkCount();
    std::vector<double> block(2 * (static_cast<size_t>(L) + 1), -1);
    std::vector<TSide> sides;
    for (int32_t l = 1; l <= L; ++l) {
        if (Placeholder(nw, l)) continue;
        for (const bool fw : {true, false}) {
            if (block[SideIndex({l, fw})] >= 0) continue;
            // Each walk reads its blocks in metres around its own start.
            TBlockWalker w(nw);
            sides.clear();
            const double b = AlphaShapeBlockBound(w.Trace({l, fw}, &sides));
            for (const TSide& s : sides) block[SideIndex(s)] = b;
        }
    }
    std::vector<TAlphaShapeLinkBounds> out(static_cast<size_t>(L) + 1);
    const TAlphaShapeSpacing spacing = SpacingOfChain(chain);
    for (int32_t l = 1; l <= L; ++l)
        if (!Placeholder(nw, l)) out[static_cast<size_t>(l)] = Combine(nw, spacing, l, block[SideIndex({l, true})],
                                                                        block[SideIndex({l, false})]);
    return out;
}

double AlphaShapeLinkPointBound(const TAlphaShapeLinkBounds& b, int side, double fromEnd, double toEnd) {
    double r = side > 0 ? b.Left : side < 0 ? b.Right : b.Centre;
    if (fromEnd <= b.FromJunction) r = std::max(r, b.FromJunction);
    if (toEnd <= b.ToJunction) r = std::max(r, b.ToJunction);
    return r;
}

double AlphaShapeNodeBound(const TNetwork& nw, const std::vector<TAlphaShapeLinkBounds>& links, int32_t node) {
    return AlphaShapeNodeBound(nw, [&](int32_t l) { return static_cast<size_t>(l) < links.size() ? links[static_cast<size_t>(l)] : TAlphaShapeLinkBounds{}; }, node);
}

double AlphaShapeNodeBound(const TNetwork& nw, const std::function<TAlphaShapeLinkBounds(int32_t)>& links, int32_t node) {
    double b = 0;
    std::vector<int32_t> at;
    LinksAt(nw, node, at);
    for (const int32_t l : at) {
        const TAlphaShapeLinkBounds k = links(l);
        const bool from = nw.Fromnode[static_cast<size_t>(l)] == node;
        b = std::max({b, k.Centre, from ? k.FromJunction : k.ToJunction});
        // A link shorter than its far end's junction bound has every point
        // raised to it; the node, a corner of the same triangles (the tip
        // of a short dead end), takes it too.
        const double far = from ? k.ToJunction : k.FromJunction;
        if (far > b && nw.FLength[static_cast<size_t>(l)] * 1000.0 <= far) b = far;
    }
    return b > 0 ? b : AlphaShapeRadiusOf(0);
}

}  // namespace tarnex
