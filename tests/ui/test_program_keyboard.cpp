// The program kelvane2 on a virtual X server (Xvfb) with no window manager,
// driven by xdotool as a person at the keyboard: nobody hands a new window
// the X focus there, so the program must take it itself. Skipped, saying
// why, without Xvfb or xdotool.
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
        server_.Stop();
        TempDirTest::TearDown();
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
        std::vector<std::string> env = {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/xdg"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "DISPLAY" && name != "QT_QPA_PLATFORM" && name != "HOME" && name != "XDG_DATA_HOME")
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(KELVANE2_PATH), nullptr};
        program_.Start([&] {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(KELVANE2_PATH, argv, envp.data());
        });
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

    TChild server_;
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

}  // namespace
