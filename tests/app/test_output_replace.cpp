// A run to an output name replaces the whole earlier output of that name:
// afterwards the folder holds the same files as after a run into an empty
// folder (no file of the earlier output that the new one did not write,
// no index a GIS made for the earlier one), GDAL reads the new rows and
// geometry, and files of other outputs stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.BatchJobs.Join.h"
#include "Kelvane.BatchJobs.Matrix.h"
#include "gdal_fixtures.h"
#include "support/test_files.h"
#include "test_job_fixtures.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;
using tarnex::gistest::OgrLayer;

// Every name in AFolder.
std::set<std::string> Names(const fs::path& AFolder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(AFolder)) names.insert(e.path().filename().string());
    return names;
}

// The names in AFolder of the files of output AStem (AStem + one extension).
std::set<std::string> OutputNames(const fs::path& AFolder, const std::string& AStem) {
    std::set<std::string> names;
    for (const std::string& n : Names(AFolder))
        if (n.rfind(AStem + ".", 0) == 0 && n.find('.', AStem.size() + 1) == std::string::npos) names.insert(n);
    return names;
}

// Each feature as its values and geometry.
std::vector<std::string> Rows(const OgrLayer& ALayer) {
    std::vector<std::string> rows;
    for (const auto& f : ALayer.Features) {
        std::string r = f.Wkt;
        for (const std::string& v : f.Values) r += "|" + v;
        rows.push_back(r);
    }
    return rows;
}

