// The folder kind's import thread on the Monaco roads (SHP and TAB): the
// whole import built aside and moved into place only when complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Log.h"
#include "import_thread_support.h"
#include "network/tarnex_networkmove.h"
#include "support/gis_sample_layer.h"

namespace kelvane_test {
namespace {

namespace fs = std::filesystem;

// Fixture that imports from src_, a private copy of the Monaco roads, into net_, the network
// folder the tests inspect. Both formats lie side by side under the stem roads, so a test picks
// one by table name.
class FolderImportTest : public ImportThreadTest {
protected:
    void SetUp() override {
        ImportThreadTest::SetUp();
        // A skip raised in the base SetUp only returns from that function. Without this check the
        // copy below would still run, with no data to copy.
        if (IsSkipped()) return;
        src_ = Path("src");
        CopyMonacoRoads(src_, {".shp", ".shx", ".dbf", ".prj", ".cpg", ".tab", ".dat", ".map", ".id"});
        conn_.SetPath(src_);
        // Fills the table list that Import searches, so it has to follow SetPath.
        conn_.RetrieveTables();
    }
    // Selects exactly one table and runs the import. The earlier selection is cleared first
    // because conn_ serves several imports within a test. AParams is not const: the import can
    // write back to it, as it does when it empties an external-id field it could not use. ATable
    // must be in the list, as the result of Locate is used unchecked.
    bool Import(const std::string& ATable, TImportParams& AParams) {
        conn_.UnSelectTables();
        conn_.Tables().Locate(ATable)->Selected = true;
        return conn_.Import(nullptr, AParams);
    }
    // A first network (with limit file 1) in the folder; its files.
    std::map<std::string, std::vector<uint8_t>> FirstImport() {
        TImportParams first = Params();
        first.Limit1Field = "kmh";
        EXPECT_TRUE(Import("roads.shp", first));
        return FolderSnapshot(net_);
    }

