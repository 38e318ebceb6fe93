// Every writer counts each record it puts into its output once, whichever
// object operation brought it: WrittenRecords equals what an independent
// reader finds (GDAL for the files, the table for the in-memory writer).
// Callers delete an output whose count is 0, so a writer that misses its
// records loses whole layers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "gis/giswriter_count_util.h"
#include "gis/tarnex_giswriter_array.h"
#include "gis/tarnex_init.h"
#include "support/gis_output_formats.h"
#include "support/gis_sample_layer.h"

namespace tarnex {
namespace {

// The records an independent reader finds in what the writer of GF wrote to
// Base. GPX writes a route per part of a polyline object, each with the
// object's values, so there the records are the distinct identifiers.
int32_t RecordsReadBack(TGISFormat GF, TObjectTypes kind, const TGISWriter& w, const std::string& Base) {
    if (GF == gfArray) return w.GISarray->RecCount;
    const auto read = gistest::ReadWithOgr(gistest::ReadableFile(GF, Base), gistest::ReadableLayer(GF, kind));
    EXPECT_TRUE(read.Opened) << read.Error;
    if (GF != gfGPX) return static_cast<int32_t>(read.Features.size());
    const int id = read.FieldIndex("tarnex4_ID");
    EXPECT_GE(id, 0);
    std::set<std::string> ids;
    for (const auto& f : read.Features) ids.insert(id < 0 ? std::string() : f.Values[static_cast<size_t>(id)]);
    return static_cast<int32_t>(ids.size());
}

TEST(GISWriterRecordCount, EveryFormatCountsWhatItWrote) {
    Initialize();
    const std::string dir = gistest::MakeTempDir("tarnex_count");
    int n = 0;
    for (const TGISFormat GF : gistest::AllGISFormats)
        for (const TObjectTypes kind : {otPoint, otPline, otRegion})
            for (const bool merge : {false, true}) {
                if (merge && kind != otPline) continue;
                if (GF == gfGPX && kind == otRegion) continue;  // GPX holds no regions
                SCOPED_TRACE(gistest::FormatName(GF) + " kind " + std::to_string(kind) + (merge ? " merged" : ""));
                auto w = TGISWriter::GetGISObject(GF);
                const std::string base = dir + "/out" + std::to_string(++n);
                w->FileName = base;
                const int32_t objects = gistest::WriteEveryObjectPath(*w, kind, merge);
                const int32_t counted = w->WrittenRecords();
                w->Close();
                EXPECT_EQ(w->WrittenRecords(), counted) << "Close keeps the count";
                const int32_t read = RecordsReadBack(GF, kind, *w, base);
                EXPECT_EQ(counted, read);
                EXPECT_GE(read, objects);
            }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnex
