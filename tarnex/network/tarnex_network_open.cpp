// TNetwork: construction, Open, OpenAttributes, OpenRoadName, Close, Clone,
// and the adjacency signs that follow the one-way bits.
#include <cstdlib>
#include <filesystem>

#include "network/tarnex_arealist.h"
#include "network/tarnex_externid.h"
#include "network/tarnex_linkpoints.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_log.h"
#include "gis/tarnex_giswriter_array.h"
#include "network/tarnex_network.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_networkmove.h"
#include "network/tarnex_quadtree.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_turn.h"

namespace tarnex {

namespace {

// Joins the two strings with no separator between them, so Directory has to end in one already.
std::string FileIn(const std::string& Directory, const char* Name) { return Directory + Name; }

// EFileMissing "File is missing: <path>" unless the file is there.
void RequireFile(const std::string& Path) {
    // A folder of the same name counts as missing too, because only a regular file passes.
    if (!std::filesystem::is_regular_file(Path)) throw EFileMissing(Format("File is missing: %s", {Path}));
}

}  // namespace

// FGISarray, FLinkPoints and FAreaList exist from construction on, before any network is opened.
// Release later empties FLinkPoints and puts a fresh FAreaList in place instead of leaving them
// null.
TNetwork::TNetwork()
    : FCodepage(static_cast<uint16_t>(GetAnsiCodePage())),
      FGISarray(std::make_unique<TGISArray>()),
      FLinkPoints(std::make_unique<TLinkPointStore>()) {
    FAreaList = std::make_unique<TAreaList>();
}

// Goes straight to Release, since Close returns early on a network that is not open.
TNetwork::~TNetwork() { Release(); }

void TNetwork::CheckOpen() const {
    if (!IsOpen()) throw ENetworkIsClosed("Network is not open");
}

void TNetwork::InitPassword(const std::string&) {}

// A negative value is stored but leaves FmbrX as it is here. Open works FmbrX out again from the
// stored value once the header has supplied Fmbr.
void TNetwork::SetCoordinateWindow(double Value) {
    FCoordinateWindow = Value;
    if (Value >= 0) FmbrX = GrowRectPercent(Fmbr, Value);
}

// The result 0 covers both an ID outside 1 to MaxLimits and a slot reset by Release, so callers
// cannot tell the two apart.
int32_t TNetwork::LimitFileNumber(int32_t LimitID) const {
    return LimitID >= 1 && LimitID <= MaxLimits ? QVXindex[static_cast<size_t>(LimitID)] : 0;
}

// Null means an ID outside 1 to MaxRoadNameFiles or a slot with nothing loaded. The network keeps
// ownership: the pointer dies when OpenRoadName reloads the same ID or when Release runs.
TRoadNameFile* TNetwork::RoadNameFile(int32_t RoadFileID) const {
    return RoadFileID >= 1 && RoadFileID <= MaxRoadNameFiles ? FRoadNameFiles[static_cast<size_t>(RoadFileID)].get()
                                                             : nullptr;
}

// Looks at sublink.Link alone, so the other fields of the sublink have no influence on the section
// returned.
void TNetwork::GetGISSectionSubLink(const TSubLink& sublink, TFloatPointArrayEx& section) const {
    GetGISSection_raw(sublink.Link, section);
}

// ---- Open ---------------------------------------------------------------------------------------

void TNetwork::ReadHeader() {
    // A local copy that is stored back only after the header and the link count have been
    // accepted. A throw before that leaves the network's own key as it was.
    int64_t key = EncryptionKey();
    TConfig cfg;
    // A config handler takes the place of the header file. Its result goes through
    // CheckNetworkHeader, while the other branch reads the header from the folder.
    if (fOnConfig) {
        cfg = fOnConfig(*this);
        CheckNetworkHeader(cfg, key);
    } else {
        cfg = ReadNetworkHeader(Directory(), key);
    }
    // Zero links are accepted. A negative count must stop here because later code sizes arrays
    // with the count cast to size_t: -2 plus 1 would ask for an enormous array.
    if (cfg.LinkCount < 0)
        throw Exception(Format("The config file gives a link count of %d", {cfg.LinkCount}));
    SetEncryptionKey(key);
    Fepsg = cfg.Epsg;
    Fprj = cfg.Prj;
    Fcoordsys = cfg.CoordSys;
    FCoordinateUnit = cfg.Cu;
    FLinkCount = cfg.LinkCount;
    Fmbr = cfg.Mbr;
    FDistfactor = KmPerUnit(FCoordinateUnit);  // "Undefined coordinate in DistFactor" for cuUnknown
}

// Returns true only when the index came from the folder and its files carry a version below
// SpatialIndexVersion. An index read from a stream gives false, so Open never rebuilds it. The
// tree is loaded into a local pointer and reaches FQuadtree only if loading did not throw.
bool TNetwork::LoadSpatialIndex() {
    auto qt = std::make_shared<TQuadTree>();
    qt->SetDirectory(Directory());
    qt->SetProgressStart(60);
    qt->SetProgressStop(100);
    // Open does not stop on a cancel request: a cancelled load would leave
    // cells unread, so the quadtree never sees the flag.
    if (const TProgressCancelEvent& h = OnProgress()) {
        // The handler is captured by copy, so the callback does not depend on the local reference
        // h. Progress is passed on with this network as the sender, not the quadtree.
        qt->SetOnProgress([h, this](void*, int32_t Progress, bool&) {
            bool ignored = false;
            h(this, Progress, ignored);
        });
    }
    bool earlier = false;
    if (SpatialIndexStream) {
        qt->LoadFromStream(*SpatialIndexStream);
    } else {
        RequireFile(FileIn(Directory(), SpatialIndexFileName));
        earlier = SpatialIndexFileVersion(Directory()) < SpatialIndexVersion;
        qt->Load();
    }
    FQuadtree = std::move(qt);
    return earlier;
}

// The index an import of this version would write, from the network in
// memory: the same extent and node points, each link's full polyline, and
// the most nodes per cell the old index was split with (the import's
// setting is not stored). It replaces the old one in memory even where the
// folder refuses the files; a failure to build keeps the old one.
void TNetwork::RenewSpatialIndex() {
    const std::string name = FileIn(Directory(), SpatialIndexFileName);
    const std::string what = "The spatial index " + name +
                             " was written by an earlier version, which could leave out segments lying on the "
                             "lines between its cells";
    TVeskMemoryStream bytes;
    std::shared_ptr<TQuadTree> qt;
    try {
        TQuadTreeSetup b;
        b.SetMaxNodesPerCell(FQuadtree->MaxNodesPerCellOf(b.MaxNodesPerCell()));
        // Nodes are numbered from 1 but this list starts at 0, so node 1 goes to index 0 and node
        // FNodeCount to the last element.
        std::vector<TFloatPoint> nodes(static_cast<size_t>(FNodeCount));
        for (int32_t n = 1; n <= FNodeCount; ++n) nodes[static_cast<size_t>(n) - 1] = Node2Coordinate_raw(n);
        b.Setup(Fmbr, nodes);
        TFloatPointArrayEx section;
        for (int32_t l = 1; l <= FLinkCount; ++l) {
            // Links of length zero get no segments in the index. The others keep their own
            // numbers, so a gap does not shift the links after it.
            if (FLength[static_cast<size_t>(l)] == 0) continue;
            GetGISSection_raw(l, section);
            b.InsertLink(l, section.Pnt.data(), section.Count);
        }
        b.Write(bytes);
        qt = std::make_shared<TQuadTree>();
        qt->SetDirectory(Directory());
        // Rewound so that the load starts at the first byte written. The index in memory and the
        // files written further down thus come from the same bytes.
        bytes.SetPosition(0);
        qt->LoadFromStream(bytes);
    } catch (const std::exception& e) {
        // Logged and not rethrown, so Open carries on with the index it has already loaded and
        // checked.
        LogWarning(what + "; it could not be rebuilt (" + e.what() + ") and is used as it is.");
        return;
    }
    // Replaces the pointer and does not alter the old tree, which clones may share. From here on
    // the new index is in use whether or not the files can be written.
    FQuadtree = std::move(qt);
    try {
        WriteSpatialIndexFiles(Directory(), bytes.Memory(), static_cast<size_t>(bytes.GetSize()));
    } catch (const std::exception& e) {
        LogWarning(what + "; it could not be rebuilt in the folder (" + e.what() +
                   "), so the network uses an index rebuilt in memory until it is closed.");
        return;
    }
    LogInfo(what + "; it was rebuilt.");
}

// The streams count only as a pair: if just one of them is set, both files are read from the
// folder. The link count is compared at the end for either source.
void TNetwork::OpenShapes(bool Coord3Cache) {
    SetProgressStart(0);
    if (Coord3Stream && Coord3iStream) {
        FCoord3file = std::make_unique<TCoord3File>(Coord3Cache, EncryptionKey(), Coord3Stream, Coord3iStream);
    } else {
        RequireFile(FileIn(Directory(), "coord3.bin"));
        RequireFile(FileIn(Directory(), "coord3i.bin"));
        auto f = std::make_unique<TCoord3File>();
        f->SetDirectory(Directory());
        f->SetEncryptionKey(EncryptionKey());
        f->SetProgressStart(0);
        f->SetProgressStop(100);
        // Progress is reported only when the shapes are cached.
        if (Coord3Cache) f->SetOnProgress(OnProgress());
        f->Open(Coord3Cache);
        FCoord3file = std::move(f);
    }
    // Every link reads its shape by number: the shape file must have them all.
    if (FCoord3file->Count() != FLinkCount)
        throw EWrongFileSize(Format("coord3i.bin holds %d links, the network has %d", {FCoord3file->Count(), FLinkCount}));
}

// The steps depend on each other. The header gives the link count and key that the graph files are
// read with, the index check needs the shapes, and the network is marked open only when all but
// the attributes is in place. A throw at any step ends in Release, so the caller gets either an
// open network or an empty one.
void TNetwork::Open(bool attributes, bool Coord3Cache, bool spatialindex, int32_t externalid) {
    Close();
    try {
        // A killed import may have left its move into this folder half done.
        if (!Directory().empty()) FinishNetworkMove(Directory(), false);
        ReadHeader();
        FmbrX = GrowRectPercent(Fmbr, FCoordinateWindow);

        const TGraphStreams streams{LengthStream, LinkStream, CoordStream, NodeStream};
        // The graph is read whole into g before its arrays are moved into the members, so a failed
        // read does not leave some arrays new and others empty.
        TNetworkGraph g = ReadGraphFiles(Directory(), FLinkCount, EncryptionKey(), streams, this);
        FLength = std::move(g.FLength);
        Fromnode = std::move(g.Fromnode);
        tonode = std::move(g.tonode);
        FX = std::move(g.FX);
        FY = std::move(g.FY);
        FNodeCount = g.Nodes.NodeCount();
        Fmaxdegree = g.Nodes.Fmaxdegree;
        a = std::move(g.Nodes.a);
        FNodearray = std::move(g.Nodes.FNodearray);

        // Without spatialindex the load is skipped by the && below and the network opens with no
        // quadtree. The number check and the rebuild are then skipped as well.
        FQuadtree.reset();
        const bool earlierIndex = spatialindex && LoadSpatialIndex();

        FexternalID = std::make_unique<TExternalID>(ExternalIdIndex1Stream, ExternalIdIndex2Stream);
        if (externalid > 0) {
            FexternalID->SetDirectory(Directory());
            // The value 1 opens with (false, false), 2 with (false, true) and 3 with (true, true).
            // Above 3 only the directory is set and nothing is opened; at 0 or below not even
            // that.
            if (externalid <= 3) {
                FexternalID->Open(externalid == 3, externalid >= 2);
                FexternalID->CheckLinkCount(FLinkCount);
            }
        }

        OpenShapes(Coord3Cache);
        if (FQuadtree) {
            // The searches index shapes with the runs of the quadtree's
            // cells: check them against the shapes once, here.
            TIntegerArray vertices(static_cast<size_t>(FLinkCount) + 1, 0);
            // Shapes are counted from 0 and links from 1, so link 1 takes GetCount(0). OpenShapes
            // has already made sure that the shape file holds exactly FLinkCount entries, which
            // keeps l - 1 in range.
            for (int32_t l = 1; l <= FLinkCount; ++l) vertices[static_cast<size_t>(l)] = FCoord3file->GetCount(l - 1);
            FQuadtree->CheckNumbers(FNodeCount, FLinkCount,
                                    [&vertices](int32_t Link) { return vertices[static_cast<size_t>(Link)]; });
            // The rebuild reads node coordinates and link polylines, so it has to wait until the
            // graph and the shapes are loaded.
            if (earlierIndex) RenewSpatialIndex();
        }

        FDuplicates.clear();
        ComputeLengthAlpha();
        FTurnList.clear();
        // A freshly opened network starts with one turn set, at index 0.
        FTurnList.push_back(std::make_unique<TTurnRestrictions>(FLinkCount));
        // Links count from 1, so slot 0 is spare: 10 links need 11 bits.
        FCDS = TBitArray(static_cast<int64_t>(FLinkCount) + 1);
        FindCulDeSacLinks();
        Fattribute.assign(static_cast<size_t>(FLinkCount) + 1, 0);
        FAreaList = std::make_unique<TAreaList>();
        // Becomes true at the first link that has a length and the same node at both ends; the
        // scan stops there.
        fLoopLinks = false;
        for (int32_t l = 1; l <= FLinkCount && !fLoopLinks; ++l)
            fLoopLinks = FLength[static_cast<size_t>(l)] != 0 && Fromnode[static_cast<size_t>(l)] == tonode[static_cast<size_t>(l)];
        ProgressExecuteZero();
        ++FAdjacencyVersion;
        ++FGeometryVersion;
        // Has to come before OpenAttributes, which starts with CheckOpen and would throw
        // otherwise.
        SetIsOpen(true);
        // A network whose attributes failed to load would route without its
        // one-way bits: it is closed again rather than left half-opened.
        if (attributes) OpenAttributes();
    } catch (...) {
        // Close would return at once if the failure came before SetIsOpen(true) and leave the
        // arrays loaded so far, hence Release.
        Release();
        throw;
    }
}

// The words are read into a local array first, so a failed read on an open network keeps its
// previous attributes. The adjacency signs are then brought in line with the new words before the
// areas and duplicate links are worked out.
void TNetwork::OpenAttributes() {
    CheckOpen();
    SetProgressStart(0);
    SetProgressStop(100);
    TWordArray words;
    if (AttributeStream) {
        TGraphFileInput in(*AttributeStream, AttributeFileName);
        words = ReadAttributes(in, FLinkCount, EncryptionKey(), this);
    } else {
        TGraphFileInput in(Directory(), AttributeFileName);
        words = ReadAttributes(in, FLinkCount, EncryptionKey(), this);
    }
    Fattribute = std::move(words);
    for (int32_t l = 1; l <= FLinkCount; ++l)
        if (FLength[static_cast<size_t>(l)] != 0) UpdateAdjacencySigns(l);
    BuildNoDriveThroughAreas();
    FindDuplicateLinks();
    ProgressExecuteZero();
}

void TNetwork::OpenRoadName(int32_t RoadFileID, bool cache) {
    CheckOpen();
    if (RoadFileID < 1 || RoadFileID > MaxRoadNameFiles)
        throw EOutOfRange(Format("RoadFileID should be from 1 to %d, not %d", {MaxRoadNameFiles, RoadFileID}));
    auto& slot = FRoadNameFiles[static_cast<size_t>(RoadFileID)];
    // The slot is emptied before loading, so a failed load leaves no road names under this ID, not
    // the previous ones. Pointers handed out earlier by RoadNameFile for this ID are invalid from
    // here on.
    slot.reset();
    auto f = std::make_unique<TRoadNameFile>();
    f->Load(Directory(), cache, static_cast<int32_t>(EncryptionKey()), RoadFileID, FLinkCount);
    slot = std::move(f);
}

// Writes the sign of the link's entry at both of its end nodes from the current attribute word, so
// it can be repeated and also turns a negative entry positive again. With link 7 from node 3 to
// node 5 and the word 512, the entry at node 5 becomes -7 and the one at node 3 stays or becomes
// 7. Call it after changing either bit, or the adjacency and the attributes disagree.
void TNetwork::UpdateAdjacencySigns(int32_t link) {
    ++FAdjacencyVersion;
    const uint16_t w = Fattribute[static_cast<size_t>(link)];
    const auto sign = [this, link](int32_t node, bool negative) {
        if (node < 1 || node > FNodeCount) return;
        const int32_t d = Degree_raw(node);
        for (int32_t k = 1; k <= d; ++k) {
            // The first index is the slot, from 1 to the node's degree, and the second is the
            // node. The entry may carry either sign from before, so both are matched. Code that
            // wants only the link number has to take the absolute value.
            int32_t& e = FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)];
            if (e == link || e == -link) e = negative ? -link : link;
        }
    };
    sign(tonode[static_cast<size_t>(link)], (w & 512) != 0);
    sign(Fromnode[static_cast<size_t>(link)], (w & 1024) != 0);
}

