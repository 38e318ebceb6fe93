// The main headers of .shp and .shx as other writers leave them, and .dbf
// files that promise more than they hold, read side by side with GDAL/OGR:
// every file GDAL reads, our reader reads with the same records, points and
// values; what GDAL refuses, we refuse. Two refusals are ours alone, and the
// table says so: a wrong file code and an unknown shape type in the .shp.
// Where a .dbf is damaged, GDAL stops its sequential read at the first
// record it cannot read but gives each shape by its id, and we read every
// shape: the comparison is by id. The layer is four one-part lines with an
// integer ID that ogr2ogr writes from a CSV with WKT; each case patches
// bytes of the .shp, .shx or .dbf or appends or cuts some.
#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_gisreader.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

using testfiles::BigEndian;
using testfiles::Little;

// The bytes of a .shp, its .shx and its .dbf (none when empty).
struct TFiles {
    std::string Shp, Shx, Dbf;
};
using TChange = std::function<void(TFiles&)>;

TChange Set(std::string TFiles::*File, size_t Pos, std::string Bytes) {
    return [=](TFiles& f) { (f.*File).replace(Pos, Bytes.size(), Bytes); };
}
// The length field (16-bit words) set to the file's own length plus Bytes.
TChange LengthPlus(std::string TFiles::*File, int32_t Bytes) {
    return [=](TFiles& f) { (f.*File).replace(24, 4, BigEndian(static_cast<int32_t>(((f.*File).size() + Bytes) / 2))); };
}
TChange Append(std::string TFiles::*File, std::string Bytes) {
    return [=](TFiles& f) { f.*File += Bytes; };
}
// The .dbf's header: record count at 4, header length at 8, record length at 10.
TChange DbfRecordCount(int32_t Count) { return Set(&TFiles::Dbf, 4, Little(Count)); }
TChange DbfUInt16(size_t Pos, int32_t Delta) {
    return [=](TFiles& f) {
        const auto old = static_cast<uint16_t>(static_cast<uint8_t>(f.Dbf[Pos]) | static_cast<uint8_t>(f.Dbf[Pos + 1]) << 8);
        const auto v = static_cast<uint16_t>(old + Delta);
        f.Dbf[Pos] = static_cast<char>(v & 0xFF);
        f.Dbf[Pos + 1] = static_cast<char>(v >> 8);
    };
}
// Cut after the first Records records and Extra bytes of the next.
TChange DbfCut(int32_t Records, int32_t Extra) {
    return [=](TFiles& f) {
        const auto u16 = [&](size_t p) { return static_cast<uint8_t>(f.Dbf[p]) | static_cast<uint8_t>(f.Dbf[p + 1]) << 8; };
        f.Dbf.resize(static_cast<size_t>(u16(8) + Records * u16(10) + Extra));
    };
}
// An index of Count entries that all point at the first record, its length
// field in bytes instead of 16-bit words; the .dbf left out.
TChange IndexOfCountInBytes(int32_t Count) {
    return [=](TFiles& f) {
        const std::string entry = f.Shx.substr(100, 8);
        f.Shx.resize(100);
        f.Shx.reserve(100 + 8 * static_cast<size_t>(Count));
        for (int32_t i = 0; i < Count; ++i) f.Shx += entry;
        f.Shx.replace(24, 4, BigEndian(static_cast<int32_t>(f.Shx.size())));
        f.Dbf.clear();
    };
}

// An index of Count entries that all point at the first record, its length
// field in 16-bit words as it should be, cut after Count - Cut entries; the
// .dbf left out.
TChange IndexOfCountCut(int32_t Count, int32_t Cut) {
    return [=](TFiles& f) {
        IndexOfCountInBytes(Count)(f);
        f.Shx.replace(24, 4, BigEndian(static_cast<int32_t>(f.Shx.size() / 2)));
        f.Shx.resize(f.Shx.size() - 8 * static_cast<size_t>(Cut));
    };
}
// The .dbf's field descriptors without the 0x0D after them: the header ends
// with the last descriptor.
TChange DbfWithoutTerminator() {
    return [](TFiles& f) {
        const size_t header = static_cast<uint8_t>(f.Dbf[8]) | static_cast<uint8_t>(f.Dbf[9]) << 8;
        ASSERT_EQ(f.Dbf[header - 1], '\x0D');
        f.Dbf.erase(header - 1, 1);
        f.Dbf.replace(8, 2, Little(static_cast<int32_t>(header - 1)).substr(0, 2));
    };
}

