// The TAB writers' base (Drop, the file-size check) and the MITAB writer,
// whose tables are read back with GDAL as an independent reader.
#include "gis/tarnex_giswriter_tab.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "gis/bindings/mitab.h"
#include "support/gis_sample_layer.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_init.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

// The Bounds span 500 km each way. TAB files keep coordinates as 32-bit integers spread over the
// bounds, so a tighter box gives finer steps. Zone 32 has its central meridian at 9 degrees, the
// value the projected test relies on.
const std::string UtmBounds =
    "CoordSys Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0 Bounds (300000, 4800000) (800000, 5300000)";

// Gives each test a temporary directory of its own, so tables of the same name cannot meet.
// Writers are locals of the test bodies and are therefore gone before the directory is removed.
class TabWriter : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes with the library
    // unloaded or into an empty path.
    void SetUp() override {
        Initialize();
        ASSERT_TRUE(MitabLoaded());
        Dir = gistest::MakeTempDir("tarnex_tab");
        ASSERT_FALSE(Dir.empty());
    }
    void TearDown() override { fs::remove_all(Dir); }

    // The file name goes in without an extension, since one table consists of several files that
    // share it. The code page is set here, ahead of StartHeader, because the table header declares
    // the charset.
    std::unique_ptr<TGISWriter> NewWriter(const std::string& name, uint16_t codepage = 1252) {
        auto w = TGISWriter::GetGISObject(gfMITAB);
        w->FileName = Dir + "/" + name;
        w->SetCodepage(codepage);
        return w;
    }

    // Reads in binary mode so that the bytes arrive unchanged. A file that cannot be opened yields
    // an empty string, which makes a search for the expected text fail.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Style strings of the features as GDAL reports them.
    static std::vector<std::string> Styles(const std::string& path) {
        std::vector<std::string> out;
        GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        // A table that does not open gives an empty list; callers check the count before they look
        // at an entry.
        if (!ds) return out;
        OGRLayerH l = GDALDatasetGetLayer(ds, 0);
        while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
            const char* s = OGR_F_GetStyleString(f);
            // A feature without a style is kept as an empty string, so that positions in the list
            // still match the features.
            out.push_back(s ? s : "");
            // The caller owns each feature it fetches and has to release it before the dataset is
            // closed.
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        return out;
    }

    std::string Dir;
};

std::string OgrDate(const std::string& compact) {
    return compact.substr(0, 4) + "/" + compact.substr(4, 2) + "/" + compact.substr(6, 2);
}

// Turns HHMMSSmmm into the form GDAL prints: 123456789 becomes 12:34:56.789. Zero milliseconds are
// left out, so 000000000 becomes 00:00:00.
std::string OgrTime(const std::string& compact) {
    std::string t = compact.substr(0, 2) + ":" + compact.substr(2, 2) + ":" + compact.substr(4, 2);
    if (compact.substr(6) != "000") t += "." + compact.substr(6);
    return t;
}

// Compares with a tolerance, unlike the shapefile tests, because a TAB file rounds coordinates to
// a grid set by its bounds. The sizes are checked fatally first, since both lists are indexed
// together.
void ExpectSameParts(const std::vector<std::vector<TFloatPoint>>& want,
                     const std::vector<std::vector<TFloatPoint>>& got, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << "part " << i;
        for (size_t k = 0; k < want[i].size(); ++k) {
            EXPECT_NEAR(got[i][k].x, want[i][k].x, tol) << "part " << i << " point " << k;
            EXPECT_NEAR(got[i][k].y, want[i][k].y, tol) << "part " << i << " point " << k;
        }
    }
}

TEST_F(TabWriter, FactoryGivesTheMitabWriterWhenTheLibraryIsLoaded) {
    auto w = TGISWriter::GetGISObject(gfMITAB);
    // This check must be fatal: the static_cast in the next statement is valid only if the object
    // really is a TAB writer.
    ASSERT_NE(dynamic_cast<TGISWriterMITAB*>(w.get()), nullptr);
    EXPECT_FALSE(static_cast<TGISWriterTAB*>(w.get())->nativeX());
}

