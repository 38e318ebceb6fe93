// A record watch on an output's file name learns of the first record any
// writer of that name puts out (on any thread), and of nothing else: not
// the header and fields before it, not the records of another output.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_giswriter_watch.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"

namespace tarnex {
namespace {

std::unique_ptr<TGISWriter> BeginLayer(TGISFormat GF, const std::string& FileName) {
    auto w = TGISWriter::GetGISObject(GF);
    w->FileName = FileName;
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfInteger, 0, 0);
    return w;
}

TEST(GISRecordWatch, SeesTheFirstRecordOfItsOutputOnly) {
    Initialize();
    const std::string dir = gistest::MakeTempDir("tarnex_watch");
    for (const TGISFormat GF : {gfSHP, gfMIF, gfCSV, gfGeoJSON}) {
        SCOPED_TRACE(GISFormatNames[GF]);
        const std::string mine = dir + "/mine" + std::to_string(GF), other = dir + "/other" + std::to_string(GF);
        TGISRecordWatch watch(mine);
        auto w = BeginLayer(GF, mine);
        auto o = BeginLayer(GF, other);
        o->AddPoint(7.4, 43.7, "1");
        o->Close();
        EXPECT_FALSE(watch.RecordWritten()) << "header only, and another output's record";
        // The first record, from another thread, as the library's workers
        // write.
        std::thread([&] { w->AddPoint(7.4, 43.7, "1"); }).join();
        EXPECT_TRUE(watch.RecordWritten());
        w->Close();
        // A watch begun after the record knows nothing of it.
        TGISRecordWatch later(mine);
        EXPECT_FALSE(later.RecordWritten());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnex
