// TVoronoi turns the coordinate-cost sites of a TPolyGeneration into GIS
// output built on one Voronoi construction: Delaunay lines or triangles,
// Voronoi lines, and (by mode) cells, isochrone bands and service areas.
//
// The construction is Fortune's sweep with a bucketed event queue and a
// hashed edge list; every site, vertex, edge and half-edge is a block of a
// TMemoryPool. The arithmetic runs in a fixed order (IEEE doubles, no
// contraction) so that the output is reproducible to the last bit.
//
// The sweep hands geometry to the output at three points: OutBisector (an
// edge has just been created), OutTriple (three sites meet at a new vertex)
// and ClipLine (an edge is complete, or remains at the end of the sweep).
// StartOutput runs before the sweep, FinishOutput after it.
//
// Usage:
//   TVoronoi v;
//   v.SetPolyGeneration(&pg);      // sorted, de-duplicated and numbered in place
//   v.SetGISwriter(writer.get());  // open, not yet started; closed by execute
//   v.SetMode(vmSimpleLine);
//   v.execute();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_levelsmooth.h"
#include "isochrone/tarnex_voronoi_joins.h"
#include "isochrone/tarnex_steplist.h"
#include "isochrone/tarnex_voronoi_polys.h"
#include "isochrone/tarnex_voronoi_ringindex.h"
#include "isochrone/tarnex_voronoi_events.h"
#include "isochrone/tarnex_voronoi_sub.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_progress.h"

namespace tarnex {

enum TVoronoiMode : uint8_t {
    vmTriangulationLine, vmTriangulationSimple, vmSimpleLine, vmSimple, vmIsochrone, vmServiceArea
};

class TVoronoi : public TProgress {
public:
    // Service areas are numbered in 16 bits, 65535 meaning none: at most
    // 65535 start points, and no site owned by a start beyond that.
    static constexpr int32_t NoServiceArea = 65535;
    static constexpr size_t MaxServiceAreas = 65535;

    // The range of M, the largest |x| and |y| of the sites and the largest
    // width or height of their box, within which the builder's arithmetic
    // holds; sites beyond it are refused (EOutOfRange) before anything is
    // written. The sweep and the rings form products of up to three
    // coordinate differences (squared distances times a difference in the
    // circle of an event, a vertex's place from them) in doubles: (2M)^3
    // must stay well below the largest double (2^1024), so M <= 2^300. Sites
    // closer than M * 2^-44 are one site, so differences that count are at
    // least M * 2^-44; three of them multiplied must stay a normal double
    // with all its bits (above 2^-969) with room for the error terms of the
    // double-double stage (2^-106 further): M >= 2^-250. The exact stages
    // scale their differences and need no bound. Sites that all lie at the
    // origin (M = 0) are one site and need no arithmetic. The triangulation
    // modes write only the sites and are decided by the exact stages: they
    // take any finite sites.
    static constexpr double MinSiteMagnitude = 0x1p-250;
    static constexpr double MaxSiteMagnitude = 0x1p300;
    // The smallest difference of two distinct x (or y) of the sites kept,
    // in the same modes. The bound on M above holds differences between
    // sites apart to M * 2^-44 at least, but two sites apart in x can differ
    // in y by far less: near 0 by a subnormal amount, which has lost its
    // bits and whose products vanish. Differences of at least the smallest
    // that M allows keep every product of three a normal double with the
    // room the double-double stage needs, whatever M is; sites closer in
    // one coordinate are refused as out of range.
    static constexpr double MinSiteDifference = MinSiteMagnitude * 0x1p-44;

    TVoronoi();
    ~TVoronoi() override;

    // Runs the whole job for the current settings; returns 0. Bad settings
    // or sites (too many service areas, coordinates out of range) raise
    // before anything is written; a failure after the header
    // drops the writer (removing what it wrote) and raises.
    int32_t execute();

    // Stores all four values when passes is 1..5, rounded 3..6 and deviation
    // 0..15, or when passes, rounded and deviation are all 0; otherwise
    // nothing changes.
    void SetSmoothing(int32_t passes, int32_t rounded, int32_t deviation, TCoordinateUnit coord);

