// Saving an ini file: through symbolic links (the link stays, its target is
// replaced), after saves that were killed (their temporary files go at the
// next save, nothing else beside the file does), where the file system
// refuses locks, and saves that fail (no temporary file stays).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_io_save.h"
#include "network/tarnex_configfile.h"
#include "support/test_files.h"

using namespace tarnex;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

// What flock(2) answers in a test that plays another file system.
int LockAnswer = 0;
int AnswerLock(int, int) {
    errno = LockAnswer;
    return -1;
}

class IniSaveTest : public tarnex::testfiles::TempDirTest {
protected:
    void TearDown() override {
        SaveLockCall = ::flock;
        TempDirTest::TearDown();
    }
    // Every save's lock call fails with Error from now on.
    static void AnswerLocksWith(int Error) {
        LockAnswer = Error;
        SaveLockCall = AnswerLock;
    }
    // Writes one key into the ini named Name and saves it.
    static void SaveValue(const std::string& Name, const std::string& Value) {
        TMyinifile ini(Name, ieUtf8);
        ini.WriteString("S", "K", Value);
        ini.UpdateFile();
    }
    static std::string ReadValue(const std::string& Name) {
        TMyinifile ini(Name, ieUtf8);
        return ini.ReadString("S", "K", "<none>");
    }
    // The names in Folder that begin with Base + "." (what saves of Base
    // may leave), without those in Planted.
    static std::set<std::string> Leftovers(const std::string& Folder, const std::string& Base,
                                           const std::set<std::string>& Planted = {}) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Folder)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(Base + ".", 0) == 0 && Planted.count(n) == 0) names.insert(n);
        }
        return names;
    }
};

