#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "support/expect_throw.h"
#include "support/test_files.h"

using namespace tarnex;

namespace {

// The folder the build puts the probe copies in (tests/CMakeLists.txt), beside
// this test program.
std::filesystem::path CasesFolder() {
    return std::filesystem::path(AlphaShapeModuleName()).parent_path() / "alphashape_cases";
}

// Runs the probe copy of `variant` from the working folder `cwd`, with
// LD_LIBRARY_PATH `libpath` and the arguments `args`, and returns what it
// printed.
std::string RunProbe(const std::string& variant, const std::filesystem::path& cwd, const std::string& libpath,
                     const std::string& args = "") {
    const std::string cmd = "cd '" + cwd.string() + "' && LD_LIBRARY_PATH='" + libpath + "' '" +
                            (CasesFolder() / variant / "alphashape_probe").string() + "' " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

}  // namespace

TEST(AlphaShapeBinding, LoadedBesideThisProgram) {
    Initialize();
    EXPECT_EQ(AlphaShapeState(), AlphaShapeLoaded);
    EXPECT_TRUE(AlphaShapeInit());
    EXPECT_NE(AlphaShapeCreateProc(), nullptr);
    // A second load keeps what the first found.
    AlphaShapeLoad();
    EXPECT_EQ(AlphaShapeState(), AlphaShapeLoaded);
}

// Each row is a copy of a small program that calls Initialize() and reports
// the binding, started from a folder with the library as the row describes.
TEST(AlphaShapeBinding, StatesByLibraryBesideTheProgram) {
    ASSERT_TRUE(std::filesystem::exists(CasesFolder() / "present" / AlphaShapeLibraryName));
    struct Row {
        std::string variant, expected;
    };
    const std::vector<Row> rows = {
        {"present", "state 1 init 1\n"},
        {"absent", "state 2 init 0\n"},
        {"noinit", "raised: Cannot find the address for proc Init\n"},
        {"initzero", "state 1 init 0\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.variant);
        EXPECT_EQ(RunProbe(r.variant, CasesFolder() / r.variant, ""), r.expected);
    }
}

// AlphaShape itself, run by the probe on a small grid: without a usable
// library it raises before a file is made.
TEST(AlphaShapeBinding, OperationRefusesWithoutTheLibrary) {
    struct Row {
        std::string variant, expected;
    };
    const std::vector<Row> rows = {
        {"present", "done\nfile: yes\n"},
        {"absent", "raised: AlphaShape dll is not loaded.\nfile: no\n"},
        {"initzero", "raised: AlphaShape dll is not loaded.\nfile: no\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.variant);
        const std::string dir = testfiles::MakeTempDir("tarnex_alphaprobe");
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(RunProbe(r.variant, CasesFolder() / r.variant, "", "alphashape '" + dir + "'"), r.expected);
        std::filesystem::remove_all(dir);
    }
}

TEST(AlphaShapeBinding, NeverFromTheWorkingFolderOrTheSearchPath) {
    // A sound library in the working folder and on LD_LIBRARY_PATH is not
    // taken for the missing one beside the program.
    const std::filesystem::path present = CasesFolder() / "present";
    EXPECT_EQ(RunProbe("absent", present, present.string()), "state 2 init 0\n");
    // Nor is the sound one taken instead of the damaged one beside the program.
    EXPECT_EQ(RunProbe("noinit", present, present.string()),
              "raised: Cannot find the address for proc Init\n");
}

TEST(AlphaShapeBinding, GetProcNamesTheMissingFunction) {
    ExpectThrowMessage<Exception>([] { AlphaShapeGetProc(nullptr, "CreateAlphaShape"); },
                                  "Cannot find the address for proc CreateAlphaShape");
}
