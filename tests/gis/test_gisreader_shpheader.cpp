// The main headers of .shp and .shx as other writers leave them, read side
// by side with GDAL/OGR: every file GDAL reads whole, our reader reads with
// the same records and points; what GDAL refuses, we refuse. Two refusals
// are ours alone, and the table says so: a wrong file code and an unknown
// shape type. The layer is four one-part lines that ogr2ogr writes from a
// CSV with WKT; each case patches bytes of the .shp or .shx or appends some.
#include <gdal_utils.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_gisreader.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"

namespace tarnex {
namespace {

namespace fs = std::filesystem;

using testfiles::BigEndian;
using testfiles::Little;

// The bytes of a .shp and its .shx.
struct TFiles {
    std::string Shp, Shx;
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

struct TCase {
    const char* Name;
    TChange Change;
    bool GdalReads;
    // nullptr: we read what GDAL reads; else the end of our refusal.
    const char* Refusal;
    const char* RefusedFile = ".shp";
};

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
        Base = {testfiles::ReadFileText(Dir + "/base.shp"), testfiles::ReadFileText(Dir + "/base.shx")};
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
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = Dir + "/" + c.Name;
        fs::create_directories(folder);
        TFiles files = Base;
        c.Change(files);
        testfiles::WriteFileText(folder + "/t.shp", files.Shp);
        testfiles::WriteFileText(folder + "/t.shx", files.Shx);
        fs::copy_file(Dir + "/base.dbf", folder + "/t.dbf");
        const std::string file = folder + "/t.shp";

        const gistest::OgrLayer gdal = gistest::ReadWithOgr(file);
        EXPECT_EQ(gdal.Opened, c.GdalReads) << gdal.Error;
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
        if (!gdal.Opened) continue;
        // A failed assertion ends this case only.
        [&] {
          try {
            TGISReaderSHP s(file);
            ASSERT_EQ(s.Count(), static_cast<int32_t>(gdal.Features.size()));
            int32_t read = 0;
            for (TObjectTypes t = s.first(); !s.Eof(); t = s.ReadNext(), ++read) {
                ASSERT_EQ(t, otPline);
                const gistest::OgrFeature& g = gdal.Features[static_cast<size_t>(read)];
                ASSERT_EQ(g.Parts.size(), 1u);
                EXPECT_EQ(s.L, g.Parts[0]) << "record " << read + 1;
            }
            EXPECT_EQ(read, s.Count());
          } catch (const Exception& e) {
            ADD_FAILURE() << e.what();
          }
        }();
    }
}

}  // namespace
}  // namespace tarnex
