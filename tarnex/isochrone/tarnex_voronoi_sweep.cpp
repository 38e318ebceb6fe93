// Fortune's sweep over the sorted sites. The sweep line moves up in y; the
// edge list holds the half-edges of the beach line from left to right, the
// event queue the circle events by the y of the circle's top (YStar).
#include <cmath>
#include <cstdint>

#include "isochrone/tarnex_voronoi.h"
#include "isochrone/tarnex_voronoi_predicates.h"

namespace tarnex {

namespace {

// A half-edge that has left the edge list: distinct from nil and from every
// edge. Hash entries that still point to it are dropped when next met.
const PEdge DeletedEdge = reinterpret_cast<PEdge>(static_cast<intptr_t>(-2));

// Trunc(t) kept within 0 .. Size - 1; a NaN (a zero width divided by
// itself) counts as 0.
int32_t BucketOf(double t, int32_t Size) noexcept {
    if (!(t >= 0)) return 0;
    if (t >= static_cast<double>(Size)) return Size - 1;
    return static_cast<int32_t>(t);
}

}  // namespace

PSite TVoronoi::NextOne() {
    ProgressExecute(SiteReadCount);
    if (SiteReadCount == Nsites) return nullptr;
    PSite s = GetSite();
    s->Coord = PG->CoordCostSiteList[SiteReadCount].P;
    s->SiteNbr = SiteReadCount;
    s->RefCnt = 0;
    ++SiteReadCount;
    return s;
}

PEdge TVoronoi::Bisect(PSite s1, PSite s2) {
    PEdge e = GetEdge();
    e->Reg[0] = s1;
    e->Reg[1] = s2;
    Ref(s1);
    Ref(s2);
    e->Ep[0] = nullptr;
    e->Ep[1] = nullptr;
    const double dx = s2->Coord.x - s1->Coord.x;
    const double dy = s2->Coord.y - s1->Coord.y;
    const double adx = dx > 0 ? dx : -dx;
    const double ady = dy > 0 ? dy : -dy;
    e->C = s1->Coord.x * dx + s1->Coord.y * dy + (dx * dx + dy * dy) * 0.5;
    if (adx > ady) {
        e->A = 1.0;
        e->B = dy / dx;
        e->C /= dx;
    } else {
        e->B = 1.0;
        e->A = dx / dy;
        e->C /= dy;
    }
    OutBisector(*e);
    ++NEdges;
    return e;
}

PHalfEdge TVoronoi::HECreate(PEdge e, uint8_t pm) {
    PHalfEdge he = GetHalfEdge();
    he->ELLeft = nullptr;
    he->ELRight = nullptr;
    he->ELEdge = e;
    he->ELpm = pm;
    he->ELRefCnt = 0;
    he->Vertex = nullptr;
    he->YStar = 0;
    he->PQSlot = 0;
    return he;
}

void TVoronoi::ELInitialize() {
    ELHashSize = 2 * SqrtNSites;
    ELHash.assign(static_cast<size_t>(ELHashSize), nullptr);
    ELLeftEnd = HECreate(nullptr, 0);
    ELRightEnd = HECreate(nullptr, 0);
    ELLeftEnd->ELLeft = nullptr;
    ELLeftEnd->ELRight = ELRightEnd;
    ELRightEnd->ELLeft = ELLeftEnd;
    ELRightEnd->ELRight = nullptr;
    ELHash[0] = ELLeftEnd;
    ELHash[static_cast<size_t>(ELHashSize - 1)] = ELRightEnd;
}

void TVoronoi::ELInsert(PHalfEdge lb, PHalfEdge he) noexcept {
    he->ELLeft = lb;
    he->ELRight = lb->ELRight;
    lb->ELRight->ELLeft = he;
    lb->ELRight = he;
}

void TVoronoi::ELDelete(PHalfEdge he) noexcept {
    he->ELLeft->ELRight = he->ELRight;
    he->ELRight->ELLeft = he->ELLeft;
    he->ELEdge = DeletedEdge;
}

PSite TVoronoi::LeftReg(PHalfEdge he) const noexcept {
    if (!he->ELEdge) return BottomSite;
    return he->ELpm == 0 ? he->ELEdge->Reg[0] : he->ELEdge->Reg[1];
}

PSite TVoronoi::RightReg(PHalfEdge he) const noexcept {
    if (!he->ELEdge) return BottomSite;
    return he->ELpm == 0 ? he->ELEdge->Reg[1] : he->ELEdge->Reg[0];
}

PHalfEdge TVoronoi::ELGetHash(int32_t b) {
    if (b < 0 || b >= ELHashSize) return nullptr;
    PHalfEdge he = ELHash[static_cast<size_t>(b)];
    if (!he || he->ELEdge != DeletedEdge) return he;
    // The entry points to a deleted half-edge: drop it, and the half-edge
    // with its last entry.
    ELHash[static_cast<size_t>(b)] = nullptr;
    if (--he->ELRefCnt == 0) HFL->FreeMemBlock(he);
    return nullptr;
}

PHalfEdge TVoronoi::ELLeftBnd(const TFloatPoint& p) {
    // All sites on one vertical line leave DeltaX 0: any start bucket finds
    // the same half-edge, the walk below decides.
    const int32_t bucket =
        DeltaX == 0 ? 0 : BucketOf((p.x - XMin) / DeltaX * ELHashSize, ELHashSize);
    PHalfEdge he = ELGetHash(bucket);
    if (!he) {
        // The first and last entries are the sentinels, so this ends.
        for (int32_t i = 1;; ++i) {
            if ((he = ELGetHash(bucket - i))) break;
            if ((he = ELGetHash(bucket + i))) break;
        }
    }
    if (he == ELLeftEnd || (he != ELRightEnd && RightOf(he, p))) {
        do {
            he = he->ELRight;
        } while (he != ELRightEnd && RightOf(he, p));
        he = he->ELLeft;
    } else {
        do {
            he = he->ELLeft;
        } while (he != ELLeftEnd && !RightOf(he, p));
    }
    if (bucket > 0 && bucket < ELHashSize - 1) {
        PHalfEdge& entry = ELHash[static_cast<size_t>(bucket)];
        if (entry) --entry->ELRefCnt;
        entry = he;
        ++he->ELRefCnt;
    }
    return he;
}

namespace {

// The double evaluation of which side of the half-edge p lies on. It only
// decides exact ties (p on the breakpoint, as on lattices and honeycombs),
// where either side is sound: it keeps the beach line as it has always been
// built there.
bool RoundedRightOf(PHalfEdge he, const TFloatPoint& p) noexcept {
    const TEdge& e = *he->ELEdge;
    const TFloatPoint& top = e.Reg[1]->Coord;
    const bool right = p.x > top.x;
    if (right && he->ELpm == 0) return true;
    if (!right && he->ELpm == 1) return false;
    bool above;
    if (e.A == 1.0) {
        const double dyp = p.y - top.y;
        const double dxp = p.x - top.x;
        bool fast = false;
        if ((!right && e.B < 0.0) || (right && e.B >= 0.0)) {
            above = dyp >= e.B * dxp;
            fast = above;
        } else {
            above = p.x + p.y * e.B > e.C;
            if (e.B < 0.0) above = !above;
            if (!above) fast = true;
        }
        if (!fast) {
            const double dxs = top.x - e.Reg[0]->Coord.x;
            above = e.B * (dxp * dxp - dyp * dyp) <
                    dxs * dyp * (1.0 + 2.0 * dxp / dxs + e.B * e.B);
            if (e.B < 0.0) above = !above;
        }
    } else {
        const double yl = e.C - e.A * p.x;
        const double t1 = p.y - yl;
        const double t2 = p.x - top.x;
        const double t3 = yl - top.y;
        above = t1 * t1 > t2 * t2 + t3 * t3;
    }
    return he->ELpm == 0 ? above : !above;
}

}  // namespace

bool TVoronoi::RightOf(PHalfEdge he, const TFloatPoint& p) noexcept {
    const TEdge& e = *he->ELEdge;
    const TFloatPoint& top = e.Reg[1]->Coord;
    const bool right = p.x > top.x;
    if (right && he->ELpm == 0) return true;
    if (!right && he->ELpm == 1) return false;
    // Decided exactly: a rounded test can put a site a rounding off a
    // breakpoint on its wrong side, and the beach line then disagrees with
    // the circle events.
    const int sign = NearerArcSign(p, e.Reg[0]->Coord, top);
    if (sign == 0) return RoundedRightOf(he, p);
    return (he->ELpm == 0) == (sign > 0);
}

PSite TVoronoi::Intersect(PHalfEdge el1, PHalfEdge el2) {
    const PEdge e1 = el1->ELEdge;
    const PEdge e2 = el2->ELEdge;
    if (!e1 || !e2) return nullptr;
    if (e1->Reg[1] == e2->Reg[1]) return nullptr;
    // Parallel bisectors: their sites lie on one line, and never meet.
    const double d = e1->A * e2->B - e1->B * e2->A;
    if (d == 0) return nullptr;
    const TFloatPoint& a = LeftReg(el1)->Coord;
    const TFloatPoint& b = RightReg(el1)->Coord;
    const TFloatPoint& c = RightReg(el2)->Coord;
    // The breakpoints of three arcs meet ahead of the sweep exactly when the
    // arcs' sites turn counter-clockwise; the exact turn, not the rounded
    // intersection, says so, as it does for every other triple.
    if (Orient2dSign(a, b, c) <= 0) return nullptr;
    double xint = (e1->C * e2->B - e2->C * e1->B) / d;
    double yint = (e2->C * e1->A - e1->C * e2->A) / d;
    // Nearly parallel bisectors can meet beyond the doubles' range: no event.
    if (!std::isfinite(xint) || !std::isfinite(yint)) return nullptr;
    // The lines' constants carry the coordinates' rounding, which nearly
    // parallel bisectors (a near twin's) magnify far off the vertex, beyond
    // the vertex tolerance: there the vertex is the centre of the sites'
    // circle, taken from their differences (exact for sites near each other).
    if (std::fabs(d) * VertexTol < 0x1p-50 * (std::fabs(e1->C) + std::fabs(e2->C))) {
        const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
        const double dc = 2 * (bx * cy - by * cx);
        const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
        const double xc = a.x + (cy * b2 - by * c2) / dc, yc = a.y + (bx * c2 - cx * b2) / dc;
        if (dc != 0 && std::isfinite(xc) && std::isfinite(yc)) {
            xint = xc;
            yint = yc;
        }
    }
    PSite p = GetSite();
    p->Coord = {xint, yint};
    p->SiteNbr = 0;
    p->RefCnt = 0;
    return p;
}

double TVoronoi::Dist(PSite a, PSite b) noexcept {
    const double dx = a->Coord.x - b->Coord.x;
    const double dy = a->Coord.y - b->Coord.y;
    return std::sqrt(dx * dx + dy * dy);
}

void TVoronoi::Deref(PSite s) {
    if (--s->RefCnt == 0) SFL->FreeMemBlock(s);
}

void TVoronoi::EndPoint(PEdge e, int lr, PSite s) {
    e->Ep[lr] = s;
    Ref(s);
    if (!e->Ep[1 - lr]) return;
    ClipLine(*e);
    Deref(e->Reg[0]);
    Deref(e->Reg[1]);
    // The written edge lets go of its end vertices too: a vertex then lives
    // while an open edge or a queued event needs it.
    Deref(e->Ep[0]);
    Deref(e->Ep[1]);
    EFL->FreeMemBlock(e);
}

void TVoronoi::PQInsert(PHalfEdge he, PSite v, double offset) {
    he->Vertex = v;
    Ref(v);
    // The event's arcs are he's two sites and the next half-edge's right
    // one; their circle's top, taken from their differences, orders the
    // event. v.y + offset only where that is not a number.
    const double top = CircleTopY(LeftReg(he)->Coord, RightReg(he)->Coord, RightReg(he->ELRight)->Coord);
    he->YStar = std::isfinite(top) ? top : v->Coord.y + offset;
    PQ.Push(he);
}

void TVoronoi::PQDelete(PHalfEdge he) {
    if (!he->Vertex) return;
    PQ.Remove(he);
    Deref(he->Vertex);
    he->Vertex = nullptr;
}

TFloatPoint TVoronoi::PQMinPoint() const noexcept {
    const THalfEdge& first = *PQ.First();
    return {first.Vertex->Coord.x, first.YStar};
}

void TVoronoi::SiteEvent(PSite& newsite) {
    PHalfEdge lbnd = ELLeftBnd(newsite->Coord);
    PHalfEdge rbnd = lbnd->ELRight;
    PSite bot = RightReg(lbnd);
    PEdge e = Bisect(bot, newsite);
    PHalfEdge bisector = HECreate(e, 0);
    ELInsert(lbnd, bisector);
    if (PSite p = Intersect(lbnd, bisector)) {
        PQDelete(lbnd);
        PQInsert(lbnd, p, Dist(p, newsite));
    }
    lbnd = bisector;
    bisector = HECreate(e, 1);
    ELInsert(lbnd, bisector);
    if (PSite p = Intersect(bisector, rbnd)) PQInsert(bisector, p, Dist(p, newsite));
    newsite = NextOne();
}

PHalfEdge TVoronoi::NextCircleEvent() {
    // The queue orders events by their circles' tops rounded to doubles;
    // the tops of neighbouring events can lie closer than that (a near twin
    // beside a row of sites). An event whose circle holds the site beyond
    // either neighbour is no vertex: that neighbour's event comes first
    // (exactly), and cancels it. Sites on one circle hold none of the others
    // strictly: the queue's order stands.
    // The tops are taken to within a gap between doubles or so (CircleTopY):
    // only a neighbour whose top lies within a few gaps can come first.
    PHalfEdge he = PQ.First();
    for (int moves = 0; moves < 64; ++moves) {
        const double close = he->YStar + (0x1p-48 * std::fabs(he->YStar) + VertexSnap);
        auto near = [&](PHalfEdge n) { return n->Vertex && n->YStar <= close; };
        const PHalfEdge right = he->ELRight, left = he->ELLeft;
        const bool r = near(right), l = near(left);
        if (!r && !l) break;
        const TFloatPoint& a = LeftReg(he)->Coord;
        const TFloatPoint& b = RightReg(he)->Coord;
        const TFloatPoint& c = RightReg(right)->Coord;
        if (r && InCircleSign(a, b, c, RightReg(right->ELRight)->Coord) > 0) {
            he = right;
        } else if (l && InCircleSign(a, b, c, LeftReg(left)->Coord) > 0) {
            he = left;
        } else {
            break;
        }
    }
    if (he == PQ.First()) return PQ.PopFirst();
    PQ.Remove(he);
    return he;
}

void TVoronoi::CircleEvent() {
    PHalfEdge lbnd = NextCircleEvent();
    PHalfEdge llbnd = lbnd->ELLeft;
    PHalfEdge rbnd = lbnd->ELRight;
    PHalfEdge rrbnd = rbnd->ELRight;
    PSite bot = LeftReg(lbnd);
    PSite top = RightReg(rbnd);
    OutTriple(bot, top, RightReg(lbnd));
    PSite v = lbnd->Vertex;
    MakeVertex(v);
    // The vertex as the centre of its three sites' circle, rounded once:
    // the intersection of two bisectors carries both lines' rounding, which
    // can put the vertices of sites on one circle tens of units in the last
    // place apart, or those of sites near one line out of their order along
    // it. Every edge that ends here takes this position.
    const TFloatPoint centre = CircleCentre(bot->Coord, top->Coord, RightReg(lbnd)->Coord);
    if (std::isfinite(centre.x) && std::isfinite(centre.y)) v->Coord = centre;
    EndPoint(lbnd->ELEdge, lbnd->ELpm, v);
    EndPoint(rbnd->ELEdge, rbnd->ELpm, v);
    ELDelete(lbnd);
    PQDelete(rbnd);
    ELDelete(rbnd);
    // Out of the list and the queue, the two half-edges go back to the pool
    // now unless a hash entry still points to them (ELGetHash frees those
    // when the entry goes). Kept to the end they would make the sweep's
    // memory grow with the sites instead of with the beach line.
    for (PHalfEdge he : {lbnd, rbnd})
        if (he->ELRefCnt == 0) HFL->FreeMemBlock(he);
    uint8_t pm = 0;
    if (bot->Coord.y > top->Coord.y) {
        std::swap(bot, top);
        pm = 1;
    }
    PEdge e = Bisect(bot, top);
    PHalfEdge bisector = HECreate(e, pm);
    ELInsert(llbnd, bisector);
    EndPoint(e, 1 - pm, v);
    Deref(v);
    if (PSite p = Intersect(llbnd, bisector)) {
        PQDelete(llbnd);
        PQInsert(llbnd, p, Dist(p, bot));
    }
    if (PSite p = Intersect(bisector, rrbnd)) PQInsert(bisector, p, Dist(p, bot));
}

// Whether the next site comes before the first circle event (at m). The
// event's y is the rounded top of a circle whose radius can be far larger
// than the gap to the site (sites a rounding off a line), or that passes a
// rounding above a site a rounding off the circle, which must cancel the
// event: the circle of its three sites decides, exactly; the rounded y and x
// only where the top lies at the site's height.
bool TVoronoi::SiteFirst(const TFloatPoint& site, const TFloatPoint& m) const noexcept {
    const PHalfEdge he = PQ.First();
    const int below =
        CircleTopBelowSign(LeftReg(he)->Coord, RightReg(he)->Coord, RightReg(he->ELRight)->Coord, site);
    if (below != 0) return below < 0;
    return site.y < m.y || (site.y == m.y && site.x < m.x);
}

void TVoronoi::Sweep() {
    ELInitialize();
    PSite newsite = NextOne();
    TFloatPoint m{};
    for (;;) {
        if (!PQEmpty()) m = PQMinPoint();
        if (newsite && (PQEmpty() || SiteFirst(newsite->Coord, m)))
            SiteEvent(newsite);
        else if (!PQEmpty())
            CircleEvent();
        else
            break;
    }
    // Edges that stay open; one with no known end keeps both halves here and
    // is handed over twice, except to the rings, which take each edge once.
    const bool rings = Fmode == vmIsochrone || Fmode == vmServiceArea;
    for (PHalfEdge lbnd = ELLeftEnd->ELRight; lbnd != ELRightEnd; lbnd = lbnd->ELRight) {
        const TEdge& e = *lbnd->ELEdge;
        if (rings && lbnd->ELpm == 1 && !e.Ep[0] && !e.Ep[1]) continue;
        ClipLine(e);
    }
}

}  // namespace tarnex
