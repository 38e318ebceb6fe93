// TNetwork: one routable network in memory, read from a network folder.
//
// Links are numbered 1..LinkCount and nodes 1..NodeCount; every per-link array
// has LinkCount + 1 elements and every per-node array NodeCount + 1, element 0
// carrying nothing. Nodes are numbered by falling degree (dead ends last), so
// the degree counts a[k] (nodes of degree k or more) give every node's degree,
// and FNodearray[k][n] is the k-th link at node n, negative when its one-way
// bits forbid leaving n along it.
//
// The class spans several files:
//   tarnex_network_open.cpp        open, close, clone, adjacency signs
//   tarnex_network_areas.cpp       cul-de-sacs, no-drive-through areas, duplicates
//   tarnex_network_query.cpp       validators, topology, external ids, road names
//   tarnex_network_attributes.cpp  attribute words, one-ways, limits, selections
//   tarnex_network_costs.cpp       time and cost sets, speeds, column transfers
//   tarnex_network_geometry.cpp    sections, routes, locations, matrices, alphas
//   tarnex_network_distance.cpp    point-to-link distance
//   tarnex_network_export.cpp      GIS export of links, segments, nodes and lists
//   tarnex_network_topology.cpp    topology checks (shapes, parallel links)
//   tarnex_network_turns.cpp       turn restrictions, mandatory, standard, automatic
//   tarnex_network_turns_io.cpp    turn sets as text and GIS layers
//   tarnex_network_restrictions.cpp restriction layer, z-levels of external nodes
//   tarnex_network_join.cpp        link chaining
//   tarnex_network_tools.cpp       downstream, upstream, traces, Euler tours
//
// Checked operations start with CheckOpen and the validators; their unchecked
// twins (suffix _raw, or FirstDeadEndNode ...) assume an open network and
// valid numbers and take no lock: the searches call them in inner loops and
// read the public arrays below directly. Only the operations change them.
//
// One thread opens, closes, clones and changes a network; several threads may
// read one open network that nobody changes. A clone is independent of its
// source: data that never changes after loading (the external-id index's
// memory, cached shapes, the spatial index) is shared through shared_ptr, the
// rest is copied, so a clone stays usable after its source closed.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_filebase.h"
#include "foundation/tarnex_functions_geometry.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TAreaList;
class TExternalID;
class TGISArray;
class TIntegerList;
class TIntegerLists;
class TJoinNodeList;
class TLinkPointStore;
class TLocationList;
struct TPolyGeneration;
class TQuadTree;
class TQuadTreeCell;
class TRandom;
class TRoadClassSpeed;
class TRoadClassTurnCost;
class TRoadNameFile;
class TTrafficList;
class TTurnRestrictions;
struct TSubLink;

class TNetwork;
// Supplies the header instead of the folder's config file.
using TGetConfigEvent = std::function<TConfig(TNetwork& Sender)>;

class TNetwork : public TFileBase {
public:
    static constexpr int32_t MaxRoadNameFiles = 99;
    static constexpr int32_t MaxLimits = 9;

    // Closed and empty; CoordinateWindow 20, Codepage the ANSI code page.
    TNetwork();
    ~TNetwork() override;
    TNetwork(const TNetwork&) = delete;
    TNetwork& operator=(const TNetwork&) = delete;

    // ---- open, close, clone (tarnex_network_open.cpp) -----------------------

    // Reads the folder named by Directory with EncryptionKey (set both first).
    // attributes: also OpenAttributes; Coord3Cache: shapes in memory;
    // spatialindex: load spatialindex.bin (an index of the folder written by
    // an earlier version, SpatialIndexFileVersion, is rebuilt from the
    // network and written back; where the folder cannot take it, the network
    // keeps the rebuilt index in memory; either is logged, LogInfo or
    // LogWarning); externalid: 0 no external ids,
    // 1, 2, 3 open them with (cache1, cache2) = (F, F), (F, T), (T, T), other
    // positive values give the index the folder but leave it closed.
    // An open network is closed first. A failing Open leaves it closed and
    // empty. Progress is reported; a cancel request does not stop it.
    void Open(bool attributes, bool Coord3Cache, bool spatialindex, int32_t externalid);
    // attribute.bin into the attribute words (re-signing the adjacency), then
    // the no-drive-through areas and the duplicate links.
    void OpenAttributes();
    // Road-name set RoadFileID (1..99) of the folder into its slot; a file
    // already in the slot is closed first.
    void OpenRoadName(int32_t RoadFileID, bool cache);
    // Releases everything read; nothing happens when closed.
    void Close();
    // v becomes an independent copy of this network (v is closed first).
    void Clone(TNetwork& v) const;
    // ENetworkIsClosed "Network is not open".
    void CheckOpen() const;
    // Accepted for compatibility; has no effect.
    void InitPassword(const std::string& password);
    // Signs the link's entries at its to-node from bit 9 and at its from-node
    // from bit 10 of its attribute word.
    void UpdateAdjacencySigns(int32_t link);

