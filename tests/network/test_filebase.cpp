/*
 * Tests the state that TFileBase keeps for a network file: directory, encryption key and open
 * flag. The directory is stored with one trailing delimiter and cannot be changed while the object
 * is marked open. CheckDirectory then tells a missing folder from one that cannot be written to,
 * and raises a different message for each.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/io_test_util.h"
#include "network/tarnex_filebase.h"

using namespace tarnex;

namespace {

class FileBaseTest : public tarnex_test::TempDirTest {};

// The class name is compared as well, so that an exception of a derived class with the same text
// does not pass.
void ExpectMessage(const TFileBase& f, const char* text) {
    try {
        f.CheckDirectory();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), text);
        EXPECT_STREQ(e.ClassName(), "Exception");
    }
}

}  // namespace

TEST_F(FileBaseTest, CreateDefaults) {
    TFileBase f;
    EXPECT_EQ(f.EncryptionKey(), 0);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Cancelled());
    EXPECT_EQ(f.Directory(), std::filesystem::current_path().string() + "/");
}

TEST_F(FileBaseTest, DirectoryGetsOneTrailingDelimiter) {
    TFileBase f;
    f.SetDirectory(dir_.string());
    EXPECT_EQ(f.Directory(), dir_.string() + "/");
    f.SetDirectory(dir_.string() + "/");
    EXPECT_EQ(f.Directory(), dir_.string() + "/");
}

TEST_F(FileBaseTest, DirectoryIsKeptWhileOpen) {
    TFileBase f;
    f.SetDirectory(dir_.string());
    f.SetIsOpen(true);
    // An open object ignores the new directory without raising; the same call takes effect once
    // the flag is cleared.
    f.SetDirectory("/elsewhere");
    EXPECT_EQ(f.Directory(), dir_.string() + "/");
    f.SetIsOpen(false);
    f.SetDirectory("/elsewhere");
    EXPECT_EQ(f.Directory(), "/elsewhere/");
}

TEST_F(FileBaseTest, KeyIsStoredUnchanged) {
    TFileBase f;
    f.SetEncryptionKey(123456789012345);
    EXPECT_EQ(f.EncryptionKey(), 123456789012345);
}

TEST_F(FileBaseTest, CheckDirectoryAcceptsAWriteableFolderAndLeavesNoFile) {
    TFileBase f;
    f.SetDirectory(dir_.string());
    EXPECT_NO_THROW(f.CheckDirectory());
    // Whatever the check does to learn that the folder is writeable, it must leave nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(FileBaseTest, CheckDirectoryRefusesAMissingFolder) {
    TFileBase f;
    f.SetDirectory(Path("missing"));
    ExpectMessage(f, "Output directory does not exist");
    f.SetDirectory("");
    ExpectMessage(f, "Output directory does not exist");
    // A file is not a folder.
    WriteFileBytes(Path("plain"), {1});
    f.SetDirectory(Path("plain"));
    ExpectMessage(f, "Output directory does not exist");
}

TEST_F(FileBaseTest, CheckDirectoryRefusesAReadOnlyFolder) {
    TFileBase f;
    // /proc takes no new files, not even from root.
    f.SetDirectory("/proc");
    ExpectMessage(f, "Output directory is not writeable");
    // Permission bits do not stop root from writing, so the folder with mode 0555 is a valid case
    // for other users alone.
    if (::geteuid() != 0) {
        const std::string ro = Path("ro");
        std::filesystem::create_directory(ro);
        ::chmod(ro.c_str(), 0555);
        f.SetDirectory(ro);
        ExpectMessage(f, "Output directory is not writeable");
        ::chmod(ro.c_str(), 0755);
    }
}
