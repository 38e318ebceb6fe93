// The program kelvane2 on a virtual X server (Xvfb), driven by xdotool as a
// person at the keyboard, with no window manager (nobody hands a new window
// the X focus there, so the program must take it itself) and with one
// (openbox). Skipped, saying why, without Xvfb or xdotool, and the runs
// under a window manager without openbox.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

bool OnPath(const char* AProgram) {
    return std::system(("command -v " + std::string(AProgram) + " > /dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints on its standard output.
std::string Output(const std::string& ACommand) {
    std::string out;
    FILE* p = ::popen(ACommand.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buffer{};
    while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), p)) out.append(buffer.data(), n);
    ::pclose(p);
    return out;
}

std::vector<std::string> Lines(const std::string& AText) {
    std::vector<std::string> lines;
    std::istringstream in(AText);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

// A child process of the test, ended and reaped with the test.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Stop(); }
    void Start(const std::function<void()>& AExec) {
        FPid = ::fork();
        if (FPid == 0) {
            AExec();
            ::_exit(127);
        }
    }
    void Stop() {
        if (FPid <= 0) return;
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
    }
    // Whether the child ended by itself within 60 s (reaped then).
    bool Ended() {
        for (int i = 0; FPid > 0 && i < 600; ++i) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) FPid = -1;
            else ::usleep(100000);
        }
        return FPid <= 0;
    }
    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
};