struct TCase {
    const char* Name;
    TChange Change;
    bool GdalReads;
    // nullptr: we read what GDAL reads; else the end of our refusal.
    const char* Refusal;
    const char* RefusedFile = ".shp";
    // What our reader says of the .dbf: nullptr for a sound one.
    const char* Damage = nullptr;
    // Shapes that GDAL does not give by id (past the .dbf's records).
    int32_t GdalMissing = 0;
    // What our reader says of the .shx: nullptr for a sound one.
    const char* IndexDamage = nullptr;
};

// The features of a layer by id, as GDAL gives each one (Present false where
// it gives none); Opened false when GDAL refuses the layer.
std::vector<gistest::OgrFeature> ReadByIdWithOgr(const std::string& Path, bool& Opened, std::vector<bool>& Present,
                                                 size_t& FieldCount) {
    std::vector<gistest::OgrFeature> out;
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH ds = GDALOpenEx(Path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    Opened = ds != nullptr;
    if (!ds) return out;
    OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
    FieldCount = static_cast<size_t>(OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(lyr)));
    const GIntBig count = OGR_L_GetFeatureCount(lyr, TRUE);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    for (GIntBig fid = 0; fid < count; ++fid) {
        gistest::OgrFeature f;
        OGRFeatureH feat = OGR_L_GetFeature(lyr, fid);
        Present.push_back(feat != nullptr);
        if (feat) {
            if (OGRGeometryH g = OGR_F_GetGeometryRef(feat)) gistest::detail::FlattenOgr(g, f);
            for (size_t i = 0; i < FieldCount; ++i) {
                const bool set = OGR_F_IsFieldSetAndNotNull(feat, static_cast<int>(i));
                f.IsSet.push_back(set);
                f.Values.push_back(set ? OGR_F_GetFieldAsString(feat, static_cast<int>(i)) : "");
            }
            OGR_F_Destroy(feat);
        }
        out.push_back(std::move(f));
    }
    CPLPopErrorHandler();
    GDALClose(ds);
    return out;
}