// The features GDAL finds in a window around the whole layer; with a spatial
// index beside the file it answers from the index.
long long FeaturesInWindow(const std::string& APath) {
    GDALDatasetH ds = GDALOpenEx(APath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) return -1;
    OGRLayerH lyr = GDALDatasetGetLayer(ds, 0);
    OGR_L_SetSpatialFilterRect(lyr, -1000, -1000, 1000, 1000);
    long long n = 0;
    OGR_L_ResetReading(lyr);
    while (OGRFeatureH f = OGR_L_GetNextFeature(lyr)) {
        ++n;
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return n;
}

// Files put beside an earlier output "out": stand-ins of the index and
// schema files GIS tools keep beside one, and files of other outputs, one
// of them an index's name in upper case (on this folder, which tells letter
// case apart, a file of another dataset).
const std::vector<std::string> Planted = {"out.sbn", "out.sbx", "out.ind",   "out.gfs",    "out.SBN",
                                          "out.kml", "out.txt", "out_2.shp", "out.shp.xml"};

struct TReplaceFormat {
    const char* Name;
    tarnex::TGISFormat Format;
    // The file GDAL opens, with and without geometry.
    const char* Open;
    const char* OpenWithoutGeometry;
    // The planted files that are files of an output of this format.
    std::set<std::string> Gone;
};

// The formats the workspace offers, and the table a shapefile is read with.
const TReplaceFormat Formats[] = {
    {"SHP", tarnex::gfSHP, "out.shp", "out.dbf", {"out.sbn", "out.sbx"}},
    {"DBF", tarnex::gfDBF, "out.dbf", "out.dbf", {"out.sbn", "out.sbx"}},
    {"TAB", tarnex::gfMITAB, "out.tab", "out.tab", {"out.ind"}},
    {"MIF", tarnex::gfMIF, "out.mif", "out.mif", {}},
    {"MIF8", tarnex::gfMIF8, "out.mif", "out.mif", {}},
    {"CSV", tarnex::gfCSV, "out.csv", "out.csv", {}},
    {"GeoJSON", tarnex::gfGeoJSON, "out.geojson", "out.geojson", {}},
    {"GML", tarnex::gfGML2, "out.xml", "out.xml", {"out.gfs"}},
};

// What a matrix run writes: route objects or none, the network's
// projection text or none, its code page.
struct TVariant {
    bool Geometry;
    bool Projection;
    uint16_t Codepage;
    std::string Name() const {
        return std::string(Geometry ? "routes" : "table") + (Projection ? "_prj" : "_noprj") + "_cp" +
               std::to_string(Codepage);
    }
    TVariant Flipped() const { return {!Geometry, !Projection, static_cast<uint16_t>(Codepage ? 0 : 1252)}; }
};

class OutputReplaceTest : public SpreadPointsJobTest {
protected:
    void SetUp() override {
        SpreadPointsJobTest::SetUp();
        if (HasFatalFailure()) return;
        // Three points to go to, beside the eight of to.shp.
        WriteSpreadPoints("few.shp", 3);
        few_ = FolderTable(*ws_->Connection, "few.shp");
        ASSERT_TRUE(few_);
    }

    void RunMatrix(const fs::path& AOutput, tarnex::TGISFormat AFormat, const TVariant& AVariant,
                   const TKelvaneTablePtr& ATo) {
        NW().SetPRJ(AVariant.Projection ? std::string(tarnex::DefaultPRJ) : std::string());
        NW().SetCodepage(AVariant.Codepage);
        TKelvaneDistanceMatrix job(*ws_->Network);
        job.FFromTable = from_;
        job.FFromField = "ID";
        job.FToTable = ATo;
        job.FToField = "ID";
        job.FOutput = AOutput.string();
        job.FOutputFormat = AFormat;
        job.FBuildRouteObjects = AVariant.Geometry;
        job.Run();
        ASSERT_EQ(job.FatalMessage(), "");
        ASSERT_EQ(job.Outcome(), TJobOutcome::joCompleted);
    }

    TKelvaneTablePtr few_;
};

// Format x route objects x projection x code page: each run over an earlier
// output of the same format written with every one of these the other way
// and with more rows.
TEST_F(OutputReplaceTest, AMatrixRerunLeavesWhatARunIntoAnEmptyFolderLeaves) {
    const TVariant variants[] = {
        {true, true, 1252}, {true, true, 0}, {true, false, 1252}, {true, false, 0},
        {false, true, 1252}, {false, true, 0}, {false, false, 1252}, {false, false, 0},
    };
    for (const TReplaceFormat& f : Formats) {
        if (f.Format == tarnex::gfMITAB && !tarnex::TGISWriter::MITAB_supported()) {
            ADD_FAILURE() << "GDAL's MapInfo driver is missing: TAB not tried";
            continue;
        }
        for (const TVariant& v : variants) {
            const std::string name = std::string(f.Name) + "_" + v.Name();
            SCOPED_TRACE(name);
            const fs::path fresh = dir_ / "fresh" / name, rerun = dir_ / "rerun" / name;
            fs::create_directories(fresh);
            fs::create_directories(rerun);
            RunMatrix(fresh / "out", f.Format, v, few_);
            const std::set<std::string> freshNames = Names(fresh);

            const TVariant earlier = v.Flipped();
            RunMatrix(rerun / "out", f.Format, earlier, to_);
            if (f.Format == tarnex::gfSHP && earlier.Geometry) {
                ASSERT_TRUE(MakeSpatialIndex((rerun / "out.shp").string()));
            }
            for (const std::string& p : Planted) tarnex::testfiles::WriteFileText((rerun / p).string(), "earlier");
            RunMatrix(rerun / "out", f.Format, v, few_);

            std::set<std::string> expected = freshNames;
            for (const std::string& p : Planted)
                if (!f.Gone.count(p)) expected.insert(p);
            EXPECT_EQ(Names(rerun), expected);
            for (const std::string& p : Planted) {
                if (f.Gone.count(p)) continue;
                EXPECT_EQ(tarnex::testfiles::ReadFileText((rerun / p).string()), "earlier") << p;
            }

            const std::string open = v.Geometry ? f.Open : f.OpenWithoutGeometry;
            const OgrLayer want = tarnex::gistest::ReadWithOgr((fresh / open).string());
            const OgrLayer got = tarnex::gistest::ReadWithOgr((rerun / open).string());
            ASSERT_TRUE(want.Opened) << want.Error;
            ASSERT_TRUE(got.Opened) << got.Error;
            // Twelve points to three.
            EXPECT_EQ(want.Features.size(), 36u);
            EXPECT_EQ(Rows(got), Rows(want));
            if (f.Format == tarnex::gfSHP && v.Geometry) {
                EXPECT_EQ(FeaturesInWindow((rerun / open).string()), static_cast<long long>(want.Features.size()));
            }
        }
    }
}

// The other jobs re-run beside a spatial index a GIS made for their earlier
// shapefile: the index goes with the rest of the earlier output.
struct TJobCase {
    const char* Name;
    // Runs the job on the table to the output.
    std::function<void(const TKelvaneTablePtr&, const fs::path&)> Run;
    const char* Stem;  // the output file's name without extension
};

TEST_F(OutputReplaceTest, IsochroneAndJoinRerunsLeaveNoStaleIndex) {
    const auto run = [](TKelvaneThreadJob& AJob) {
        AJob.Run();
        ASSERT_EQ(AJob.FatalMessage(), "");
        ASSERT_EQ(AJob.Outcome(), TJobOutcome::joCompleted);
    };
    const auto isochrone = [&](int32_t AMethod) {
        return [&, AMethod](const TKelvaneTablePtr& ATable, const fs::path& AOutput) {
            TKelvaneIsochrone job(*ws_->Network);
            job.FTable = ATable;
            job.FField = "ID";
            job.FSteps.Add(2);
            job.FSteps.Add(4);
            job.FCalculation = AMethod;
            job.FOutput = AOutput.string();
            run(job);
        };
    };
    const TJobCase cases[] = {
        {"spatial join",
         [&](const TKelvaneTablePtr& ATable, const fs::path& AOutput) {
             TKelvaneSpatialJoin job(*ws_->Network);
             job.FTable = ATable;
             job.FField = "ID";
             job.FOutput = AOutput.string();
             run(job);
         },
         "out"},
        {"isochrone Voronoi (+)", isochrone(imVoronoi), "out"},
        {"isochrone simple (*)", isochrone(imSimplePerRecord), "out_P1"},
        {"isochrone service areas", isochrone(imServiceArea), "out"},
    };
    for (const TJobCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path fresh = dir_ / "fresh" / c.Name, rerun = dir_ / "rerun" / c.Name;
        fs::create_directories(fresh);
        fs::create_directories(rerun);
        c.Run(few_, fresh / "out");
        c.Run(from_, rerun / "out");
        const std::string shp = (rerun / (std::string(c.Stem) + ".shp")).string();
        ASSERT_TRUE(MakeSpatialIndex(shp));
        c.Run(few_, rerun / "out");
        // (A per-record run of more records leaves the files of the others.)
        EXPECT_EQ(OutputNames(rerun, c.Stem), OutputNames(fresh, c.Stem));
        const OgrLayer want = tarnex::gistest::ReadWithOgr((fresh / (std::string(c.Stem) + ".shp")).string());
        const OgrLayer got = tarnex::gistest::ReadWithOgr(shp);
        ASSERT_TRUE(want.Opened) << want.Error;
        EXPECT_EQ(Rows(got), Rows(want));
        EXPECT_EQ(FeaturesInWindow(shp), static_cast<long long>(want.Features.size()));
    }
}

}  // namespace
