// The checks that leave no file when they find nothing (object check,
// parallel links, non-connected nodes and links), in every output format:
// a layer with rows stays and reads back with GDAL, an empty one goes with
// all its files, and files of other outputs stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "gis/tarnex_giswriter_array.h"
#include "gis/tarnex_init.h"
#include "network/network_geometry_test_util.h"
#include "search/search_test_util.h"
#include "search/tarnex_spatialsearch.h"
#include "support/gis_output_formats.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"

using namespace tarnex;
using namespace tarnex_test;
namespace fs = std::filesystem;

namespace {

// Metres, small enough to pass for degrees in the formats that want them.
// A link doubling back on its start (a repeated point), two links joining
// the same two nodes, and two dead ends 2 m apart, each 2 m from the other's
// link.
TTestNetwork Faulty() {
    return Drawn({Polyline({{0, 0}, {20, 0}, {0, 0}, {0, 20}}), Straight(30, 0, 50, 0),
                  Polyline({{30, 0}, {40, 10}, {50, 0}}), Straight(60, 0, 70, 0), Straight(72, 0, 80, 0)});
}

// Nothing for any of the checks: plain shapes, nodes 20 m apart.
TTestNetwork Sound() { return Drawn({Straight(0, 0, 20, 0), Straight(20, 0, 20, 20), Straight(20, 20, 40, 20)}); }

constexpr double GapKm = 0.005;

struct DropEmptyOutput {
    const char* Name;
    std::function<int32_t(TNetwork&, const std::string&, TGISFormat)> Run;
};

const DropEmptyOutput Outputs[] = {
    {"ObjectCheck", [](TNetwork& nw, const std::string& f, TGISFormat gf) { return nw.ObjectCheck(f, gf, 45); }},
    {"ParallelLinks", [](TNetwork& nw, const std::string& f, TGISFormat gf) { return nw.ParallelLinks(f, gf); }},
    {"NonConnectedNodes",
     [](TNetwork& nw, const std::string& f, TGISFormat gf) {
         TSpatialSearch ss(nw);
         return ss.FindNonConnectedNodes(f, gf, GapKm);
     }},
    {"NonConnectedLinks",
     [](TNetwork& nw, const std::string& f, TGISFormat gf) {
         TSpatialSearch ss(nw);
         return ss.FindNonConnected(f, gf, GapKm);
     }},
};

std::string Stem(const std::string& file) { return fs::path(file).stem().string(); }

}  // namespace

TEST(EmptyOutputs, RowsStayAndAnEmptyLayerGoesInEveryFormat) {
    Initialize();
    TOpenNetwork faulty(Faulty(), true), sound(Sound(), true);
    const std::string root = gistest::MakeTempDir("tarnex_emptyout");
    for (const TGISFormat GF : gistest::AllGISFormats)
        for (const DropEmptyOutput& o : Outputs)
            for (const bool rows : {true, false}) {
                const std::string format = gistest::FormatName(GF);
                SCOPED_TRACE(format + " " + o.Name + (rows ? " with rows" : " empty"));
                const std::string dir = root + "/" + format + "_" + o.Name + (rows ? "_rows" : "_empty");
                fs::create_directories(dir);
                const std::string file = dir + "/" + o.Name;
                // Beside the output: a file of its name with another
                // extension, and one of another name in its format.
                const std::string readable = gistest::ReadableFile(GF, file);
                const std::string mainExt = readable.empty() ? ".csv" : fs::path(readable).extension().string();
                const std::set<std::string> others = {std::string(o.Name) + ".txt", "Other" + mainExt};
                for (const auto& name : others) testfiles::WriteFileText(dir + "/" + name, "kept");

                TNetwork& nw = rows ? faulty.nw : sound.nw;
                const int32_t count = o.Run(nw, file, GF);
                const std::set<std::string> files = gistest::FilesIn(dir);
                for (const auto& name : others) EXPECT_TRUE(files.count(name)) << name << " was removed";
                if (!rows) {
                    EXPECT_EQ(count, 0);
                    EXPECT_EQ(files, others) << "an empty layer leaves none of its files";
                    if (GF == gfArray) {
                        EXPECT_EQ(nw.GISarray().RecCount, 0);
                    }
                    continue;
                }
                ASSERT_GT(count, 0);
                for (const auto& name : files)
                    if (!others.count(name)) {
                        EXPECT_EQ(Stem(name), o.Name) << name;
                    }
                if (GF == gfArray) {
                    EXPECT_EQ(files, others);
                    EXPECT_EQ(nw.GISarray().RecCount, count);
                    continue;
                }
                ASSERT_TRUE(files.count(fs::path(readable).filename().string())) << readable;
                const gistest::OgrLayer read = gistest::ReadWithOgr(readable, gistest::ReadableLayer(GF, otPline));
                ASSERT_TRUE(read.Opened) << read.Error;
                EXPECT_EQ(static_cast<int32_t>(read.Features.size()), count);
            }
    fs::remove_all(root);
}
