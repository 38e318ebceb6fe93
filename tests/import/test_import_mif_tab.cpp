// The MIF reader on hand-written MIF text, and the native TAB reader on .map
// files made by hand on top of a header GDAL wrote (the second pointer
// variant, deleted objects, short lines and coordinate data that crosses a
// block boundary are things GDAL does not write).
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_coordsys.h"
#include "import/import_test_util.h"
#include "support/expect_throw.h"

namespace tarnex::importtest {
namespace {

// Gives the importer input written by hand, as text for MIF and as bytes for TAB, and checks
// links, nodes, rejected objects and exceptions. The MIF tests put object lines behind a common
// header. The TAB tests borrow a real 512-byte header in SetUp, fill object and coordinate blocks
// through TabBytes, and let Write put the three files on disk for RunImport. Expected TAB
// coordinates go through P, which uses the scale and shift read from that same header, so it is of
// use only after SetUp.
std::string MifHeader(const std::string& coordsys) {
    // The clause must bring its own line break, as it is set directly before the Columns line. An
    // empty string leaves the clause out altogether.
    return "Version 300\r\nCharset \"WindowsLatin1\"\r\nDelimiter \",\"\r\n" + coordsys +
           "Columns 1\r\n  name Char(20)\r\nData\r\n\r\n";
}

using MifImport = ImportTest;

TEST_F(MifImport, ObjectsAreKnownByTheFirstWordOfTheirLine) {
    // Object 2 is a text whose string holds "Line": it must not start a link.
    const std::string body =
        "Pline 3\r\n0 0\r\n10 0\r\n10 10\r\n    Pen (1,2,0)\r\n"
        "Text\r\n    \"Main Line 1 2 3 4\"\r\n    5 5 6 6\r\n"
        "Pline\r\n2\r\n0 0\r\n1 1\r\n"
        "Pline Multiple 2\r\n  2\r\n1 1\r\n2 2\r\n  2\r\n3 3\r\n4 4\r\n"
        "Line 10 10 20 20\r\n"
        "Point 5 5\r\n"
        "none\r\n"
        "Region 1\r\n 4\r\n0 0\r\n1 0\r\n1 1\r\n0 0\r\n"
        "Pline 1\r\n7 7\r\n"
        "Line 20 20 30 30\r\n";
    testfiles::WriteFileText(Path("a.mif"), MifHeader("CoordSys NonEarth Units \"ft\" Bounds (0, 0) (100, 100)\r\n") + body);
    TImport imp;
    RunImport(imp, out_, {Path("a.mif")});
    EXPECT_EQ(imp.LinkCount(), 10);
    EXPECT_EQ(imp.CoordinateUnit(), cuFt);
    struct E {
        int32_t link;
        TErrorCode code;
        int32_t value;
    };
    // Link number, code and value of each rejected object in input order. The value is the number
    // of sections for object 4 and the number of vertices for objects 3 and 9.
    const std::vector<E> want = {{2, ecNotPolyLine, 0},      {3, ecZeroOrOneVertices, 0}, {4, ecMultiSection, 2},
                                 {6, ecNotPolyLine, 0},      {7, ecNotGeoCoded, 0},       {8, ecNotPolyLine, 0},
                                 {9, ecZeroOrOneVertices, 1}};
    ASSERT_EQ(imp.ImportErrorList().Count(), static_cast<int32_t>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(imp.ImportErrorList()[static_cast<int32_t>(i)].link, want[i].link);
        EXPECT_EQ(imp.ImportErrorList()[static_cast<int32_t>(i)].errorcode, want[i].code);
        EXPECT_EQ(imp.ImportErrorList()[static_cast<int32_t>(i)].value, want[i].value);
    }
    TNetwork nw;
    OpenNetwork(nw, out_);
    // Lengths are in kilometres: one foot is 3.048e-4 km. The first line runs 10 ft along x and 10
    // ft along y, so 20 ft, which also shows that its middle vertex was read.
    EXPECT_FLOAT_EQ(nw.LinkLength(1), static_cast<float>(20 * 3.048e-4));
    EXPECT_FLOAT_EQ(nw.LinkLength(5), static_cast<float>(std::hypot(10, 10) * 3.048e-4));
    EXPECT_FLOAT_EQ(nw.LinkLength(10), static_cast<float>(std::hypot(10, 10) * 3.048e-4));
    EXPECT_EQ(nw.NodeCount(), 4);  // (0,0), (10,10) twice joined, (20,20), (30,30)
}

TEST_F(MifImport, CoordSysDecidesUnitAndMustAgreeAcrossFiles) {
    // Without a CoordSys clause the coordinates count as degrees, and the importer supplies a
    // longitude/latitude clause of its own.
    testfiles::WriteFileText(Path("none.mif"), MifHeader("") + "Line 7 43 7.1 43.1\r\n");
    TImport a;
    RunImport(a, out_, {Path("none.mif")});
    EXPECT_EQ(a.CoordinateUnit(), cuDeg);
    EXPECT_EQ(a.CoordSys(), "CoordSys Earth Projection 1, 0");
    testfiles::WriteFileText(Path("m1.mif"), MifHeader("CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)\r\n") +
                                                 "Line 0 0 1 1\r\n");
    // Differs from m1 in upper and lower case alone, which must not make it a different coordinate
    // system.
    testfiles::WriteFileText(Path("m2.mif"), MifHeader("coordsys nonearth units \"M\" bounds (0, 0) (100, 100)\r\n") +
                                                 "Line 1 1 2 2\r\n");
    // Differs from m1 in the bounds, and that is enough to count as another system.
    testfiles::WriteFileText(Path("m3.mif"), MifHeader("CoordSys NonEarth Units \"m\" Bounds (0, 0) (200, 100)\r\n") +
                                                 "Line 2 2 3 3\r\n");
    TImport b;
    RunImport(b, out_, {Path("m1.mif"), Path("m2.mif")});
    // The lines of the two files meet at (1,1), so nodes are joined across files: 3 and not 4.
    EXPECT_EQ(b.NodeCount(), 3);
    EXPECT_EQ(b.CoordinateUnit(), cuM);
    TImport c;
    ExpectThrowMessage<Exception>([&] { RunImport(c, out_, {Path("m1.mif"), Path("m3.mif")}); },
                                  "Different Coordsys in input tables");
    TImport d;
    // With the check switched off, the same two files that were just refused are imported
    // together.
    RunImport(d, out_, {Path("m1.mif"), Path("m3.mif")}, [](TImport& i) { i.SetFailOnDifferentCoordSys(false); });
    EXPECT_EQ(d.LinkCount(), 2);
    // A collection ends the whole import, unlike a text or a region, which is only listed as a
    // rejected object.
    testfiles::WriteFileText(Path("coll.mif"), MifHeader("") + "Collection 2\r\n");
    TImport e;
    ExpectThrowMessage<Exception>([&] { RunImport(e, out_, {Path("coll.mif")}); },
                                  "Collections are not supported in MIF translator");
    // Announces three points but ends after two; running out of lines inside an object is a read
    // error that must name the file.
    testfiles::WriteFileText(Path("cut.mif"), MifHeader("") + "Pline 3\r\n7 43\r\n7.1 43.1\r\n");
    TImport f;
    ExpectThrowNaming<EReadError>([&] { RunImport(f, out_, {Path("cut.mif")}); }, Path("cut.mif"));
}

TEST_F(MifImport, ZLevelsFromTheMid) {
    testfiles::WriteFileText(Path("z.mif"), MifHeader("CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)\r\n") +
                                                "Line 0 0 1 1\r\nLine 1 1 2 0\r\n");
    // Fields count from 0 within a line of the .mid, so 1 and 2 are the two numbers after the
    // name. The second line starts at level 1 and ends at level 0.
    testfiles::WriteFileText(Path("z.mid"), "a,0,0\r\nb,1,0\r\n");
    TImport imp;
    RunImport(imp, out_, {Path("z.mif")}, [](TImport& i) {
        i.SetZFromField(1);
        i.SetZToField(2);
    });
    EXPECT_EQ(imp.NodeCount(), 4);  // the crossing at (1,1) is split by level 1
    // Here the end level is the bad one, one step below the lowest allowed, so both the second
    // field and the negative limit are tested.
    testfiles::WriteFileText(Path("z.mid"), "a,0,0\r\nb,0,-10\r\n");
    TImport bad;
    ExpectThrowMessage<EOutOfRange>([&] {
        RunImport(bad, out_, {Path("z.mif")}, [](TImport& i) {
            i.SetZFromField(1);
            i.SetZToField(2);
        });
    }, "Z-levels of out range (-9..9)");
}

// A .map built by hand: GDAL's 512-byte header of a one-line table (for the
// coordinate system), then one object block and two coordinate blocks.
class TabBytes {
public:
    explicit TabBytes(std::vector<uint8_t> header) : map(std::move(header)) {
        // Four blocks of 512 bytes: the header, objects at 512, coordinates at 1024 and 1536.
        // Bytes that a test does not set stay 0.
        map.resize(512 * 4, 0);
        B = 512;
    }
    template <typename T>
    void Put(size_t at, T v) {
        // Copies bytes because most fields lie at odd offsets, where a typed pointer would be
        // misaligned. The value goes in with the machine's byte order, and the caller must keep at
        // + sizeof v within the map, as nothing checks it.
        std::memcpy(&map[at], &v, sizeof v);
    }
    std::vector<uint8_t> map;
    std::vector<int64_t> ids;
    int B;
};

// Supplies what the hand-made tables have in common: a genuine header, the text of a .tab file,
// and the numbers that turn block integers into coordinates.
class TabImport : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        const std::string tab = MakeLineLayer(dir_.string(), "g", "tab", {"LINESTRING (7.40 43.70,7.41 43.71,7.42 43.72)"});
        auto bytes = testfiles::ReadFileBytes(dir_.string() + "/g.map");
        // A fatal assertion in SetUp keeps the test body from running, so the copy below and the
        // tests can count on a full header.
        ASSERT_GE(bytes.size(), 512u);
        header_.assign(bytes.begin(), bytes.begin() + 512);
        tabText_ = testfiles::ReadFileText(tab);
        TVeskMemoryStream s;
        s.WriteBuffer(header_.data(), 512);
        TCoordinateUnit u = cuUnknown;
        std::string clause;
        // Fills the scale and shift members from the borrowed header, which P needs to work out
        // the expected points.
        MapHeaderCoordSys(s, xs_, ys_, xd_, yd_, u, clause);
    }
    // Turns integer map units into coordinates by taking off the shift and dividing by the scale.
    // The tests compare the result with EXPECT_EQ, so the reader has to arrive at exactly the same
    // doubles.
    TFloatPoint P(int64_t X, int64_t Y) const { return {(X - xd_) / xs_, (Y - yd_) / ys_}; }
    // Writes t.tab, t.map, t.id and imports them.
    std::string Write(const TabBytes& t, int v) {
        testfiles::WriteFileText(Path("t.tab"), tabText_);
        testfiles::WriteFileBytes(Path("t.map"), t.map);
        std::vector<uint8_t> id;
        for (int64_t p : t.ids) {
            // Variant 0 stores offsets in 4 bytes and variant 1 in 8. The copy takes the first n
            // bytes of a 64-bit number, which are its low ones on a little-endian machine.
            const size_t n = v == 0 ? 4 : 8;
            const size_t at = id.size();
            id.resize(at + n);
            std::memcpy(&id[at], &p, n);
        }
        testfiles::WriteFileBytes(Path("t.id"), id);
        return Path("t.tab");
    }
    std::vector<uint8_t> header_;
    std::string tabText_;
    double xs_ = 1, ys_ = 1, xd_ = 0, yd_ = 0;
};

TEST_F(TabImport, BothPointerVariantsDeletedObjectsAndBlockChains) {
    for (int v : {0, 1}) {
        TabBytes t(header_);
        const uint16_t version = v == 0 ? 500 : 1500;
        t.Put<uint16_t>(260, version);
        // Pointer size, 4 or 8 bytes. Each field that follows a pointer moves by it, which is why
        // ps or 8 * v appears in the offsets below.
        const int ps = 4 + 4 * v;
        const int32_t cx = 1000000, cy = 2000000;  // object block centre
        t.Put<int32_t>(512 + 4, cx);
        t.Put<int32_t>(512 + 8, cy);
        size_t p = 512 + 20;
        // Object 1: short line from the block centre.
        const size_t p1 = p;
        t.map[p] = 4;
        // Four 16-bit distances from the block centre: the line runs from (1000010, 2000020) to
        // (999970, 2000040).
        t.Put<int16_t>(p + 1 + ps, 10);
        t.Put<int16_t>(p + 3 + ps, 20);
        t.Put<int16_t>(p + 5 + ps, -30);
        t.Put<int16_t>(p + 7 + ps, 40);
        p += 1 + ps + 8;
        // Object 2: a line with full coordinates.
        const size_t p2 = p;
        t.map[p] = 5;
        // Gives the x and y of both ends in turn: (3000000, 3001000) and (3002000, 3003000).
        for (int k = 0; k < 4; ++k) t.Put<int32_t>(p + 1 + ps + 4 * k, 3000000 + 1000 * k);
        p += 1 + ps + 16;
        // Object 3: compressed polyline of 3 points whose data starts 6 bytes
        // before the end of the first coordinate block and goes on in the next.
        const size_t p3 = p;
        t.map[p] = 7;
        // This is 1530, which leaves room for three 16-bit numbers before the block ends at 1536.
        const int64_t c = 1024 + 512 - 6;
        if (v == 0) t.Put<int32_t>(p + 5, static_cast<int32_t>(c)); else t.Put<int64_t>(p + 9, c);
        t.Put<int32_t>(p + 1 + 2 * ps, 12);  // coordinate data size: 3 points of 4 bytes
        const int32_t ox = 5000000, oy = 6000000;
        // The points of this polyline are stored as 16-bit distances from this origin, so the
        // first one is (5000001, 6000002).
        t.Put<int32_t>(p + 17 + 8 * v, ox);
        t.Put<int32_t>(p + 21 + 8 * v, oy);
        p += 25 + 8 * v;
        // Object 4: a symbol.
        const size_t p4 = p;
        // The type byte is enough, since the object is rejected by its type and the rest of it
        // stays 0.
        t.map[p] = 1;
        // Coordinate blocks at 1024 and 1536: chain pointer, then the data.
        if (v == 0) t.Put<int32_t>(1024 + 4, 1536); else t.Put<int64_t>(1024 + 8, 1536);
        const int16_t pts[6] = {1, 2, 3, 4, 5, 6};
        // The block ends between the x and the y of the second point. A reader that follows the
        // chain only between whole points would get that point wrong.
        t.Put<int16_t>(c, pts[0]);
        t.Put<int16_t>(c + 2, pts[1]);
        t.Put<int16_t>(c + 4, pts[2]);
        // Data in the next block starts behind its head, which is 8 bytes long for 4-byte pointers
        // and 16 for 8-byte ones: 1544 or 1552.
        const size_t d2 = 1536 + 8 + 8 * v;
        t.Put<int16_t>(d2, pts[3]);
        t.Put<int16_t>(d2 + 2, pts[4]);
        t.Put<int16_t>(d2 + 4, pts[5]);
        // The 0 in second place is a deleted object and takes number 2, so objects 2, 3 and 4 of
        // the comments above become links 3, 4 and 5.
        t.ids = {static_cast<int64_t>(p1), 0, static_cast<int64_t>(p2), static_cast<int64_t>(p3), static_cast<int64_t>(p4)};
        const std::string tab = Write(t, v);
        EXPECT_EQ(ImportFileKind(tab), 3 + v);
        std::filesystem::create_directories(Path("o" + std::to_string(v)));
        TImport imp;
        RunImport(imp, Path("o" + std::to_string(v)), {tab});
        ASSERT_EQ(imp.LinkCount(), 5);
        ASSERT_EQ(imp.ImportErrorList().Count(), 2);
        EXPECT_EQ(imp.ImportErrorList()[0].errorcode, ecDeleted);
        EXPECT_EQ(imp.ImportErrorList()[0].link, 2);
        EXPECT_EQ(imp.ImportErrorList()[1].errorcode, ecNotPolyLine);
        // For an object that is no line the value is its type byte, here the 1 written for the
        // symbol.
        EXPECT_EQ(imp.ImportErrorList()[1].value, 1);
        TNetwork nw;
        OpenNetwork(nw, Path("o" + std::to_string(v)));
        const TFloatPointArrayEx l1 = nw.GetGISSection(1), l3 = nw.GetGISSection(3), l4 = nw.GetGISSection(4);
        EXPECT_EQ(l1.Pnt[0], P(cx + 10, cy + 20));
        EXPECT_EQ(l1.Pnt[1], P(cx - 30, cy + 40));
        EXPECT_EQ(l3.Pnt[0], P(3000000, 3001000));
        EXPECT_EQ(l3.Pnt[1], P(3002000, 3003000));
        ASSERT_EQ(l4.Count, 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(l4.Pnt[k], P(ox + pts[2 * k], oy + pts[2 * k + 1])) << v << " " << k;
    }
}

TEST_F(TabImport, DamagedPointersAreErrorsNamingTheFile) {
    struct Case {
        const char* what;
        std::function<void(TabBytes&)> damage;
        std::string file;
    };
    // Each entry spoils one thing in a fresh table. An offset of 1 << 20 lies far beyond the 2048
    // bytes of the map, and a map cut to 300 bytes ends inside its own header.
    const std::vector<Case> cases = {
        {"id beyond map", [](TabBytes& t) { t.ids = {1 << 20}; }, "t.map"},
        {"block size not a power of two", [](TabBytes& t) { t.Put<uint16_t>(262, 500); t.ids = {600}; }, "t.map"},
        {"map shorter than its header", [](TabBytes& t) { t.map.resize(300); t.ids = {600}; }, "t.map"},
        {"broken chain", [](TabBytes& t) {
             t.map[600] = 8;
             // Three points of 8 bytes need 24 bytes, but only 8 are left in the block from 1528
             // on. The other 16 must come from a next block, and the chain pointer is 0.
             t.Put<int32_t>(605, 1024 + 512 - 8);
             t.Put<int32_t>(609, 3 << 3);
             t.Put<int32_t>(1024 + 4, 0);
             t.ids = {600};
         }, "t.map"},
        {"coordinate block beyond map", [](TabBytes& t) {
             t.map[600] = 8;
             // The object itself can be read; it is its coordinate pointer, 16777216, that leads
             // out of the map.
             t.Put<int32_t>(605, 1 << 24);
             t.Put<int32_t>(609, 3 << 3);
             t.ids = {600};
         }, "t.map"},
    };
    for (const Case& c : cases) {
        TabBytes t(header_);
        // Selects the variant with 4-byte pointers, which has to match the 0 given to Write for
        // the .id entries.
        t.Put<uint16_t>(260, 500);
        c.damage(t);
        const std::string tab = Write(t, 0);
        TImport imp;
        ExpectThrowNaming<EReadError>([&] { RunImport(imp, out_, {tab}); }, Path(c.file));
        // All cases share one output folder, so a file left by any of them would make this check
        // fail from then on.
        EXPECT_FALSE(std::filesystem::exists(out_ + "/link.bin")) << c.what;
    }
    TabBytes t(header_);
    // Neither of the two versions used above. The table has no objects, so the refusal comes from
    // the header alone.
    t.Put<uint16_t>(260, 700);
    ExpectThrowMessage<Exception>([&] { TImport imp; RunImport(imp, out_, {Write(t, 0)}); },
                                  "Unsupported MAP file encountered");
}

}  // namespace
}  // namespace tarnex::importtest
