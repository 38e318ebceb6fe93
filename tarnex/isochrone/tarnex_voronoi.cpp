#include "isochrone/tarnex_voronoi.h"

#include <algorithm>
#include <cmath>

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
}

void TVoronoi::PrepareSites() {
    TCoordCostSiteList& L = PG->CoordCostSiteList;
    // A NaN would break the sort's order and an infinite coordinate every
    // bisector: refuse both before anything is written.
    for (int32_t i = 0; i < L.Count(); ++i)
        if (!std::isfinite(L[i].P.x) || !std::isfinite(L[i].P.y))
            throw Exception(Format("Site %d has a coordinate that is not a finite number", {i}));
    L.RemoveDuplicates();
    Nsites = L.Count();
    if (Nsites > 0) {
        XMin = L[0].P.x;
        XMax = XMin;
        for (const TCoordCostSite& s : L) {
            if (s.P.x < XMin) XMin = s.P.x;
            if (s.P.x > XMax) XMax = s.P.x;
        }
        YMin = L[0].P.y;
        YMax = L[Nsites - 1].P.y;
    } else {
        XMin = XMax = YMin = YMax = 0;
    }
    // The frame widens the box by 0.1 % on each side; a box too large for
    // that (or for the bucket arithmetic) has no finite frame.
    const double fx = 0.001 * (XMax - XMin), fy = 0.001 * (YMax - YMin);
    if (!std::isfinite(XMin - fx) || !std::isfinite(XMax + fx) || !std::isfinite(YMin - fy) ||
        !std::isfinite(YMax + fy))
        throw Exception("The sites span more than the coordinate range can hold");
    if (Fmode != vmServiceArea)
        for (int32_t k = 0; k < Nsites; ++k) L.ItemRef(k).Site = k + 1;
}

void TVoronoi::ReleaseSweep() noexcept {
    std::vector<PHalfEdge>().swap(ELHash);
    std::vector<THalfEdge>().swap(PQHash);
    ELLeftEnd = ELRightEnd = nullptr;
    BottomSite = nullptr;
    FArray = nullptr;
    HFL.reset();
    EFL.reset();
    VP1.reset();
    VP2.clear();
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
    VertexTol = std::max({std::fabs(XMin), std::fabs(XMax), std::fabs(YMin), std::fabs(YMax), DeltaX, DeltaY}) *
                0x1p-44;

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
        std::vector<THalfEdge>().swap(PQHash);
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