TEST_F(IniSaveTest, SavingThroughLinksKeepsTheLinksAndReplacesTheTarget) {
    fs::create_directories(Path("real"));
    fs::create_directories(Path("cfg"));
    fs::create_directories(Path("other"));
    struct Case {
        const char* what;
        std::string name;    // the name the ini is saved under
        std::string target;  // the file that must get the content
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
    } const cases[] = {
        {"relative link", Path("cfg/a.ini"), Path("real/a.ini"), {{Path("cfg/a.ini"), "../real/a.ini"}}},
        {"absolute link", Path("cfg/b.ini"), Path("real/b.ini"), {{Path("cfg/b.ini"), Path("real/b.ini")}}},
        {"chain of links in three folders",
         Path("cfg/c.ini"),
         Path("real/c.ini"),
         {{Path("cfg/c.ini"), "../other/c-link.ini"}, {Path("other/c-link.ini"), Path("real/c.ini")}}},
        {"link to a file not made yet", Path("cfg/d.ini"), Path("real/d.ini"), {{Path("cfg/d.ini"), "../real/d.ini"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) != "link to a file not made yet") WriteFileText(c.target, "[S]\r\nK=old\r\n");
        for (const auto& [link, holds] : c.links) fs::create_symlink(holds, link);
        EXPECT_EQ(ReadValue(c.name), c.what == std::string("link to a file not made yet") ? "<none>" : "old");
        SaveValue(c.name, "new");
        for (const auto& [link, holds] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link << " became a plain file";
            EXPECT_EQ(fs::read_symlink(link).string(), holds);
        }
        EXPECT_EQ(ReadFileText(c.target), "[S]\r\nK=new\r\n");
        EXPECT_EQ(ReadValue(c.name), "new");
    }
    // No temporary file is left in any of the folders.
    for (const char* folder : {"real", "cfg", "other"})
        for (const auto& e : fs::directory_iterator(Path(folder)))
            EXPECT_EQ(e.path().filename().string().find(".ini."), std::string::npos) << e.path();
}

TEST_F(IniSaveTest, ALinkThatLoopsIsRefusedAndChangesNothing) {
    fs::create_symlink("y.ini", Path("x.ini"));
    fs::create_symlink("x.ini", Path("y.ini"));
    try {
        SaveValue(Path("x.ini"), "v");
        ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + Path("x.ini") + "\". Too many levels of symbolic links");
    }
    EXPECT_TRUE(fs::is_symlink(Path("x.ini")));
    EXPECT_EQ(fs::read_symlink(Path("x.ini")).string(), "y.ini");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(IniSaveTest, TheNetworkConfigFileKeepsItsLink) {
    fs::create_directories(Path("net"));
    fs::create_directories(Path("store"));
    WriteConfigFile(Path("store") + "/", false, cuM, "", "", 0, 1, {});
    fs::create_symlink("../store/tarnex_config.ini", Path("net/tarnex_config.ini"));
    WriteConfigFile(Path("net") + "/", false, cuM, "", "", 0, 7, {});
    EXPECT_TRUE(fs::is_symlink(Path("net/tarnex_config.ini")));
    EXPECT_EQ(ReadConfigFile(Path("store") + "/").LinkCount, 7);
    EXPECT_EQ(ReadConfigFile(Path("net") + "/").LinkCount, 7);
}

// Temporary files of this file's saves are removed by the next save; a load
// leaves them (they harm nothing: the file itself is whole). Files that only
// look like them stay: other names, other shapes, folders, links, and a
// temporary file that a running save holds.
TEST_F(IniSaveTest, StaleTemporaryFilesGoAndLookAlikesStay) {
    const std::string base = "Kelvane2.ini";
    const std::string name = Path(base);
    SaveValue(name, "first");
    // What a save creates: the name, ".", six letters or digits, ".tmp".
    const std::vector<std::string> stale = {base + ".aB3dE9.tmp", base + ".000000.tmp", base + ".zzzzzz.tmp"};
    for (const std::string& s : stale) WriteFileText(Path(s), "[S]\r\nK=half");
    const std::vector<std::string> files = {
        base + ".backup",                  // a person's copy
        base + ".aB3dE9",                  // no mark
        base + ".aB3dE.tmp",               // five
        base + ".aB3dE9x.tmp",             // seven
        base + ".aB-dE9.tmp",              // not a letter or digit
        base + ".aB3dE9.TMP",              // another mark
        base + ".aB3dE9.tmp.1",            // more after it
        base + "x.aB3dE9.tmp",             // another name
        "kelvane2.ini.aB3dE9.tmp",         // another name (case)
        "Other.ini.aB3dE9.tmp",            // another name
        base + "..aB3dE9.tmp",             // one dot too many
    };
    for (const std::string& f : files) WriteFileText(Path(f), "keep");
    fs::create_directories(Path(base + ".dirdir.tmp"));
    WriteFileText(Path(base + ".dirdir.tmp/inside"), "keep");
    WriteFileText(Path("linked"), "keep");
    fs::create_symlink("linked", Path(base + ".link00.tmp"));
    // A save of another process that is running: it holds its file.
    const std::string held = Path(base + ".run123.tmp");
    WriteFileText(held, "[S]\r\nK=running");
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // Loading reads the file alone and touches nothing beside it.
    EXPECT_EQ(ReadValue(name), "first");
    for (const std::string& s : stale) EXPECT_EQ(ReadFileText(Path(s)), "[S]\r\nK=half") << s;
    SaveValue(name, "second");  // saving cleans
    EXPECT_EQ(ReadValue(name), "second");
    for (const std::string& s : stale) EXPECT_FALSE(fs::exists(Path(s))) << s;
    for (const std::string& f : files) EXPECT_EQ(ReadFileText(Path(f)), "keep") << f;
    EXPECT_EQ(ReadFileText(Path(base + ".dirdir.tmp/inside")), "keep");
    EXPECT_TRUE(fs::is_symlink(Path(base + ".link00.tmp")));
    EXPECT_EQ(ReadFileText(Path("linked")), "keep");
    EXPECT_TRUE(fs::exists(held));
    // Once that save has ended without renaming its file, the file is stale.
    ::close(fd);
    WriteFileText(Path(stale[0]), "[S]\r\nK=half");
    SaveValue(name, "third");
    EXPECT_FALSE(fs::exists(held));
    EXPECT_FALSE(fs::exists(Path(stale[0])));
    EXPECT_EQ(ReadValue(name), "third");
    for (const std::string& f : files) EXPECT_TRUE(fs::exists(Path(f))) << f;
}

// Where the file system refuses locks (NFS without a lock daemon: ENOLCK;
// some FUSE file systems: EOPNOTSUPP) saves work all the same and leave no
// temporary file. A stale one stays there: without locks a running save's
// file cannot be told from a dead one's.
TEST_F(IniSaveTest, SavesWorkWhereLocksAreRefused) {
    for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
        SCOPED_TRACE(std::strerror(error));
        const std::string base = std::string("refused") + std::to_string(error) + ".ini";
        const std::string name = Path(base);
        WriteFileText(Path(base + ".aB3dE9.tmp"), "[S]\r\nK=half");
        AnswerLocksWith(error);
        SaveValue(name, "first");  // a new file
        EXPECT_EQ(ReadValue(name), "first");
        SaveValue(name, "second");  // over an old one
        EXPECT_EQ(ReadValue(name), "second");
        EXPECT_EQ(Leftovers(dir_.string(), base), std::set<std::string>{base + ".aB3dE9.tmp"});
        SaveLockCall = ::flock;
    }
}

