// Passwords of connections: in a private gnome-keyring on a private D-Bus
// session bus that the test starts (skipped, visibly, when either program
// is missing), the settings file then holding no password; without a
// Secret Service the scramble in the owner-only file with one warning; and
// values scrambled by older versions still read.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Kelvane.Config.h"
#include "Kelvane.Connection.PostGre.h"
#include "Kelvane.Factory.Connection.h"
#include "Kelvane.SecretStore.h"
#include "app_test_support.h"
#include "support/test_files.h"

using namespace kelvane;
using namespace kelvane_test;
using tarnex::testfiles::ReadFileText;
using tarnex::testfiles::WriteFileText;
namespace fs = std::filesystem;

namespace {

const std::string Secret = "s3;cr}et'\"x";

std::string RunCommand(const std::string& Command) {
    std::string out;
    if (FILE* p = ::popen(Command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The file has a password line and it is empty.
bool EmptyPassword(const std::string& Ini) {
    const size_t at = Ini.find("password=");
    return at != std::string::npos && at + 9 < Ini.size() && (Ini[at + 9] == '\r' || Ini[at + 9] == '\n');
}

bool OnPath(const std::string& Program) { return !RunCommand("command -v " + Program + " 2>/dev/null").empty(); }

// A single-quoted word for the shell.
std::string Sh(const std::string& S) {
    std::string q = "'";
    for (const char c : S) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class SecretTest : public DebugAppTest {
protected:
    void SetUp() override {
        DebugAppTest::SetUp();
        RegisterConnectionKinds(factory_, GetConfig());
    }
    std::string MainFile() { return AppFolder() + "/Kelvane2.ini"; }
    // Saves a PostgreSQL connection with the password, then reads it back in a fresh registry.
    std::string SaveAndReload(const std::string& APassword) {
        GetConfig().CreateMainConfig();
        TKelvaneConnectionPostgre c;
        c.SetSection("connection001");
        c.SetConnectionName("pg");
        c.SetServer("dbhost");
        c.SetUser("kelvane");
        c.SetPassword(APassword);
        c.SaveToConfig(GetConfig());
        GetConfig().Save();
        ShutdownConfig();
        TKelvaneFactory f;
        RegisterConnectionKinds(f, GetConfig());
        GetConfig().CreateMainConfig();
        TKelvaneConnectionPostgre back;
        back.LoadFromConfig(GetConfig(), "connection001");
        return back.Password();
    }
    TKelvaneFactory factory_;
};

// The private bus and keyring; stopped by the test that started them.
class KeyringTest : public SecretTest {
protected:
    void SetUp() override {
        SecretTest::SetUp();
        if (!OnPath("dbus-daemon") || !OnPath("gnome-keyring-daemon"))
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon missing: the keyring is not tested";
        const std::string home = Path("home");
        fs::create_directories(home + "/run");
        fs::permissions(home + "/run", fs::perms::owner_all);
        env_ = "env HOME=" + Sh(home) + " XDG_RUNTIME_DIR=" + Sh(home + "/run") + " XDG_DATA_HOME=" +
               Sh(home + "/data") + " ";
        const std::string out = RunCommand(env_ + "dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const size_t nl = out.find('\n');
        if (nl == std::string::npos) GTEST_SKIP() << "no private D-Bus bus could be started";
        address_ = out.substr(0, nl);
        busPid_ = std::atoi(out.substr(nl + 1).c_str());
        if (busPid_ <= 0) GTEST_SKIP() << "no private D-Bus bus could be started";
        RunCommand("printf %s testpw | " + env_ + "DBUS_SESSION_BUS_ADDRESS=" + Sh(address_) +
            " gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1");
        // The daemon returns before it has taken its name on the bus: wait for it (up to 10 s).
        for (int i = 0; i < 100; ++i) {
            SetSecretStore(MakeSecretServiceStore(address_));
            if (GetSecretStore().Available()) break;
            ::usleep(100000);
        }
        if (!GetSecretStore().Available()) GTEST_SKIP() << "gnome-keyring did not answer on the private bus";
    }
    void TearDown() override {
        ShutdownSecretStore();
        // The keyring leaves with its bus.
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);
        SecretTest::TearDown();
    }
    std::string env_, address_;
    pid_t busPid_ = 0;
};

}  // namespace

TEST_F(KeyringTest, TheSettingsFileHoldsNoPasswordAndItReadsBack) {
    EXPECT_EQ(SaveAndReload(Secret), Secret);
    const std::string ini = ReadFileText(MainFile());
    EXPECT_TRUE(EmptyPassword(ini)) << ini;
    EXPECT_EQ(ini.find(EncryptValue(Secret)), std::string::npos);
    EXPECT_EQ(ini.find("s3;cr"), std::string::npos);
    // A second registry over the same file finds it in the keyring too.
    EXPECT_EQ(std::get<std::string>(GetConfig().GetValueTemplate("connection001", "password", "connection")), Secret);
    // An emptied password leaves the keyring.
    GetConfig().SetValueTemplate("connection001", "password", "connection", std::string());
    EXPECT_EQ(GetSecretStore().Lookup({MainFile(), "connection001", "password"}), std::nullopt);
    const std::string log = DebugLog();
    EXPECT_EQ(log.find("No Secret Service answers"), std::string::npos);
    EXPECT_EQ(log.find(Secret), std::string::npos);
}

TEST_F(KeyringTest, AnOldScrambledValueStillReadsAndMovesToTheKeyringOnSave) {
    WriteFileText(MainFile(), "[connection001]\nprovider=postgre\npassword=" + EncryptValue("old pw") + "\n");
    EXPECT_EQ(SaveAndReload("old pw"), "old pw");
    EXPECT_TRUE(EmptyPassword(ReadFileText(MainFile())));
}

TEST_F(SecretTest, WithoutASecretServiceTheScrambleStaysInAPrivateFileWithOneWarning) {
    ASSERT_FALSE(GetSecretStore().Available());
    EXPECT_EQ(SaveAndReload(Secret), Secret);
    GetConfig().SetValueTemplate("connection001", "password", "connection", std::string("second"));
    GetConfig().SetValueTemplate("connection002", "password", "connection", std::string("third"));
    GetConfig().Save();
    const std::string ini = ReadFileText(MainFile());
    EXPECT_NE(ini.find("password=" + EncryptValue("second")), std::string::npos) << ini;
    EXPECT_EQ(ini.find("s3;cr"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(MainFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string log = DebugLog();
    size_t warnings = 0;
    for (size_t at = log.find("No Secret Service answers"); at != std::string::npos;
         at = log.find("No Secret Service answers", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u) << log;
    EXPECT_EQ(log.find(Secret), std::string::npos);
}

TEST_F(SecretTest, AStoreThatIsGoneReadsNothingAndTheFileValueWins) {
    auto gone = MakeSecretServiceStore("unix:path=" + Path("nobody-listens"));
    EXPECT_FALSE(gone->Available());
    EXPECT_EQ(gone->Lookup({"f", "s", "k"}), std::nullopt);
    EXPECT_FALSE(gone->Store({"f", "s", "k"}, "v"));
    EXPECT_EQ(ReadSecretValue(*gone, {"f", "s", "k"}, EncryptValue("from file")), "from file");
    EXPECT_EQ(ReadSecretValue(*gone, {"f", "s", "k"}, ""), "");
    EXPECT_EQ(WriteSecretValue(*gone, {"f", "s", "k"}, ""), "");
}