    // ---- properties -----------------------------------------------------------

    const TGetConfigEvent& OnConfig() const { return fOnConfig; }
    void SetOnConfig(TGetConfigEvent Value) { fOnConfig = std::move(Value); }
    TCoordinateUnit CoordinateUnit() const { return FCoordinateUnit; }
    int32_t EPSG() const { return Fepsg; }
    void SetEPSG(int32_t Value) { Fepsg = Value; }
    const std::string& PRJ() const { return Fprj; }
    void SetPRJ(const std::string& Value) { Fprj = Value; }
    const std::string& Coordsys() const { return Fcoordsys; }
    void SetCoordsys(const std::string& Value) { Fcoordsys = Value; }
    uint16_t Codepage() const { return FCodepage; }
    void SetCodepage(uint16_t Value) { FCodepage = Value; }
    bool AllowNegativeCost() const { return FAllowNegativeCost; }
    void SetAllowNegativeCost(bool Value) { FAllowNegativeCost = Value; }
    int32_t MaxDegree() const { return Fmaxdegree; }
    // Growth of the search area in percent; below 0 switches the search-area
    // test of CheckCoordinate off (the area is then left as it was).
    double CoordinateWindow() const { return FCoordinateWindow; }
    void SetCoordinateWindow(double Value);
    const TFloatRect& MBR() const { return Fmbr; }
    // The search area: MBR grown by CoordinateWindow percent on each side.
    const TFloatRect& SearchArea() const { return FmbrX; }
    bool CompactMIF() const { return FcompactMIF; }
    void SetCompactMIF(bool Value) { FcompactMIF = Value; }
    // Kilometres per coordinate unit; the earth radius for angular units.
    double DistFactor() const { return FDistfactor; }
    int32_t LinkCount() const { return FLinkCount; }
    int32_t NodeCount() const { return FNodeCount; }
    TGISArray& GISarray() const { return *FGISarray; }
    const std::string& GeoJSON() const { return FGeoJSON; }
    void SetGeoJSON(std::string Value) { FGeoJSON = std::move(Value); }
    void* Tag() const { return fTag; }
    void SetTag(void* Value) { fTag = Value; }
    const TTurnEvent& onTurn() const { return eTurn; }
    void SetonTurn(TTurnEvent Value) { eTurn = std::move(Value); }
    const TTurnTEvent& onTurnT() const { return eTurnT; }
    void SetonTurnT(TTurnTEvent Value) { eTurnT = std::move(Value); }
    float LengthAlpha() const { return FLengthAlpha; }
    float TimeAlpha() const { return FTimeAlpha; }
    float CostAlpha() const { return FCostAlpha; }
    int32_t LimitCount() const { return FlimitX; }
    // The file number limit LimitID (1..9) was loaded from; 0 when none.
    int32_t LimitFileNumber(int32_t LimitID) const;
    int32_t TimeSetCount() const { return static_cast<int32_t>(FTime.size()); }
    int32_t CostSetCount() const { return static_cast<int32_t>(FCost.size()); }
    int32_t TurnSetCount() const { return static_cast<int32_t>(FTurnList.size()); }
    // Null when no spatial index is loaded.
    const TQuadTree* QuadTree() const { return FQuadtree.get(); }
    // Null while closed.
    TCoord3File* Coord3File() const { return FCoord3file.get(); }
    TExternalID* ExternalID() const { return FexternalID.get(); }
    // The points kept along links for isochrone sites; empty after opening,
    // dropped at Close, never shared with clones.
    TLinkPointStore& LinkPoints();
    const TAreaList& AreaList() const { return *FAreaList; }
    const TBitArray& CulDeSacBits() const { return FCDS; }

    // Pre-opened sources of the folder's files, read from their current
    // position instead of the files; borrowed, never freed. Null: the file.
    TVeskStream* SpatialIndexStream = nullptr;
    TVeskStream* ExternalIdIndex2Stream = nullptr;
    TVeskStream* ExternalIdIndex1Stream = nullptr;
    TVeskStream* LengthStream = nullptr;
    TVeskStream* LinkStream = nullptr;
    TVeskStream* CoordStream = nullptr;
    TVeskStream* NodeStream = nullptr;
    TVeskStream* AttributeStream = nullptr;
    TVeskStream* Coord3Stream = nullptr;
    TVeskStream* Coord3iStream = nullptr;

    // ---- unchecked accessors (inner loops) ------------------------------------

    // The largest k in 1..D with a[k] >= node; 0 when there is none.
    int32_t Degree_raw(int32_t node) const noexcept {
        int32_t k = Fmaxdegree;
        while (k > 0 && a[static_cast<size_t>(k)] < node) --k;
        return k;
    }
    // The first node of degree 1; nodes from there to NodeCount are dead ends.
    int32_t FirstDeadEndNode() const noexcept { return Fmaxdegree >= 2 ? a[2] + 1 : 1; }
    // Crow-fly distance in km: great circle for angular units, plane otherwise.
    double DistanceBetweenPoints_raw(const TFloatPoint& P1, const TFloatPoint& P2) const {
        switch (FCoordinateUnit) {
            case cuRad: {
                const double s1 = std::sin((P1.y - P2.y) / 2), s2 = std::sin((P1.x - P2.x) / 2);
                double h = std::sqrt(s1 * s1 + std::cos(P1.y) * std::cos(P2.y) * s2 * s2);
                if (h > 1) h = 1;
                if (h < -1) h = -1;
                return 2 * std::asin(h) * FDistfactor;
            }
            case cuDeg: return AngularDistanceDeg(P1, P2) * FDistfactor;
            case cuGrad: return AngularDistanceGrad(P1, P2) * FDistfactor;
            default: return std::hypot(P2.x - P1.x, P2.y - P1.y) * FDistfactor;
        }
    }
    double DistanceBetweenNodes_raw(int32_t node1, int32_t node2) const {
        return DistanceBetweenPoints_raw(Node2Coordinate_raw(node1), Node2Coordinate_raw(node2));
    }
    TFloatPoint Node2Coordinate_raw(int32_t node) const noexcept {
        return {FX[static_cast<size_t>(node)], FY[static_cast<size_t>(node)]};
    }
    // The link's full polyline: from-node, shape points, to-node.
    void GetGISSection_raw(int32_t link, TFloatPointArrayEx& section) const {
        FCoord3file->ReadSection(link - 1, section);
        section.Pnt[0] = Node2Coordinate_raw(Fromnode[static_cast<size_t>(link)]);
        section.Pnt[static_cast<size_t>(section.Count) - 1] = Node2Coordinate_raw(tonode[static_cast<size_t>(link)]);
    }
    void GetGISSectionSubLink(const TSubLink& sublink, TFloatPointArrayEx& section) const;
    // The link's end at the other side from node (from-node + to-node - node).
    int32_t OtherNode_raw(int32_t link, int32_t node) const noexcept {
        return Fromnode[static_cast<size_t>(link)] + tonode[static_cast<size_t>(link)] - node;
    }
    bool AttributeGetBit_raw(int32_t link, uint8_t bit) const noexcept {
        return bit < 16 && ((Fattribute[static_cast<size_t>(link)] >> bit) & 1u);
    }
    // One-way code 0..3 (bits 9-10).
    uint8_t OneWayGet_raw(int32_t link) const noexcept {
        return static_cast<uint8_t>((Fattribute[static_cast<size_t>(link)] >> 9) & 3u);
    }

    // ---- cul-de-sacs, areas, duplicates (tarnex_network_areas.cpp) ------------

    bool GetCulDeSac(int32_t link) const;
    bool CulDeSac(int32_t link) const { return GetCulDeSac(link); }
    // Appends, ascending, every node at an end of a link that is no cul-de-sac.
    void NonCulDeSacNodes(TIntegerList& NonCDSnodes) const;
    // Rebuilds the areas from the present attribute words.
    void NoDriveThroughInit();
    // Whether any link has the NoDriveThrough bit (8).
    bool NoDriveThroughSet() const;
    // True when the route passes through an area that is neither its first
    // link's nor its last link's.
    bool NoDriveThroughCheck(const TRoute& route) const;
    // 0 when a link at the node has no area, else its last link's area.
    int32_t NodeArea(int32_t node) const;
    // Rebuilds the duplicate table; returns its entry count (two per pair).
    int32_t FindDuplicateLinks();
    // The link's duplicate partner, 0 when it has none.
    int32_t GetDuplicateLink(int32_t index) const;
    int32_t DuplicateLink(int32_t index) const { return GetDuplicateLink(index); }

    // ---- validators and queries (tarnex_network_query.cpp) --------------------

    void CheckLink(int32_t link) const;
    void CheckLinkRange(int32_t link) const;
    void CheckNode(int32_t node) const;
    void CheckNodeList(const TIntegerList& NL) const;
    static void CheckPercent(double percent);
    void CheckCoordinate(const TFloatPoint& P) const;
    void CheckLocation(const TLocation& loc) const;
    void CheckLocationList(const TLocationList& LL) const;
    void CheckLocationListP(const TLocationList& LL) const;
    void CheckTurnIndex(int32_t index) const;
    void CheckExternalOpen() const;
    void CheckRoadNameFile(int32_t RoadFileID) const;

    int32_t Degree(int32_t node) const;
    bool NodesConnected(int32_t node1, int32_t node2) const;
    int32_t Link2FromNode(int32_t link) const;
    int32_t Link2ToNode(int32_t link) const;
    bool LoopLink(int32_t link) const;
    bool LoopLinks() const;
    // Turn angle 0..359 at node from link1 to link2.
    int32_t Direction(int32_t link1, int32_t node, int32_t link2) const;
    // The leaf cell holding P; needs the spatial index.
    TQuadTreeCell* FindQuadTreeCell(const TFloatPoint& P) const;

    int32_t ExternalID2Link(const std::string& id) const;
    std::string Link2ExternalID(int32_t link) const;
    void CloseExternalID();

    std::string Link2RoadName(int32_t RoadFileID, int32_t link) const;
    int32_t Link2RoadNameID(int32_t RoadFileID, int32_t link) const;
    std::string RoadNameID2RoadName(int32_t RoadFileID, int32_t RoadNameID) const;
    int32_t RoadName2RoadNameID(int32_t RoadFileID, const std::string& roadname, bool ignorecase) const;
    int32_t RoadNameMaxWidth(int32_t RoadFileID, uint16_t aCodepage) const;
    void CloseRoadNameFile(int32_t RoadFileID);
    uint16_t ValidCodePage(bool TAB) const;
    // Null when the slot (1..99) holds no file.
    TRoadNameFile* RoadNameFile(int32_t RoadFileID) const;

    // Reverses the first Count points.
    static void SwapList(TFloatPointArrayEx& list);

    // ---- attributes, one-ways, limits, selections (tarnex_network_attributes.cpp)

    uint16_t AttributeGet(int32_t link) const;
    bool AttributeGetBit(int32_t link, uint8_t bit) const;
    void AttributeSet(int32_t link, uint16_t value);
    void AttributeSetBit(int32_t link, uint8_t bit, bool value);
    void AttributeSetBits(uint8_t bit, const TBitArray& BA);
    void AttributeSetSkipInSearchBit();
    TRoadClass GetRoadClass(int32_t link) const {
        return static_cast<TRoadClass>(Fattribute[static_cast<size_t>(link)] & 31u);
    }
    void SetRoadClass(int32_t link, TRoadClass value);
    THierarchy GetHierarchy(int32_t link) const {
        return static_cast<THierarchy>((Fattribute[static_cast<size_t>(link)] >> 5) & 7u);
    }
    void SetHierarchy(int32_t link, THierarchy value);
    TRoadClass RoadClass(int32_t link) const { return GetRoadClass(link); }
    THierarchy Hierarchy(int32_t link) const { return GetHierarchy(link); }
    void AttributeSave();

    uint16_t OneWayGet(int32_t link) const;
    void OneWaySet(int32_t link, uint16_t value);
    void SwapOneWay();