    std::string src_;
    TKelvaneConnectionFolder conn_;
};

// Adds a table name as parameter to the existing fixture, so the same test body runs once for the
// SHP and once for the TAB file.
class FolderImportKinds : public FolderImportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderImportKinds, BuildsTheNetworkWithItsFilesAndReport) {
    TImportParams p = Params();
    p.Attribute = "car";
    p.ExternalIdInt = "id";
    p.Roadname = "name";
    p.Limit1Field = "kmh";
    ASSERT_TRUE(Import(GetParam(), p));
    for (const char* f : {"tarnex_config.ini", "link.bin", "node.bin", "coord.bin", "attribute.bin", "index1.bin",
                          "index2.bin", "roadname01.bin", "limit1.bin", "network_report.txt"})
        EXPECT_TRUE(Has(f)) << f;
    // The staging folder must be gone after a successful import; only the finished files stay.
    EXPECT_FALSE(Has(".tarnex_import_staging"));
    EXPECT_FALSE(Has("limit2.bin"));
    // A usable field name comes back unchanged. Only a field that was left out is emptied.
    EXPECT_EQ(p.ExternalIdInt, "id");
    // The limit file holds one byte for each road, so 5344 roads make 5344 bytes.
    EXPECT_EQ(fs::file_size(net_ + "/limit1.bin"), 5344u);
    EXPECT_TRUE(host_.Host.Last.ShowCancel);
    EXPECT_FALSE(host_.Host.Last.RemainingTimeStarted);
    EXPECT_TRUE(prompts_.Records.empty());
    const std::string log = Log();
    EXPECT_NE(log.find("INFO     : Import Completed Successfully"), std::string::npos) << log;
    EXPECT_NE(log.find("DEBUG    : Report Created"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(ShpAndTab, FolderImportKinds, ::testing::Values("roads.shp", "roads.tab"));

// The first value of the column, in record order, that an earlier record
// has already, as OGR reads the layer (blanks around a text taken off).
std::string FirstRepeatedValue(const std::string& ALayer, const std::string& AField) {
    // A set of the values seen so far finds the first record whose value is already there. For a,
    // b, b, a the answer is b, because its second occurrence comes first.
    const auto layer = tarnex::gistest::ReadWithOgr(ALayer);
    const int field = layer.FieldIndex(AField);
    EXPECT_GE(field, 0) << AField;
    std::set<std::string> seen;
    for (const auto& f : layer.Features) {
        std::string v = f.Values[static_cast<size_t>(field)];
        // For a text of blanks only, find_first_not_of gives npos and the erase empties the
        // string. On that empty string the next line computes npos + 1, which is 0, and erases
        // nothing.
        v.erase(0, v.find_first_not_of(' '));
        v.erase(v.find_last_not_of(' ') + 1);
        if (!seen.insert(v).second) return v;
    }
    // Returned when the column has no duplicates. It then ends up in the expected message and
    // makes the comparison fail visibly.
    return "<none repeats>";
}

// An external-id field the step cannot use is left out: the network is
// built and kept without it, the field comes back empty, and the user is
// told which field and why (for repeated ids, the first repeated value);
// the import is no plain success.
TEST_F(FolderImportTest, AnUnusableExternalIdFieldIsLeftOutAndSaidSo) {
    const std::string roads = src_ + "/roads.shp";
    struct Case {
        const char* What;
        std::string TextField, IntField, Why;
    } cases[] = {
        {"repeated text ids", "highway", "",
         "External ID has duplicate values (first duplicate: \"" + FirstRepeatedValue(roads, "highway") + "\")"},
        {"repeated integer ids", "", "kmh",
         "External ID has duplicate values (first duplicate: \"" + FirstRepeatedValue(roads, "kmh") + "\")"},
        {"no such field", "", "no_such_field", "Field no_such_field not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Starts each case with an empty network folder; otherwise index files from elsewhere
        // could upset the check that none were written.
        fs::remove_all(net_);
        fs::create_directories(net_);
        prompts_.Records.clear();
        TImportParams p = Params();
        p.Attribute = "car";
        p.ExternalIdStr = c.TextField;
        p.ExternalIdInt = c.IntField;
        ASSERT_TRUE(Import("roads.shp", p));
        EXPECT_EQ(p.ExternalIdStr, "");
        EXPECT_EQ(p.ExternalIdInt, "");
        EXPECT_FALSE(Has("index1.bin") || Has("index2.bin"));
        EXPECT_TRUE(Has("link.bin") && Has("attribute.bin"));
        const std::string field = c.TextField.empty() ? c.IntField : c.TextField;
        const std::string text =
            "The External ID field " + field + " was not imported: " + c.Why + ". The network was built without external IDs.";
        // Exactly one prompt is expected, so the user is not told twice about the same field.
        ASSERT_EQ(prompts_.Records.size(), 1u);
        EXPECT_EQ(prompts_.Records[0].Text, text);
        EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtWarning);
        const std::string log = Log();
        // The step's own line stays as it was.
        if (!c.TextField.empty()) {
            // The two kinds of id fail by different routes: a text id logs an import error that
            // ends in "ignoring", an integer id logs an exception. The second search starts at the
            // first hit, so that both pieces are found in order.
            const size_t at = log.find("ERROR    : Import Error: ");
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_NE(log.find(", ignoring", at), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find("EXCEPTION: "), std::string::npos) << log;
        }
        EXPECT_NE(log.find("WARNING  : " + text), std::string::npos) << log;
        EXPECT_NE(log.find("INFO     : Import Completed with Warnings"), std::string::npos) << log;
        EXPECT_EQ(log.find("Import Completed Successfully"), std::string::npos) << log;
        // Without removing the log, the lines of this case would satisfy the searches of the next
        // one.
        fs::remove(AppFolder() + "/Kelvane2.log");
    }
}

TEST_F(FolderImportTest, WithoutGeographyOnlyTheNamedFilesChange) {
    TImportParams p = Params();
    p.Attribute = "car";
    p.Limit1Field = "kmh";
    p.Limit2Field = "car";
    ASSERT_TRUE(Import("roads.shp", p));
    const auto before = FolderSnapshot(net_);

    TImportParams q = Params();
    q.Geography = false;
    q.Limit1Field = "car";
    ASSERT_TRUE(Import("roads.shp", q));
    auto after = FolderSnapshot(net_);
    // The second import replaces limit1.bin with the values of another field but neither adds nor
    // removes a file.
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_NE(after["limit1.bin"], before.at("limit1.bin"));
    // With the old limit1.bin put back into the copy, the whole snapshot must equal the first one.
    // That covers limit2.bin, the attributes and the report in one comparison.
    after["limit1.bin"] = before.at("limit1.bin");
    EXPECT_TRUE(after == before);

    // Nothing chosen: nothing written.
    TImportParams none = Params();
    none.Geography = false;
    const auto again = FolderSnapshot(net_);
    // Nothing to do counts as success here because the folder already holds a network. The same
    // parameters are refused when it holds none.
    ASSERT_TRUE(Import("roads.shp", none));
    EXPECT_TRUE(FolderSnapshot(net_) == again);
}

// Without geography an import adds to the folder's network: into a folder
// that holds none it is refused before anything is written, whatever it
// was to add.
TEST_F(FolderImportTest, WithoutGeographyAFolderWithoutANetworkIsRefused) {
    const struct {
        const char* Attribute;
        const char* Limit1;
    } cases[] = {{"car", ""}, {"", "kmh"}, {"", ""}};
    for (const auto& c : cases) {
        prompts_.Records.clear();
        TImportParams p = Params();
        p.Geography = false;
        p.Attribute = c.Attribute;
        p.Limit1Field = c.Limit1;
        EXPECT_FALSE(Import("roads.shp", p));
        const std::string text = "The folder " + net_ + " holds no network to add attributes to";
        ASSERT_EQ(prompts_.Records.size(), 1u);
        EXPECT_EQ(prompts_.Records[0].Text, text);
        EXPECT_EQ(prompts_.Records[0].Icon, TMsgDlgType::mtError);
        // Checks the folder after every refusal, so not even a staging folder or a report may be
        // left behind.
        EXPECT_TRUE(FolderSnapshot(net_).empty());
    }
    // The host that would run the import was not started, which shows that the refusal comes
    // before the work begins.
    EXPECT_EQ(host_.Host.Runs, 0);
    EXPECT_NE(Log().find("DEBUG    : The folder " + net_ + " holds no network to add attributes to"),
              std::string::npos);
}

TEST_F(FolderImportTest, ANewNetworkDropsTheSideFilesOfTheOldOne) {
    TImportParams p = Params();
    p.Roadname = "name";
    p.Limit2Field = "kmh";
    // The old network gets two optional files that the second import does not ask for. The Has
    // check below makes sure they exist, since their absence later would otherwise prove nothing.
    ASSERT_TRUE(Import("roads.shp", p));
    ASSERT_TRUE(Has("limit2.bin") && Has("roadname01.bin"));
    TImportParams q = Params();
    q.Limit1Field = "kmh";
    ASSERT_TRUE(Import("roads.tab", q));
    EXPECT_TRUE(Has("limit1.bin"));
    EXPECT_FALSE(Has("limit2.bin"));
    EXPECT_FALSE(Has("roadname01.bin"));
    EXPECT_FALSE(Has("roadnumber01.bin"));
}

TEST_F(FolderImportTest, ZLevelsOnlyWhenBothAreChosen) {
    // Builds a network from scratch with the given pair of fields and returns its files, so that
    // two results can be compared byte for byte.
    const auto build = [&](const std::string& AFrom, const std::string& ATo) {
        fs::remove_all(net_);
        fs::create_directories(net_);
        TImportParams p = Params();
        p.ZFrom = AFrom;
        p.ZTo = ATo;
        EXPECT_TRUE(Import("roads.shp", p));
        auto files = FolderSnapshot(net_);
        files.erase("network_report.txt");  // holds the times of the run
        return files;
    };
    const auto plain = build("", "");
    // One Z field without the other has no effect on any file. The last check shows that a full
    // pair does change the output, so the equalities are not trivial.
    EXPECT_TRUE(build("oneway", "") == plain);
    EXPECT_TRUE(build("", "oneway") == plain);
    EXPECT_FALSE(build("oneway", "car") == plain);
}

TEST_F(FolderImportTest, ACancelAnywhereLeavesTheFolderAsItWas) {
    const auto before = FirstImport();

    TImportParams p = Params();
    p.Attribute = "car";
    p.ExternalIdInt = "id";
    p.Roadname = "name";
    p.Limit2Field = "kmh";
    p.Avoid1Field = "car";
    // How many reports a whole run makes, in a folder of its own.
    const std::string scratch = Path("scratch");
    fs::create_directories(scratch);
    // Runs on a copy with its own target, which leaves p intact for the cancelled runs and the
    // network in net_ untouched.
    TImportParams s = p;
    s.Path = scratch;
    ASSERT_TRUE(Import("roads.tab", s));
    const int32_t reports = host_.Host.Last.Reports;
    // More than 8 reports keep the five cancel points apart: with 9 they are 1, 2, 4, 6 and 9.
    // With fewer than 8 the first quarter would fall onto report 1 or 0.
    ASSERT_GT(reports, 8);

    // A step that stands still reports again after a while, so another run
    // may make fewer reports than the scratch run: one that ends before the
    // report to cancel at has nothing to cancel and is a complete import.
    int32_t cancelled = 0;
    auto expected = before;
    for (int32_t at : {1, reports / 4, reports / 2, 3 * reports / 4, reports}) {
        host_.Host.CancelAtReport = at;
        TImportParams c = p;
        if (Import("roads.tab", c)) {
            // A run may only complete if it ended before reaching the report at which it was to be
            // cancelled. Its result then becomes the state that later cancels must preserve.
            EXPECT_LT(host_.Host.Last.Reports, at) << "not cancelled at report " << at << " of " << reports;
            expected = FolderSnapshot(net_);
            continue;
        }
        ++cancelled;
        EXPECT_TRUE(FolderSnapshot(net_) == expected) << "cancelled at report " << at << " of " << reports;
    }
    // Of the five cancel points at most one may be missed; more would mean that cancelling is not
    // honoured.
    EXPECT_GE(cancelled, 4);
    EXPECT_TRUE(prompts_.Records.empty());
    const std::string log = Log();
    EXPECT_NE(log.find("INFO     : Import Canceled"), std::string::npos) << log;
}

TEST_F(FolderImportTest, AFailingStepLeavesTheFolderAsItWasAndShowsWhy) {
    const auto before = FirstImport();

    TImportParams p = Params();
    p.Attribute = "car";
    // A missing road name field ends the whole import, unlike an external-id field, which is left
    // out while the network is still built.
    p.Roadname = "no_such_field";
    EXPECT_FALSE(Import("roads.shp", p));
    EXPECT_TRUE(FolderSnapshot(net_) == before);
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Field Name not found");
    const std::string log = Log();
    EXPECT_NE(log.find("EXCEPTION: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Import Canceled"), std::string::npos);
    EXPECT_NE(log.find("Field Name not found"), std::string::npos) << log;
    // The first import has already logged its success in the same log, so the search begins at the
    // error message. The check above ensures that this message, and with it the starting point,
    // exists.
    EXPECT_EQ(log.find("Import Completed Successfully", log.find("Field Name not found")), std::string::npos);
}

TEST_F(FolderImportTest, AnImportRunningInTheFolderIsRefused) {
    // Takes the folder's lock as another import would and holds it until the end of the test, so
    // the import below finds it taken.
    tarnex::TNetworkFolderLock held(net_ + "/", false);
    TImportParams p = Params();
    EXPECT_FALSE(Import("roads.shp", p));
    ASSERT_EQ(prompts_.Records.size(), 1u);
    EXPECT_EQ(prompts_.Records[0].Text, "Another import is writing into this folder");
    EXPECT_FALSE(Has("link.bin"));
    EXPECT_FALSE(Has(".tarnex_import_staging"));
}

}  // namespace
}  // namespace kelvane_test