// The sample layer of every kind reads back equal through GDAL: geometry,
// values, types and the lat/long coordinate system.
TEST_F(TabWriter, SampleLayersReadBackEqual) {
    for (TObjectTypes kind : {otPoint, otPline, otRegion}) {
        SCOPED_TRACE(kind);
        const auto layer = gistest::MakeSampleLayer(kind, 1252);
        auto w = NewWriter("sample" + std::to_string(kind));
        gistest::WriteSampleLayer(*w, layer);
        EXPECT_EQ(w->WrittenRecords(), 3);
        // The table has to be closed before GDAL opens it, so that everything is on disk.
        w->Close();

        const auto read = gistest::ReadWithOgr(w->FileName + ".tab");
        ASSERT_TRUE(read.Opened) << read.Error;
        EXPECT_EQ(read.DriverName, "MapInfo File");
        OGRSpatialReferenceH srs = OSRNewSpatialReference(read.SrsWkt.c_str());
        EXPECT_TRUE(OSRIsGeographic(srs));
        // 6378137 metres is the equatorial radius of the WGS 84 ellipsoid. Together with the
        // geographic check it shows that the default system is written even though the test sets
        // none.
        EXPECT_DOUBLE_EQ(OSRGetSemiMajor(srs, nullptr), 6378137);
        OSRRelease(srs);

        ASSERT_EQ(read.Fields.size(), 5u);
        EXPECT_EQ(read.Fields[0].Name, "ID");
        EXPECT_EQ(read.Fields[0].Type, OFTInteger);
        EXPECT_EQ(read.Fields[1].Type, OFTReal);
        EXPECT_EQ(read.Fields[2].Type, OFTString);
        EXPECT_EQ(read.Fields[2].Width, 40);
        EXPECT_EQ(read.Fields[3].Type, OFTDate);
        EXPECT_EQ(read.Fields[4].Type, OFTTime);

        ASSERT_EQ(read.Features.size(), layer.Records.size());
        for (size_t i = 0; i < layer.Records.size(); ++i) {
            const auto& rec = layer.Records[i];
            const auto& f = read.Features[i];
            EXPECT_EQ(f.Values[0], rec.Values[0]);
            // Compared as numbers, because the text GDAL prints for a real need not match the text
            // that was written.
            EXPECT_DOUBLE_EQ(std::stod(f.Values[1]), std::stod(rec.Values[1]));
            EXPECT_EQ(f.Values[2], rec.Values[2]);
            EXPECT_EQ(f.Values[3], OgrDate(rec.Values[3]));
            EXPECT_EQ(f.Values[4], OgrTime(rec.Values[4]));
            // Default lat/long bounds: a few millionths of a degree.
            if (kind == otPoint)
                ExpectSameParts({{rec.Point}}, f.Parts, 1e-6);
            else
                ExpectSameParts(gistest::SampleParts(rec), f.Parts, 1e-6);
        }
        // The third region has two outer rings and must come back as two polygons. Points and
        // lines contain none.
        EXPECT_EQ(read.Features[2].PolygonCount, kind == otRegion ? 2 : 0);
        EXPECT_EQ(read.Features[1].GeomType, kind == otPline ? wkbMultiLineString : kind == otRegion ? wkbPolygon : wkbPoint);
    }
}

// A UTM system with its Bounds: the projection arrives and the bounds keep
// the coordinates to a fraction of a millimetre.
TEST_F(TabWriter, ProjectedTableKeepsItsSystemAndPrecision) {
    // Reads the coordinate system back in two ways, as a UTM zone and as a MapInfo string, and
    // then checks the rounding of the coordinates.
    auto w = NewWriter("utm");
    w->CoordSys = UtmBounds;
    w->StartHeader(1, otPline);
    w->AddField("ID", gfInteger, 10, 0);
    const std::vector<TFloatPoint> pts = {{512345.6789, 5023456.7891}, {512400.1234, 5023500.9876}};
    w->AddObject(1, false, "7");
    TFloatPointArrayEx seg;
    seg.Pnt = pts;
    seg.Count = 2;
    w->AddSection(0, seg);
    w->Close();

    const auto read = gistest::ReadWithOgr(w->FileName + ".tab");
    ASSERT_TRUE(read.Opened) << read.Error;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(read.SrsWkt.c_str());
    int north = 0;
    EXPECT_EQ(OSRGetUTMZone(srs, &north), 32);
    EXPECT_TRUE(north);
    char* mi = nullptr;
    ASSERT_EQ(OSRExportToMICoordSys(srs, &mi), OGRERR_NONE);
    // This is UtmBounds without its leading keyword and the Bounds clause: the bounds belong to
    // the table's grid, not to the projection.
    EXPECT_STREQ(mi, "Earth Projection 8, 104, \"m\", 9, 0, 0.9996, 500000, 0");
    // The exported string is allocated by GDAL and belongs to the caller.
    CPLFree(mi);
    OSRRelease(srs);
    ASSERT_EQ(read.Features.size(), 1u);
    // Spread over about two billion integer steps, 500 km gives steps of 0.25 mm. Rounding moves a
    // coordinate by at most half a step, 0.125 mm, which fits within the 0.2 mm allowed.
    ExpectSameParts({pts}, read.Features[0].Parts, 2e-4);
}

TEST_F(TabWriter, BadBoundsRaiseConversionError) {
    auto w = NewWriter("bad");
    // The first text has a word where a number belongs, the second has one corner instead of two.
    // Both must be refused when StartHeader reads the bounds, and the same writer can be started
    // again after the first refusal.
    w->CoordSys = "CoordSys Earth Projection 1, 104 Bounds (0, zero) (1, 1)";
    EXPECT_THROW(w->StartHeader(0, otPoint), EConvertError);
    w->CoordSys = "CoordSys Earth Projection 1, 104 Bounds (0, 0)";
    EXPECT_THROW(w->StartHeader(0, otPoint), EConvertError);
}

// Texts with non-ASCII letters survive in the table's charset; the header
// declares it. CP874 and CP1258, which GDAL lacks, as well.
TEST_F(TabWriter, TextsSurviveInTheTablesCharset) {
    struct Case {
        uint16_t CodePage;
        std::string Charset;
        std::vector<std::string> Names;
        bool GdalRecodes;
    };
    const std::vector<Case> cases = {
        {1252, "WindowsLatin1", {"Zürich", "Genève", "Ærø, Øst"}, true},
        {1251, "WindowsCyrillic", {"Москва", "Київ", "Ёлкино, 5"}, true},
        {874, "WindowsThai", {"กรุงเทพ", "เชียงใหม่", "ภูเก็ต, 5"}, false},
        {1258, "WindowsVietnamese", {"Ăn Đư", "ơ â ê", "Đô, 5"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Charset);
        auto w = NewWriter("cp" + std::to_string(c.CodePage), c.CodePage);
        // The requested page must be in force and not replaced by another one, or the charset
        // check below would test the wrong thing.
        EXPECT_EQ(w->Codepage(), c.CodePage);
        w->StartHeader(2, otPoint);
        w->AddField("ID", gfInteger, 10, 0);
        w->AddField("NAME", gfChar, 40, 0);
        for (size_t i = 0; i < c.Names.size(); ++i) {
            // Makes sure that the sample name can be expressed in the page at all, so that a
            // difference further down comes from writing or reading and not from the test data.
            ASSERT_TRUE(FitsCodePage(c.Names[i], c.CodePage));
            // Each list has a name with a comma, so the text must be quoted or it would split into
            // two values and no longer fit the two fields.
            w->AddPoint(1.0 + i, 2.0, std::to_string(i + 1) + "," + gistest::QuoteMid(c.Names[i]));
        }
        w->Close();
        const std::string tab = ReadFile(w->FileName + ".tab");
        EXPECT_NE(tab.find("!charset " + c.Charset), std::string::npos) << tab;

        const auto read = gistest::ReadWithOgr(w->FileName + ".tab");
        ASSERT_TRUE(read.Opened) << read.Error;
        ASSERT_EQ(read.Features.size(), c.Names.size());
        for (size_t i = 0; i < c.Names.size(); ++i) {
            const std::string& v = read.Features[i].Values[1];
            // GDAL hands UTF-8 for the charsets it knows, the file's bytes
            // for the others.
            EXPECT_EQ(c.GdalRecodes ? v : CodePageToUtf8(v, c.CodePage), c.Names[i]);
        }
    }
}

TEST_F(TabWriter, DropDeletesAllFourFiles) {
    auto w = NewWriter("dropped");
    gistest::WriteSampleLayer(*w, gistest::MakeSampleLayer(otPoint, 1252));
    w->Close();
    // Proves that the files were there; without this, the check after Drop would pass for a table
    // that had never been written.
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) EXPECT_TRUE(fs::exists(w->FileName + ext)) << ext;
    w->Drop();
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) EXPECT_FALSE(fs::exists(w->FileName + ext)) << ext;

    // Also while open, and with other files left alone.
    auto w2 = NewWriter("open");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // Drop runs.
    std::ofstream(w2->FileName + ".txt") << "keep";
    gistest::WriteSampleLayer(*w2, gistest::MakeSampleLayer(otPline, 1252));
    // There is no Close before this call: Drop has to finish with the open table itself before it
    // can delete the files.
    w2->Drop();
    for (const char* ext : {".tab", ".map", ".dat", ".id"}) EXPECT_FALSE(fs::exists(w2->FileName + ext)) << ext;
    EXPECT_TRUE(fs::exists(w2->FileName + ".txt"));
}

TEST_F(TabWriter, TableWithoutGeometryKeepsTabAndDat) {
    auto w = NewWriter("nogeo");
    const auto layer = gistest::MakeSampleLayer(otNone, 1252);
    // Five is the number of AddField calls that follow, one for each sample field.
    w->StartHeader(5, otNone);
    for (const auto& f : layer.Fields) w->AddField(f.Name, f.Type, f.Width, f.Decimals);
    for (const auto& r : layer.Records) w->AddObject(0, false, r.Attrib);
    // Sections of an otNone object are ignored; the record is written once.
    w->AddObject(1, false, "4,1,\"x\",20200101,000000000");
    w->AddSection2(0, 0, 0, 1, 1);
    w->Close();
    EXPECT_EQ(w->WrittenRecords(), 4);
    EXPECT_TRUE(fs::exists(w->FileName + ".tab"));
    EXPECT_TRUE(fs::exists(w->FileName + ".dat"));
    EXPECT_FALSE(fs::exists(w->FileName + ".map"));
    EXPECT_FALSE(fs::exists(w->FileName + ".id"));
    const auto read = gistest::ReadWithOgr(w->FileName + ".tab");
    ASSERT_TRUE(read.Opened) << read.Error;
    ASSERT_EQ(read.Features.size(), 4u);
    EXPECT_EQ(read.Features[1].Values[2], "Genève");
    // An empty geometry text shows that the section given to this object was not stored.
    EXPECT_TRUE(read.Features[3].Wkt.empty());
}