    // --- Settings (borrowed objects: the caller owns them) ---------------
    TPolyGeneration* PolyGeneration() const { return PG; }
    void SetPolyGeneration(TPolyGeneration* Value) { PG = Value; }
    TGISWriter* GISwriter() const { return FGISwriter; }
    void SetGISwriter(TGISWriter* Value) { FGISwriter = Value; }
    TVoronoiMode Mode() const { return Fmode; }
    void SetMode(TVoronoiMode Value) { Fmode = Value; }
    const TStepList* StepList() const { return FStepList; }
    void SetStepList(const TStepList* Value) { FStepList = Value; }
    bool Doughnut() const { return FDoughnut; }
    void SetDoughnut(bool Value) { FDoughnut = Value; }
    bool IncludeHoles() const { return FIncludeHoles; }
    void SetIncludeHoles(bool Value) { FIncludeHoles = Value; }
    bool IncludeIslands() const { return FIncludeIslands; }
    void SetIncludeIslands(bool Value) { FIncludeIslands = Value; }
    bool MilesOutput() const { return FMilesOutput; }
    void SetMilesOutput(bool Value) { FMilesOutput = Value; }
    bool Slope() const { return Fslope; }
    void SetSlope(bool Value) { Fslope = Value; }
    const std::string& Zfieldname() const { return FZfieldname; }
    void SetZfieldname(const std::string& Value) { FZfieldname = Value; }
    // The service areas' identifiers, one per start point.
    const std::vector<std::string>* ID() const { return fID; }
    void SetID(const std::vector<std::string>* Value) { fID = Value; }
    int32_t Passes() const { return Fpasses; }
    int32_t Rounded() const { return Frounded; }
    int32_t Deviation() const { return Fdeviation; }
    TCoordinateUnit Coord() const { return Fcoord; }

    // --- What the last run computed ---------------------------------------
    int32_t SiteCount() const { return Nsites; }
    TFloatRect Bounds() const { return {XMin, YMin, XMax, YMax}; }
    TFloatRect Frame() const { return {PXMin, PYMin, PXMax, PYMax}; }
    double Factor() const { return factor; }
    bool DeltaZero() const { return deltazero; }
    int32_t VertexCount() const { return NVertices; }
    int32_t EdgeCount() const { return NEdges; }

private:
    friend class TVP1;
    friend class TVP2;

    // --- Preparation and output (tarnex_voronoi.cpp, _output.cpp) ---------
    void CheckSettings() const;
    void PrepareSites();
    void StartOutput();
    void FinishOutput();
    // Joins the vertices the rounding of a group's point could misplace (TVertexJoins::Close).
    void CloseJoins();
    void OutBisector(const TEdge& e);
    void OutTriple(PSite s1, PSite s2, PSite s3);
    void ClipLine(const TEdge& e);
    // Clips the edge's line to the frame; false when nothing of it is
    // inside or its end points are not finite. at (when given) receives the
    // vertex each end is, nil for an end cut at the frame.
    bool ClipToFrame(const TEdge& e, double& x1, double& y1, double& x2, double& y2, PSite* at = nullptr) const;
    bool OnFrame(const TFloatPoint& p) const noexcept {
        return p.x == PXMin || p.x == PXMax || p.y == PYMin || p.y == PYMax;
    }
    // Whether service area a holds a site (vmServiceArea).
    bool HasSites(int32_t a) const {
        return a >= 0 && static_cast<size_t>(a) < FAreaHasSites.size() && FAreaHasSites[static_cast<size_t>(a)];
    }
    // vmIsochrone: the bands' boundaries are smoothed (as one network of
    // level lines, tarnex_levelsmooth.h).
    bool SmoothsBands() const { return Fpasses > 0 || Fdeviation > 0; }
    // Hands the boundary segment p1-p2 between sites of costs c0 and c1 to
    // the bands it bounds; left0: the site of c0 lies on its left.
    void RouteBandSegment(const TFloatPoint& p1, const TFloatPoint& p2, double c0, double c1, bool left0, int32_t k1,
                          int32_t k2);
    // Keeps the segment for the smoothing, which routes it afterwards.
    // Whether a step lies between the costs of an edge's two sites: most
    // edges part none, and no band takes them.
    bool PartsABand(double c0, double c1) const noexcept;
    void KeepLevelSegment(const TFloatPoint& p1, const TFloatPoint& p2, double c0, double c1, bool left0, int32_t k1,
                          int32_t k2);
    // Smooths the kept segments and routes the smoothed ones.
    void SmoothBands();
    // Whether the ring holds a start point of PG.
    bool HoldsStart(const TFloatPointArrayEx2& ring);
    const TCoordCostSite& SiteOf(PSite s) const {
        return PG->CoordCostSiteList[s->SiteNbr];
    }
    // Refuses sites whose largest coordinate or extent lies outside
    // MinSiteMagnitude .. MaxSiteMagnitude, in the modes that compute
    // vertices.
    void CheckMagnitude(double largest) const;
    // Refuses sites kept with two distinct x (or y) closer than
    // MinSiteDifference, in the same modes.
    void CheckDifferences() const;
    // How far the frame lies beyond the sites' box on an axis of this extent.
    double FrameMargin(double extent) const;
    void ReleaseSweep() noexcept;

