// The side files of the Monaco roads (KELVANE_TEST_DATA/monaco) for a copy
// of the shared Monaco network folder (links in feature order): imported
// from roads.dbf, roads.mid and a CSV made from the table with GDAL's vector
// translation (the library behind ogr2ogr), and every value compared with
// what GDAL/OGR reads from the table.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "foundation/tarnex_exceptions.h"
#include "import/importattributes_test_util.h"
#include "support/monaco_network.h"

using namespace tarnex;
using tarnex_test::ImportAttributesTest;

namespace {

struct TRoad {
    int64_t Id = 0, Oneway = 0, Maxspeed = 0;
    std::string Name;
    bool Placeholder = false;  // a link of length 0, which link queries refuse
};

class MonacoSideFilesTest : public ImportAttributesTest {
protected:
    void SetUp() override {
        ImportAttributesTest::SetUp();
        const tarnex_test::TMonacoNetwork* m = tarnex_test::MonacoNetwork();
        if (!m) {
            if (tarnex_test::MonacoDataMissing()) GTEST_SKIP() << tarnex_test::MonacoSkipReason();
            FAIL() << tarnex_test::MonacoSkipReason();
        }
        folder_ = std::string(std::getenv("KELVANE_TEST_DATA")) + "/monaco/";
        // The shared folder is read by other tests: the side files go into
        // a copy of its network files.
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(m->Directory)) {
            const std::string name = e.path().filename().string();
            const bool side = name == "attribute.bin" || name.rfind("index", 0) == 0 || name.rfind("limit", 0) == 0 ||
                              name.rfind("road", 0) == 0;
            if (!side) fs::copy_file(e.path(), out_ + name, fs::copy_options::overwrite_existing);
        }
        GDALAllRegister();
        ReadRoads(*m);
    }

    // The table's columns as OGR reads them, in feature order.
    void ReadRoads(const tarnex_test::TMonacoNetwork& m) {
        GDALDatasetUniquePtr ds(GDALDataset::Open((folder_ + "roads.dbf").c_str(), GDAL_OF_VECTOR));
        ASSERT_TRUE(ds);
        for (auto& f : *ds->GetLayer(0)) {
            TRoad r;
            r.Id = f->GetFieldAsInteger64("id");
            r.Oneway = f->GetFieldAsInteger64("oneway");
            r.Maxspeed = f->GetFieldAsInteger64("maxspeed");
            r.Name = f->GetFieldAsString("name");
            r.Placeholder = m.Folder.Graph.FLength[roads_.size() + 1] == 0;
            roads_.push_back(r);
        }
        ASSERT_EQ(static_cast<size_t>(m.LinkCount), roads_.size());
    }

    // Runs GDAL's vector translation of roads.dbf into Dest.
    void Translate(const std::string& Dest, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        GDALVectorTranslateOptions* opt = GDALVectorTranslateOptionsNew(argv.data(), nullptr);
        ASSERT_TRUE(opt);
        GDALDatasetH src = GDALOpenEx((folder_ + "roads.dbf").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_TRUE(src);
        int err = 0;
        GDALDatasetH dst = GDALVectorTranslate(Dest.c_str(), nullptr, 1, &src, opt, &err);
        GDALVectorTranslateOptionsFree(opt);
        ASSERT_TRUE(dst) << err;
        GDALClose(dst);
        GDALClose(src);
    }

    // roads.dbf as headerless CSV with every text quoted.
    std::string MakeCsv() {
        const std::string withHeader = Path("roads_h.csv");
        Translate(withHeader, {"-f", "CSV", "-lco", "STRING_QUOTING=ALWAYS"});
        std::ifstream in(withHeader, std::ios::binary);
        std::string line, body;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) body += line + "\n";
        return Csv("roads.csv", body);
    }

    // The files a step wrote, by name.
    std::map<std::string, std::vector<uint8_t>> Take(const std::vector<std::string>& files) {
        std::map<std::string, std::vector<uint8_t>> r;
        for (const auto& f : files) r[f] = Bytes(f);
        return r;
    }

    std::string folder_;
    std::vector<TRoad> roads_;
};

TEST_F(MonacoSideFilesTest, OnewayBecomesTheAttributeWordsTheNetworkReports) {
    // The user's mapping of oneway (1 digitised direction, -1 against it)
    // to the attribute's one-way bits, made with an SQL translation.
    const std::string dbf = Path("attr.dbf");
    Translate(dbf, {"-f", "ESRI Shapefile", "-dialect", "SQLite", "-sql",
                    "SELECT CASE oneway WHEN 1 THEN 512 WHEN -1 THEN 1024 ELSE 0 END AS attr FROM roads"});
    imp.Add(dbf);
    imp.ExecuteAttribute(0, "ATTR", fkDBF);
    TNetwork nw;
    Open(nw, true);
    ASSERT_EQ(5344, nw.LinkCount());
    int counts[3] = {0, 0, 0};
    for (int32_t l = 1; l <= 5344; ++l) {
        const int64_t ow = roads_[static_cast<size_t>(l - 1)].Oneway;
        const int want = ow == 1 ? 1 : ow == -1 ? 2 : 0;
        ++counts[want];
        ASSERT_EQ(want, nw.OneWayGet_raw(l)) << l;
    }
    EXPECT_EQ(1371, counts[1]);
    EXPECT_EQ(3, counts[2]);
}