// ---- Close --------------------------------------------------------------------------------------

void TNetwork::Close() {
    if (!IsOpen()) return;
    Release();
}

// Works from any state, including a half-finished Open or Clone, and may run more than once. The
// directory, encryption key and coordinate window are kept, so the same object can be opened
// again.
void TNetwork::Release() noexcept {
    ++FAdjacencyVersion;
    ++FGeometryVersion;
    {
        // What was derived from the roads goes with them.
        std::lock_guard guard(FDerivedLock);
        FDerived.clear();
    }
    // Swapping with an empty temporary gives the memory back, whereas clear() on a vector would
    // keep its capacity.
    const auto drop = [](auto& v) { std::decay_t<decltype(v)>().swap(v); };
    drop(FLength);
    drop(Fromnode);
    drop(tonode);
    drop(FX);
    drop(FY);
    drop(a);
    drop(FNodearray);
    drop(FCost);
    drop(FTime);
    for (auto& f : FRoadNameFiles) {
        if (!f) continue;
        // An exception leaving a noexcept function ends the program, so a failing Close is
        // swallowed and the object is dropped all the same.
        try {
            f->Close();
        } catch (...) {
        }
        f.reset();
    }
    if (FCoord3file) {
        try {
            FCoord3file->Close();
        } catch (...) {
        }
        FCoord3file.reset();
    }
    FQuadtree.reset();
    FexternalID.reset();
    if (FLinkPoints) FLinkPoints->Clear();
    // If the allocation throws, the assignment never happens and the old list stays, so FAreaList
    // does not become null.
    try {
        FAreaList = std::make_unique<TAreaList>();
    } catch (...) {
    }
    FCDS = TBitArray();
    drop(FDuplicates);
    FTurnList.clear();
    drop(Fattribute);
    for (auto& l : FlimitA) drop(l);
    FlimitBP.fill(false);
    QVXindex.fill(0);
    FlimitX = 0;
    FLinkCount = 0;
    FNodeCount = 0;
    Fmaxdegree = 0;
    fLoopLinks = false;
    SetIsOpen(false);
}

