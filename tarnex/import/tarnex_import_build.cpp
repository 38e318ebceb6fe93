// BuildNetwork: the run files become length.bin, coord.bin, link.bin,
// node.bin, the config file and the spatial index.
//
// Worked example (planar metres): links A-B and B-C with A.x < C.x give node
// 1 = B (degree 2), 2 = A, 3 = C; link.bin 2,1, 1,3; node.bin 2 | 1 3 | 1 2 | 1 | 2
// (D, last(2), last(1), then the links of nodes 1, 2 and 3).
#include <cmath>
#include <filesystem>

#include "foundation/tarnex_angles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "import/tarnex_import.h"
#include "import/tarnex_xytree.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_quadtree.h"

namespace tarnex {

namespace {

// Other processes may read the file meanwhile but not write to it.
std::unique_ptr<TVeskBufferedStream> OpenRead(const std::string& Name) {
    return std::make_unique<TVeskBufferedStream>(
        std::make_unique<TVeskFileStream>(Name, fmOpenRead | fmShareDenyWrite));
}

void WriteFile(const std::string& Name, const std::function<void(TVeskStream&)>& Body) {
    TVeskBufferedStream s(std::make_unique<TVeskFileStream>(Name, fmCreate));
    Body(s);
    // Flushing here lets a failed write raise to the caller while the stream still exists.
    s.Flush();
}

// Unit names for the NonEarth clause of the coordinate system; a unit without such a name, such as
// degrees, gives "".
const char* NonEarthUnitName(TCoordinateUnit u) {
    switch (u) {
        case cuMm:
            return "mm";
        case cuCm:
            return "cm";
        case cuM:
            return "m";
        case cuKm:
            return "km";
        case cuInch:
            return "in";
        case cuLink:
            return "link";
        case cuFt:
            return "ft";
        case cuSurveyft:
            return "survey ft";
        case cuYard:
            return "yd";
        case cuChain:
            return "chain";
        case cuRod:
            return "rod";
        case cuMiles:
            return "mi";
        case cuNmi:
            return "nmi";
        default:
            return "";
    }
}

}  // namespace

// Reads the run files twice: first for lengths and nodes, then for the spatial index. Between the
// passes it numbers the nodes and writes the network files and the config. start is the progress
// percentage already used by reading. Each early return leaves fNetworkBuilt unset, which is how
// the caller knows there is no network to move into place.
void TBaseImport::BuildNetwork(int32_t start) {
    const std::string& dir = WorkDir();
    std::error_code ec;
    if (!fObjects_found) {
        // Without objects there is nothing to build; the error code overload keeps a missing file
        // from raising.
        for (const std::string* f : {&fg1Filename, &fg2Filename, &fg3Filename, &fg3iFilename})
            std::filesystem::remove(*f, ec);
        return;
    }
    // Maps 0..100 of the build onto start..100. With start 40, R(38) is 62.8, rounded to 63, and
    // R(55) is 73.
    auto R = [start](int32_t p) { return static_cast<int32_t>(RoundHalfEven(start + (100.0 - start) * p / 100.0)); };
    const double distFactor = KmPerUnit(fCoordinateUnit);
    const int32_t links = fLinkCount;
    SetProgressMaxValue(links);

    // Lengths and nodes.
    TCostArray FLength(static_cast<size_t>(links) + 1, 0.0f);
    TXYTree tree;
    tree.Reserve(links);
    // The end points' node indexes in the tree, made node numbers once the
    // tree has numbered its nodes.
    TIntegerArray Fromnode(static_cast<size_t>(links) + 1, 0), tonode(static_cast<size_t>(links) + 1, 0);
    fTotallength = 0;
    {
        // The block closes all four streams at its end, before the end point files are deleted
        // below.
        SetProgressStart(start);
        SetProgressStop(R(38));
        auto g1 = OpenRead(fg1Filename), g2 = OpenRead(fg2Filename), g3 = OpenRead(fg3Filename),
             g3i = OpenRead(fg3iFilename);
        const int64_t shapeCount = g3->GetSize() / 16;
        // Each end point or shape point takes 16 bytes (two doubles), and the index holds one
        // 32-bit entry more than there are links. Three links need 48 bytes in each end point file
        // and 16 in the index.
        if (g3i->GetSize() != 4 * (static_cast<int64_t>(links) + 1) || g1->GetSize() != 16LL * links ||
            g2->GetSize() != 16LL * links)
            throw EWrongFileSize("The import's run files do not agree with its link count");
        // Index entries are running totals of shape points: link L owns points prev to next - 1.
        // Entries 0, 2, 2 give link 1 two shape points and link 2 none.
        int32_t prev = g3i->ReadInt32();
        TFloatPointArray pts;
        for (int32_t L = 1; L <= links; ++L) {
            ProgressExecute(L - 1);
            const int32_t next = g3i->ReadInt32();
            // A falling or too large entry would give a wrong array size or a read past the shape
            // points.
            if (next < prev || next > shapeCount)
                throw EWrongFileSize("The import's shape index does not agree with its shape points");
            // Shape points plus the two end points, so n is at least 2.
            const size_t n = static_cast<size_t>(next - prev) + 2;
            pts.resize(n);
            pts[0].x = g1->ReadDouble();
            pts[0].y = g1->ReadDouble();
            if (n > 2) {
                g3->SetPosition(static_cast<int64_t>(prev) * 16);
                for (size_t i = 1; i + 1 < n; ++i) {
                    if (fEncryptionKey != 0) {
                        // The decoder needs each value's place in the whole file, counted in
                        // doubles: x is even and y the odd number after it. With prev 5 and i 1, x
                        // is at 10 and y at 11. Unsigned arithmetic makes large positions wrap
                        // instead of overflowing a signed integer.
                        const int32_t pos = static_cast<int32_t>(static_cast<uint32_t>((prev + i - 1) * 2));
                        pts[i].x = fEncoder2->Decode(g3->ReadInt64(), pos);
                        pts[i].y =
                            fEncoder2->Decode(g3->ReadInt64(), static_cast<int32_t>(static_cast<uint32_t>(pos) + 1u));
                    } else {
                        pts[i].x = g3->ReadDouble();
                        pts[i].y = g3->ReadDouble();
                    }
                }
            }
            // End points are read as plain doubles whether or not there is an encryption key.
            pts[n - 1].x = g2->ReadDouble();
            pts[n - 1].y = g2->ReadDouble();
            // The node table is larger than the caches: its entries load
            // while the length is computed.
            tree.Prefetch(pts[0]);
            tree.Prefetch(pts[n - 1]);
            double len = 0;
            switch (fCoordinateUnit) {
                case cuRad:
                    for (size_t i = 1; i < n; ++i) {
                        // Haversine formula for the central angle of the segment, with x as
                        // longitude and y as latitude, both in radians.
                        double s = std::sqrt(std::pow(std::sin((pts[i - 1].y - pts[i].y) / 2), 2) +
                                             std::cos(pts[i - 1].y) * std::cos(pts[i].y) *
                                                 std::pow(std::sin((pts[i - 1].x - pts[i].x) / 2), 2));
                        // Rounding can push s slightly above 1, where asin would return NaN and
                        // spoil the total.
                        s = std::clamp(s, -1.0, 1.0);
                        len += 2 * std::asin(s);
                    }
                    break;
                case cuDeg:
                    len = AngularPolylineLength(pts.data(), n, DegToRad);
                    break;
                case cuGrad:
                    len = AngularPolylineLength(pts.data(), n, GradToRad);
                    break;
                default:
                    // Planar units add straight segments: (0,0) to (3,4) adds 5 before the factor
                    // is applied.
                    for (size_t i = 1; i < n; ++i) len += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
                    break;
            }
            len *= distFactor;
            fTotallength += len;
            // Judged as stored: a length that is 0 as a single is a link
            // without nodes here, in link.bin and in node.bin alike.
            FLength[static_cast<size_t>(L)] = static_cast<float>(len);
            // A link of length 0 adds no ends to the tree and keeps 0 in both arrays, which later
            // means no node.
            if (FLength[static_cast<size_t>(L)] != 0) {
                Fromnode[static_cast<size_t>(L)] = tree.AddEnd(pts[0]);
                tonode[static_cast<size_t>(L)] = tree.AddEnd(pts[n - 1]);
            }
            prev = next;
            if (Cancelled()) return;
        }
    }
    // The first pass was its last use here; the index pass makes its own decoder.
    fEncoder2.reset();

    // Numbers the nodes. It has to come after the last AddEnd and before IDAt and Points, whose
    // results follow that numbering.
    tree.CreateID();
    fMaxdegree = tree.MaxItemCount();
    fNodeCount = tree.NodeCount();
    // Happens when every link has length 0: no ends were added, so no node has a degree.
    if (fNodeCount == 0) fMaxdegree = 0;
    // coord.bin and the spatial index read the points in node order.
    const std::vector<TFloatPoint> nodePoints = tree.Points();
    WriteFile(dir + CoordFileName, [&](TVeskStream& s) { TXYTree::Write(s, nodePoints, fEncryptionKey); });
    WriteFile(dir + LengthFileName, [&](TVeskStream& s) { WriteLengths(s, FLength, links, fEncryptionKey); });

    // link.bin, plain until the spatial index has read it.
    {
        SetProgressStart(R(38));
        SetProgressStop(R(55));
        for (int32_t L = 1; L <= links; ++L) {
            ProgressExecute(L - 1);
            // Replaces tree indexes by node numbers in place, so it must run just once per link.
            // It tests the length, as the AddEnd step did, because the 0 of a link without nodes
            // is not an index to look up.
            if (FLength[static_cast<size_t>(L)] != 0) {
                Fromnode[static_cast<size_t>(L)] = tree.IDAt(Fromnode[static_cast<size_t>(L)]);
                tonode[static_cast<size_t>(L)] = tree.IDAt(tonode[static_cast<size_t>(L)]);
            }
            if (Cancelled()) return;
        }
    }
    // Both end point files are used up, since the index pass takes the ends from nodePoints. The
    // shape files stay, because that pass reads them again.
    std::filesystem::remove(fg1Filename, ec);
    std::filesystem::remove(fg2Filename, ec);
    WriteFile(dir + LinkFileName, [&](TVeskStream& s) { WriteLinks(s, Fromnode, tonode, links, 0); });

    // node.bin.
    SetProgressStart(R(55));
    SetProgressStop(R(61));
    ProgressExecute(0);
    {
        // Needs the final node numbers, so it follows the loop above. The block frees the array
        // before the spatial index is built.
        const TNodeArray nodes = BuildNodeArray(links, fNodeCount, FLength, Fromnode, tonode);
        WriteFile(dir + NodeFileName, [&](TVeskStream& s) { WriteNodes(s, nodes, fEncryptionKey); });
    }
    ProgressExecute(links);
    if (Cancelled()) return;

    // Coordinate system defaults.
    if (fPrj.empty() && fCoordinateUnit == cuDeg)
        fPrj =
            "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
            "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]";
    // Only an unset code is filled in; one given by the caller stays.
    if (fEPSG == 0 && fCoordinateUnit == cuDeg) fEPSG = 4326;
    // Units that are neither degrees nor NonEarth leave the text empty. The bounds here are those
    // before the widening below.
    if (fCoordSys.empty()) {
        if (fCoordinateUnit == cuDeg)
            fCoordSys = "CoordSys Earth Projection 1, 104";
        else if (IsNonEarthUnit(fCoordinateUnit))
            fCoordSys = std::string("CoordSys NonEarth Units \"") + NonEarthUnitName(fCoordinateUnit) + "\" " +
                        BoundsClause(fMBR.xmin, fMBR.ymin, fMBR.xmax, fMBR.ymax);
    }
    // Width and height are taken first, so both sides grow by the same amount: a width of 1000
    // gains 0.5 on each side and becomes 1001. A width of 0 stays 0.
    const double w = fMBR.xmax - fMBR.xmin, h = fMBR.ymax - fMBR.ymin;
    fMBR.xmin -= 5e-4 * w;
    fMBR.xmax += 5e-4 * w;
    fMBR.ymin -= 5e-4 * h;
    fMBR.ymax += 5e-4 * h;
    // Has to precede the spatial index, which reads its bounding box back from this file.
    WriteConfigFile(dir, fEncryptionKey != 0, fCoordinateUnit, fCoordSys, fPrj, fEPSG, links, fMBR);

    // The spatial index from the build's own data: the node points are in
    // memory and the shape points stream once more from coord3.bin, instead
    // of the index builder reading every link back from the folder.
    if (!fSkipSpatialIndex) {
        SetProgressStart(R(61));
        SetProgressStop(100);
        TQuadTreeSetup qt;
        qt.SetMaxNodesPerCell(fMaxNodesPerCell);
        // Taking the box from the config file gives the tree the same bounds that a reader of the
        // file gets, including any rounding in its text.
        qt.Setup(ReadConfigFile(dir).Mbr, nodePoints);
        auto g3 = OpenRead(fg3Filename), g3i = OpenRead(fg3iFilename);
        T32EncryptionArray dec(fEncryptionKey);
        TFloatPointArray pts;
        // The first pass has already checked that these entries never fall and stay within the
        // shape points.
        int32_t prev = g3i->ReadInt32();
        for (int32_t L = 1; L <= links; ++L) {
            ProgressExecute(L - 1);
            const int32_t next = g3i->ReadInt32();
            const size_t n = static_cast<size_t>(next - prev) + 2;
            pts.resize(n);
            // This pass never seeks, so the shape points must be read even for a link of length 0;
            // skipping them would give the next link the wrong points.
            for (size_t i = 1; i + 1 < n; ++i) {
                if (fEncryptionKey != 0) {
                    // Same position rule as in the first pass: twice the shape point's index in
                    // the file for x, one more for y.
                    const int32_t pos = static_cast<int32_t>(static_cast<uint32_t>((prev + i - 1) * 2));
                    pts[i].x = dec.Decode(g3->ReadInt64(), pos);
                    pts[i].y = dec.Decode(g3->ReadInt64(), static_cast<int32_t>(static_cast<uint32_t>(pos) + 1u));
                } else {
                    pts[i].x = g3->ReadDouble();
                    pts[i].y = g3->ReadDouble();
                }
            }
            if (FLength[static_cast<size_t>(L)] != 0) {
                // Node numbers start at 1 and the vector at 0, so node 1 is nodePoints[0].
                pts[0] = nodePoints[static_cast<size_t>(Fromnode[static_cast<size_t>(L)] - 1)];
                pts[n - 1] = nodePoints[static_cast<size_t>(tonode[static_cast<size_t>(L)] - 1)];
                qt.InsertLink(L, pts.data(), static_cast<int32_t>(n));
            }
            prev = next;
            if (Cancelled()) return;
        }
        ProgressExecute(links);
        qt.WriteFiles(dir);
    }
    // Replaces the plain link file by the encrypted one, also when the spatial index was skipped.
    if (fEncryptionKey != 0)
        WriteFile(dir + LinkFileName, [&](TVeskStream& s) { WriteLinks(s, Fromnode, tonode, links, fEncryptionKey); });
    // Set last, after every file has been written; an exception or a cancel before this point
    // leaves it unset.
    fNetworkBuilt = true;
}

}  // namespace tarnex
