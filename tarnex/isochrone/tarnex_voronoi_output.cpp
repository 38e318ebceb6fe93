// What each mode writes: the header and what comes before the sweep, the
// three hooks the sweep calls, and the end of the output.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <typeinfo>

#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions_geometry.h"
#include "isochrone/tarnex_pointnumbers.h"
#include "isochrone/tarnex_voronoi.h"

namespace tarnex {

namespace {

// Costs at or above this are unreached sites.
constexpr double Unreached = 1e36;

double LimitCos(double q) noexcept { return std::clamp(q, -1.0, 1.0); }

std::string Num(double v) { return FloatToStrInvariant(v); }

}  // namespace

void TVoronoi::StartOutput() {
    factor = FMilesOutput ? 1 / KmPerMile : 1;
    PXMin = XMin - FrameMargin(XMax - XMin);
    PXMax = XMax + FrameMargin(XMax - XMin);
    PYMin = YMin - FrameMargin(YMax - YMin);
    PYMax = YMax + FrameMargin(YMax - YMin);

    TGISWriter& w = *FGISwriter;
    // Only the plain in-memory writer: one derived from it may watch or
    // change the objects through the hooks the typed path passes by.
    FArray = typeid(w) == typeid(TGISWriterArray) ? static_cast<TGISWriterArray*>(FGISwriter) : nullptr;
    switch (Fmode) {
        case vmTriangulationLine:
            w.StartHeader(Fslope ? 4 : 3, otPline);
            w.AddField(FZfieldname, gfFloat, 0, 0);
            w.AddField("ID1", gfInteger, 0, 0);
            w.AddField("ID2", gfInteger, 0, 0);
            if (Fslope) w.AddField("Slope", gfFloat, 0, 0);
            break;
        case vmTriangulationSimple:
            w.StartHeader(Fslope ? 5 : 4, otRegion);
            w.AddField(FZfieldname, gfFloat, 0, 0);
            w.AddField("ID1", gfInteger, 0, 0);
            w.AddField("ID2", gfInteger, 0, 0);
            w.AddField("ID3", gfInteger, 0, 0);
            if (Fslope) w.AddField("Slope", gfFloat, 0, 0);
            FRing.Pnt.assign(4, TFloatPoint{});
            FRing.Last = 3;
            FSection.Pnt.assign(4, TFloatPoint{});
            FSection.Count = 4;
            break;
        case vmSimpleLine:
            w.StartHeader(3, otPline);
            w.AddField("ID1", gfInteger, 0, 0);
            w.AddField("ID2", gfInteger, 0, 0);
            w.AddField("Cost", gfFloat, 0, 0);
            // Without sites there is no frame to draw.
            if (Nsites == 0) break;
            w.AddLine(PXMin, PYMin, PXMin, PYMax, "0,0,0");
            w.AddLine(PXMin, PYMax, PXMax, PYMax, "0,0,0");
            w.AddLine(PXMax, PYMax, PXMax, PYMin, "0,0,0");
            w.AddLine(PXMax, PYMin, PXMin, PYMin, "0,0,0");
            break;
        case vmSimple:
            w.StartHeader(2, otRegion);
            w.AddField("ID", gfInteger, 0, 0);
            w.AddField("Cost", gfFloat, 0, 0);
            VP1 = std::make_unique<TVP1>(*this);
            break;
        case vmIsochrone: {
            w.StartHeader(3, otRegion);
            w.AddField("Sequence", gfInteger, 0, 0);
            w.AddField("Cost_start", gfFloat, 0, 0);
            w.AddField("Cost_end", gfFloat, 0, 0);
            w.Pen = TMIPen{1, 1, 0};
            const int32_t steps = FStepList->Count();
            // Sites that span no area give a frame without area: no band.
            const bool flat = XMax == XMin || YMax == YMin;
            // A band holds every site, so no edge parts it from another:
            // it is the whole frame. A doughnut band holds the costs above
            // the step before it, so at most one doughnut band is.
            float highest = -INFINITY, lowest = INFINITY;
            for (const TCoordCostSite& s : PG->CoordCostSiteList) {
                highest = std::max(highest, s.Cost);
                lowest = std::min(lowest, s.Cost);
            }
            for (int32_t k = steps; k >= 1 && !flat; --k) {
                const double step = (*FStepList)[k - 1];
                if (highest > step || (FDoughnut && k > 1 && !(lowest > (*FStepList)[k - 2]))) continue;
                w.Brush.fg_color = GetBandColor(k - 1);
                w.AddObject(1, false, std::to_string(k) + ",0," + Num(step * factor));
                TFloatPointArrayEx2 ring;
                ring.Pnt = {{PXMin, PYMin}, {PXMin, PYMax}, {PXMax, PYMax}, {PXMax, PYMin}, {PXMin, PYMin}};
                ring.Last = 4;
                w.AddSection1(0, ring, false);
            }
            for (int32_t i = 0; i < steps; ++i) {
                VP2.push_back(std::make_unique<TVP2>(*this));
                VP2.back()->StartPointIndex = i;
            }
            break;
        }
        case vmServiceArea: {
            w.StartHeader(1, otRegion);
            if (fID) {
                int32_t width = 0;
                const TGISField f = w.SL2GISField(*fID, width);
                w.AddField("ID", f, static_cast<uint8_t>(std::clamp(width, 0, 255)), 0);
            } else {
                w.AddField("ID", gfInteger, 0, 0);
            }
            const size_t areas = PG->StartPoints.size();
            for (int32_t i = 0; i < static_cast<int32_t>(areas); ++i) {
                VP2.push_back(std::make_unique<TVP2>(*this));
                VP2.back()->StartPointIndex = i;
            }
            FAreaHasSites.assign(areas, false);
            for (const TCoordCostSite& s : PG->CoordCostSiteList) {
                const uint32_t a = static_cast<uint32_t>(s.Site) & 0xFFFF;
                if (a < areas) FAreaHasSites[a] = true;
            }
            break;
        }
        default:
            break;
    }
    // Every edge of the sweep is a record at most (three per site); the
    // header has emptied the table.
    if (FArray && (Fmode == vmTriangulationLine || Fmode == vmSimpleLine)) FArray->Reserve(3 * int64_t(Nsites) + 4);
}

bool TVoronoi::HoldsStart(const TFloatPointArrayEx2& ring) {
    if (!FStartGrid) FStartGrid = std::make_unique<TPointGrid>(PG->StartPoints, Frame());
    return FStartGrid->AnyIn(ring);
}

void TVoronoi::CloseJoins() {
    FJoins.Close(JoinCap(), [this](const TFloatPoint& p) { return OnFrame(p); });
}

void TVoronoi::FinishOutput() {
    // A frame without area holds no cell, band or area.
    const bool flat = XMax == XMin || YMax == YMin;
    if (Fmode == vmSimple) {
        if (!deltazero && !flat) VP1->WriteCells();
        VP1.reset();
    } else if (Fmode == vmIsochrone) {
        CloseJoins();
        if (!flat && SmoothsBands()) SmoothBands();
        for (int32_t i = static_cast<int32_t>(VP2.size()) - 1; i >= 0; --i) {
            if (!flat) VP2[static_cast<size_t>(i)]->BuildRings();
            VP2[static_cast<size_t>(i)].reset();
        }
        VP2.clear();
    } else if (Fmode == vmServiceArea) {
        CloseJoins();
        for (auto& c : VP2) {
            if (!flat) c->BuildRings();
            c.reset();
        }
        VP2.clear();
    }
    FGISwriter->Close();
}

void TVoronoi::OutBisector(const TEdge& e) {
    if (Fmode != vmTriangulationLine) return;
    const TCoordCostSite& a = SiteOf(e.Reg[0]);
    const TCoordCostSite& b = SiteOf(e.Reg[1]);
    const double c0 = a.Cost, c1 = b.Cost;
    const double cost = (c0 + c1) / 2;
    double slope = 0;
    if (Fslope) {
        const double dx = e.Reg[1]->Coord.x - e.Reg[0]->Coord.x;
        const double dy = e.Reg[1]->Coord.y - e.Reg[0]->Coord.y;
        const double dc = c1 - c0;
        double q = std::fabs(dc) / std::sqrt(dx * dx + dy * dy + dc * dc);
        // Sites so close that the squares vanish, at equal costs: level.
        if (std::isnan(q)) q = 0;
        q = LimitCos(q);
        slope = 90 - std::acos(q) * 180 / std::numbers::pi;
    }
    const TFloatPoint& p0 = e.Reg[0]->Coord;
    const TFloatPoint& p1 = e.Reg[1]->Coord;
    if (FArray) {
        if (Fslope)
            FArray->AddLineValues(p0.x, p0.y, p1.x, p1.y,
                                  {GISFloatValue(cost), a.Site, b.Site, GISFloatValue(slope)});
        else
            FArray->AddLineValues(p0.x, p0.y, p1.x, p1.y, {GISFloatValue(cost), a.Site, b.Site});
        return;
    }
    std::string attrib = Num(cost);
    attrib += ',';
    attrib += std::to_string(a.Site);
    attrib += ',';
    attrib += std::to_string(b.Site);
    if (Fslope) {
        attrib += ',';
        attrib += Num(slope);
    }
    FGISwriter->AddLine(p0.x, p0.y, p1.x, p1.y, attrib);
}

void TVoronoi::OutTriple(PSite s1, PSite s2, PSite s3) {
    if (Fmode != vmTriangulationSimple) return;
    const TCoordCostSite& a = SiteOf(s1);
    const TCoordCostSite& b = SiteOf(s2);
    const TCoordCostSite& c = SiteOf(s3);
    const double c1 = a.Cost, c2 = b.Cost, c3 = c.Cost;
    std::string attrib = Num((c1 + c2 + c3) / 3);
    attrib += ',';
    attrib += std::to_string(a.Site);
    attrib += ',';
    attrib += std::to_string(b.Site);
    attrib += ',';
    attrib += std::to_string(c.Site);
    if (Fslope) {
        const double ux = s2->Coord.x - s1->Coord.x, uy = s2->Coord.y - s1->Coord.y, uz = c2 - c1;
        const double vx = s3->Coord.x - s1->Coord.x, vy = s3->Coord.y - s1->Coord.y, vz = c3 - c1;
        const double nx = uy * vz - uz * vy;
        const double ny = uz * vx - ux * vz;
        const double nz = ux * vy - uy * vx;
        double q = std::fabs(nz) / std::sqrt(nx * nx + ny * ny + nz * nz);
        // Three points on one line span no plane: count it as level.
        if (std::isnan(q)) q = 1;
        attrib += ',';
        attrib += Num(std::acos(LimitCos(q)) * 180 / std::numbers::pi);
    }
    FRing.Pnt[0] = s1->Coord;
    FRing.Pnt[1] = s2->Coord;
    FRing.Pnt[2] = s3->Coord;
    FRing.Pnt[3] = s1->Coord;
    const bool clockwise = IsClockwise(FRing);
    for (int i = 0; i < 4; ++i) FSection.Pnt[static_cast<size_t>(i)] = FRing.Pnt[static_cast<size_t>(clockwise ? i : 3 - i)];
    FGISwriter->AddObject(1, false, attrib);
    FGISwriter->AddSection(0, FSection);
}

bool TVoronoi::ClipToFrame(const TEdge& e, double& x1, double& y1, double& x2, double& y2,
                           PSite* at) const {
    PSite s1, s2;
    if (e.A == 1.0 && e.B >= 0.0) {
        s1 = e.Ep[1];
        s2 = e.Ep[0];
    } else {
        s1 = e.Ep[0];
        s2 = e.Ep[1];
    }
    // A vertex inside the frame is the end as the sweep found it, not as
    // this edge's line gives it back: every edge and ring that ends there
    // shares one point. So is one a rounding outside, put on the frame.
    const double t = VertexSnap;
    auto inside = [&](PSite s) {
        return s && s->Coord.x >= PXMin - t && s->Coord.x <= PXMax + t && s->Coord.y >= PYMin - t &&
               s->Coord.y <= PYMax + t;
    };
    const bool in1 = inside(s1), in2 = inside(s2);
    if (at) {
        at[0] = in1 ? s1 : nullptr;
        at[1] = in2 ? s2 : nullptr;
    }
    auto atVertex = [this](PSite s, double& x, double& y) {
        x = std::clamp(s->Coord.x, PXMin, PXMax);
        y = std::clamp(s->Coord.y, PYMin, PYMax);
    };
    if (in1 && in2) {
        atVertex(s1, x1, y1);
        atVertex(s2, x2, y2);
        return true;
    }
    if (e.A == 1.0) {
        y1 = s1 && s1->Coord.y > PYMin ? s1->Coord.y : PYMin;
        if (y1 > PYMax) return false;
        y2 = s2 && s2->Coord.y < PYMax ? s2->Coord.y : PYMax;
        if (y2 < PYMin) return false;
        x1 = e.C - e.B * y1;
        x2 = e.C - e.B * y2;
        if ((x1 > PXMax && x2 > PXMax) || (x1 < PXMin && x2 < PXMin)) return false;
        if (x1 > PXMax) {
            x1 = PXMax;
            y1 = (e.C - x1) / e.B;
        }
        if (x1 < PXMin) {
            x1 = PXMin;
            y1 = (e.C - x1) / e.B;
        }
        if (x2 > PXMax) {
            x2 = PXMax;
            y2 = (e.C - x2) / e.B;
        }
        if (x2 < PXMin) {
            x2 = PXMin;
            y2 = (e.C - x2) / e.B;
        }
    } else {
        x1 = s1 && s1->Coord.x > PXMin ? s1->Coord.x : PXMin;
        if (x1 > PXMax) return false;
        x2 = s2 && s2->Coord.x < PXMax ? s2->Coord.x : PXMax;
        if (x2 < PXMin) return false;
        y1 = e.C - e.A * x1;
        y2 = e.C - e.A * x2;
        if ((y1 > PYMax && y2 > PYMax) || (y1 < PYMin && y2 < PYMin)) return false;
        if (y1 > PYMax) {
            y1 = PYMax;
            x1 = (e.C - y1) / e.A;
        }
        if (y1 < PYMin) {
            y1 = PYMin;
            x1 = (e.C - y1) / e.A;
        }
        if (y2 > PYMax) {
            y2 = PYMax;
            x2 = (e.C - y2) / e.A;
        }
        if (y2 < PYMin) {
            y2 = PYMin;
            x2 = (e.C - y2) / e.A;
        }
    }
    // Edges of far-apart sites can overflow; nothing non-finite is written.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
    // An end cut at one side of the frame lies on it, also where its other
    // coordinate, taken from the line, rounds to just beyond a corner.
    x1 = std::clamp(x1, PXMin, PXMax);
    x2 = std::clamp(x2, PXMin, PXMax);
    y1 = std::clamp(y1, PYMin, PYMax);
    y2 = std::clamp(y2, PYMin, PYMax);
    if (in1) atVertex(s1, x1, y1);
    if (in2) atVertex(s2, x2, y2);
    return true;
}

namespace {

// Whether step s parts the costs of an edge's two sites: a band holds the
// costs up to and including its step, so exactly one of them lies within.
bool StepParts(double s, double c0, double c1) noexcept {
    return (c0 <= s) != (c1 <= s);
}

}  // namespace

void TVoronoi::RouteBandSegment(const TFloatPoint& p1, const TFloatPoint& p2, double c0, double c1, bool left0,
                                int32_t k1, int32_t k2) {
    // The edge bounds a band when its step parts the two sites.
    auto on = [&](int32_t i) { return StepParts((*FStepList)[i], c0, c1); };
    for (int32_t i = 0; i < static_cast<int32_t>(VP2.size()); ++i) {
        const bool add = !FDoughnut || i == 0 ? on(i) : on(i) != on(i - 1);
        if (!add) continue;
        // Exactly one of the two sites lies in the band: Reg[0] when its
        // cost is within the step and, for a doughnut after the first,
        // beyond the step before.
        const bool in0 = c0 <= (*FStepList)[i] && (!FDoughnut || i == 0 || c0 > (*FStepList)[i - 1]);
        VP2[static_cast<size_t>(i)]->AddSegment(p1.x, p1.y, p2.x, p2.y, in0 == left0, k1, k2);
    }
}

bool TVoronoi::PartsABand(double c0, double c1) const noexcept {
    for (int32_t i = 0; i < FStepList->Count(); ++i)
        if (StepParts((*FStepList)[i], c0, c1)) return true;
    return false;
}

void TVoronoi::KeepLevelSegment(const TFloatPoint& p1, const TFloatPoint& p2, double c0, double c1, bool left0,
                                int32_t k1, int32_t k2) {
    TLevelSegment g;
    g.lo = -1;
    for (int32_t i = 0; i < FStepList->Count(); ++i) {
        if (!StepParts((*FStepList)[i], c0, c1)) continue;
        if (g.lo < 0) g.lo = i;
        g.hi = i;
    }
    // An edge inside a band parts no level.
    if (g.lo < 0) return;
    const bool cheap0 = c0 < c1;
    g.cheap = static_cast<float>(cheap0 ? c0 : c1);
    g.dear = static_cast<float>(cheap0 ? c1 : c0);
    // The cheaper site on the left.
    g.a = cheap0 == left0 ? p1 : p2;
    g.b = cheap0 == left0 ? p2 : p1;
    g.ka = cheap0 == left0 ? k1 : k2;
    g.kb = cheap0 == left0 ? k2 : k1;
    FLevelSegments.push_back(g);
}

void TVoronoi::SmoothBands() {
    // The points that rounding joined are one point before the lines are
    // followed through them. An edge that rounding left without length
    // still links its two vertices there (off the frame, which joins
    // nothing), as in the rings of unsmoothed bands: it is passed on as it is.
    std::vector<TLevelSegment> segs, links;
    segs.reserve(FLevelSegments.size());
    int32_t vertices = 0;
    for (TLevelSegment g : FLevelSegments) {
        g.a = FJoins.At(g.a, g.ka);
        g.b = FJoins.At(g.b, g.kb);
        vertices = std::max({vertices, g.ka + 1, g.kb + 1});
        if (!(g.a == g.b)) segs.push_back(g);
        else if (g.ka >= 0 && g.kb >= 0 && g.ka != g.kb && !OnFrame(g.a)) links.push_back(g);
    }
    std::vector<TLevelSegment>().swap(FLevelSegments);
    FJoins.Clear();
    const std::vector<TLevelSegment> smooth =
        SmoothLevelLines(segs, PG->StartPoints, Frame(), static_cast<uint8_t>(Fpasses), static_cast<uint8_t>(Frounded),
                         static_cast<uint8_t>(Fdeviation), Fcoord);
    // The smoothed lines join at the sweep's vertices where they end at one
    // (their fixed points), so that where several vertices lie a rounding
    // apart the rings follow the diagram, not the way rounding turned a
    // short edge. Their new points, which both bands of a line share
    // exactly, are numbered after the vertices: each is one junction of
    // the chains (a point on the frame joins nothing there).
    TPointNumbers keys;
    auto keyOf = [&](const TFloatPoint& p, int32_t k) { return k >= 0 ? k : vertices + keys.Add(p).first; };
    for (const TLevelSegment& g : smooth)
        RouteBandSegment(g.a, g.b, g.cheap, g.dear, true, keyOf(g.a, g.ka), keyOf(g.b, g.kb));
    for (const TLevelSegment& g : links) RouteBandSegment(g.a, g.b, g.cheap, g.dear, true, g.ka, g.kb);
}

void TVoronoi::ClipLine(const TEdge& e) {
    if (Fmode == vmTriangulationLine || Fmode == vmTriangulationSimple) return;
    double x1, y1, x2, y2;
    PSite at[2];
    if (!ClipToFrame(e, x1, y1, x2, y2, at)) return;
    if (Fmode == vmSimple) {
        VP1->AddCorner(e.Reg[0]->SiteNbr, x1, y1);
        VP1->AddCorner(e.Reg[0]->SiteNbr, x2, y2);
        VP1->AddCorner(e.Reg[1]->SiteNbr, x1, y1);
        VP1->AddCorner(e.Reg[1]->SiteNbr, x2, y2);
        return;
    }
    const TCoordCostSite& a = SiteOf(e.Reg[0]);
    const TCoordCostSite& b = SiteOf(e.Reg[1]);
    const double c0 = a.Cost, c1 = b.Cost;
    // The rings join segments at the vertex the sweep made (its number),
    // never by coordinates; an end cut at the frame joins nothing.
    int32_t k1 = -1, k2 = -1;
    if (Fmode == vmIsochrone || Fmode == vmServiceArea) {
        // A vertex within its rounding of a side lies on it: the edges that
        // leave the frame there have no length inside it, and the rings
        // that end there go on along the frame.
        const double t = VertexSnap;
        auto snap = [&](double& x, double& y) {
            if (x - PXMin <= t) x = PXMin;
            if (PXMax - x <= t) x = PXMax;
            if (y - PYMin <= t) y = PYMin;
            if (PYMax - y <= t) y = PYMax;
        };
        if (at[0]) snap(x1, y1), k1 = at[0]->SiteNbr;
        if (at[1]) snap(x2, y2), k2 = at[1]->SiteNbr;
        const TFloatPoint p1{x1, y1}, p2{x2, y2};
        const bool on1 = OnFrame(p1), on2 = OnFrame(p2);
        // Four or more sites on one circle, or a rounding off it, give
        // vertices a rounding apart joined by an edge: they are written as
        // one point, while the edge still links them for the rings. (Two
        // such on the frame, a rounding apart along it, would otherwise
        // tell the order of the rings' ends there by their rounding.)
        // Vertices at one point are one group too, so that a group's other
        // vertices there follow it.
        if (at[0] && at[1] && k1 != k2) {
            const double dx = std::fabs(x2 - x1), dy = std::fabs(y2 - y1);
            // An end on the frame stays there: the ring's chain ends on it.
            if (dx <= VertexSnap && dy <= VertexSnap) {
                if (on2) FJoins.Join(p2, k2, p1, k1);
                else FJoins.Join(p1, k1, p2, k2);
            } else if (dx <= JoinCap() && dy <= JoinCap()) {
                FJoins.Consider(p1, k1, p2, k2);
            }
        }
        // Nothing of an edge along a side, or one that only touches the
        // frame at a point, lies inside it.
        if (on1 && on2 && (x1 == x2 ? x1 == PXMin || x1 == PXMax : y1 == y2 && (y1 == PYMin || y1 == PYMax)))
            return;
        if (p1 == p2 && (k1 < 0 || k2 < 0 || k1 == k2 || on1)) return;
    }
    // Whether Reg[0] lies left of the segment, which tells the rings on which
    // side of each segment their band or area lies.
    auto left0 = [&] {
        const TFloatPoint& r0 = e.Reg[0]->Coord;
        const TFloatPoint& r1 = e.Reg[1]->Coord;
        return (x2 - x1) * (r0.y - r1.y) - (y2 - y1) * (r0.x - r1.x) > 0;
    };
    if (Fmode == vmIsochrone) {
        if (SmoothsBands()) KeepLevelSegment({x1, y1}, {x2, y2}, c0, c1, left0(), k1, k2);
        else if (PartsABand(c0, c1)) RouteBandSegment({x1, y1}, {x2, y2}, c0, c1, left0(), k1, k2);
        return;
    }
    if (Fmode == vmServiceArea) {
        const uint32_t sa = static_cast<uint32_t>(a.Site) & 0xFFFF;
        const uint32_t sb = static_cast<uint32_t>(b.Site) & 0xFFFF;
        if (sa == sb) return;
        const bool left = left0();
        if (sa != 0xFFFF && sa < VP2.size()) VP2[sa]->AddSegment(x1, y1, x2, y2, left, k1, k2);
        if (sb != 0xFFFF && sb < VP2.size()) VP2[sb]->AddSegment(x1, y1, x2, y2, !left, k1, k2);
        return;
    }
    // The two ends' sites and the cost of the line; an unreached end counts
    // as site 0 and gives the line the other end's cost.
    int32_t id1, id2;
    double cost;
    if (c0 < Unreached && c1 < Unreached)
        id1 = a.Site, id2 = b.Site, cost = (c0 + c1) / 2 * factor;
    else if (c0 < Unreached && Unreached < c1)
        id1 = a.Site, id2 = 0, cost = c0 * factor;
    else if (c0 > Unreached && Unreached > c1)
        id1 = 0, id2 = b.Site, cost = c1 * factor;
    else
        return;
    if (FArray) {
        FArray->AddLineValues(x1, y1, x2, y2, {id1, id2, GISFloatValue(cost)});
        return;
    }
    FGISwriter->AddLine(x1, y1, x2, y2, std::to_string(id1) + ',' + std::to_string(id2) + ',' + Num(cost));
}

}  // namespace tarnex
