// The MFAL binding's loader and the MFAL TAB writer, observed through a
// recording fake of the library: the table definition and every record
// (object record and attribute text) it is handed.
#include "gis/tarnex_giswriter_mfal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gis/giswriter_count_util.h"
#include "support/gis_sample_layer.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_init.h"

namespace tarnex {
namespace {

using Pts = std::vector<TFloatPoint>;

// Stands in for the library and notes what it is handed. Calls holds a fixed label per function in
// the order of use: 150 for the projection, 139 for the charset, 106 for creating the table, 134
// for a record and 102 for closing. Initialize is not entered there, so loading the fake leaves
// the list empty.
class FakeMfal : public TMfalLibrary {
public:
    // Obj is a flat copy whose pointers still lead into the writer's memory and must not be
    // followed later. The points are therefore copied into Parts while the call is running.
    struct Record {
        std::string Attrib;
        MI_OBJ Obj;
        std::vector<Pts> Parts;  // what the object's pointers lead to
    };

    // A test sets this to 0 to play a library that refuses to start.
    int16_t InitResult = 1;
    int32_t InitArg = 0;
    std::vector<std::string> Calls;
    std::string CoordSys;
    // These two are kept only to compare addresses: the buffer filled by one call must be the one
    // handed to the next.
    const void* ProjectionIn = nullptr;
    const void* ProjectionCreate = nullptr;
    uint8_t Charset = 0;
    std::string TableFile;
    std::vector<MI_ATTRDEF> Fields;
    int32_t Mode = 0;
    std::vector<Record> Records;
    intptr_t ClosedTable = 0;

