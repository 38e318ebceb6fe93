// What the progress window says while an alpha-shape isochrone runs: the
// record in hand (position, count and ID) of a per-record run, and for both
// kinds the stage of the alpha shape (the road tiles made, the bands traced
// step by step, each step with its value and unit as the page lists them,
// and its place among the steps).
//
// On the sample network, opened afresh for each run so that the first alpha
// shape makes the tiles of the roads it reaches; points at three places of
// the town (a fixed sequence over its extent), IDs A, B and C.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "monaco_job_fixture.h"

using namespace kelvane;
using namespace kelvane_test;

namespace {

class IsochroneProgressTextTest : public JobWorkspaceTest {
protected:
    // Three points over the network's extent, IDs A, B and C.
    TKelvaneTablePtr ThreePoints(tarnex::TNetwork& ANW) {
        const tarnex::TFloatRect box = ANW.MBR();
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(0.3, 0.7);
        std::string csv = "WKT,ID\n";
        for (const char* id : {"A", "B", "C"}) {
            const tarnex::TFloatPoint p{box.xmin + u(rng) * (box.xmax - box.xmin),
                                        box.ymin + u(rng) * (box.ymax - box.ymin)};
            csv += "\"" + PointWkt(p) + "\"," + id + "\n";
        }
        return PointLayer("abc", csv, "WKT,String(20)\n");
    }

    // The step texts of a run of AMethod with the steps 1 and 2.5, by a
    // vehicle of ACriterion (0 shortest, km; 1 fastest, minutes); those that
    // cannot stop marked with "!".
    std::vector<std::string> RunTexts(int32_t AMethod, int32_t ACriterion) {
        TKelvaneNetwork* net = SampleNetwork();
        EXPECT_NE(net, nullptr);
        if (!net) return {};
        ws_->Vehicle->RouteCriteria = ACriterion;
        auto job = std::make_unique<TKelvaneIsochrone>(*net);
        job->FTable = ThreePoints(net->Network());
        job->FField = "ID";
        job->FSteps.Add(1);
        job->FSteps.Add(2.5f);
        job->FCalculation = AMethod;
        job->FOutput = Output();
        job->FAddNodes = 0.05f;
        job->FKeepIslands = true;
        job->Run();
        EXPECT_EQ(job->FatalMessage(), "");
        EXPECT_EQ(job->Outcome(), TJobOutcome::joCompleted);
        std::vector<std::string> texts;
        for (const auto& s : host_.Last.Steps) texts.push_back((s.Uncancellable ? "!" : "") + s.Text);
        return texts;
    }
};

bool Has(const std::vector<std::string>& ATexts, const std::string& AText) {
    return std::find(ATexts.begin(), ATexts.end(), AText) != ATexts.end();
}

// The position of AText in ATexts; ATexts.size() when missing.
size_t IndexOf(const std::vector<std::string>& ATexts, const std::string& AText) {
    return static_cast<size_t>(std::find(ATexts.begin(), ATexts.end(), AText) - ATexts.begin());
}

std::string Dump(const std::vector<std::string>& ATexts) {
    std::string s;
    for (const std::string& t : ATexts) s += "[" + t + "]\n";
    return s;
}

struct TUnitCase {
    int32_t Criterion;
    const char* Unit;
};
const TUnitCase Units[] = {{1, "min"}, {0, "km"}};

// Each record is named while it is worked on, in table order; under it the
// alpha shape says its stages, the bands traced from the smaller step up.
TEST_F(IsochroneProgressTextTest, APerRecordAlphaShapeRunNamesTheRecordAndTheStep) {
    for (const TUnitCase& c : Units) {
        SCOPED_TRACE(c.Unit);
        const std::vector<std::string> texts = RunTexts(imAlphaShapePerRecord, c.Criterion);
        size_t last = 0;
        for (const char* record : {"Record 1 of 3 (ID A)", "Record 2 of 3 (ID B)", "Record 3 of 3 (ID C)"}) {
            SCOPED_TRACE(record);
            const size_t at = IndexOf(texts, record);
            ASSERT_LT(at, texts.size()) << Dump(texts);
            EXPECT_GE(at, last) << Dump(texts);
            last = at;
            const std::string small = std::string(record) + "\nTracing the band of 1 " + c.Unit + " (1 of 2)";
            const std::string large = std::string(record) + "\nTracing the band of 2.5 " + c.Unit + " (2 of 2)";
            ASSERT_TRUE(Has(texts, large)) << Dump(texts);
            EXPECT_GT(IndexOf(texts, large), at);
            if (Has(texts, small)) EXPECT_LT(IndexOf(texts, small), IndexOf(texts, large)) << Dump(texts);
        }
        // The first record's alpha shape made the tiles of the roads it reached.
        EXPECT_TRUE(Has(texts, "Record 1 of 3 (ID A)\nMaking the road tiles")) << Dump(texts);
    }
}

// A whole-table run says its searches, then the alpha shape's stages in
// place of "Executing...", then the writing that cannot stop.
TEST_F(IsochroneProgressTextTest, AWholeTableAlphaShapeRunNamesItsStagesAndSteps) {
    for (const TUnitCase& c : Units) {
        SCOPED_TRACE(c.Unit);
        const std::vector<std::string> texts = RunTexts(imAlphaShape, c.Criterion);
        const std::vector<std::string> inOrder = {
            MsgSearchingFromPoints,
            "Making the road tiles",
            std::string("Tracing the band of 2.5 ") + c.Unit + " (2 of 2)",
            "Writing the bands",
            std::string("!") + MsgWritingPolygons,
        };
        size_t last = 0;
        for (const std::string& t : inOrder) {
            const size_t at = IndexOf(texts, t);
            ASSERT_LT(at, texts.size()) << t << "\n" << Dump(texts);
            EXPECT_GE(at, last) << t << "\n" << Dump(texts);
            last = at;
        }
        EXPECT_FALSE(Has(texts, "Record 1 of 3 (ID A)")) << Dump(texts);
    }
}

}  // namespace