TEST_F(TabWriter, FieldRules) {
    auto w = NewWriter("fields");
    // Four fields are announced although AddField is called five times: the refused Int64 column
    // does not use up a place.
    w->StartHeader(4, otPoint);
    try {
        w->AddField("BIG", gfInt64, 20, 0);
        // FAIL returns from the test instead of throwing, so the handler below cannot catch it by
        // mistake.
        FAIL() << "Int64 accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Int64 are not supported for MITAB format");
    }
    w->AddField("LONG", gfChar, 255, 0);
    // A width of 255 is accepted but cut to 254. The value is checked here in the writer and again
    // below in the table GDAL reads.
    EXPECT_EQ(w->FieldInfo()[1].Width, 254);
    w->AddField("OK", gfLogical, 1, 0);
    w->AddField("SMALL", gfSmallInt, 5, 0);
    // The 17 characters are eight digits of date followed by nine of time, down to milliseconds.
    w->AddField("DT", gfDateTime, 17, 0);
    w->AddPoint(1, 1, "\"abc\",Yes,12,20240131123456789");
    // The counterpart of the row above: an empty text, 0 for a logical value, a negative number
    // and no date.
    w->AddPoint(2, 2, "\"\",0,-3,\"\"");
    w->Close();
    const auto read = gistest::ReadWithOgr(w->FileName + ".tab");
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ(read.Fields[0].Width, 254);
    ASSERT_EQ(read.Features.size(), 2u);
    // Logical columns are Char(1) holding T or F (GDAL creates no Logical).
    EXPECT_EQ(read.Features[0].Values[1], "T");
    EXPECT_EQ(read.Features[1].Values[1], "F");
    EXPECT_EQ(read.Features[0].Values[2], "12");
    EXPECT_EQ(read.Features[1].Values[2], "-3");
    EXPECT_EQ(read.Features[0].Values[3], "2024/01/31 12:34:56.789");
    // An empty date text leaves the field unset, which differs from storing some default date.
    EXPECT_FALSE(read.Features[1].IsSet[3]);
}

// A one-character decimal column (the object check's flags) still gives a
// table that reads back, with its values.
TEST_F(TabWriter, OneCharacterDecimalColumnReadsBack) {
    auto w = NewWriter("flags");
    w->StartHeader(2, otPoint);
    w->AddField("Link", gfInteger, 0, 0);
    // One character and no decimals is the narrowest decimal column. GDAL reports it as a real
    // with precision 0, so the values are compared as numbers and not as text.
    w->AddField("Flag", gfDecimal, 1, 0);
    w->AddPoint(1, 1, "7,1");
    w->AddPoint(2, 2, "8,0");
    w->Close();
    const auto read = gistest::ReadWithOgr(w->FileName + ".tab");
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ(read.Fields[1].Type, OFTReal);
    EXPECT_EQ(read.Fields[1].Precision, 0);
    ASSERT_EQ(read.Features.size(), 2u);
    EXPECT_EQ(std::stod(read.Features[0].Values[1]), 1);
    EXPECT_EQ(std::stod(read.Features[1].Values[1]), 0);
}

TEST_F(TabWriter, WrongValueCountRaisesAndWritesNothing) {
    auto w = NewWriter("count");
    w->StartHeader(2, otPoint);
    w->AddField("A", gfInteger, 5, 0);
    w->AddField("B", gfInteger, 5, 0);
    // One value for two columns: the point is refused before it is counted, and the valid call
    // afterwards works as usual.
    EXPECT_THROW(w->AddPoint(1, 1, "1"), Exception);
    EXPECT_EQ(w->WrittenRecords(), 0);
    w->AddPoint(1, 1, "1,2");
    w->Close();
    // A single feature in the file confirms that the refused point left no empty record behind.
    EXPECT_EQ(gistest::ReadWithOgr(w->FileName + ".tab").Features.size(), 1u);
}

TEST_F(TabWriter, RegionPartLimit) {
    auto w = NewWriter("parts");
    w->StartHeader(0, otRegion);
    try {
        // The limit is checked when the object is announced, before any section arrives, so the
        // test needs no geometry. Both sides of it are tried: 122501 is refused and 122500
        // accepted.
        w->AddObject(122501, false, "");
        FAIL() << "122501 parts accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No more than 122500 parts");
    }
    EXPECT_EQ(w->WrittenRecords(), 0);
    EXPECT_NO_THROW(w->AddObject(122500, false, ""));
    // The accepted object has received no sections; closing the table in that state is part of
    // what is tested.
    w->Close();
    // Polylines have no such limit.
    auto p = NewWriter("lines");
    p->StartHeader(0, otPline);
    EXPECT_NO_THROW(p->AddObject(122501, false, ""));
    p->Close();
}