    int16_t Initialize(int32_t Value) override {
        InitArg = Value;
        return InitResult;
    }
    void CoordSysToProjection(const std::string& cs, void* Projection) override {
        Calls.push_back("150");
        CoordSys = cs;
        ProjectionIn = Projection;
        // Leaves a mark in the caller's buffer, which CreateTable looks for to prove that the
        // projection was filled first and passed on intact.
        std::memcpy(Projection, "proj", 4);
    }
    void SetCharset(uint8_t Id) override {
        Calls.push_back("139");
        Charset = Id;
    }
    intptr_t CreateTable(const std::string& FileName, const MI_ATTRDEF* f, int32_t Count, void* Projection,
                         int32_t m) override {
        Calls.push_back("106");
        TableFile = FileName;
        // The definitions are borrowed for the duration of the call, so they are copied.
        Fields.assign(f, f + Count);
        ProjectionCreate = Projection;
        EXPECT_EQ(std::memcmp(Projection, "proj", 4), 0) << "the buffer filled by 150";
        Mode = m;
        // Any handle other than 0 means success. The fixed 77 lets later calls check that they
        // receive this very table.
        return 77;
    }
    void AppendRecord(intptr_t Table, const std::string& Attributes, const MI_OBJ* Object, int64_t* Value) override {
        Calls.push_back("134");
        EXPECT_EQ(Table, 77);
        EXPECT_NE(Value, nullptr);
        Record r{Attributes, *Object, {}};
        const auto copy = [](const DPNT* p, int32_t n) {
            Pts out;
            for (int32_t i = 0; i < n; ++i) out.push_back({p[i].x, p[i].y});
            return out;
        };
        // The object type tells which member of MI_OBJ holds the shape. Lines and points carry
        // their coordinates in the record itself, so Parts stays empty for them.
        switch (Object->objtype) {
            case MfalObjPline: r.Parts.push_back(copy(Object->pline.data, Object->pline.points)); break;
            case MfalObjRegion:
                for (int32_t i = 0; i < Object->region.regions; ++i)
                    r.Parts.push_back(copy(Object->region.data[i].pPnts, Object->region.data[i].points));
                break;
            case MfalObjMultiPline:
                for (int32_t i = 0; i < Object->multipline.plines; ++i)
                    r.Parts.push_back(copy(Object->multipline.data[i].pPnts, Object->multipline.data[i].points));
                break;
            default: break;
        }
        Records.push_back(std::move(r));
    }
    void CloseTable(intptr_t Table) override {
        Calls.push_back("102");
        ClosedTable = Table;
    }
};

TFloatPointArrayEx Seg(const Pts& p) { return TFloatPointArrayEx{p, static_cast<int32_t>(p.size())}; }

// Coordinates are compared exactly, since they are handed on as doubles without going through
// text. The size check comes first because the loop indexes both lists.
void ExpectPoints(const Pts& got, const Pts& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// The loaded library is state shared by the whole process, so TearDown resets it; otherwise a fake
// left by one test would be seen by the next. The fixture is built anew for each test, and so is
// its Fake.
class MfalWriter : public ::testing::Test {
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { MfalLoad(); }  // back to "not loaded"

    std::shared_ptr<FakeMfal> Fake = std::make_shared<FakeMfal>();
};

// Both ways of not getting the MFAL writer count as false: the factory may return another writer
// or raise.
bool FactoryGivesMfal() {
    try {
        auto w = TGISWriter::GetGISObject(gfMFAL);
        return dynamic_cast<TGISWriterMFAL*>(w.get()) != nullptr;
    } catch (const Exception&) {
        return false;  // no MIF writer in this build to fall back to
    }
}

TEST_F(MfalWriter, LoaderStatuses) {
    // No real library is expected where the tests run, so the ordinary load has to fail and leave
    // no library object behind.
    MfalLoad();
    EXPECT_EQ(MfalStatus(), MfalStatusLoadFailed);
    EXPECT_FALSE(MfalLoaded());
    EXPECT_EQ(MfalLibrary(), nullptr);
    EXPECT_FALSE(FactoryGivesMfal());

    // The library is found but answers 0 to Initialize. That is a status of its own, and the
    // factory must not use such a library.
    Fake->InitResult = 0;
    MfalLoadLibrary(Fake);
    EXPECT_EQ(Fake->InitArg, 6510);
    EXPECT_EQ(MfalStatus(), MfalStatusRefused);
    EXPECT_FALSE(TGISWriter::MFAL_supported());
    EXPECT_FALSE(FactoryGivesMfal());

    // The same fake is loaded again with a good answer, which shows that a refusal is not
    // remembered.
    Fake->InitResult = 1;
    MfalLoadLibrary(Fake);
    EXPECT_EQ(MfalStatus(), MfalStatusLoaded);
    EXPECT_TRUE(TGISWriter::MFAL_supported());
    EXPECT_EQ(MfalLibrary(), Fake);
    EXPECT_TRUE(FactoryGivesMfal());
}

TEST_F(MfalWriter, FieldNamesUpTo31Bytes) {
    MI_ATTRDEF f{};
    // Fills the name with x so that a missing terminator would show up as trailing characters.
    std::memset(f.name, 'x', sizeof f.name);
    // 31 characters plus the terminator use bytes 0 to 31, so this is the longest name that fits.
    MfalFieldName(f.name, std::string(31, 'A'));
    EXPECT_EQ(std::string(f.name), std::string(31, 'A'));
    MfalFieldName(f.name, "ID");
    // Both strings are built with the explicit length 3, so the zero byte after ID takes part in
    // the comparison.
    EXPECT_EQ(std::string(f.name, 3), std::string("ID\0", 3));
    EXPECT_EQ(f.name[31], '\0');
    try {
        MfalFieldName(f.name, std::string(32, 'A'));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Field name is longer than 31");
    }
    // Counted in code page 1252: 16 umlauts are 16 bytes there (32 in UTF-8).
    TGISWriterMFAL w(Fake);
    w.StartHeader(2, otPoint);
    // 15 letters and 16 umlauts make 31 bytes in code page 1252, which is just allowed. Counted in
    // UTF-8 they would be 47 and be refused.
    EXPECT_NO_THROW(w.AddField(std::string(15, 'a') + "ää" "ää" "ää" "ää" "ää" "ää" "ää" "ää", gfChar, 10, 0));
    EXPECT_THROW(w.AddField(std::string(32, 'b'), gfChar, 10, 0), Exception);
}

// The table comes into being at the last field: projection, charset, then
// the table with every column.
TEST_F(MfalWriter, TableDefinition) {
    TGISWriterMFAL w(Fake);
    w.FileName = "/data/out/roads";
    w.CoordSys = "CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0";
    w.SetCodepage(1251);
    // Ten fields are announced, and the writer counts AddField calls against this number to know
    // which one is the last.
    w.StartHeader(10, otPline);
    const std::vector<std::pair<TGISField, uint8_t>> types = {
        {gfChar, 1},  {gfInteger, 3}, {gfSmallInt, 4}, {gfDecimal, 2}, {gfFloat, 8},
        {gfDate, 5},  {gfLogical, 6}, {gfTime, 37},    {gfDateTime, 38}, {gfInt64, 39}};
    for (size_t i = 0; i < types.size(); ++i) {
        // Checked before each field, the last one included, so the library must not be touched
        // until the definition is complete.
        EXPECT_TRUE(Fake->Calls.empty());
        // Width and decimals differ from column to column, for example 13 and 3 for F3, so values
        // that land in the wrong column are noticed.
        w.AddField("F" + std::to_string(i), types[i].first, static_cast<uint8_t>(10 + i), static_cast<uint8_t>(i));
    }
    // The order matters: the projection buffer must be filled before the table is created from it.
    EXPECT_EQ(Fake->Calls, (std::vector<std::string>{"150", "139", "106"}));
    EXPECT_EQ(Fake->CoordSys, w.CoordSys);
    // Derived from code page 1251 set above; the library wants its own charset number and not the
    // code page.
    EXPECT_EQ(Fake->Charset, 13);  // WindowsCyrillic
    EXPECT_EQ(Fake->TableFile, "/data/out/roads.tab");
    EXPECT_EQ(Fake->Mode, 5);
    EXPECT_EQ(Fake->ProjectionIn, Fake->ProjectionCreate);
    ASSERT_EQ(Fake->Fields.size(), types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(std::string(Fake->Fields[i].name), "F" + std::to_string(i));
        EXPECT_EQ(Fake->Fields[i].fieldtype, types[i].second) << i;
        EXPECT_EQ(Fake->Fields[i].width, 10 + i);
        EXPECT_EQ(Fake->Fields[i].decPlaces, i);
        EXPECT_EQ(Fake->Fields[i].bIndexed, 0);
    }
    w.Close();
    EXPECT_EQ(Fake->ClosedTable, 77);
    EXPECT_EQ(Fake->Calls.back(), "102");
    // A second Close must not hand the same table to the library again, so 102 may occur only
    // once.
    w.Close();
    EXPECT_EQ(std::count(Fake->Calls.begin(), Fake->Calls.end(), "102"), 1);
}

TEST_F(MfalWriter, TableWithoutFieldsIsCreatedAtOnce) {
    TGISWriterMFAL w(Fake);
    // With zero fields no AddField call will ever come to trigger the creation, so StartHeader has
    // to do it.
    w.StartHeader(0, otPoint);
    EXPECT_EQ(Fake->Calls, (std::vector<std::string>{"150", "139", "106"}));
    w.AddPoint(1, 2, "");
    ASSERT_EQ(Fake->Records.size(), 1u);
    EXPECT_EQ(Fake->Records[0].Attrib, "");
    w.Close();
}

TEST_F(MfalWriter, AttributeTextIsTabSeparated) {
    // Commas between values become tabs, while a comma inside quotes belongs to the text. That
    // text also keeps its quotes.
    EXPECT_EQ(TGISWriterMFAL::TabSeparated("1,\"Main St, 5\",2.5"), "1\t\"Main St, 5\"\t2.5");
    // Text with doubled quotes is passed on in its quoted form, but the plain "x" loses its quotes
    // because nothing in it needs them.
    EXPECT_EQ(TGISWriterMFAL::TabSeparated("\"say \"\"hi\"\"\",\"x\""), "\"say \"\"hi\"\"\"\tx");
    // A tab inside a value would look like a separator, so this value stays quoted. An empty text
    // among others becomes nothing between two tabs.
    EXPECT_EQ(TGISWriterMFAL::TabSeparated("\"a\tb\",\"\",3"), "\"a\tb\"\t\t3");
    // A single empty value keeps its quotes, which sets it apart from the next case, where there
    // is no value at all.
    EXPECT_EQ(TGISWriterMFAL::TabSeparated("\"\""), "\"\"");
    EXPECT_EQ(TGISWriterMFAL::TabSeparated(""), "");

    // In the writer's code page.
    TGISWriterMFAL w(Fake);
    w.SetCodepage(1251);
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 5, 0);
    w.AddField("NAME", gfChar, 20, 0);
    w.AddPoint(1, 2, "7,\"Москва\"");
    ASSERT_EQ(Fake->Records.size(), 1u);
    // The text is handed over as code page bytes and not as UTF-8; the separator is a single tab.
    EXPECT_EQ(Fake->Records[0].Attrib, "7\t" + Utf8ToCodePage("Москва", 1251));
    EXPECT_EQ(w.WrittenRecords(), 1);
}

TEST_F(MfalWriter, PolylineObjects) {
    TGISWriterMFAL w(Fake);
    w.StartHeader(1, otPline);
    w.AddField("ID", gfInteger, 5, 0);
    // Width 3, pattern 5 and a colour whose red and blue bytes trade places on the way to the
    // library: 0x0000FF arrives as 0xFF0000.
    w.Pen = TMIPen{3, 5, 0x0000FF};
    w.AddLine(0, 0, 1, 1, "1");
    // One part of three points becomes a polyline object, whereas the AddLine call above becomes a
    // line object with two end points.
    w.AddObject(1, false, "2");
    w.AddSection(0, Seg({{0, 0}, {1, 1}, {2, 0}}));
    w.AddObject(3, false, "3");
    w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    w.AddSection(1, Seg({{5, 5}, {6, 6}, {7, 5}}));
    // Two of three announced parts are in, yet only the two earlier objects have been written. The
    // record needs all parts at once, so it waits for the last one.
    EXPECT_EQ(Fake->Records.size(), 2u) << "written after the last part only";
    w.AddSection(2, Seg({{9, 9}, {8, 8}}));
    // An object without parts still yields a record, with no shape but with its attributes;
    // otherwise the row would be lost.
    w.AddObject(0, false, "4");
    w.Close();

    ASSERT_EQ(Fake->Records.size(), 4u);
    EXPECT_EQ(w.WrittenRecords(), 4);
    const MI_OBJ& line = Fake->Records[0].Obj;
    EXPECT_EQ(line.objtype, MfalObjLine);
    EXPECT_EQ(line.line.lbeg.x, 0);
    EXPECT_EQ(line.line.lend.y, 1);
    EXPECT_EQ(line.line.pen.width, 3);
    EXPECT_EQ(line.line.pen.pat, 5);
    EXPECT_EQ(line.line.pen.style, 2);
    EXPECT_EQ(line.line.pen.color, 0xFF0000);
    EXPECT_EQ(Fake->Records[0].Attrib, "1");

    const MI_OBJ& pline = Fake->Records[1].Obj;
    EXPECT_EQ(pline.objtype, MfalObjPline);
    EXPECT_EQ(pline.pline.points, 3);
    EXPECT_EQ(pline.pline.bSmooth, 0u);
    EXPECT_EQ(pline.pline.pen.color, 0xFF0000);
    ExpectPoints(Fake->Records[1].Parts[0], {{0, 0}, {1, 1}, {2, 0}});

    const MI_OBJ& multi = Fake->Records[2].Obj;
    EXPECT_EQ(multi.objtype, MfalObjMultiPline);
    EXPECT_EQ(multi.multipline.plines, 3);
    EXPECT_EQ(multi.multipline.pen.width, 3);
    ASSERT_EQ(Fake->Records[2].Parts.size(), 3u);
    ExpectPoints(Fake->Records[2].Parts[1], {{5, 5}, {6, 6}, {7, 5}});
    ExpectPoints(Fake->Records[2].Parts[2], {{9, 9}, {8, 8}});
    EXPECT_EQ(Fake->Records[2].Attrib, "3");

    EXPECT_EQ(Fake->Records[3].Obj.objtype, MfalObjNone);
    EXPECT_EQ(Fake->Records[3].Attrib, "4");
}

TEST_F(MfalWriter, RegionAndPointObjects) {
    TGISWriterMFAL w(Fake);
    w.StartHeader(0, otRegion);
    // Green looks the same after red and blue are exchanged, so only the background colour reveals
    // the exchange, arriving as 0xFF0000.
    w.Brush = TMIBrush{4, 0x00FF00, 0x0000FF};
    const Pts ring = {{0, 0}, {0, 1}, {1, 1}, {0, 0}};
    w.AddObject(1, false, "");
    w.AddSection(0, Seg(ring));
    const Pts hole = {{0.2, 0.2}, {0.3, 0.2}, {0.3, 0.3}, {0.2, 0.2}};
    w.AddObject(2, false, "");
    w.AddSection(0, Seg(ring));
    // A hole is handed over as one more ring of the same region, so the object below counts two of
    // them.
    w.AddSection(1, Seg(hole));
    w.Close();
    ASSERT_EQ(Fake->Records.size(), 2u);
    const MI_OBJ& r = Fake->Records[0].Obj;
    EXPECT_EQ(r.objtype, MfalObjRegion);
    EXPECT_EQ(r.region.regions, 1);
    EXPECT_EQ(r.region.brush.pat, 4);
    EXPECT_EQ(r.region.brush.forecolor, 0x00FF00);
    EXPECT_EQ(r.region.brush.backcolor, 0xFF0000);
    EXPECT_EQ(r.region.brush.transparent, 0);
    EXPECT_EQ(r.region.pen.style, 2);
    ExpectPoints(Fake->Records[0].Parts[0], ring);
    EXPECT_EQ(Fake->Records[1].Obj.region.regions, 2);
    ExpectPoints(Fake->Records[1].Parts[1], hole);

    // A second fake keeps the point record apart from the region records above.
    auto p = std::make_shared<FakeMfal>();
    TGISWriterMFAL pw(p);
    pw.StartHeader(0, otPoint);
    // The symbol is set after StartHeader and must be picked up when the point is added. Its
    // colour has red and blue exchanged as well.
    pw.Symbol = TMISymbol{35, 0x0000FF, 14};
    pw.AddPoint(7.5, 43.25, "");
    pw.Close();
    ASSERT_EQ(p->Records.size(), 1u);
    const MI_OBJ& pt = p->Records[0].Obj;
    EXPECT_EQ(pt.objtype, MfalObjPoint);
    EXPECT_EQ(pt.point.pnt.x, 7.5);
    EXPECT_EQ(pt.point.pnt.y, 43.25);
    EXPECT_EQ(pt.point.symbol.code, 35);
    EXPECT_EQ(pt.point.symbol.color, 0xFF0000);
    EXPECT_EQ(pt.point.symbol.pointsize, 14);
}

// A table that does not come into being is reported, not passed off as
// written.
TEST_F(MfalWriter, MissingLibraryOrTableRaises) {
    TGISWriterMFAL w(nullptr);
    w.FileName = "/nonexistent/x";
    try {
        // A field is announced, but the missing library is reported here already and not held back
        // until that field arrives.
        w.StartHeader(1, otPoint);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Cannot create file \"/nonexistent/x.tab\". The MFAL library is not loaded");
    }
    // After the failure, objects are ignored without an exception and are not counted, so the
    // count cannot claim records that do not exist.
    EXPECT_NO_THROW(w.AddPoint(1, 1, "1"));
    EXPECT_EQ(w.WrittenRecords(), 0);
    EXPECT_NO_THROW(w.Drop());

    // Plays a library that loads but cannot create the table, which it reports by the handle 0.
    class Refusing : public FakeMfal {
        intptr_t CreateTable(const std::string&, const MI_ATTRDEF*, int32_t, void*, int32_t) override { return 0; }
    };
    TGISWriterMFAL r(std::make_shared<Refusing>());
    r.FileName = "t";
    // Passes quietly because the table is only due with the last field; the error therefore comes
    // from AddField below.
    r.StartHeader(1, otPoint);
    EXPECT_THROW(r.AddField("ID", gfInteger, 5, 0), EFCreateError);
}

// The sample layer through the writer: every object arrives whole.
TEST_F(MfalWriter, SampleLayers) {
    for (TObjectTypes kind : {otPoint, otPline, otRegion}) {
        auto fake = std::make_shared<FakeMfal>();
        TGISWriterMFAL w(fake);
        const auto layer = gistest::MakeSampleLayer(kind, 1252);
        gistest::WriteSampleLayer(w, layer);
        w.Close();
        ASSERT_EQ(fake->Records.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const auto& rec = layer.Records[i];
            // The sample identifiers are one character long, so the first two characters of the
            // text are the identifier and the tab.
            EXPECT_EQ(fake->Records[i].Attrib.substr(0, 2), rec.Values[0] + "\t");
            // The fake copies no parts for points, so there is nothing further to compare.
            if (kind == otPoint) continue;
            const auto parts = gistest::SampleParts(rec);
            // A single part arrives as a plain polyline, which the fake records as exactly one
            // part.
            if (kind == otPline && parts.size() == 1) {
                ExpectPoints(fake->Records[i].Parts[0], parts[0]);
                continue;
            }
            // Several lines and the rings of a region arrive in one record, in their original
            // order.
            ASSERT_EQ(fake->Records[i].Parts.size(), parts.size());
            for (size_t k = 0; k < parts.size(); ++k) ExpectPoints(fake->Records[i].Parts[k], parts[k]);
        }
    }
}

// Every record handed to the library is counted once, whichever object
// operation brought it.
TEST_F(MfalWriter, EveryRecordHandedOverIsCounted) {
    for (TObjectTypes kind : {otPoint, otPline, otRegion})
        for (bool merge : {false, true}) {
            // Names the combination in a failure message, since the same checks run for six of
            // them.
            SCOPED_TRACE(std::to_string(kind) + (merge ? " merged" : ""));
            auto fake = std::make_shared<FakeMfal>();
            TGISWriterMFAL w(fake);
            const int32_t objects = gistest::WriteEveryObjectPath(w, kind, merge);
            w.Close();
            EXPECT_EQ(w.WrittenRecords(), static_cast<int32_t>(fake->Records.size()));
            // One object may lead to more than one record, so the number of objects is only a
            // lower limit.
            EXPECT_GE(w.WrittenRecords(), objects);
        }
}

}  // namespace
}  // namespace tarnex