    uint8_t GetLimit(int32_t limitID, int32_t link) const;
    bool GetLimitBit(int32_t limitID, int32_t link, uint8_t bit) const;
    void SetLimit(int32_t limitID, int32_t link, uint8_t value);
    void SetLimitBit(int32_t limitID, int32_t link, uint8_t bit, bool value);
    void OpenLimit(int32_t FileNumber, int32_t LimitID, bool bitpattern);
    void SaveLimit(int32_t FileNumber, int32_t LimitID);

    // Bit filters bit8..bit15: 0 or 1 must match, 2 or more leaves the bit free.
    void Select(TBitArray& BA, int32_t roadclass_min, int32_t roadclass_max, int32_t hierarchy_min,
                int32_t hierarchy_max, int32_t RoadFileID, int32_t RoadNameID, uint8_t bit8, uint8_t bit9,
                uint8_t bit10, uint8_t bit11, uint8_t bit12, uint8_t bit13, uint8_t bit14, uint8_t bit15) const;
    void SelectLimit(TBitArray& BA, int32_t LimitID, uint8_t limit_min, uint8_t limit_max) const;
    void SelectLinksWithLimits(TBitArray& BA, bool includeoneway) const;
    void SkipLinks2BitArray(TBitArray& BA) const;

    // ---- times, costs, speeds (tarnex_network_costs.cpp) ----------------------

    void CreateArrayTime(int32_t n);
    void CreateArrayCost(int32_t n);
    void CreateArrayTurn(int32_t n);
    void CalculateTime(int32_t index, const TRoadClassSpeed& RCS);
    void CalculateCost(int32_t costindex, float weightlength, float weighttime, int32_t timeindex, double maxspeed);
    float GetTime(int32_t index, int32_t link) const;
    float GetCost(int32_t index, int32_t link) const;
    float GetSpeed(int32_t index, int32_t link) const;
    void SetTime(int32_t index, int32_t link, float time);
    void SetSpeed(int32_t index, int32_t link, float speed);
    void SetCost(int32_t index, int32_t link, float cost);
    void SetTime_raw(int32_t index, int32_t link, float time);
    void SetSpeed_raw(int32_t index, int32_t link, float speed);
    void SetCost_raw(int32_t index, int32_t link, float cost);
    // Sum of all link lengths in km.
    float Length() const;
    float LinkLength(int32_t link) const;

    void ReadTime(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname);
    void ReadSpeed(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                   bool mph);
    void ReadCost(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname);
    void SaveSpeed(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname);
    static void Read3(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                      TBitArray& value);
    static void Write1(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                       const TIntegerArray& value);
    static void Write2(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                       const TCostArray& value);
    static void Write3(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                       const TBitArray& value);
    static void Write4(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                       const TIntegerList& value, bool reset);

    // ---- geometry and locations (tarnex_network_geometry.cpp) -----------------

    double DistanceBetweenPoints(const TFloatPoint& P1, const TFloatPoint& P2) const;
    double DistanceBetweenNodes(int32_t node1, int32_t node2) const;
    double DistanceBetweenLocations(const TLocation& loc1, const TLocation& loc2) const;
    double DistanceToNode(const TFloatPoint& P, int32_t node) const;
    TFloatPoint Node2Coordinate(int32_t node) const;
    TFloatPointArrayEx GetGISSection(int32_t link) const;
    TFloatPointArrayEx GetGISSectionRoute(const TRoute& route) const;
    TFloatPoint Location2Coordinate(const TLocation& loc, double offset) const;
    void Location2CoordinateList(TLocationList& LL, double offset) const;
    float RouteLength(const TRoute& Route) const;
    void UpdateAlphas();
    // Per link (1..LinkCount, [0] unused), the length in km of the road it
    // belongs to between junctions: the links joined through nodes where
    // exactly two links meet count as one road, so the value does not
    // depend on how a road is cut into links. A placeholder gets 0. Reads
    // every link; callers that need it often keep it.
    std::vector<float> RoadChainLengths() const;
    // A value a higher layer derives from the network's roads (as the alpha
    // shapes' tiles of them), one per type T: made by build() on the
    // first call and again once the network was opened, closed or, unless
    // it depends on the geometry only (geometryOnly), its adjacency changed;
    // shared by every thread that reads the network (a call waits while
    // another makes it).
    template <class T, class Build>
    std::shared_ptr<const T> Derived(Build&& build, bool geometryOnly = false) {
        std::lock_guard guard(FDerivedLock);
        TDerived& d = FDerived[std::type_index(typeid(T))];
        const uint64_t version = geometryOnly ? FGeometryVersion : FAdjacencyVersion;
        if (!d.value || d.version != version) {
            d.value.reset();
            d.value = std::shared_ptr<const T>(build());
            d.version = version;
        }
        return std::static_pointer_cast<const T>(d.value);
    }
    TMatrix Matrix(const TIntegerList& NL, bool extra) const;
    TMatrix MatrixDyn(const TLocationList& LL, bool extra) const;
    TMatrix MatrixDyn2(const TLocationList& LL1, const TLocationList& LL2) const;
    int32_t RandomNode(TRandom& r) const;
    TLocation RandomLocation(TRandom& r) const;
    TFloatPoint RandomPoint(TRandom& r) const;
    void Split(float distance, bool evenout, TLocationList& LL) const;
    TFloatPointArrayEx ExtractSection(const TFloatPointArrayEx& list, double start, double stop) const;

    void ExtractSection_raw1(const TFloatPointArrayEx& list, double start, double stop,
                             TFloatPointArrayEx& FPA) const;
    void ExtractSectionWithEnds(const TFloatPointArrayEx& list, double start, double stop,
                                const TFloatPoint& StartPoint, const TFloatPoint& StopPoint, bool UseEnds,
                                TFloatPointArrayEx& result) const;
    TFloatPoint Location2Coordinate_raw(const TLocation& loc, double offset) const;
    TFloatPoint SectionLocation2Coordinate(const TFloatPointArrayEx& section, const TLocation& loc,
                                           double offset) const;
    TFloatPoint SectionPercent2Coordinate(const TFloatPointArrayEx& section, const TLocation& loc,
                                          int32_t& segment) const;

    // ---- distance to a link (tarnex_network_distance.cpp) ---------------------

    // Nearest point of the link to P: percent of its drawn length, side (+1
    // right of the digitised direction or on it, -1 left), distance in km.
    void DistanceToLink(const TFloatPoint& P, int32_t link, double& percent, int32_t& side, double& distance,
                        TFloatPoint& Pnew) const;
    double DistanceToLinkSimple(const TFloatPoint& P, int32_t link) const;

    // ---- GIS export (tarnex_network_export.cpp) --------------------------------

    // A writer for the format with the network's coordinate system, EPSG
    // code, PRJ text, compact-MIF flag and (where the format takes one) code
    // page; the array format gets a new array writer. The caller owns it.
    std::unique_ptr<TGISWriter> GISoutputInit(const std::string& filename, TGISFormat GF) const;
    // The link layer. LL: split locations and end markers (percent -2 start,
    // -1 end) ordered by link, then percent; BA: only the links whose bit is
    // set; JoinNodes: groups of nodes drawn at their mean point. Each may be null.
    void ExportLinks(const std::string& filename, TGISFormat GF, const TLocationList* LL, const TBitArray* BA,
                     const TIntegerLists* JoinNodes);
    // One two-point record per segment of each link.
    void ExportLinksFullSplit(const std::string& filename, TGISFormat GF, const TBitArray* BA);
    void ExportNodes(const std::string& filename, TGISFormat GF);
    void ExportNodeList(const std::string& filename, TGISFormat GF, const TIntegerList& NL);
    void ExportLocationList(const std::string& filename, TGISFormat GF, const TLocationList& LL);
    // filename + "_StartPoints" and filename + "_CoordCostSite".
    void ExportPolyGeneration(const std::string& filename, TGISFormat GF, const TPolyGeneration& Poly);
    void ExportTrafficList(const std::string& filename, TGISFormat GF, const TTrafficList& TL, bool lines);

    // ---- topology checks (tarnex_network_topology.cpp) ------------------------

    // Links with repeated points, self-crossings or turns within turn_angle
    // degrees of a reversal; returns the records written (no file when 0).
    int32_t ObjectCheck(const std::string& filename, TGISFormat GF, int32_t turn_angle);
    // Groups of links joining the same two nodes; returns the records written.
    int32_t ParallelLinks(const std::string& filename, TGISFormat GF);

    // ---- turn processing (tarnex_network_turns.cpp, tarnex_network_turns_io.cpp)

    void TurnRestriction(int32_t index, int32_t link1, int32_t link2, float cost);
    void TurnRestrictionComplex(int32_t index, int32_t link1, int32_t link2, int32_t link3, int32_t link4,
                                int32_t link5, int32_t link6, float cost);
    void TurnMandatory(int32_t index, int32_t link1, int32_t link2);
    void TurnMandatory_raw(int32_t index, int32_t link1, int32_t link2, bool ignore_error);
    void TurnStandard(int32_t index, int32_t node);
    void TurnAutoProcess(int32_t index, bool LeftHandTraffic, const TRoadClassTurnCost& RCTC,
                         const TBitArray* SkipNodes);
    void TurnAutoProcessParams(double TJunction, double TJunctionCrossing, double Normal, double NormalCrossingTurn,
                               double NormalCrossingStraight, double Fast, double Straight, double Slow);
    void TurnClear(int32_t index);
    void TurnReset(int32_t index);
    int32_t TurnCount(int32_t index) const;
    void TurnSwap(int32_t index);
    void TurnExportBin(int32_t index, const std::string& filename) const;
    void TurnImportBin(int32_t index, const std::string& filename);
    void TurnExportTxt(int32_t index, const std::string& filename) const;
    void TurnExportTxt2(int32_t index, const std::string& filename) const;
    int32_t TurnImportTxt(int32_t index, const std::string& filename);
    void TurnExportGIS(int32_t index, const std::string& filename, TGISFormat GF);
    // The node nearest to a point, for the type-2 lines of TurnImportTxt
    // (turns at a crossing given by a point). The spatial search sits above
    // the network: it registers its lookup for every network when the
    // program starts (SetTurnImportNearestNodeDefault); a network's own
    // TurnImportNearestNode, when set, goes first. With neither such lines
    // are refused as not available.
    using TNearestNodeFunction = std::function<int32_t(const TNetwork& Sender, const TFloatPoint& P)>;
    TNearestNodeFunction TurnImportNearestNode;
    using TNearestNodeDefault = int32_t (*)(const TNetwork& Sender, const TFloatPoint& P);
    static void SetTurnImportNearestNodeDefault(TNearestNodeDefault F) noexcept;
    static TNearestNodeDefault TurnImportNearestNodeDefault() noexcept;
    // The set itself (after CheckTurnIndex).
    const TTurnRestrictions& TurnSet(int32_t index) const;
    // The slots 1..degree of the node ordered by the bearing in which their
    // links leave it (north 0, west 90); entry 0 unused.
    TIntegerArray SortLinksByBearing(int32_t node) const;

    // ---- restriction and z-level export (tarnex_network_restrictions.cpp) -----

    void ExportQVXRestrictions(const std::string& filename, TGISFormat GF, int32_t TurnIndex,
                               const TMIPen& PenOneWayF, const TMIPen& PenOneWayR, const TMIPen& PenTurn);
    void ExternalNodeId2ZLevels(const std::string& InputFile, const std::string& OutputFile, TGISFormat GF);

    // ---- link chaining (tarnex_network_join.cpp) --------------------------------

    // topology 0 equal values, 1 connected groups, 2 chains between
    // junctions, 3 chains through cul-de-sac branchings. IA[link] := chain.
    void Join(const std::string& filename, TGISFormat GF, int32_t topology, int32_t RoadFileID, bool attributes,
              TIntegerArray& IA);

    // ---- topology tools (tarnex_network_tools.cpp) -----------------------------

    void DownStream(int32_t link, TIntegerList& linklist) const;
    void UpStream(int32_t link, TBitArray& links) const;
    void Trace(int32_t link, const TBitArray& Valves, TBitArray& ValvesReached, TBitArray& LinksReached) const;
    void Trace2(int32_t link, TBitArray& LinksReached) const;
    void Euler(const TIntegerArray& linkFT, const TIntegerArray& linkTF, TIntegerLists& linklists,
               TIntegerLists& nodelists) const;
    int32_t Node2Link(int32_t node, int32_t linkindex) const;

    // ---- the arrays, read directly by the searches -----------------------------

