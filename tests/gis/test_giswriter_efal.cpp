// The EFAL binding (loader, CoordSys text) and the EFAL writers, observed
// through a recording fake of the library: the calls in order with their
// texts, the prepared statements and the geometry bytes.
#include "gis/tarnex_giswriter_efal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "gis/giswriter_count_util.h"
#include "gis/tarnex_init.h"
#include "foundation/tarnex_utf16.h"

namespace tarnex {
namespace {

using Calls = std::vector<std::string>;

// Logs each call as text and answers with fixed handles: session 10, native metadata 20, NativeX
// metadata 21, table 30 and statements from 100 up. The distinct ranges let a test see from a
// logged number which object the writer passed. A call set to fail is still logged, then returns 0
// or false.
class FakeEfal : public TEfalLibrary {
public:
    Calls Log;
    std::vector<std::vector<uint8_t>> Geometries;
    std::vector<std::string> Statements;  // prepared, by handle - 100
    // Failures on demand.
    bool FailMetadata = false, FailTable = false, FailAccess = false;
    std::string FailVariable;  // create or set of this variable fails

    static std::string T(const std::u16string& s) { return Utf16ToUtf8(s); }
    void L(const std::string& s) { Log.push_back(s); }

    bool BeginWriteAccess(EfalHandle s, EfalHandle t) override {
        L("BeginWriteAccess(" + std::to_string(s) + "," + std::to_string(t) + ")");
        return !FailAccess;
    }
    void CloseTable(EfalHandle, EfalHandle t) override { L("CloseTable(" + std::to_string(t) + ")"); }
    EfalHandle CreateTable(EfalHandle, EfalHandle m) override {
        L("CreateTable(" + std::to_string(m) + ")");
        return FailTable ? 0 : 30;
    }
    void DestroySession(EfalHandle s) override { L("DestroySession(" + std::to_string(s) + ")"); }
    void DestroyTableMetadata(EfalHandle, EfalHandle m) override { L("DestroyTableMetadata(" + std::to_string(m) + ")"); }
    void EndAccess(EfalHandle, EfalHandle t) override { L("EndAccess(" + std::to_string(t) + ")"); }
    void AddColumn(EfalHandle, EfalHandle m, const std::u16string& n, int32_t type, bool idx, uint32_t w, uint32_t d,
                   const std::u16string& cs) override {
        L("AddColumn(" + std::to_string(m) + "," + T(n) + "," + std::to_string(type) + "," + std::to_string(idx) +
          "," + std::to_string(w) + "," + std::to_string(d) + "," + T(cs) + ")");
    }
    EfalHandle CreateNativeTableMetadata(EfalHandle, const std::u16string& a, const std::u16string& p,
                                         int32_t c) override {
        L("CreateNativeTableMetadata(" + T(a) + "," + T(p) + "," + std::to_string(c) + ")");
        return FailMetadata ? 0 : 20;
    }
    EfalHandle CreateNativeXTableMetadata(EfalHandle, const std::u16string& a, const std::u16string& p,
                                          int32_t c) override {
        L("CreateNativeXTableMetadata(" + T(a) + "," + T(p) + "," + std::to_string(c) + ")");
        return FailMetadata ? 0 : 21;
    }
    bool CreateVariable(EfalHandle, const std::u16string& n) override {
        L("CreateVariable(" + T(n) + ")");
        return T(n) != FailVariable;
    }
    void DropVariable(EfalHandle, const std::u16string& n) override { L("DropVariable(" + T(n) + ")"); }
    EfalHandle InitializeSession(void* cb) override {
        L(std::string("InitializeSession(") + (cb ? "callback" : "null") + ")");
        return 10;
    }
    int32_t Insert(EfalHandle, const std::u16string& s) override {
        L("Insert(" + T(s) + ")");
        return 1;
    }
    void SetMetadata(EfalHandle, EfalHandle m, const std::u16string& k, const std::u16string& v) override {
        L("SetMetadata(" + std::to_string(m) + "," + T(k) + "," + T(v) + ")");
    }
    // Common end of the typed setters: logs the name with a type word and the value, and fails for
    // the variable named in FailVariable. The type word shows which setter the writer chose, so
    // int16 7 and int32 7 stay apart in the log.
    bool Set(const std::u16string& n, const std::string& what) {
        L("Set(" + T(n) + "," + what + ")");
        return T(n) != FailVariable;
    }
    bool SetVariableValueBoolean(EfalHandle, const std::u16string& n, bool v) override {
        return Set(n, std::string("bool ") + (v ? "true" : "false"));
    }
    bool SetVariableValueDate(EfalHandle, const std::u16string& n, const EFALDATE& v) override {
        return Set(n, "date " + std::to_string(v.year) + "-" + std::to_string(v.month) + "-" + std::to_string(v.day));
    }
    bool SetVariableValueDateTime(EfalHandle, const std::u16string& n, const EFALDATETIME& v) override {
        return Set(n, "datetime " + std::to_string(v.year) + "-" + std::to_string(v.month) + "-" +
                          std::to_string(v.day) + " " + std::to_string(v.hour) + ":" + std::to_string(v.minute) +
                          ":" + std::to_string(v.second) + "." + std::to_string(v.millisecond));
    }
    bool SetVariableValueDouble(EfalHandle, const std::u16string& n, double v) override {
        return Set(n, "double " + FloatToStrInvariant(v));
    }
    bool SetVariableValueGeometry(EfalHandle, const std::u16string& n, uint32_t size, const uint8_t* b,
                                  const std::u16string& cs) override {
        Geometries.emplace_back(b, b + size);
        return Set(n, "geometry " + std::to_string(size) + " " + T(cs));
    }
    bool SetVariableValueInt16(EfalHandle, const std::u16string& n, int16_t v) override {
        return Set(n, "int16 " + std::to_string(v));
    }
    bool SetVariableValueInt32(EfalHandle, const std::u16string& n, int32_t v) override {
        return Set(n, "int32 " + std::to_string(v));
    }
    bool SetVariableValueInt64(EfalHandle, const std::u16string& n, int64_t v) override {
        return Set(n, "int64 " + std::to_string(v));
    }
    bool SetVariableValueString(EfalHandle, const std::u16string& n, const std::u16string& v) override {
        return Set(n, "string " + T(v));
    }
    bool SetVariableValueStyle(EfalHandle, const std::u16string& n, const std::u16string& v) override {
        return Set(n, "style " + T(v));
    }
    bool SetVariableValueTime(EfalHandle, const std::u16string& n, const EFALTIME& v) override {
        return Set(n, "time " + std::to_string(v.hour) + ":" + std::to_string(v.minute) + ":" +
                          std::to_string(v.second) + "." + std::to_string(v.millisecond));
    }
    EfalHandle Prepare(EfalHandle, const std::u16string& s) override {
        Statements.push_back(T(s));
        L("Prepare(" + T(s) + ")");
        // The text is stored first, so the first statement gets 100 and Statements[h - 100] is the
        // text behind handle h.
        return 100 + Statements.size() - 1;
    }
    int32_t ExecuteInsert(EfalHandle, EfalHandle st) override {
        L("ExecuteInsert(" + std::to_string(st) + ")");
        return 1;
    }
    void DisposeStmt(EfalHandle, EfalHandle st) override { L("DisposeStmt(" + std::to_string(st) + ")"); }

    // The entries from the first that starts with prefix on.
    Calls From(const std::string& prefix) const {
        // rfind with start 0 can match at the beginning of the entry only, which makes it a prefix
        // test. Without a match the result is empty, so callers that index it rely on the call
        // having been logged.
        for (size_t i = 0; i < Log.size(); ++i)
            if (Log[i].rfind(prefix, 0) == 0) return Calls(Log.begin() + static_cast<std::ptrdiff_t>(i), Log.end());
        return {};
    }
};

// Little-endian reader of the geometry bytes.
struct Bytes {
    // A reference, so the vector must outlive the reader; P is the position of the next byte and
    // equals B.size() once the whole geometry has been read.
    const std::vector<uint8_t>& B;
    size_t P = 0;
    template <typename T>
    T Get() {
        T v{};
        // A read past the end is reported but does not stop the test: the value stays zero and P
        // still moves on, so the later check of P against the size fails as well.
        EXPECT_LE(P + sizeof(T), B.size());
        // memcpy is used because the values sit at unaligned offsets; it keeps the machine's byte
        // order, so the reader fits little-endian machines.
        if (P + sizeof(T) <= B.size()) std::memcpy(&v, B.data() + P, sizeof(T));
        P += sizeof(T);
        return v;
    }
    void Header(uint32_t type) {
        // A WKB geometry opens with the byte order flag, 1 for little-endian, and a 32-bit type
        // number, five bytes in all.
        EXPECT_EQ(Get<uint8_t>(), 1) << "at " << P;
        EXPECT_EQ(Get<uint32_t>(), type) << "at " << P;
    }
    std::vector<TFloatPoint> Run() {
        // Reads a 32-bit count and that many x, y pairs. It serves lines, after their Header, and
        // polygon rings, which have no header of their own.
        std::vector<TFloatPoint> out(Get<uint32_t>());
        for (auto& p : out) {
            p.x = Get<double>();
            p.y = Get<double>();
        }
        return out;
    }
    void Gpkg(const std::array<uint8_t, 8>& h) {
        for (uint8_t b : h) EXPECT_EQ(Get<uint8_t>(), b);
    }
};

TFloatPointArrayEx Seg(const std::vector<TFloatPoint>& p) {
    return TFloatPointArrayEx{p, static_cast<int32_t>(p.size())};
}

// Closed ring: five points for four corners, the last equal to the first. It runs clockwise and
// Hole, inside it, runs counter-clockwise.
const std::vector<TFloatPoint> Square = {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}};
const std::vector<TFloatPoint> Hole = {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}};

class EfalWriter : public ::testing::Test {
protected:
    void SetUp() override { Initialize(); }
    void TearDown() override { EfalLoad(""); }  // back to "not loaded"

    std::shared_ptr<FakeEfal> Fake = std::make_shared<FakeEfal>();
};

TEST(EfalBinding, CoordSysText) {
    EXPECT_EQ(CoordSysToEfal("CoordSys Earth Projection 1, 104"), "mapinfo:coordsys 1,104");
    // Unit names turn into numbers, here "m" into 7. The Bounds clause is dropped but the blank in
    // front of it stays, hence the trailing blank in this result and the next; texts without
    // Bounds have none.
    EXPECT_EQ(CoordSysToEfal("CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0 Bounds (0, 0) (1, 1)"),
              "mapinfo:coordsys 8,104,7,9,0,0.9996,500000,0 ");
    EXPECT_EQ(CoordSysToEfal("CoordSys NonEarth Units \"survey ft\" Bounds (0, 0) (1, 1)"),
              "mapinfo:coordsys nonearth units 8 ");
    EXPECT_EQ(CoordSysToEfal("CoordSys Earth Projection 3, 74, \"KM\", 0"), "mapinfo:coordsys 3,74,1,0");
}

TEST_F(EfalWriter, LoaderAndFactory) {
    EfalLoad("/some/folder");
    EXPECT_EQ(EfalStatus(), EfalStatusLoadFailed);
    EXPECT_FALSE(TGISWriter::EFAL_supported());
    EfalLoadLibrary(Fake);
    EXPECT_TRUE(TGISWriter::EFAL_supported());
    auto e = TGISWriter::GetGISObject(gfEFAL);
    auto x = TGISWriter::GetGISObject(gfEFALx);
    ASSERT_NE(dynamic_cast<TGISWriterEFAL*>(e.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TGISWriterEFALx*>(e.get()), nullptr);
    ASSERT_NE(dynamic_cast<TGISWriterEFALx*>(x.get()), nullptr);
    EXPECT_FALSE(static_cast<TGISWriterTAB*>(e.get())->nativeX());
    EXPECT_TRUE(static_cast<TGISWriterTAB*>(x.get())->nativeX());
}

// Table set-up: the calls in order, the column types and widths, and the
// three statements with quoted identifiers.
TEST_F(EfalWriter, TableSetUpAndStatements) {
    TGISWriterEFAL w(Fake);
    // The name has a blank and a dot. The part after the last slash becomes the table name whole,
    // .v2 included, and the file gets .tab added instead of exchanged for it.
    w.FileName = "/data/out/my roads.v2";
    w.SetCodepage(1250);
    // Four fields are declared, and the log below shows the table being created only after the
    // fourth column. The geometry and style columns and their variables come before the fields;
    // the @col variables and the statements follow once write access has begun.
    w.StartHeader(4, otPline);
    w.AddField("ID", gfInteger, 10, 0);
    w.AddField("NAME X", gfChar, 40, 0);
    w.AddField("we`ird", gfDecimal, 12, 3);
    w.AddField("BIG", gfInt64, 20, 0);
    // The numbers after a column name are its type, index flag, width and decimals; here a width
    // reaches the library for the text and decimal columns only. The back quote in we`ird stays
    // single as a column name and is doubled inside the quoted SQL name.
    EXPECT_EQ(Fake->Log, (Calls{
        "InitializeSession(null)",
        "CreateNativeTableMetadata(my roads.v2,/data/out/my roads.v2.tab,11)",
        "SetMetadata(20,\\BlockSizeMapFile,512)",
        "AddColumn(20,obj,13,0,0,0,mapinfo:coordsys 1,104)",
        "AddColumn(20,style,36,0,0,0,)",
        "CreateVariable(@objvar)",
        "CreateVariable(@stylevar)",
        "AddColumn(20,ID,3,0,0,0,)",
        "AddColumn(20,NAME X,1,0,40,0,)",
        "AddColumn(20,we`ird,2,0,12,3,)",
        "AddColumn(20,BIG,40,0,0,0,)",
        "CreateTable(20)",
        "DestroyTableMetadata(20)",
        "BeginWriteAccess(10,30)",
        "CreateVariable(@col1var)",
        "CreateVariable(@col2var)",
        "CreateVariable(@col3var)",
        "CreateVariable(@col4var)",
        "Prepare(insert into `my roads.v2` (`obj`,`style`,`ID`,`NAME X`,`we``ird`,`BIG`) values "
        "(@objvar,@stylevar,@col1var,@col2var,@col3var,@col4var))",
        "Prepare(insert into `my roads.v2` (`obj`,`ID`,`NAME X`,`we``ird`,`BIG`) values "
        "(@objvar,@col1var,@col2var,@col3var,@col4var))",
        "Prepare(insert into `my roads.v2` (`ID`,`NAME X`,`we``ird`,`BIG`) values "
        "(@col1var,@col2var,@col3var,@col4var))"}));
    Fake->Log.clear();
    w.Close();
    // The statements are, in order, with geometry and style (100), with geometry only (101) and
    // with neither (102). Tear-down ends write access, frees the statements, closes the table and
    // drops the variables before the session they belong to goes last.
    EXPECT_EQ(Fake->Log, (Calls{"EndAccess(30)", "DisposeStmt(100)", "DisposeStmt(101)", "DisposeStmt(102)",
                                "CloseTable(30)", "DropVariable(@objvar)", "DropVariable(@stylevar)",
                                "DropVariable(@col1var)", "DropVariable(@col2var)", "DropVariable(@col3var)",
                                "DropVariable(@col4var)", "DestroySession(10)"}));
    Fake->Log.clear();
    // A second Close must find nothing left to release, or handles would be freed twice.
    w.Close();
    EXPECT_TRUE(Fake->Log.empty());
}

TEST_F(EfalWriter, TableWithoutGeometryAndNativeX) {
    TGISWriterEFALx w(Fake);
    w.FileName = "t";
    w.BlockSize = 511;
    EXPECT_NO_THROW(w.SetCodepage(65001));
    EXPECT_EQ(w.Codepage(), 65001);
    w.StartHeader(1, otNone);
    w.AddField("A", gfChar, 5, 0);
    w.AddObject(0, false, "\"x\"");
    w.AddObject(2, false, "\"y\"");  // sections of a table without geometry are ignored
    w.AddSection2(0, 0, 0, 1, 1);
    w.AddSection2(1, 0, 0, 1, 1);
    w.Close();
    EXPECT_EQ(Fake->Log[1], "CreateNativeXTableMetadata(t,t.tab,57)");
    EXPECT_EQ(Fake->From("SetMetadata"), Calls{});
    EXPECT_EQ(Fake->Statements[0], "insert into `t` (`A`) values (@col1var)");
    // Without geometry and style columns the first two texts come out the same; the rows still go
    // through the second, handle 101, as counted below.
    EXPECT_EQ(Fake->Statements[1], Fake->Statements[0]);
    EXPECT_TRUE(Fake->Geometries.empty());
    EXPECT_EQ(std::count(Fake->Log.begin(), Fake->Log.end(), "ExecuteInsert(101)"), 2);
    EXPECT_EQ(w.WrittenRecords(), 2);
    EXPECT_EQ(std::count(Fake->Log.begin(), Fake->Log.end(), "DropVariable(@objvar)"), 0);
}

TEST_F(EfalWriter, AttributeVariablesByType) {
    TGISWriterEFAL w(Fake);
    w.FileName = "v";
    w.StartHeader(9, otPoint);
    const std::vector<TGISField> types = {gfChar, gfInteger, gfSmallInt, gfDecimal, gfFloat,
                                          gfDate, gfLogical, gfTime, gfDateTime};
    // The field names count from F0 but the variables from 1, so types[0] is bound to @col1var.
    for (size_t i = 0; i < types.size(); ++i) w.AddField("F" + std::to_string(i), types[i], 10, 2);
    Fake->Log.clear();
    // Quotes keep the comma inside the first value. Dates and times are runs of digits cut at
    // fixed places: 235958123 is 23:59:58.123, and 20240229 is logged as 2024-2-29 because the
    // parts are numbers.
    w.AddPoint(1, 2, "\"Zürich, 5\",-42,7,1.25,-0.5,20240229,y,235958123,19991231080910500");
    // Attributes are bound first, the geometry next and the insert last. The point takes 29 bytes:
    // 8 of header, 5 of WKB start and two doubles. Statement 101 is used because the default
    // symbol needs no style.
    EXPECT_EQ(Fake->Log, (Calls{"Set(@col1var,string Zürich, 5)", "Set(@col2var,int32 -42)",
                                "Set(@col3var,int16 7)", "Set(@col4var,double 1.25)",
                                "Set(@col5var,double -0.5)", "Set(@col6var,date 2024-2-29)",
                                "Set(@col7var,bool true)", "Set(@col8var,time 23:59:58.123)",
                                "Set(@col9var,datetime 1999-12-31 8:9:10.500)",
                                "Set(@objvar,geometry 29 mapinfo:coordsys 1,104)", "ExecuteInsert(101)"}));
    // Not a number, and a SmallInt out of range: conversion errors.
    EXPECT_THROW(w.AddPoint(1, 2, "a,x1,7,1,1,20240101,n,000000000,19991231080910500"), EConvertError);
    // 70000 exceeds the 16-bit maximum of 32767 and must not wrap round.
    EXPECT_THROW(w.AddPoint(1, 2, "a,1,70000,1,1,20240101,n,000000000,19991231080910500"), EConvertError);
    EXPECT_THROW(w.AddPoint(1, 2, "a,1,7,1.5.1,1,20240101,n,000000000,19991231080910500"), EConvertError);
    // Every value is bound for every row: a short text is refused.
    EXPECT_THROW(w.AddPoint(1, 2, "a,1"), Exception);
    // The four refused rows leave the count at the one row that was inserted.
    EXPECT_EQ(w.WrittenRecords(), 1);
}

TEST_F(EfalWriter, PointGeometryAndSymbolStyle) {
    TGISWriterEFAL w(Fake);
    w.FileName = "p";
    w.StartHeader(0, otPoint);
    w.AddPoint(7.5, -43.25, "");
    w.Symbol = TMISymbol{35, 0, 12};
    w.AddPoint(1, 2, "");
    // Colours change byte order on the way into the style: 0x0000FF is written as 0xFF0000, which
    // is 16711680.
    w.Symbol = TMISymbol{34, 0x0000FF, 9};
    w.AddPoint(1, 2, "");
    ASSERT_EQ(Fake->Geometries.size(), 3u);
    Bytes b{Fake->Geometries[0]};
    // A point has the header without envelope, so the WKB starts right after eight bytes.
    b.Gpkg(GpkgHeaderNoEnvelope);
    b.Header(1);
    EXPECT_EQ(b.Get<double>(), 7.5);
    EXPECT_EQ(b.Get<double>(), -43.25);
    EXPECT_EQ(b.P, Fake->Geometries[0].size());
    const Calls after = Fake->From("Set(@objvar");
    EXPECT_EQ(after[1], "ExecuteInsert(101)") << "default symbol: no style";
    EXPECT_NE(std::find(Fake->Log.begin(), Fake->Log.end(),
                        "Set(@stylevar,style Symbol (35,0,12,\"MapInfo Symbols\",0,0))"),
              Fake->Log.end());
    EXPECT_NE(std::find(Fake->Log.begin(), Fake->Log.end(),
                        "Set(@stylevar,style Symbol (34,16711680,9,\"MapInfo Symbols\",0,0))"),
              Fake->Log.end());
    // The two symbols other than the default went through statement 100, which has the style
    // column.
    EXPECT_EQ(std::count(Fake->Log.begin(), Fake->Log.end(), "ExecuteInsert(100)"), 2);
    EXPECT_EQ(w.WrittenRecords(), 3);
}

TEST_F(EfalWriter, PolylineGeometryAndEnvelope) {
    TGISWriterEFAL w(Fake);
    w.FileName = "l";
    w.StartHeader(0, otPline);
    w.AddObject(1, false, "");
    // The object announced one section, so this call completes it and the row is inserted.
    w.AddSection(0, Seg({{1, 5}, {3, 2}}));
    w.Pen = TMIPen{2, 2, 0x0000FF};
    w.AddObject(2, false, "");
    w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    // The second of two sections completes the object. Its lowest x, -1, and highest y, 7, must
    // widen the envelope begun by the first section, whose y of 0 remains the lowest.
    w.AddSection(1, Seg({{-1, 7}, {2, 2}, {3, 3}}));
    ASSERT_EQ(Fake->Geometries.size(), 2u);

    Bytes b{Fake->Geometries[0]};
    b.Gpkg(GpkgHeaderXYEnvelope);
    // The envelope is taken over all points, not from the ends in order: the lowest y, 2, belongs
    // to the second point.
    EXPECT_EQ(b.Get<double>(), 1);  // minx
    EXPECT_EQ(b.Get<double>(), 3);  // maxx
    EXPECT_EQ(b.Get<double>(), 2);  // miny
    EXPECT_EQ(b.Get<double>(), 5);  // maxy
    b.Header(2);
    EXPECT_EQ(b.Run(), (std::vector<TFloatPoint>{{1, 5}, {3, 2}}));
    EXPECT_EQ(b.P, Fake->Geometries[0].size());

    Bytes m{Fake->Geometries[1]};
    m.Gpkg(GpkgHeaderXYEnvelope);
    EXPECT_EQ(m.Get<double>(), -1);
    EXPECT_EQ(m.Get<double>(), 3);
    EXPECT_EQ(m.Get<double>(), 0);
    EXPECT_EQ(m.Get<double>(), 7);
    // Two sections make a multi-line: type 5, the count, then two lines that each repeat the
    // five-byte start with type 2.
    m.Header(5);
    EXPECT_EQ(m.Get<uint32_t>(), 2u);
    m.Header(2);
    EXPECT_EQ(m.Run().size(), 2u);
    m.Header(2);
    EXPECT_EQ(m.Run(), (std::vector<TFloatPoint>{{-1, 7}, {2, 2}, {3, 3}}));
    EXPECT_EQ(m.P, Fake->Geometries[1].size());

    // Default pen: no style; the red pen of width 2 as a pen clause only.
    const Calls first = Fake->From("Set(@objvar");
    EXPECT_EQ(first[1], "ExecuteInsert(101)");
    EXPECT_NE(std::find(Fake->Log.begin(), Fake->Log.end(), "Set(@stylevar,style Pen (2,2,16711680))"),
              Fake->Log.end());
    EXPECT_EQ(Fake->Log.back(), "ExecuteInsert(100)");
}

TEST_F(EfalWriter, RegionGeometryAndStyle) {
    TGISWriterEFAL w(Fake);
    w.FileName = "r";
    w.StartHeader(0, otRegion);
    w.AddObject(2, false, "");
    w.AddSection(0, Seg(Square));
    w.AddSection(1, Seg(Hole));
    // The brush is set after the first object is complete, so it affects the second one alone.
    // Green, 0x00FF00, is the same with its bytes reversed: 65280.
    w.Brush = TMIBrush{2, 0x00FF00, 0};
    w.AddObject(1, false, "");
    w.AddSection(0, Seg(Square));
    ASSERT_EQ(Fake->Geometries.size(), 2u);
    Bytes b{Fake->Geometries[0]};
    b.Gpkg(GpkgHeaderXYEnvelope);
    for (double v : {0.0, 4.0, 0.0, 4.0}) EXPECT_EQ(b.Get<double>(), v);
    // One polygon holds both rings: type 3, the ring count, then the points of each ring without a
    // header between them.
    b.Header(3);
    EXPECT_EQ(b.Get<uint32_t>(), 2u);
    EXPECT_EQ(b.Run(), Square);
    EXPECT_EQ(b.Run(), Hole);
    EXPECT_EQ(b.P, Fake->Geometries[0].size());
    // Only the brush differs from the default, yet the style of this region carries the pen clause
    // as well.
    EXPECT_NE(std::find(Fake->Log.begin(), Fake->Log.end(), "Set(@stylevar,style Pen (1,2,0) Brush (2,65280,0))"),
              Fake->Log.end());
}

// Index 0, 1, -2, 3: two polygons of two rings each, counts filled in.
TEST_F(EfalWriter, MultiPolygonCountsPolygonsAndRings) {
    // o shifts the ring along both axes, so the second polygon lies from 10 to 14, clear of the
    // first.
    const auto square = [](double o) {
        return std::vector<TFloatPoint>{{o, o}, {o, o + 4}, {o + 4, o + 4}, {o + 4, o}, {o, o}};
    };
    const auto hole = [](double o) {
        return std::vector<TFloatPoint>{{o + 1, o + 1}, {o + 2, o + 1}, {o + 2, o + 2}, {o + 1, o + 1}};
    };
    // A negative index or a repeated 0 starts a new polygon here; the other indexes add a ring to
    // the current one. Both lists must therefore give the same bytes.
    for (const std::vector<int32_t>& indexes : {std::vector<int32_t>{0, 1, -2, 3}, std::vector<int32_t>{0, 1, 0, 3}}) {
        auto fake = std::make_shared<FakeEfal>();
        TGISWriterEFAL w(fake);
        w.FileName = "m";
        w.StartHeader(0, otRegion);
        w.AddObject(4, true, "");
        w.AddSection(indexes[0], Seg(square(0)));
        w.AddSection(indexes[1], Seg(hole(0)));
        w.AddSection(indexes[2], Seg(square(10)));
        w.AddSection(indexes[3], Seg(hole(10)));
        ASSERT_EQ(fake->Geometries.size(), 1u);
        Bytes b{fake->Geometries[0]};
        b.Gpkg(GpkgHeaderXYEnvelope);
        for (double v : {0.0, 14.0, 0.0, 14.0}) EXPECT_EQ(b.Get<double>(), v);
        b.Header(6);
        EXPECT_EQ(b.Get<uint32_t>(), 2u);
        for (double o : {0.0, 10.0}) {
            b.Header(3);
            EXPECT_EQ(b.Get<uint32_t>(), 2u);
            EXPECT_EQ(b.Run(), square(o));
            EXPECT_EQ(b.Run(), hole(o));
        }
        EXPECT_EQ(b.P, fake->Geometries[0].size());
    }
}

// An object without parts takes the statement without the geometry column
// instead of the previous object's geometry.
TEST_F(EfalWriter, ObjectWithoutPartsHasNoGeometry) {
    TGISWriterEFAL w(Fake);
    w.FileName = "n";
    w.StartHeader(1, otPline);
    w.AddField("ID", gfInteger, 5, 0);
    w.AddLine(0, 0, 1, 1, "1");
    Fake->Log.clear();
    w.AddObject(0, false, "2");
    // Neither @objvar nor @stylevar is set, and statement 102 names neither, so the geometry left
    // from the line before cannot reach this row.
    EXPECT_EQ(Fake->Log, (Calls{"Set(@col1var,int32 2)", "ExecuteInsert(102)"}));
    EXPECT_EQ(Fake->Statements[2], "insert into `n` (`ID`) values (@col1var)");
    EXPECT_EQ(w.WrittenRecords(), 2);

    // With no fields at all the row names the style column.
    auto f2 = std::make_shared<FakeEfal>();
    TGISWriterEFAL z(f2);
    z.FileName = "z";
    z.StartHeader(0, otPline);
    EXPECT_EQ(f2->Statements.size(), 3u) << "a table without fields exists at once";
    EXPECT_EQ(f2->Statements[2], "insert into `z` (`style`) values (@stylevar)");
}

TEST_F(EfalWriter, FailuresRaiseTheirMessages) {
    // Builds a fresh fake, applies the failure, then runs set-up and one point, returning the
    // message or "no error". The try spans all steps because the table is created in StartHeader
    // with 0 fields but in the last AddField otherwise.
    const auto run = [](const std::function<void(FakeEfal&)>& setup, int32_t fields) {
        auto fake = std::make_shared<FakeEfal>();
        setup(*fake);
        TGISWriterEFAL w(fake);
        w.FileName = "f";
        try {
            w.StartHeader(fields, otPoint);
            for (int32_t i = 0; i < fields; ++i) w.AddField("A" + std::to_string(i), gfInteger, 5, 0);
            w.AddPoint(1, 1, fields ? "1" : "");
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(run([](FakeEfal& f) { f.FailMetadata = true; }, 1), "EFAL: Failed to create table metadata");
    EXPECT_EQ(run([](FakeEfal& f) { f.FailTable = true; }, 1), "EFAL: Failed to create a table");
    EXPECT_EQ(run([](FakeEfal& f) { f.FailAccess = true; }, 1), "EFAL: Failed to BeginWriteAccess");
    EXPECT_EQ(run([](FakeEfal& f) { f.FailVariable = "@col1var"; }, 1), "EFAL: Failed to create variable @col1var");
    EXPECT_EQ(run([](FakeEfal& f) { f.FailVariable = "@objvar"; }, 0), "EFAL: Failed to create variable @objvar");
    // The same steps without a failure raise nothing, which ties the messages above to the failure
    // switched on.
    EXPECT_EQ(run([](FakeEfal&) {}, 1), "no error");

    // A set that fails after the variable exists.
    class SetFails : public FakeEfal {
        // Replaces the 32-bit integer setter alone, so variables are created normally and the
        // failure comes from binding the row's value.
        bool SetVariableValueInt32(EfalHandle, const std::u16string&, int32_t) override { return false; }
    };
    TGISWriterEFAL w(std::make_shared<SetFails>());
    w.FileName = "s";
    w.StartHeader(1, otPoint);
    w.AddField("A", gfInteger, 5, 0);
    try {
        w.AddPoint(1, 1, "1");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "EFAL: Failed to set variable @col1var");
    }
    EXPECT_EQ(w.WrittenRecords(), 0);

    // A writer can be built without a library; it raises when StartHeader needs one.
    TGISWriterEFAL none(nullptr);
    none.FileName = "x";
    EXPECT_THROW(none.StartHeader(0, otPoint), EFCreateError);
}

// Every row the library inserts is counted once, whichever object
// operation brought it.
TEST_F(EfalWriter, EveryInsertedRowIsCounted) {
    for (TObjectTypes kind : {otPoint, otPline, otRegion})
        for (bool merge : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (merge ? " merged" : ""));
            auto fake = std::make_shared<FakeEfal>();
            TGISWriterEFAL w(fake);
            w.FileName = "rows";
            const int32_t objects = gistest::WriteEveryObjectPath(w, kind, merge);
            w.Close();
            // The prefix ends at the bracket, so inserts through each of the three statements are
            // counted.
            const auto inserts = std::count_if(fake->Log.begin(), fake->Log.end(),
                                               [](const std::string& c) { return c.rfind("ExecuteInsert(", 0) == 0; });
            EXPECT_EQ(w.WrittenRecords(), static_cast<int32_t>(inserts));
            // An object may bring more than one row, so the number of objects is only a lower
            // limit.
            EXPECT_GE(w.WrittenRecords(), objects);
        }
}

}  // namespace
}  // namespace tarnex
