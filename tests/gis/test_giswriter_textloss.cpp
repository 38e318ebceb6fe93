// A writer whose code page cannot hold a value still writes it with "?" for
// what it lacks, and counts per field the values that lost characters,
// keeping the first as it was; so does a record watch on its file name.
// Unicode outputs lose nothing and report nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/tarnex_codepage.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_giswriter_watch.h"
#include "gis/tarnex_init.h"
#include "support/gis_sample_layer.h"
#include "support/test_files.h"

namespace tarnex {

void PrintTo(const TGISLostField& F, std::ostream* Out) {
    *Out << F.Field << ": " << F.Count << ", first \"" << F.First << "\"";
}

namespace {

// Rows of (ID, NAME, N): "Łódź" and "Ω" are not in code page 1252, "Café"
// and "Zürich" are.
void WriteRows(TGISWriter& w) {
    w.StartHeader(3, otPoint);
    w.AddField("ID", gfChar, 20, 0);
    w.AddField("NAME", gfChar, 20, 0);
    w.AddField("N", gfInteger, 0, 0);
    w.AddPoint(7.41, 43.73, "\"Łódź Ω 0\",\"Café\",1");
    w.AddPoint(7.42, 43.73, "\"plain\",\"Zürich\",2");
    w.AddPoint(7.43, 43.73, "\"Łódź Ω 1\",\"Ωmega, \"\"quoted\"\"\",3");
    w.AddPoint(7.44, 43.73, "\"Lodz\",\"Zurich\",4");
}

struct TCase {
    TGISFormat Format;
    bool Loses;  // written in code page 1252
};

TEST(GISWriterTextLoss, CountsPerFieldTheValuesTheCodePageCannotHold) {
    Initialize();
    ASSERT_EQ(AnsiCodePage(), 1252);
    const std::string dir = gistest::MakeTempDir("tarnex_textloss");
    const TCase cases[] = {{gfSHP, true}, {gfDBF, true}, {gfMIF, true},    {gfCSV, true},
                           {gfMITAB, true}, {gfMIF8, false}, {gfGeoJSON, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(GISFormatNames[c.Format]);
        const std::string name = dir + "/out" + std::to_string(c.Format);
        TGISRecordWatch watch(name);
        auto w = TGISWriter::GetGISObject(c.Format);
        w->FileName = name;
        WriteRows(*w);
        const TGISTextLoss loss = w->TextLoss();
        w->Close();
        if (!c.Loses) {
            EXPECT_TRUE(loss.Empty());
            EXPECT_TRUE(watch.TextLoss().Empty());
            continue;
        }
        const std::vector<TGISLostField> expected = {{"ID", 2, "Łódź Ω 0"}, {"NAME", 1, "Ωmega, \"quoted\""}};
        EXPECT_EQ(loss.Fields(), expected);
        EXPECT_EQ(watch.TextLoss().Fields(), expected);
    }
    // The bytes are still those of code page 1252, "?" for what it lacks.
    const std::string csv = testfiles::ReadFileText(dir + "/out" + std::to_string(gfCSV) + ".csv");
    EXPECT_NE(csv.find("\"?\xF3" "d? ? 0\",\"Caf\xE9\",1"), std::string::npos) << csv;
    std::filesystem::remove_all(dir);
}

TEST(GISWriterTextLoss, StartsAgainWithEachHeaderAndMergesByField) {
    Initialize();
    const std::string dir = gistest::MakeTempDir("tarnex_textloss");
    auto w = TGISWriter::GetGISObject(gfCSV);
    w->FileName = dir + "/again";
    WriteRows(*w);
    w->Close();
    w->StartHeader(1, otPoint);
    w->AddField("ID", gfChar, 20, 0);
    EXPECT_TRUE(w->TextLoss().Empty());
    w->AddPoint(0, 0, "\"Ω\"");
    w->Close();
    TGISTextLoss all;
    all.Add("NAME", "x");
    all.Merge(w->TextLoss());
    all.Add(TGISLostField{"NAME", 2, "y"});
    const std::vector<TGISLostField> expected = {{"NAME", 3, "x"}, {"ID", 1, "Ω"}};
    EXPECT_EQ(all.Fields(), expected);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnex
