// Where /proc does not show the folders a run opened (a sandbox that hides
// /proc/self/fd), the writers reach the run's hidden folder by its path,
// which anyone else who may change the output folder, or a folder above it,
// could lead elsewhere. There a run into such a folder refuses before it
// writes anything, saying why and what to do; in a folder only this user
// can change it writes by path as before. The hook plays the hidden /proc.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "output/Kelvane.OutputReplace.h"
#include "output_move_fixture.h"

namespace {

using namespace kelvane;
using namespace kelvane_test;
namespace fs = std::filesystem;

bool ProcHidden(int) { return false; }

class HiddenProcTest : public OutputMoveTest {
protected:
    void SetUp() override {
        OutputMoveTest::SetUp();
        // The log's folder, so that the runs' lines are kept.
        AppFolder();
        saved_ = StagingHandleShownCall;
        StagingHandleShownCall = ProcHidden;
    }
    void TearDown() override {
        StagingHandleShownCall = saved_;
        OutputMoveTest::TearDown();
    }

    bool (*saved_)(int) = nullptr;
};

struct TFolderCase {
    const char* Name;
    // The mode of the folder that holds the output folder, and of the
    // output folder.
    mode_t Parent, Output;
    // What the refusal says is open to others; "" when the run goes
    // through.
    const char* Refused;
};

TEST_F(HiddenProcTest, ARunRefusesAFolderOthersCanChangeBeforeWritingAnything) {
    const TFolderCase cases[] = {
        {"a group's folder", 0700, 02775, "out can be written by the users of its group"},
        {"a folder every user writes to", 0700, 01777, "out can be written by every user"},
        {"a folder of the user's in a group's folder", 02775, 0700, "can be written by the users of its group, "
                                                                    "who could put a folder of theirs in place of "},
        {"a folder only the user can write", 0700, 0700, ""},
        {"a folder others may read", 0755, 0755, ""},
        {"a folder of the user's in one every user writes to", 01777, 0755, ""},
    };
    for (const TFolderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string parent = Path(std::string("case-") + std::to_string(&c - cases));
        const std::string out = parent + "/out";
        fs::create_directories(out);
        WriteFiles(out, Earlier);
        ASSERT_EQ(::chmod(out.c_str(), c.Output), 0);
        ASSERT_EQ(::chmod(parent.c_str(), c.Parent), 0);
        const TFiles before = FolderContent(out);
        bool written = false;
        std::string said;
        try {
            WriteStagedOutput(out + "/roads", tarnex::gfSHP, [&](const std::string& APath) {
                written = true;
                WriteFiles(fs::path(APath).parent_path().string(), New);
            });
        } catch (const std::exception& e) {
            said = e.what();
        }
        if (*c.Refused) {
            EXPECT_FALSE(written);
            EXPECT_EQ(FolderContent(out), before);
            EXPECT_EQ(said.rfind(MsgByPathInSharedFolder + out + ": ", 0), 0u) << said;
            EXPECT_NE(said.find(c.Refused), std::string::npos) << said;
            EXPECT_NE(said.find("Choose an output folder that only you can write to, or run the program where "
                                "/proc/self/fd is available. Nothing was changed"),
                      std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said, "");
            EXPECT_TRUE(written);
            EXPECT_EQ(FolderContent(out), New);
        }
        ::chmod(parent.c_str(), 0700);
    }
    ShutdownLog();
    // The runs that went through wrote by path and said so.
    EXPECT_NE(LogText().find("by its path: /proc/self/fd does not show the folder this run opened"),
              std::string::npos);
}

}  // namespace