    int32_t FLinkCount = 0;
    int32_t FNodeCount = 0;
    TCostArray FLength;                     // km per link; 0: placeholder
    TIntegerArray Fromnode, tonode;         // 0 for a placeholder
    TDoubleArray FX, FY;                    // node coordinates
    int32_t Fmaxdegree = 0;                 // D
    // Counts changes of the adjacency signs (UpdateAdjacencySigns, Open,
    // Close), so that a search that keeps a copy of them knows when to
    // read them again. Change the signs only through those.
    uint64_t FAdjacencyVersion = 0;
    // Counts changes of the roads' geometry (Open, Close).
    uint64_t FGeometryVersion = 0;
    struct TDerived {
        std::shared_ptr<const void> value;
        uint64_t version = 0;
    };
    std::mutex FDerivedLock;
    std::unordered_map<std::type_index, TDerived> FDerived;
    TIntegerArray a;                        // a[1..D+1]: nodes of degree k or more; a[D+1] = 0
    std::vector<TIntegerArray> FNodearray;  // [1..D]: slot k holds a[k] + 1 entries
    TWordArray Fattribute;                  // attribute word per link
    TMatrix FTime, FCost;                   // time sets (minutes), cost sets
    std::vector<std::unique_ptr<TTurnRestrictions>> FTurnList;
    TBitArray FCDS;                          // cul-de-sac links
    std::unique_ptr<TAreaList> FAreaList;    // no-drive-through areas
    int32_t FlimitX = 0;                     // limits 1..FlimitX are usable
    std::array<std::vector<uint8_t>, MaxLimits + 1> FlimitA;  // [1..9]: limit value per link
    std::array<bool, MaxLimits + 1> FlimitBP{};               // [1..9]: values are bit patterns
    std::shared_ptr<const TQuadTree> FQuadtree;  // null when not loaded
    TCoordinateUnit FCoordinateUnit = cuUnknown;
    double FDistfactor = 0;
    float FLengthAlpha = 0, FTimeAlpha = 0, FCostAlpha = 0;
    bool FTimeAlphaUpdateNeeded = false, FCostAlphaUpdateNeeded = false;

    // Turn-angle cost factors of the automatic turn processing.
    double cTJunction = 1.0;
    double cTJunctionCrossing = 1.5;
    double cNormal = 1.0;
    double cNormalCrossingTurn = 1.5;
    double cNormalCrossingStraight = 1.5;
    double cFast = 1.0;
    double cStraight = 2.0;
    double cSlow = 4.5;

private:
    // Open's steps.
    void ReadHeader();
    void OpenShapes(bool Coord3Cache);
    // True when the folder's index is of an earlier version.
    bool LoadSpatialIndex();
    void RenewSpatialIndex();
    // Frees every array and object that Open makes; the network is closed.
    void Release() noexcept;

    // tarnex_network_areas.cpp
    void ComputeLengthAlpha();
    void FindCulDeSacLinks();
    void BuildNoDriveThroughAreas();
    void FloodNoDriveThroughArea(int32_t node, int32_t areaID);
    void AddCulDeSacToArea(int32_t node, int32_t areaID);

    TGetConfigEvent fOnConfig;
    int32_t Fepsg = 0;
    std::string Fprj;
    std::string Fcoordsys;
    uint16_t FCodepage = 1252;
    bool FAllowNegativeCost = false;
    std::unique_ptr<TExternalID> FexternalID;
    double FCoordinateWindow = 20;
    TFloatRect Fmbr;
    TFloatRect FmbrX;
    TTurnEvent eTurn;
    TTurnTEvent eTurnT;
    bool FcompactMIF = false;
    bool fLoopLinks = false;
    std::unique_ptr<TGISArray> FGISarray;
    std::string FGeoJSON;
    std::unique_ptr<TCoord3File> FCoord3file;
    std::unique_ptr<TLinkPointStore> FLinkPoints;
    std::array<std::unique_ptr<TRoadNameFile>, MaxRoadNameFiles + 1> FRoadNameFiles;  // [1..99]
    std::unordered_map<int32_t, int32_t> FDuplicates;
    std::array<int32_t, MaxLimits + 1> QVXindex{};  // [1..9]: source file number per limit
    void* fTag = nullptr;
};

}  // namespace tarnex