// ---- Clone --------------------------------------------------------------------------------------

void TNetwork::Clone(TNetwork& v) const {
    // Without this test, v.Close() would empty the very network that is to be copied.
    if (&v == this) return;
    v.Close();
    try {
        v.SetEncryptionKey(EncryptionKey());
        v.SetDirectory(Directory());
        v.FCoordinateUnit = FCoordinateUnit;
        v.Fepsg = Fepsg;
        v.Fprj = Fprj;
        v.Fcoordsys = Fcoordsys;
        v.FCodepage = FCodepage;
        v.Fmaxdegree = Fmaxdegree;
        v.FCoordinateWindow = FCoordinateWindow;
        v.Fmbr = Fmbr;
        v.FmbrX = FmbrX;
        v.FcompactMIF = FcompactMIF;
        v.fLoopLinks = fLoopLinks;
        v.FDistfactor = FDistfactor;
        v.FLinkCount = FLinkCount;
        v.FNodeCount = FNodeCount;

        // The index's memory is shared, its files get streams of the clone's
        // own: the clone reads on while this network closes or goes away.
        if (FexternalID) {
            v.FexternalID = std::make_unique<TExternalID>();
            FexternalID->Clone(*v.FexternalID);
        }

        v.FX = FX;
        v.FY = FY;
        v.Fromnode = Fromnode;
        v.tonode = tonode;
        v.FNodearray = FNodearray;
        v.a = a;
        v.FLength = FLength;
        v.Fattribute = Fattribute;

        v.FAreaList = std::make_unique<TAreaList>();
        FAreaList->Clone(*v.FAreaList);
        FCDS.Clone(v.FCDS);
        if (FCoord3file) {
            v.FCoord3file = std::make_unique<TCoord3File>();
            FCoord3file->Clone(*v.FCoord3file);
        }
        // Never changed after loading: shared instead of copied.
        v.FQuadtree = FQuadtree;
        v.FTime = FTime;
        v.FCost = FCost;
        // The sets are added in their original order, so a turn set keeps the same index in the
        // clone.
        v.FTurnList.clear();
        for (const auto& t : FTurnList) {
            auto c = std::make_unique<TTurnRestrictions>(FLinkCount);
            t->Clone(*c);
            v.FTurnList.push_back(std::move(c));
        }
        // Road file IDs start at 1, so slot 0 is passed over. Files that are not open are not
        // copied.
        for (size_t i = 1; i < FRoadNameFiles.size(); ++i) {
            if (!FRoadNameFiles[i] || !FRoadNameFiles[i]->IsOpen()) continue;
            auto c = std::make_unique<TRoadNameFile>();
            FRoadNameFiles[i]->Clone(*c);
            v.FRoadNameFiles[i] = std::move(c);
        }
        // The searches look up duplicate partners: a clone that runs them
        // on another thread must find the same pairs.
        v.FDuplicates = FDuplicates;

        v.FlimitX = FlimitX;
        v.FlimitA = FlimitA;
        v.FlimitBP = FlimitBP;
        v.FLengthAlpha = FLengthAlpha;
        v.FTimeAlpha = FTimeAlpha;
        v.FCostAlpha = FCostAlpha;
        // The flags travel with the alpha values, so one still waiting for an update in this
        // network is marked the same way in the clone.
        v.FTimeAlphaUpdateNeeded = FTimeAlphaUpdateNeeded;
        v.FCostAlphaUpdateNeeded = FCostAlphaUpdateNeeded;
        v.fTag = fTag;
        // Set last, so v does not count as open while it is being filled. The state is copied, not
        // forced to true: cloning a closed network gives a closed one.
        v.SetIsOpen(IsOpen());
    } catch (...) {
        // v is not yet marked open at this point, so Close would do nothing.
        v.Release();
        throw;
    }
}

}  // namespace tarnex
