// What the batch-job tests share: a workspace with a folder connection, a
// network imported by the library from a road layer of that folder (so the
// layer's .dbf is the network's source table, record k giving link k), its
// first vehicle active, and the synchronous progress host.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Matrix.h"
#include "Kelvane.BatchJobs.h"
#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Database.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.Network.h"
#include "Kelvane.ProgressHost.h"
#include "network/tarnex_network.h"
#include "network_fixtures.h"

namespace kelvane_test {

using namespace kelvane;

// The sample roads as a shapefile with the fields the set-up reads, made by
// ogr2ogr -sql (SQLite dialect):
//   attr     road class + 512 for a one-way in digitised direction
//   kmh      a speed per road class (10 x class + 15)
//   minutes  a duration: 0.25 minutes per road class
inline const char* SampleJobSql =
    "SELECT Geometry, name, roadclass + CASE oneway WHEN 1 THEN 512 ELSE 0 END AS attr, zfrom, zto, "
    "roadclass * 10 + 15 AS kmh, roadclass * 0.25 AS minutes FROM roads";

// A workspace holding one folder connection (connection001 on Folder) and
// the network built from Layer, whose source table it names.
class JobWorkspace {
public:
    // Builds the network folder NetFolder from Layer (a .shp in Folder).
    JobWorkspace(const std::string& Folder, const std::string& Layer, const std::string& NetFolder,
                 const TImportFields& F) {
        ImportNetwork(Layer, NetFolder, F);
        auto c = std::make_unique<TKelvaneConnectionFolder>();
        c->SetSection("connection001");
        c->SetConnectionName("layers");
        c->SetPath(Folder);
        Connection = c.get();
        db.Connections().push_back(std::move(c));
        Network = std::make_unique<TKelvaneNetwork>(&db);
        Network->FolderPath = NetFolder;
        Network->Config().SetValue(NetSectionInfo, "Connection", 1);
        Network->Config().SetValue(NetSectionInfo, "Table", std::filesystem::path(Layer).filename().string());
        Network->Attributes = !F.Attribute.empty();
        Network->Limit1 = !F.Limit1.empty();
        Network->Limit2 = !F.Limit2.empty();
        Network->Avoid1 = !F.Avoid.empty();
        Open();
        Vehicle = Network->NewVehicle();
        Vehicle->Name = "car";
        Vehicle->SetActive(true);
    }
    void Open() {
        tarnex::TNetwork& nw = Network->Network();
        nw.SetDirectory(Network->FolderPath + "/");
        nw.Open(Network->Attributes, false, true, 0);
    }
    // A speed file in the network's folder.
    std::string WriteSpeedFile(const std::string& Name, const std::string& Units,
                               const std::vector<std::pair<int, std::string>>& Speeds) const {
        std::string t = "[Setup]\r\n";
        if (!Units.empty()) t += "SpeedUnits=" + Units + "\r\n";
        t += "[SPEED_VALUE]\r\n";
        for (const auto& [cls, v] : Speeds) t += "Speed" + std::to_string(cls) + "=" + v + "\r\n";
        tarnex::testfiles::WriteFileText(Network->FolderPath + "/" + Name, t);
        return Name;
    }

    TKelvaneDatabase db;
    TKelvaneConnectionFolder* Connection = nullptr;
    std::unique_ptr<TKelvaneNetwork> Network;
    TKelvaneVehicle* Vehicle = nullptr;
};

// The sample roads with the job fields in dir/layers/roads_job.shp and the
// network built from them in dir/net.
inline std::unique_ptr<JobWorkspace> SampleJobWorkspace(const std::string& dir) {
    const std::string folder = dir + "/layers";
    std::filesystem::create_directories(folder);
    const std::string layer = folder + "/roads_job.shp";
    const std::string err = Ogr2Ogr(SampleMif(), layer, "ESRI Shapefile", {"-dialect", "SQLITE", "-sql", SampleJobSql});
    if (!err.empty()) {
        ADD_FAILURE() << err;
        return nullptr;
    }
    TImportFields f;
    f.Attribute = "attr";
    f.RoadName = "name";
    f.ZFrom = 2;
    f.ZTo = 3;
    return std::make_unique<JobWorkspace>(folder, layer, dir + "/net", f);
}

// A point shapefile written by GDAL: field ID (text) and, when any record
// has one, STREET; a record without Point has a NULL geometry, one with
// Line a two-point line instead.
struct TPointRow {
    TPointRow(std::string AID, std::optional<tarnex::TFloatPoint> APoint, std::string AStreet = {})
        : ID(std::move(AID)), Point(APoint), Street(std::move(AStreet)) {}
    std::string ID;
    std::optional<tarnex::TFloatPoint> Point;
    std::string Street;
};
// AEncoding (GDAL's ENCODING, "UTF-8" writes a .cpg saying so) is the
// code page of the .dbf; GDAL's default without it.
inline void WritePointShp(const std::string& path, const std::vector<TPointRow>& rows, bool street = false,
                          const char* AEncoding = nullptr) {
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = GDALCreate(drv, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr) << path;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    const std::string encoding = AEncoding ? std::string("ENCODING=") + AEncoding : std::string();
    const char* options[] = {encoding.c_str(), nullptr};
    OGRLayerH lyr = GDALDatasetCreateLayer(ds, "points", srs, wkbPoint, AEncoding ? options : nullptr);
    OSRDestroySpatialReference(srs);
    OGRFieldDefnH fid = OGR_Fld_Create("ID", OFTString);
    OGR_Fld_SetWidth(fid, 60);
    EXPECT_EQ(OGR_L_CreateField(lyr, fid, 1), OGRERR_NONE);
    OGR_Fld_Destroy(fid);
    if (street) {
        OGRFieldDefnH fs = OGR_Fld_Create("STREET", OFTString);
        OGR_Fld_SetWidth(fs, 60);
        EXPECT_EQ(OGR_L_CreateField(lyr, fs, 1), OGRERR_NONE);
        OGR_Fld_Destroy(fs);
    }
    for (const TPointRow& r : rows) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(lyr));
        OGR_F_SetFieldString(f, 0, r.ID.c_str());
        if (street) OGR_F_SetFieldString(f, 1, r.Street.c_str());
        if (r.Point) {
            OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(g, 0, r.Point->x, r.Point->y);
            OGR_F_SetGeometryDirectly(f, g);
        }
        EXPECT_EQ(OGR_L_CreateFeature(lyr, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
}

// The files of AFolder named AStem + "." + an extension, with their bytes.
inline std::map<std::string, std::string> OutputFiles(const std::string& AFolder, const std::string& AStem) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(AFolder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(AStem + ".", 0) == 0) files[name] = tarnex::testfiles::ReadFileText(e.path().string());
    }
    return files;
}