// Pen widths 8, 9 and 10 are not handed on: the feature keeps the default
// pen. Styles and colours reach the table otherwise, colours swapped to
// 0xRRGGBB.
TEST_F(TabWriter, StylesReachTheTable) {
    auto w = NewWriter("styles");
    w->StartHeader(0, otPline);
    // The pen applies to the objects written after it is set, so each line here gets its own. The
    // red value sits in the lowest byte and has to come out as #ff0000.
    w->Pen = TMIPen{7, 2, 0x0000FF};  // red in 0x00BBGGRR
    w->AddLine(0, 0, 1, 1, "");
    w->Pen = TMIPen{9, 2, 0x0000FF};
    w->AddLine(0, 0, 1, 1, "");
    w->Close();
    const auto styles = Styles(w->FileName + ".tab");
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_NE(styles[0].find("w:7px"), std::string::npos) << styles[0];
    EXPECT_NE(styles[0].find("c:#ff0000"), std::string::npos) << styles[0];
    EXPECT_EQ(styles[1].find("w:9px"), std::string::npos) << styles[1];
    // The colour is missing as well as the width, so the pen is withheld as a whole and not just
    // narrowed.
    EXPECT_EQ(styles[1].find("c:#ff0000"), std::string::npos) << styles[1];

    auto r = NewWriter("brush");
    r->StartHeader(0, otRegion);
    // Green is the middle byte and looks the same in both byte orders, so this checks that the
    // fill arrives, while the pen and the symbol check the swap.
    r->Brush = TMIBrush{2, 0x00FF00, 0};
    r->AddObject(1, false, "");
    r->AddSection(0, TFloatPointArrayEx{{{0, 0}, {0, 1}, {1, 1}, {0, 0}}, 4});
    r->Close();
    const auto rs = Styles(r->FileName + ".tab");
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_NE(rs[0].find("fc:#00ff00"), std::string::npos) << rs[0];

    auto s = NewWriter("symbol");
    s->StartHeader(0, otPoint);
    // Blue in the highest byte must come back as #0000ff, the opposite case to the red pen. The
    // other two numbers return as the symbol's shape, 35, and its size in points, 14.
    s->Symbol = TMISymbol{35, 0xFF0000, 14};  // blue
    s->AddPoint(1, 1, "");
    s->Close();
    const auto ss = Styles(s->FileName + ".tab");
    ASSERT_EQ(ss.size(), 1u);
    EXPECT_NE(ss[0].find("mapinfo-sym-35"), std::string::npos) << ss[0];
    EXPECT_NE(ss[0].find("c:#0000ff"), std::string::npos) << ss[0];
    EXPECT_NE(ss[0].find("s:14pt"), std::string::npos) << ss[0];
}

// A table that cannot be created is reported, not passed off as written.
TEST_F(TabWriter, UncreatableTableRaises) {
    // The directory "missing" does not exist, so the table cannot be created there.
    auto w = NewWriter("missing/sub");
    try {
        w->StartHeader(1, otPoint);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + w->FileName + ".tab\". The MITAB library could not create the table");
    }
    // Nothing more happens, also not in Drop.
    EXPECT_NO_THROW(w->AddField("A", gfInteger, 5, 0));
    EXPECT_NO_THROW(w->AddPoint(1, 1, "1"));
    EXPECT_EQ(w->WrittenRecords(), 0);
    EXPECT_NO_THROW(w->Drop());
}

// Only the check itself: a writer that counts records by hand.
class SizeCheckWriter : public TGISWriterTAB {
public:
    // Counts a record and runs the check without writing anything. File sizes are thus whatever
    // the test gives them, and each call stands for one record.
    void AddPoint(double, double, const std::string&) override {
        RecordWritten();
        CheckFileSize();
    }
    int32_t Next() const { return NextFileCheck; }
    // Reads the flag directly. FileIsFull would not do here, because asking it also changes the
    // planned check that Next reports.
    bool Full() const { return fFileIsFull; }
    void SetNative(bool v) { fnativeX = v; }
};

