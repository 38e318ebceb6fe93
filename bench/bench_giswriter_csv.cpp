// Writing 10^6 polylines of 10 vertices with three fields to CSV: our CSV
// writer against GDAL's "CSV" driver writing the same attributes (our CSV
// carries no geometry, so GDAL writes none either) in the same process.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_api.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/tarnex_format.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"

namespace {

// Compares two CSV writers on rows computed on the fly from the row number, so no table is held in
// memory. Both loops build the values inside the timed part and therefore carry the same
// generation cost. One side joins the values into a text per object and also passes a polyline;
// the other sets typed fields on a feature without geometry. Each iteration writes a complete file
// under the same name and closes it, and the last one is deleted after the loop.
constexpr int kObjects = 1000000;
constexpr int kVertices = 10;

std::string TempBase(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// The three values of object i, the same for both writers.
struct Values {
    int id;
    double len;
    std::string name;
};

// Lengths are multiples of 1/8, which a double holds exactly, from 0.5 to 125.375. Row i = 1234
// gives id 1235, length 234 * 0.125 + 0.5 = 29.75 and "Road 1234".
Values ValuesOf(int i) {
    return {i + 1, (i % 1000) * 0.125 + 0.5, "Road " + std::to_string(i % 5000)};
}

void BM_TarnexCSV(benchmark::State& state) {
    tarnex::Initialize();
    const std::string base = TempBase("tarnex_bench_csv");
    tarnex::TFloatPointArrayEx seg;
    seg.Pnt.resize(kVertices);
    seg.Count = kVertices;
    // Lives outside the loops so that its capacity is reused from row to row.
    std::string attrib;
    for (auto _ : state) {
        auto w = tarnex::TGISWriter::GetGISObject(tarnex::gfCSV);
        w->FileName = base;
        w->SetCodepage(1252);
        w->StartHeader(3, tarnex::otPline);
        w->AddField("ID", tarnex::gfInteger, 10, 0);
        w->AddField("LEN", tarnex::gfFloat, 12, 3);
        w->AddField("NAME", tarnex::gfChar, 40, 0);
        for (int i = 0; i < kObjects; ++i) {
            const Values v = ValuesOf(i);
            // The points are still computed and handed over, so this work counts in the time of
            // this side only.
            for (int k = 0; k < kVertices; ++k) seg.Pnt[k] = {7.4 + i * 1e-6 + k * 1e-4, 43.7 + k * 1e-4};
            // Fields are joined in the order of the AddField calls, with the name in quotes.
            attrib = std::to_string(v.id);
            attrib += ',';
            attrib += tarnex::FloatToStrInvariant(v.len);
            attrib += ",\"";
            attrib += v.name;
            attrib += '"';
            w->AddObject(1, false, attrib);
            w->AddSection(0, seg);
        }
        w->Close();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    std::remove((base + ".csv").c_str());
}

void BM_GdalCSV(benchmark::State& state) {
    GDALAllRegister();
    const std::string path = TempBase("gdal_bench_csv.csv");
    GDALDriverH drv = GDALGetDriverByName("CSV");
    if (!drv) {
        // SkipWithError only marks the run as failed; the return is needed to leave before drv is
        // used.
        state.SkipWithError("GDAL has no CSV driver");
        return;
    }
    for (auto _ : state) {
        // The CSV driver refuses to create a dataset over an existing file, so the output of the
        // previous iteration, or of an aborted run, has to go first.
        std::remove(path.c_str());
        GDALDatasetH ds = GDALCreate(drv, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH lyr = GDALDatasetCreateLayer(ds, "bench", nullptr, wkbNone, nullptr);
        OGRFieldDefnH fid = OGR_Fld_Create("ID", OFTInteger);
        OGRFieldDefnH flen = OGR_Fld_Create("LEN", OFTReal);
        OGRFieldDefnH fname = OGR_Fld_Create("NAME", OFTString);
        OGR_L_CreateField(lyr, fid, TRUE);
        OGR_L_CreateField(lyr, flen, TRUE);
        OGR_L_CreateField(lyr, fname, TRUE);
        OGR_Fld_Destroy(fid);
        OGR_Fld_Destroy(flen);
        OGR_Fld_Destroy(fname);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(lyr);
        for (int i = 0; i < kObjects; ++i) {
            const Values v = ValuesOf(i);
            // A new feature per row starts with no id and no values, so nothing needs resetting
            // between rows.
            OGRFeatureH f = OGR_F_Create(defn);
            OGR_F_SetFieldInteger(f, 0, v.id);
            OGR_F_SetFieldDouble(f, 1, v.len);
            OGR_F_SetFieldString(f, 2, v.name.c_str());
            if (OGR_L_CreateFeature(lyr, f) != OGRERR_NONE) state.SkipWithError("CreateFeature failed");
            OGR_F_Destroy(f);
        }
        // Closing flushes buffered rows to the file, so it belongs inside the timed loop.
        GDALClose(ds);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_TarnexCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GdalCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