// Our value as GDAL prints it; "" for an empty value ("" and 0 included).
std::string ValueText(const TFieldValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i == 0 ? "" : std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d == 0 ? "" : FloatToStrInvariant(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (std::holds_alternative<std::monostate>(v)) return "";
    ADD_FAILURE() << "a value of a kind the layer does not hold";
    return "?";
}

class ShpHeaderVariants : public ::testing::Test {
protected:
    void SetUp() override {
        Initialize();
        Dir = gistest::MakeTempDir("tarnex_shphead");
        const std::string csv = Dir + "/src.csv";
        std::ofstream(csv) << "ID,WKT\n"
                              "1,\"LINESTRING (7.41 43.73,7.42 43.735,7.43 43.74)\"\n"
                              "2,\"LINESTRING (7.40 43.72,7.405 43.725)\"\n"
                              "3,\"LINESTRING (1 1,2 1.5,5 5)\"\n"
                              "4,\"LINESTRING (-1.5 -2.25,-1 -2,0 0,1 1)\"\n";
        std::ofstream(Dir + "/src.csvt") << "Integer,WKT";
        std::vector<std::string> args = {"-f", "ESRI Shapefile", "-nlt", "LINESTRING"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        GDALVectorTranslateOptions* opts = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        const char* const open[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
        GDALDatasetH in = GDALOpenEx(csv.c_str(), GDAL_OF_VECTOR, nullptr, open, nullptr);
        ASSERT_NE(in, nullptr);
        int usage = 0;
        GDALDatasetH out = GDALVectorTranslate((Dir + "/base.shp").c_str(), nullptr, 1, &in, opts, &usage);
        ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
        GDALClose(out);
        GDALClose(in);
        GDALVectorTranslateOptionsFree(opts);
        Base = {testfiles::ReadFileText(Dir + "/base.shp"), testfiles::ReadFileText(Dir + "/base.shx"),
                testfiles::ReadFileText(Dir + "/base.dbf")};
        ASSERT_EQ(Base.Shx.size(), 100u + 4 * 8);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Dir;
    TFiles Base;
};

TEST_F(ShpHeaderVariants, ReadLikeGdalExceptAWrongFileCodeOrShapeType) {
    constexpr auto shp = &TFiles::Shp;
    constexpr auto shx = &TFiles::Shx;
    const TCase cases[] = {
        {"as_written", [](TFiles&) {}, true, nullptr},
        // The .shp's length and version fields: GDAL reads past them.
        {"shp_length_2_bytes_more", LengthPlus(shp, 2), true, nullptr},
        {"shp_length_0", Set(shp, 24, BigEndian(0)), true, nullptr},
        {"shp_length_in_bytes", [](TFiles& f) { f.Shp.replace(24, 4, BigEndian(static_cast<int32_t>(f.Shp.size()))); },
         true, nullptr},
        {"shp_length_short", Set(shp, 24, BigEndian(60)), true, nullptr},
        {"shp_version_0", Set(shp, 28, Little(0)), true, nullptr},
        {"shp_version_1001", Set(shp, 28, Little(1001)), true, nullptr},
        {"shp_bytes_after_the_records", Append(shp, std::string(6, '\0')), true, nullptr},
        // The .shx's length gives its records: only whole ones count.
        {"shx_version_0", Set(shx, 28, Little(0)), true, nullptr},
        {"shx_length_2_bytes_more", LengthPlus(shx, 2), true, nullptr},
        {"both_lengths_2_bytes_more",
         [=](TFiles& f) {
             LengthPlus(shp, 2)(f);
             LengthPlus(shx, 2)(f);
         },
         true, nullptr},
        {"shx_4_bytes_after_the_records", Append(shx, std::string(4, '\0')), true, nullptr},
        {"shx_8_bytes_after_the_records", Append(shx, std::string(8, '\0')), true, nullptr},
        {"shx_12_bytes_after_the_records", Append(shx, std::string(12, '\x01')), true, nullptr},
        {"shx_length_of_one_record", Set(shx, 24, BigEndian(54)), true, nullptr},
        // A length in bytes on an index of 2^20 records or more: GDAL counts
        // what the file holds (here 524,288, read as 1,048,588).
        {"shx_length_in_bytes_on_2_20_records", IndexOfCountInBytes(524288), true, nullptr},
        // The same size of index cut short: GDAL reads the entries it holds,
        // and we say the index is damaged.
        {"shx_of_2_20_records_cut_by_300", IndexOfCountCut(1048576, 300), true, nullptr, ".shp", nullptr, 0,
         "its header promises 1048576 records, the file holds 1048276"},
        // The layer's shape type is the .shp's.
        {"shx_shape_type_2", Set(shx, 32, Little(2)), true, nullptr},
        {"shx_length_0", Set(shx, 24, BigEndian(0)), false, "its header gives a length of 0 bytes, the file holds 132",
         ".shx"},
        {"shx_length_beyond_its_records", LengthPlus(shx, 8), false,
         "its header gives a length of 140 bytes, the file holds 132", ".shx"},
        {"shx_length_in_bytes", Set(shx, 24, BigEndian(132)), false,
         "its header gives a length of 264 bytes, the file holds 132", ".shx"},
        // Not a shapefile at all.
        {"shp_file_code", Set(shp, 0, BigEndian(9995)), false, "its file code is 9995, not 9994"},
        {"shx_file_code", Set(shx, 0, BigEndian(9995)), false, "its file code is 9995, not 9994", ".shx"},
        {"shp_header_cut", [](TFiles& f) { f.Shp.resize(60); }, false, "the header is incomplete"},
        // Ours alone: GDAL reads these.
        {"shx_file_code_9997", Set(shx, 0, BigEndian(9997)), true, "its file code is 9997, not 9994", ".shx"},
        {"shp_shape_type_2", Set(shp, 32, Little(2)), true, "its shape type 2 is unknown"},
        // The .dbf: fewer records than shapes leave the last shapes empty,
        // which is said as a table cut short is.
        {"dbf_3_records_for_4_shapes", DbfRecordCount(3), true, nullptr, ".shp",
         "is damaged: it has 3 records for the 4 shapes of t.shp", 1},
        {"dbf_count_0_before_4_records", DbfRecordCount(0), true, nullptr, ".shp",
         "is damaged: its header counts 0 records, but 4 whole records follow it; it has 0 records for the 4 "
         "shapes of t.shp",
         4},
        // A .dbf that promises more than it holds: its whole records are read.
        {"dbf_count_one_more", DbfRecordCount(5), true, nullptr, ".shp", "5 records of"},
        {"dbf_count_negative", DbfRecordCount(-1), true, nullptr, ".shp", "negative record count -1"},
        {"dbf_last_record_cut_short", DbfCut(3, 4), true, nullptr, ".shp", "4 records of"},
        {"dbf_record_length_2_more", DbfUInt16(10, 2), true, nullptr, ".shp", "4 records of"},
        // Its columns do not fit: GDAL reads the shapes without fields.
        {"dbf_record_length_2_less", DbfUInt16(10, -2), true, nullptr, ".shp", "ends at byte"},
        {"dbf_header_length_32", Set(&TFiles::Dbf, 8, std::string("\x20\x00", 2)), true, nullptr, ".shp",
         "header length 32 is below 33"},
        // Descriptors that end with the header, without 0x0D: every column.
        {"dbf_descriptors_without_terminator", DbfWithoutTerminator(), true, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = Dir + "/" + c.Name;
        fs::create_directories(folder);
        TFiles files = Base;
        c.Change(files);
        testfiles::WriteFileText(folder + "/t.shp", files.Shp);
        testfiles::WriteFileText(folder + "/t.shx", files.Shx);
        if (!files.Dbf.empty()) testfiles::WriteFileText(folder + "/t.dbf", files.Dbf);
        const std::string file = folder + "/t.shp";

        bool opened = false;
        std::vector<bool> present;
        size_t gdalFields = 0;
        const std::vector<gistest::OgrFeature> gdal = ReadByIdWithOgr(file, opened, present, gdalFields);
        EXPECT_EQ(opened, c.GdalReads);
        if (c.Refusal) {
            try {
                TGISReaderSHP s(file);
                ADD_FAILURE() << "opened";
            } catch (const EReadError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "\"" + folder + "/t" + c.RefusedFile + "\" is not a shapefile: " + c.Refusal);
            }
            continue;
        }
        if (!opened) continue;
        // A failed assertion ends this case only.
        [&] {
          try {
            TGISReaderSHP s(file);
            ASSERT_EQ(s.Count(), static_cast<int32_t>(gdal.size()));
            ASSERT_EQ(static_cast<size_t>(s.FieldCount()), gdalFields);
            if (c.Damage)
                EXPECT_NE(s.TableDamage().find(c.Damage), std::string::npos) << s.TableDamage();
            else
                EXPECT_EQ(s.TableDamage(), "");
            if (c.IndexDamage)
                EXPECT_EQ(s.IndexDamage(), "Index file " + folder + "/t.shx is damaged: " + c.IndexDamage);
            else
                EXPECT_EQ(s.IndexDamage(), "");
            int32_t read = 0, missing = 0;
            for (TObjectTypes t = s.first(); !s.Eof(); t = s.ReadNext(), ++read) {
                ASSERT_EQ(t, otPline);
                const auto r = static_cast<size_t>(read);
                if (!present[r]) {
                    // Past the .dbf's records: the shape, with empty values.
                    ++missing;
                    for (const TFieldValue& v : s.FieldValues()) EXPECT_EQ(ValueText(v), "") << "record " << read + 1;
                    continue;
                }
                const gistest::OgrFeature& g = gdal[r];
                ASSERT_EQ(g.Parts.size(), 1u);
                EXPECT_EQ(s.L, g.Parts[0]) << "record " << read + 1;
                for (size_t k = 0; k < gdalFields; ++k)
                    EXPECT_EQ(ValueText(s.FieldValues()[k]), g.Values[k]) << "record " << read + 1 << " field " << k;
            }
            EXPECT_EQ(read, s.Count());
            EXPECT_EQ(missing, c.GdalMissing);
          } catch (const Exception& e) {
            ADD_FAILURE() << e.what();
          }
        }();
    }
}

}  // namespace
}  // namespace tarnex