TEST_F(TabWriter, FileSizeCheckPlansItsNextLook) {
    SizeCheckWriter w;
    w.FileName = Dir + "/size";
    w.StartHeader(0, otPoint);
    // No files yet: no size to divide by; look again after twice as many.
    w.AddPoint(0, 0, "");
    EXPECT_EQ(w.Next(), 2);
    EXPECT_FALSE(w.Full());
    w.AddPoint(0, 0, "");
    EXPECT_EQ(w.Next(), 4);
    w.AddPoint(0, 0, "");  // 3 < 4: not measured
    EXPECT_EQ(w.Next(), 4);

    // Largest file 1,073,500 bytes after 4 records: 4 * 0.5 + 1000 * 4.
    std::ofstream(Dir + "/size.dat").close();
    // resize_file sets the length without writing data, so even sizes beyond the limit cost the
    // test next to nothing.
    fs::resize_file(Dir + "/size.dat", 1073500);
    std::ofstream(Dir + "/size.map").close();
    w.AddPoint(0, 0, "");
    // 4 * 0.5 is 2 and 1000 * 4 is 4000, hence 4002. The empty .map beside the .dat must not lower
    // the size that is used.
    EXPECT_EQ(w.Next(), 4002);
    EXPECT_FALSE(w.Full());

    // Past the limit (a sparse file): full, and from twice the half-way
    // size on every further record is measured.
    fs::resize_file(Dir + "/size.map", TABFileSizeLimit + 1);
    while (w.WrittenRecords() < 4002) w.AddPoint(0, 0, "");
    EXPECT_TRUE(w.Full());
    // By the same formula, half of 4002 is 2001, and the growth term is just under 2001 because
    // the file is one byte past the limit. The sum is cut to 4001, which is below the current
    // count, so each further record is measured.
    EXPECT_EQ(w.Next(), 4001);

    // A tiny file early on must not overflow the plan.
    SizeCheckWriter t;
    t.FileName = Dir + "/tiny";
    t.StartHeader(0, otPoint);
    for (int i = 0; i < 3; ++i) t.AddPoint(0, 0, "");
    // The file appears just before record 4, the next one due for a look. With a size of one byte
    // the growth factor is 1000 * 1,073,500, and times 4 records that is about 4.29 billion, more
    // than an int32_t holds. The plan is therefore capped at the largest value.
    std::ofstream(Dir + "/tiny.id") << "x";
    t.AddPoint(0, 0, "");
    EXPECT_EQ(t.Next(), std::numeric_limits<int32_t>::max());

    // NativeX tables are never measured.
    SizeCheckWriter n;
    n.SetNative(true);
    // Shares the name of the oversized files made above, so a measurement would report the writer
    // as full.
    n.FileName = Dir + "/size";
    n.StartHeader(0, otPoint);
    n.AddPoint(0, 0, "");
    EXPECT_EQ(n.Next(), -1);
    EXPECT_FALSE(n.Full());
    // Reading FileIsFull arms the check at 10000.
    SizeCheckWriter a;
    EXPECT_FALSE(a.FileIsFull());
    EXPECT_EQ(a.Next(), 10000);
}

TEST(SplitCommaList, GrammarOfTheAttributeTexts) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCommaList("\"a, b\",2"), (V{"a, b", "2"}));
    // A blank outside quotes separates values just as a comma does, so texts with blanks must be
    // quoted.
    EXPECT_EQ(SplitCommaList("two words"), (V{"two", "words"}));
    // An empty text holds no values at all, not one empty value. It therefore suits layers without
    // fields, whose objects are added with "".
    EXPECT_EQ(SplitCommaList(""), V{});
    // A comma at the end promises one more value, which is empty.
    EXPECT_EQ(SplitCommaList("1,"), (V{"1", ""}));
    // Inside quotes a doubled quote stands for a single one, and blanks around a quoted value are
    // dropped.
    EXPECT_EQ(SplitCommaList("  \"say \"\"hi\"\"\" , 3 "), (V{"say \"hi\"", "3"}));
    // Blanks next to a comma belong to that separator and produce no empty values, so unevenly
    // spaced numbers still split cleanly.
    EXPECT_EQ(SplitCommaList("Bounds ,0, 0  ,10, 20 "), (V{"Bounds", "0", "0", "10", "20"}));
}

}  // namespace
}  // namespace tarnex