class ProgramKeyboardTest : public tarnex::testfiles::TempDirTest {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        TempDirTest::SetUp();
        StartServer();
    }
    void TearDown() override {
        program_.Stop();
        manager_.Stop();
        server_.Stop();
        TempDirTest::TearDown();
    }

    // openbox on the server, once it has taken the screen (60 s at most).
    void StartWindowManager() {
        if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        const std::string ready = (dir_ / "openbox-ready").string();
        std::string startup = "touch '" + ready + "'";
        std::vector<std::string> env = Environment({"DISPLAY=" + display_});
        std::vector<char*> envp = Pointers(env);
        char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"),
                        const_cast<char*>("--startup"), startup.data(), nullptr};
        manager_.Start([&] {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execvpe("openbox", argv, envp.data());
        });
        for (int i = 0; i < 600 && !fs::exists(ready); ++i) ::usleep(100000);
        ASSERT_TRUE(fs::exists(ready)) << "openbox did not start";
    }

    // Xvfb on a free display, which it names once it takes connections.
    void StartServer() {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        server_.Start([&] {
            ::close(ready[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
        });
        ::close(ready[1]);
        std::string display;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') display += c;
        ::close(ready[0]);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        display_ = ":" + display;
    }
    // The program with a data folder of its own, its output in a file. The
    // child only opens and execs (the test runs threads).
    void StartProgram() {
        const std::string home = dir_.string();
        const std::string log = (dir_ / "program.txt").string();
        std::vector<std::string> env = Environment(
            {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "HOME=" + home, "XDG_DATA_HOME=" + home + "/xdg"});
        std::vector<char*> envp = Pointers(env);
        char* argv[] = {const_cast<char*>(KELVANE2_PATH), nullptr};
        program_.Start([&] {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(KELVANE2_PATH, argv, envp.data());
        });
    }
    // The test's environment with ASet in place of the variables it names.
    static std::vector<std::string> Environment(std::vector<std::string> ASet) {
        const auto name = [](const std::string& AEntry) { return AEntry.substr(0, AEntry.find('=')); };
        std::vector<std::string> env = ASet;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool set = false;
            for (const std::string& s : ASet) set = set || name(s) == name(entry);
            if (!set) env.push_back(entry);
        }
        return env;
    }
    // For exec: the entries' texts, ended by a null.
    static std::vector<char*> Pointers(std::vector<std::string>& AEntries) {
        std::vector<char*> p;
        for (std::string& e : AEntries) p.push_back(e.data());
        p.push_back(nullptr);
        return p;
    }
    std::string XdoTool(const std::string& AArguments) const {
        return Output("DISPLAY='" + display_ + "' timeout 60 xdotool " + AArguments + " 2>/dev/null");
    }
    // The program's windows on the screen, once there are ACount of them
    // (60 s at most).
    std::vector<std::string> ProgramWindows(size_t ACount) const {
        std::vector<std::string> windows;
        for (int i = 0; i < 600; ++i) {
            windows = Lines(XdoTool("search --onlyvisible --pid " + std::to_string(program_.Pid())));
            if (windows.size() == ACount) break;
            ::usleep(100000);
        }
        return windows;
    }
    // The window the X server gives the key presses to, once it is AWindow
    // (60 s at most).
    std::string FocusOnceAt(const std::string& AWindow) const {
        std::string focus;
        for (int i = 0; i < 600; ++i) {
            const std::vector<std::string> l = Lines(XdoTool("getwindowfocus"));
            focus = l.empty() ? "none" : l[0];
            if (focus == AWindow) break;
            ::usleep(100000);
        }
        return focus;
    }
    std::string ProgramLog() const { return tarnex::testfiles::ReadFileText((dir_ / "program.txt").string()); }

    // The key presses, one by one, each once the program's windows number
    // what it leaves on the screen (a menu opened or closed).
    struct TStep {
        const char* Keys;
        size_t Windows;
    };
    void Press(const std::vector<TStep>& ASteps) const {
        for (const TStep& step : ASteps) {
            XdoTool(std::string("key ") + step.Keys);
            ASSERT_EQ(ProgramWindows(step.Windows).size(), step.Windows) << "after " << step.Keys;
        }
    }
    // The top of the menu on the screen besides the main window AWindow.
    int MenuTop(const std::string& AWindow) const {
        for (const std::string& w : ProgramWindows(2))
            if (w != AWindow)
                for (const std::string& l : Lines(XdoTool("getwindowgeometry --shell " + w)))
                    if (l.rfind("Y=", 0) == 0) return std::stoi(l.substr(2));
        return -1;
    }
    // AWindow's size as "WIDTHxHEIGHT".
    std::string Size(const std::string& AWindow) const {
        std::string width, height;
        for (const std::string& l : Lines(XdoTool("getwindowgeometry --shell " + AWindow))) {
            if (l.rfind("WIDTH=", 0) == 0) width = l.substr(6);
            if (l.rfind("HEIGHT=", 0) == 0) height = l.substr(7);
        }
        return width + "x" + height;
    }
    // The size once it is ASize (60 s at most).
    std::string SizeOnceAt(const std::string& AWindow, const std::string& ASize) const {
        std::string size;
        for (int i = 0; i < 600; ++i) {
            size = Size(AWindow);
            if (size == ASize) break;
            ::usleep(100000);
        }
        return size;
    }

    TChild server_;
    TChild manager_;
    TChild program_;
    std::string display_;
};

TEST_F(ProgramKeyboardTest, WithoutAWindowManagerTheWindowTakesTheKeysAtOnce) {
    // The pointer away from where the window opens: with the X focus left on
    // the pointer's root, keys would go to whatever lies under it.
    XdoTool("mousemove 1279 799");
    StartProgram();
    const std::vector<std::string> windows = ProgramWindows(1);
    ASSERT_EQ(windows.size(), 1u) << ProgramLog();
    const std::string window = windows[0];
    EXPECT_EQ(FocusOnceAt(window), window) << "the window has no keyboard";

    // F10, the window's own shortcut, opens its first menu; Escape closes it.
    XdoTool("key F10");
    EXPECT_EQ(ProgramWindows(2).size(), 2u) << "F10 opened no menu";
    XdoTool("key Escape");
    EXPECT_EQ(ProgramWindows(1).size(), 1u);

    // After a box opened and closed from the keyboard (Help, About), the
    // window has the keys again.
    XdoTool("key alt+h");
    ASSERT_EQ(ProgramWindows(2).size(), 2u) << "Alt+H opened no menu";
    XdoTool("key a");
    ASSERT_EQ(Lines(XdoTool("search --sync --onlyvisible --name '^About$'")).size(), 1u) << "no About box";
    XdoTool("key Escape");
    EXPECT_EQ(ProgramWindows(1).size(), 1u) << "the About box stayed";
    EXPECT_EQ(FocusOnceAt(window), window) << "the keyboard did not come back from the box";
    XdoTool("key F10");
    EXPECT_EQ(ProgramWindows(2).size(), 2u) << "F10 opened no menu after the box";
}

