#include "isochrone/tarnex_voronoi.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

TVoronoi::TVoronoi() = default;
TVoronoi::~TVoronoi() = default;

void TVoronoi::SetSmoothing(int32_t passes, int32_t rounded, int32_t deviation,
                            TCoordinateUnit coord) {
    const bool on = passes >= 1 && passes <= 5 && rounded >= 3 && rounded <= 6 &&
                    deviation >= 0 && deviation <= 15;
    const bool off = passes == 0 && rounded == 0 && deviation == 0;
    if (!on && !off) return;
    Fpasses = passes;
    Frounded = rounded;
    Fdeviation = deviation;
    Fcoord = coord;
}

void TVoronoi::CheckSettings() const {
    if (!PG) throw Exception("PG need to be defined");
    if (!FGISwriter) throw Exception("GISwriter need to be defined");
    if (Fmode == vmIsochrone && !FStepList)
        throw Exception("Steplist need to be defined for vmIsochrone");
    // A service area's number travels in the low 16 bits of a site's owner,
    // 65535 meaning none: more starts would share numbers.
    if (Fmode == vmServiceArea && PG->StartPoints.size() > MaxServiceAreas)
        throw EOutOfRange(Format("Lists are too long, max %d start points", {int32_t{MaxServiceAreas}}));
}

namespace {

// The bounding box of a sorted site list (zero for an empty one).
void SiteBounds(const TCoordCostSiteList& L, double& XMin, double& XMax, double& YMin, double& YMax) {
    if (L.Count() == 0) {
        XMin = XMax = YMin = YMax = 0;
        return;
    }
    XMin = XMax = L[0].P.x;
    for (const TCoordCostSite& s : L) {
        if (s.P.x < XMin) XMin = s.P.x;
        if (s.P.x > XMax) XMax = s.P.x;
    }
    YMin = L[0].P.y;
    YMax = L[L.Count() - 1].P.y;
}

// Removes from a sorted list every site equal to or within tol of one kept
// before it (in x and in y); the kept one takes the cost and number of the cheaper of
// the two (a start's own site keeps its cost 0 and its start), at its own
// point, so the list stays sorted. Sites of one y form a row sorted by x, so
// each site is looked up in the few rows within tol below it.
void RemoveNearDuplicates(TCoordCostSiteList& L, double tol) {
    const int32_t n = L.Count();
    std::vector<int32_t> rows;  // first kept index of each row
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TFloatPoint p = L[i].P;
        int32_t near = -1;
        // In its own row the last kept site is the nearest one to the left.
        const bool sameRow = out > 0 && L[out - 1].P.y == p.y;
        if (sameRow && p.x - L[out - 1].P.x <= tol) near = out - 1;
        for (size_t r = rows.size() - (sameRow ? 1 : 0); r-- > 0 && near < 0;) {
            const int32_t b = rows[r], e = r + 1 < rows.size() ? rows[r + 1] : out;
            if (p.y - L[b].P.y > tol) break;
            // Differences decide, as in the row: p.x ± tol would round.
            int32_t lo = b, hi = e;  // first kept site of the row no more than tol left of p
            while (lo < hi) {
                const int32_t m = (lo + hi) / 2;
                if (p.x - L[m].P.x > tol) lo = m + 1;
                else hi = m;
            }
            if (lo < e && L[lo].P.x - p.x <= tol) near = lo;
        }
        if (near >= 0) {
            TCoordCostSite& kept = L.ItemRef(near);
            if (L[i].Cost < kept.Cost) {
                kept.Cost = L[i].Cost;
                kept.Site = L[i].Site;
            }
            continue;
        }
        if (rows.empty() || L[rows.back()].P.y != p.y) rows.push_back(out);
        if (out != i) L.ItemRef(out) = L[i];
        ++out;
    }
    if (out < n) L.SetCountForOverwrite(out);
}

}  // namespace

void TVoronoi::PrepareSites() {
    TCoordCostSiteList& L = PG->CoordCostSiteList;
    // A NaN would break the sort's order and an infinite coordinate every
    // bisector: refuse both before anything is written. A cost that is not a
    // number is neither within nor beyond any step, so a band would be
    // written both as the whole frame and from its edges; infinite costs
    // compare as any other (beyond or within every step) and are taken.
    for (int32_t i = 0; i < L.Count(); ++i) {
        const TCoordCostSite& s = L[i];
        if (!std::isfinite(s.P.x) || !std::isfinite(s.P.y))
            throw Exception(Format("Site %d has a coordinate that is not a finite number", {i}));
        if (std::isnan(s.Cost))
            throw Exception(Format("Site %d at %g %g has a cost that is not a number", {i, s.P.x, s.P.y}));
        // The area number travels in 16 bits: a negative owner would be read
        // as another start (-65536 as start 0) or as none (-1).
        if (Fmode == vmServiceArea && (s.Site < 0 || s.Site > NoServiceArea))
            throw EOutOfRange(Format("Site %d belongs to start %d, start numbers run from 0 to %d (%d: none)",
                                     {i, s.Site, int32_t{MaxServiceAreas} - 1, NoServiceArea}));
    }
    L.Sort();
    SiteBounds(L, XMin, XMax, YMin, YMax);
    // Sites some hundred units in the last place of the largest coordinate
    // apart are one site, as equal ones are: their bisector lies within the
    // rounding of every vertex on it. Vertices found for one point from
    // different sites differ by that rounding, some units in the last place:
    // within VertexSnap they are one point. Not within VertexTol: sites just
    // beyond it stay apart, and the edges between their cells can be shorter
    // than it; joined, they would move a vertex past a site.
    const double largest = std::max({std::fabs(XMin), std::fabs(XMax), std::fabs(YMin), std::fabs(YMax),
                                     XMax - XMin, YMax - YMin});
    CheckMagnitude(largest);
    VertexTol = largest * 0x1p-44;
    VertexSnap = VertexTol * 0x1p-4;
    // Equal sites go the same way as near ones: the cheaper is kept.
    const int32_t before = L.Count();
    RemoveNearDuplicates(L, std::isfinite(VertexTol) ? VertexTol : 0);
    if (L.Count() != before) SiteBounds(L, XMin, XMax, YMin, YMax);
    CheckDifferences();
    Nsites = L.Count();
    // A box too large for the frame's widening (or for the bucket
    // arithmetic) has no finite frame.
    const double fx = FrameMargin(XMax - XMin), fy = FrameMargin(YMax - YMin);
    if (!std::isfinite(XMin - fx) || !std::isfinite(XMax + fx) || !std::isfinite(YMin - fy) ||
        !std::isfinite(YMax + fy))
        throw Exception("The sites span more than the coordinate range can hold");
    if (Fmode != vmServiceArea)
        for (int32_t k = 0; k < Nsites; ++k) L.ItemRef(k).Site = k + 1;
}

void TVoronoi::CheckMagnitude(double largest) const {
    // The triangulations write only the sites and decide the sweep exactly;
    // the other modes compute and write vertices. No arithmetic without two
    // sites apart (the origin alone is one site); a box beyond every double
    // is refused with the frame below.
    if (Fmode == vmTriangulationLine || Fmode == vmTriangulationSimple || largest == 0 || !std::isfinite(largest))
        return;
    if (largest < MinSiteMagnitude || largest > MaxSiteMagnitude)
        throw EOutOfRange(Format("The sites' coordinates are out of range: the largest coordinate or extent is %g, "
                                 "it must lie between %g and %g",
                                 {largest, MinSiteMagnitude, MaxSiteMagnitude}));
}

void TVoronoi::CheckDifferences() const {
    if (Fmode == vmTriangulationLine || Fmode == vmTriangulationSimple) return;
    // Two distinct doubles of which one is at least 2^-240 in size differ
    // by 2^-293 or more: only coordinates below that can lie closer than
    // MinSiteDifference, and real sites have few such.
    constexpr double Small = MinSiteDifference * 0x1p54;
    for (const bool y : {false, true}) {
        std::vector<double> small;
        for (const TCoordCostSite& s : PG->CoordCostSiteList) {
            const double v = y ? s.P.y : s.P.x;
            if (std::fabs(v) < Small) small.push_back(v);
        }
        std::sort(small.begin(), small.end());
        for (size_t i = 1; i < small.size(); ++i)
            if (small[i] != small[i - 1] && small[i] - small[i - 1] < MinSiteDifference)
                throw EOutOfRange(Format("The sites' coordinates are out of range: the %s %g and %g differ by less "
                                         "than %g",
                                         {y ? "y" : "x", small[i - 1], small[i], MinSiteDifference}));
    }
}

double TVoronoi::FrameMargin(double extent) const {
    // 0.1 % of the box on each side, but some merge distances at least: a
    // widening that rounds to nothing (sites a few units in the last place
    // apart) would leave sites on the frame, their cells without width.
    return std::max(0.001 * extent, 4 * VertexTol);
}

void TVoronoi::ReleaseSweep() noexcept {
    std::vector<PHalfEdge>().swap(ELHash);
    PQ.Release();
    ELLeftEnd = ELRightEnd = nullptr;
    BottomSite = nullptr;
    FArray = nullptr;
    HFL.reset();
    EFL.reset();
    VP1.reset();
    VP2.clear();
    FRingWork = TRingWork();
    std::vector<TLevelSegment>().swap(FLevelSegments);
    FJoins.Clear();
    FAreaHasSites.clear();
    FStartGrid.reset();
    SFL.reset();
}

int32_t TVoronoi::execute() {
    CheckSettings();
    if (Fmode != vmIsochrone) FDoughnut = false;
    PrepareSites();

    SetProgressMaxValue(Nsites);
    ProgressExecuteZero();

    SFL = std::make_unique<TMemoryPool>(static_cast<uint32_t>(sizeof(TSite)));
    EFL = std::make_unique<TMemoryPool>(static_cast<uint32_t>(sizeof(TEdge)));
    HFL = std::make_unique<TMemoryPool>(static_cast<uint32_t>(sizeof(THalfEdge)));
    NVertices = 0;
    NEdges = 0;
    SqrtNSites = static_cast<int32_t>(std::sqrt(static_cast<double>(Nsites) + 4));
    DeltaY = YMax - YMin;
    DeltaX = XMax - XMin;

    try {
        StartOutput();
        deltazero = DeltaX == 0 || DeltaY == 0;
        // Without sites the layer keeps its header and nothing else.
        if (Nsites > 0) {
            PQInitialize();
            SiteReadCount = 0;
            BottomSite = NextOne();
            Sweep();
        }
        std::vector<PHalfEdge>().swap(ELHash);
        PQ.Release();
        HFL.reset();
        FinishOutput();
    } catch (...) {
        // A half-written output is never passed off as complete: the writer
        // removes what it wrote.
        ReleaseSweep();
        try {
            FGISwriter->Drop();
        } catch (...) {
        }
        throw;
    }
    ReleaseSweep();
    ProgressExecuteZero();
    return 0;
}

}  // namespace tarnex