TEST_F(MonacoSideFilesTest, EveryIdFindsItsLinkAndOsmIdsAreNotUnique) {
    imp.Add(folder_ + "roads.dbf");
    // Ways are split at junctions, so one OSM way id belongs to several links.
    ExpectThrowMessage<Exception>([&] { imp.ExecuteExternalIDint(0, "osm_id", fkDBF, true); },
                                  "External ID has duplicate values");
    EXPECT_FALSE(Exists("index1.bin"));
    imp.ExecuteExternalIDint(0, "id", fkDBF, false);
    TNetwork nw;
    Open(nw, false, 3);
    for (int32_t l = 1; l <= 5344; ++l) {
        const std::string id = std::to_string(roads_[static_cast<size_t>(l - 1)].Id);
        ASSERT_EQ(l, nw.ExternalID2Link(id)) << id;
        if (!roads_[static_cast<size_t>(l - 1)].Placeholder) {
            ASSERT_EQ(id, nw.Link2ExternalID(l));
        }
    }
    EXPECT_EQ(0, nw.ExternalID2Link("0"));
    EXPECT_EQ(0, nw.ExternalID2Link("5345"));
    // osm_id as a text id: the same refusal.
    ExpectThrowMessage<Exception>([&] { imp.ExecuteExternalIDstring(0, "osm_id", fkDBF); },
                                  "External ID has duplicate values");
}

TEST_F(MonacoSideFilesTest, MaxspeedAndNamesAsTheNetworkReadsThem) {
    imp.Add(folder_ + "roads.dbf");
    imp.ExecuteLimit(0, "maxspeed", fkDBF, 0, 1);
    imp.ExecuteRoadname(0, "name", fkDBF);
    TNetwork nw;
    Open(nw);
    nw.OpenLimit(1, 1, false);
    nw.OpenRoadName(1, true);
    int nonAscii = 0;
    for (int32_t l = 1; l <= 5344; ++l) {
        const TRoad& r = roads_[static_cast<size_t>(l - 1)];
        if (r.Placeholder) continue;
        ASSERT_EQ(r.Maxspeed, nw.GetLimit(1, l)) << l;
        ASSERT_EQ(r.Name, nw.Link2RoadName(1, l)) << l;
        if (!r.Name.empty()) {
            ASSERT_EQ(nw.Link2RoadNameID(1, l), nw.RoadName2RoadNameID(1, r.Name, false)) << r.Name;
        }
        nonAscii += std::any_of(r.Name.begin(), r.Name.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    }
    EXPECT_GT(nonAscii, 0);  // the check covered names beyond ASCII
}

// roads.dbf, roads.mid (its MIF names the charset) and a CSV made from the
// table give the same limit, external-id and road-name files byte for byte.
TEST_F(MonacoSideFilesTest, DbfMidAndCsvGiveTheSameFiles) {
    const std::vector<std::string> files = {"limit1.bin", "index1.bin", "index2.bin", "roadname01.bin",
                                            "roadnumber01.bin"};
    // Columns: id 0, osm_id 1, highway 2, name 3, ref 4, oneway 5, maxspeed 6.
    const auto run = [&](const std::string& input, TFileKind fk, uint16_t csvCodePage) {
        imp.Clear();
        imp.Add(input);
        imp.SetCodepageCSV(csvCodePage);
        imp.ExecuteLimit(6, "maxspeed", fk, 0, 1);
        imp.ExecuteExternalIDint(0, "id", fk, false);
        imp.ExecuteRoadname(3, "name", fk);
        return Take(files);
    };
    const auto fromDbf = run(folder_ + "roads.dbf", fkDBF, 0);
    const auto fromMid = run(folder_ + "roads.mid", fkCSV, 0);
    EXPECT_EQ(1252, imp.CodepageCSV());
    const auto fromCsv = run(MakeCsv(), fkCSV, 65001);
    for (const auto& f : files) {
        EXPECT_FALSE(fromDbf.at(f).empty()) << f;
        EXPECT_TRUE(fromDbf.at(f) == fromMid.at(f)) << f;
        EXPECT_TRUE(fromDbf.at(f) == fromCsv.at(f)) << f;
    }
}

}  // namespace