// The same with and without a window manager.
class ProgramKeyboardAnyManagerTest : public ProgramKeyboardTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ProgramKeyboardTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (GetParam()) StartWindowManager();
    }
};

// F10 (or Alt+F), Escape, Alt+O, Escape, Escape, as a person leaves the
// menus: the keyboard is back on the tree, whose arrows move through its
// nodes, and the menu key there opens the menu of the node it moved to.
TEST_P(ProgramKeyboardAnyManagerTest, TheKeyboardIsBackOnTheTreeAfterTheMenusAreLeftWithEscape) {
    XdoTool("mousemove 1279 799");
    StartProgram();
    const std::vector<std::string> windows = ProgramWindows(1);
    ASSERT_EQ(windows.size(), 1u) << ProgramLog();
    const std::string window = windows[0];
    ASSERT_EQ(FocusOnceAt(window), window) << "the window has no keyboard";

    // On the tree: Down to the first node with a menu (Database
    // Connections, below the root); the menu key opens it.
    Press({{"Down", 1}, {"Down", 1}, {"Menu", 2}});
    const int top = MenuTop(window);
    ASSERT_GE(top, 0);
    Press({{"Escape", 1}});
    const std::vector<std::string> orders[] = {
        {"F10", "Escape", "alt+o", "Escape", "Escape"},
        {"alt+f", "Escape", "alt+o", "Escape", "Escape"},
        {"alt+o", "Escape", "alt+h", "Escape", "alt+c", "Escape", "Escape"},
    };
    for (const std::vector<std::string>& order : orders) {
        std::string keys;
        for (const std::string& k : order) keys += k + " ";
        SCOPED_TRACE(keys);
        // A menu opens at each key but Escape; each Escape closes it, the
        // last leaves the menu bar.
        for (const std::string& k : order) Press({{k.c_str(), k == "Escape" ? 1u : 2u}});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(FocusOnceAt(window), window);
        // Down to the next node (Folder Connections), whose menu opens
        // below the first one's; Up back to the first.
        Press({{"Down", 1}, {"Menu", 2}});
        ASSERT_FALSE(HasFatalFailure()) << "the menu key on the tree opened no menu";
        EXPECT_GT(MenuTop(window), top) << "Down did not move to the next node";
        Press({{"Escape", 1}, {"Up", 1}});
    }
}

// The window opens at the size it had when the program ended.
TEST_P(ProgramKeyboardAnyManagerTest, TheWindowKeepsItsSizeAcrossARestart) {
    StartProgram();
    std::vector<std::string> windows = ProgramWindows(1);
    ASSERT_EQ(windows.size(), 1u) << ProgramLog();
    ASSERT_EQ(FocusOnceAt(windows[0]), windows[0]) << "the window has no keyboard";
    const std::string first = Size(windows[0]);
    XdoTool("windowsize " + windows[0] + " 900 650");
    ASSERT_EQ(SizeOnceAt(windows[0], "900x650"), "900x650") << "first " << first;
    // File > Exit from the keyboard.
    Press({{"alt+f", 2}});
    XdoTool("key x");
    ASSERT_TRUE(program_.Ended()) << "Exit did not end the program";

    StartProgram();
    windows = ProgramWindows(1);
    ASSERT_EQ(windows.size(), 1u) << ProgramLog();
    EXPECT_EQ(SizeOnceAt(windows[0], "900x650"), "900x650");
}

INSTANTIATE_TEST_SUITE_P(Managers, ProgramKeyboardAnyManagerTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& AInfo) {
                             return AInfo.param ? std::string("UnderOpenbox") : std::string("WithoutWindowManager");
                         });

}  // namespace