    // --- The sweep (tarnex_voronoi_sweep.cpp) -----------------------------
    void Sweep();
    void SiteEvent(PSite& newsite);
    void CircleEvent();
    // The circle event to handle next, out of the queue.
    PHalfEdge NextCircleEvent();
    PSite NextOne();
    PEdge Bisect(PSite s1, PSite s2);
    PHalfEdge HECreate(PEdge e, uint8_t pm);
    void ELInitialize();
    static void ELInsert(PHalfEdge lb, PHalfEdge he) noexcept;
    static void ELDelete(PHalfEdge he) noexcept;
    PSite LeftReg(PHalfEdge he) const noexcept;
    PSite RightReg(PHalfEdge he) const noexcept;
    PHalfEdge ELGetHash(int32_t b);
    PHalfEdge ELLeftBnd(const TFloatPoint& p);
    static bool RightOf(PHalfEdge he, const TFloatPoint& p) noexcept;
    bool SiteFirst(const TFloatPoint& site, const TFloatPoint& m) const noexcept;
    PSite Intersect(PHalfEdge el1, PHalfEdge el2);
    static double Dist(PSite a, PSite b) noexcept;
    static void Ref(PSite s) noexcept { ++s->RefCnt; }
    void Deref(PSite s);
    void MakeVertex(PSite v) noexcept { v->SiteNbr = NVertices++; }
    void EndPoint(PEdge e, int lr, PSite s);
    void PQInitialize() noexcept { PQ.Clear(); }
    void PQInsert(PHalfEdge he, PSite v, double offset);
    void PQDelete(PHalfEdge he);
    bool PQEmpty() const noexcept { return PQ.Empty(); }
    TFloatPoint PQMinPoint() const noexcept;

    PSite GetSite() { return static_cast<PSite>(SFL->GetNewMemBlock()); }
    PEdge GetEdge() { return static_cast<PEdge>(EFL->GetNewMemBlock()); }
    PHalfEdge GetHalfEdge() { return static_cast<PHalfEdge>(HFL->GetNewMemBlock()); }

    // --- State -----------------------------------------------------------
    int32_t Nsites = 0;
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
    double factor = 1;
    TPolyGeneration* PG = nullptr;
    TGISWriter* FGISwriter = nullptr;
    double PXMin = 0, PXMax = 0, PYMin = 0, PYMax = 0;

    TVoronoiMode Fmode = vmIsochrone;
    bool FDoughnut = true;
    bool FIncludeHoles = true;
    bool FIncludeIslands = true;
    bool FMilesOutput = false;
    const TStepList* FStepList = nullptr;
    const std::vector<std::string>* fID = nullptr;
    int32_t Frounded = 0;
    int32_t Fpasses = 0;
    int32_t Fdeviation = 0;
    TCoordinateUnit Fcoord = cuUnknown;
    bool Fslope = false;
    std::string FZfieldname = "Cost";

    double DeltaX = 0, DeltaY = 0;
    bool deltazero = false;
    PSite BottomSite = nullptr;
    int32_t SiteReadCount = 0;
    int32_t NVertices = 0;
    int32_t SqrtNSites = 0;
    // Distance within which two sites are one site: some hundred units in
    // the last place of the largest coordinate or extent.
    double VertexTol = 0;
    // Distance within which two vertices found for one point are one point
    // (their rounding): a sixteenth of VertexTol.
    double VertexSnap = 0;
    // The farthest joining vertices into one point may move one: a quarter
    // of VertexTol, so that every site, at least half of VertexTol from the
    // edges of its cell, stays inside it.
    double JoinCap() const noexcept { return VertexTol / 4; }
    std::unique_ptr<TMemoryPool> SFL, EFL, HFL;

    TVoronoiEvents PQ;
    int32_t NEdges = 0;
    PHalfEdge ELLeftEnd = nullptr, ELRightEnd = nullptr;
    int32_t ELHashSize = 0;
    std::vector<PHalfEdge> ELHash;

    // The polygon collectors of vmSimple and of the bands and areas.
    std::unique_ptr<TVP1> VP1;
    std::vector<std::unique_ptr<TVP2>> VP2;
    TRingWork FRingWork;

    // The in-memory table when the writer is one: lines go in as typed
    // values, with no text written only to be read back.
    TGISWriterArray* FArray = nullptr;

    // vmServiceArea: which areas hold a site.
    std::vector<bool> FAreaHasSites;
    // The start points by place, made when a ring is first asked about.
    std::unique_ptr<TPointGrid> FStartGrid;

    // vmIsochrone with smoothing: the level segments, routed once smoothed.
    std::vector<TLevelSegment> FLevelSegments;

    // Vertices a rounding apart joined by an edge, written as one point
    // while the edge still links them for the rings.
    TVertexJoins FJoins;

    // Reused work rings of the triangle output.
    TFloatPointArrayEx2 FRing;
    TFloatPointArrayEx FSection;
};

}  // namespace tarnex
