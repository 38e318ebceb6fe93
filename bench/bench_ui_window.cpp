// The main window on Qt's offscreen platform, from its creation to the
// first paint of the tree (the workspace loaded, the tree built, the window
// shown):
//  - against an empty workspace, and against one of 1,000 folder connections
//    and 1,000 networks (each network folder with its own settings file).
//    Compare the two in one run: the ratio is the figure, as these machines
//    are shared;
//  - the workspace's load alone (what the window adds is the difference);
//  - the floor: the same settings files only opened, read and closed;
//  - the tree rebuilt from the workspace of 1,000 and 1,000 (what adding the
//    sample data does), and View > Refresh (F5) as the workspace loads (every
//    connection closed) and with every folder connection open.
// The window's end (it saves 1,000 network settings files) is not timed.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QTreeWidget>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Kelvane.Client.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"
#include "gis/tarnex_init.h"

namespace fs = std::filesystem;
using namespace kelvane;

namespace {

QApplication& App() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_ui_window";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Counts the paints of a widget.
class TPaintCounter final : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override {
        if (AEvent->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

void WriteFile(const fs::path& AFile, const std::string& AText) {
    std::ofstream(AFile, std::ios::binary) << AText;
}

// A data folder under XDG_DATA_HOME with the main settings file; Size
// connections and networks.
fs::path Workspace(int ASize) {
    const fs::path root = fs::temp_directory_path() / ("kelvane_bench_window_" + std::to_string(ASize));
    const fs::path app = root / "xdg" / "Kelvane 2";
    if (!fs::exists(app / "Kelvane2.ini")) {
        fs::create_directories(app);
        fs::create_directories(root / "data");
        std::string ini;
        for (int i = 1; i <= ASize; ++i) {
            char s[32];
            std::snprintf(s, sizeof s, "[connection%.4d]", i);
            ini += std::string(s) + "\r\nprovider=folder\r\nconnectionname=connection " + std::to_string(i) +
                   "\r\npath=" + (root / "data").string() + "\r\n";
        }
        for (int i = 1; i <= ASize; ++i) {
            const fs::path n = root / "nets" / ("n" + std::to_string(i));
            fs::create_directories(n);
            WriteFile(n / "Kelvane2_Network.ini", "[Settings]\r\nName=network " + std::to_string(i) + "\r\n");
            ini += "[network" + std::to_string(5000 + i) + "]\r\npath=" + n.string() + "\r\n";
        }
        WriteFile(app / "Kelvane2.ini", ini);
    }
    return root;
}

void Use(const fs::path& ARoot) {
    ::setenv("XDG_DATA_HOME", (ARoot / "xdg").c_str(), 1);
    ::setenv("HOME", ARoot.c_str(), 1);
}

void StartToFirstPaint(benchmark::State& state) {
    App();
    tarnex::Initialize();
    Use(Workspace(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        TPaintCounter counter;
        auto form = std::make_unique<TFormMain>();
        form->TreeView()->viewport()->installEventFilter(&counter);
        form->show();
        while (counter.Paints == 0) QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        form->TreeView()->viewport()->removeEventFilter(&counter);
        form.reset();
        ShutdownShared();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(2 * state.range(0));
}
BENCHMARK(StartToFirstPaint)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The workspace's load alone, as the window does it: the rest of the start
// is the window's own share.
void LoadWithoutWindow(benchmark::State& state) {
    App();
    tarnex::Initialize();
    Use(Workspace(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        GetClient().Load();
        state.PauseTiming();
        ShutdownShared();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadWithoutWindow)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the start: the settings files the first paint needs (the
// main one and each network's own, as the tree shows each network by the
// name in its file), only opened, read and closed.
void ReadSettingsFilesOnly(benchmark::State& state) {
    const fs::path root = Workspace(static_cast<int>(state.range(0)));
    std::vector<std::string> files{(root / "xdg" / "Kelvane 2" / "Kelvane2.ini").string()};
    for (int i = 1; i <= state.range(0); ++i)
        files.push_back((root / "nets" / ("n" + std::to_string(i)) / "Kelvane2_Network.ini").string());
    char buffer[65536];
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& f : files) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(ReadSettingsFilesOnly)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window shown on the workspace of 1,000 and 1,000; the shared objects
// are shut down with it.
struct TShownWindow {
    TShownWindow() {
        App();
        tarnex::Initialize();
        Use(Workspace(1000));
        Form = std::make_unique<TFormMain>();
        Form->show();
    }
    ~TShownWindow() {
        Form.reset();
        ShutdownShared();
    }
    std::unique_ptr<TFormMain> Form;
};

void TreeRebuild(benchmark::State& state) {
    TShownWindow w;
    for (auto _ : state) w.Form->UpdateView(true);
}
BENCHMARK(TreeRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// F5 through the window's action, the connections as loaded (closed).
void RefreshAsLoaded(benchmark::State& state) {
    TShownWindow w;
    auto* refresh = w.Form->findChild<QAction*>("ActionRefresh");
    for (auto _ : state) refresh->trigger();
}
BENCHMARK(RefreshAsLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();

void RefreshWithOpenConnections(benchmark::State& state) {
    TShownWindow w;
    for (auto& c : GetClient().Database().Connections()) c->Open();
    for (auto _ : state) GetClient().Refresh();
}
BENCHMARK(RefreshWithOpenConnections)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