// Whatever a run left of its own beside its outputs.
inline std::vector<std::string> Leftovers(const std::string& AFolder) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(AFolder))
        if (e.path().filename().string().rfind(".kelvane", 0) == 0) v.push_back(e.path().filename().string());
    return v;
}

// The table of a shapefile through a folder connection of its folder.
inline TKelvaneTablePtr FolderTable(TKelvaneConnectionFolder& c, const std::string& file) {
    c.Open();
    return c.Tables().Locate(file);
}

// Installs a synchronous progress host while it lives.
class ScopedSyncHost {
public:
    ScopedSyncHost() { SetProgressHost(&Host); }
    ~ScopedSyncHost() { SetProgressHost(nullptr); }
    TSynchronousProgressHost Host;
};

// The tests of the jobs on the sample network: a private workspace, the
// synchronous host, the shared log's folder.
class JobTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        AppFolder();
        tarnex::Initialize();
        ws_ = SampleJobWorkspace(dir_.string());
        ASSERT_TRUE(ws_);
    }
    // The network writes its settings file when it goes, and logs a failure
    // to: it must go while the test's folder and log are still there, not
    // after, when its log line would open the shared log in the user's own
    // folder and keep it open for the next test.
    void TearDown() override {
        ws_.reset();
        AppTest::TearDown();
    }
    tarnex::TNetwork& NW() { return ws_->Network->Network(); }
    TKelvaneVehicle& V() { return *ws_->Vehicle; }

    // Writes layers/AFile with ACount points "P1".. near nodes spread over
    // the network, each nudged a little so that no two coincide.
    void WriteSpreadPoints(const std::string& AFile, int32_t ACount) {
        std::vector<TPointRow> rows;
        for (int32_t i = 0; i < ACount; ++i) {
            tarnex::TFloatPoint p = NW().Node2Coordinate(1 + (i * 23 + ACount) % NW().NodeCount());
            p.x += 0.00002 * i;
            rows.push_back({"P" + std::to_string(i + 1), p});
        }
        WritePointShp(dir_.string() + "/layers/" + AFile, rows);
    }

    // The job was refused before any work (no report) with the error that
    // names the table of layers/ATable as holding no point.
    void ExpectRefusedWithoutPoints(const TKelvaneThreadJob& AJob, const std::string& ATable) {
        EXPECT_EQ(AJob.FatalMessage(), "");
        EXPECT_EQ(AJob.Outcome(), TJobOutcome::joRefused);
        // The page says it once the progress dialog has closed.
        EXPECT_TRUE(prompts_.Records.empty());
        EXPECT_EQ(AJob.RefusalMessage(), "Error: Table layers:" + ATable + " has no records with a point");
        EXPECT_EQ(host_.Host.Last.Reports, 0);
    }

    ScopedSyncHost host_;
    std::unique_ptr<JobWorkspace> ws_;
};

// A job workspace whose vehicle has a speed file (50 on road class 3) and
// route criterion 1, with the tables from.shp (twelve points to go from)
// and to.shp (eight to go to) near spread-out nodes.
class SpreadPointsJobTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        if (HasFatalFailure()) return;
        V().SpeedFile = ws_->WriteSpeedFile("km.spd", "Km", {{3, "50"}});
        V().RouteCriteria = 1;
        WriteSpreadPoints("from.shp", 12);
        WriteSpreadPoints("to.shp", 8);
        from_ = FolderTable(*ws_->Connection, "from.shp");
        to_ = FolderTable(*ws_->Connection, "to.shp");
        ASSERT_TRUE(from_ && to_);
    }

    // The matrix from from.shp to to.shp, by their ID fields, into AOutput.
    std::unique_ptr<TKelvaneThreadJob> MatrixJob(const std::string& AOutput) {
        auto job = std::make_unique<TKelvaneDistanceMatrix>(*ws_->Network);
        job->FFromTable = from_;
        job->FFromField = "ID";
        job->FToTable = to_;
        job->FToField = "ID";
        job->FOutput = AOutput;
        return job;
    }

    TKelvaneTablePtr from_, to_;
};

}  // namespace kelvane_test