// A save that fails leaves the old file as it was and no temporary file:
// neither when no temporary file of its own can be had (a cleaner of another
// process always holding the new file's lock) nor when the rename fails.
TEST_F(IniSaveTest, AFailedSaveLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        std::string base;
        std::function<void()> plant;
        std::string reason;
    } const cases[] = {
        {"lock always held elsewhere", "busy.ini", [] { AnswerLocksWith(EWOULDBLOCK); }, "File exists"},
        {"a folder under the name", "folder.ini",
         [this] {
             fs::remove(Path("folder.ini"));
             fs::create_directories(Path("folder.ini/inside"));
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = Path(c.base);
        if (!fs::exists(name)) SaveValue(name, "old");
        c.plant();
        try {
            SaveValue(name, "new");
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + name + "\". " + c.reason);
        }
        SaveLockCall = ::flock;
        EXPECT_EQ(Leftovers(dir_.string(), c.base), std::set<std::string>{});
    }
    EXPECT_EQ(ReadValue(Path("busy.ini")), "old");
    EXPECT_TRUE(fs::exists(Path("folder.ini/inside")));
}

// Children that save in a loop are killed with SIGKILL in the middle of a
// save. The file is always whole and loads, and what the killed saves left
// is gone after the next save.
TEST_F(IniSaveTest, SavesKilledMidwayLeaveNothingAfterTheNextSave) {
    const std::string base = "Kelvane2.ini";
    const std::string name = Path(base);
    const std::string big(1 << 20, 'v');  // a save long enough to be caught in
    SaveValue(name, big);
    const std::set<std::string> planted = {base + ".backup"};
    WriteFileText(Path(base + ".backup"), "keep");
    // Three savers at once, killed together when at least two are inside a
    // save (each new saver clears what earlier ones left, but never a file a
    // running save holds); repeated until two temporary files are left.
    const auto killSavers = [&] {
        for (int round = 0; round < 40 && Leftovers(dir_.string(), base, planted).size() < 2; ++round) {
            std::vector<pid_t> children;
            for (int k = 0; k < 3; ++k) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    try {
                        TMyinifile ini(name, ieUtf8);
                        for (char c = 'a';; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
                            ini.WriteString("S", "K", std::string(big.size(), c));
                            ini.UpdateFile();
                        }
                    } catch (...) {
                    }
                    ::_exit(1);
                }
                children.push_back(child);
            }
            for (int spin = 0; spin < 100000 && Leftovers(dir_.string(), base, planted).size() < 2; ++spin)
                ::usleep(50);
            for (const pid_t child : children) ::kill(child, SIGKILL);
            for (const pid_t child : children) {
                int status = 0;
                ::waitpid(child, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status)) << "a saver ended by itself";
            }
            // Whatever instant the kill hit, the file holds one whole value.
            const std::string v = ReadFileText(name);
            ASSERT_EQ(v.size(), std::string("[S]\r\nK=\r\n").size() + big.size());
            EXPECT_EQ(v.find_first_not_of(v[7], 7), v.size() - 2);
        }
    };
    {
        // Opened before the kills.
        TMyinifile saver(name, ieUtf8);
        killSavers();
        ASSERT_GE(Leftovers(dir_.string(), base, planted).size(), 2u) << "no save was caught midway";
        saver.WriteString("S", "K", "after");
        saver.UpdateFile();
        EXPECT_EQ(Leftovers(dir_.string(), base, planted), std::set<std::string>{});
    }
    // The savers of the next round may all be killed before their first
    // save ends: the file must then hold a value of the checked size.
    SaveValue(name, big);
    killSavers();
    ASSERT_GE(Leftovers(dir_.string(), base, planted).size(), 2u) << "no save was caught midway";
    TMyinifile loaded(name, ieUtf8);
    EXPECT_EQ(loaded.ReadString("S", "K", "").size(), big.size());
    loaded.UpdateFile();
    EXPECT_EQ(Leftovers(dir_.string(), base, planted), std::set<std::string>{});
    EXPECT_EQ(ReadFileText(Path(base + ".backup")), "keep");
}

}  // namespace
