#include "Kelvane.DesktopOpener.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "Kelvane.InputGuard.h"

extern char** environ;

namespace kelvane {

namespace {

// The opener's end, told by the thread that waits for it.
struct TOpenerEnd {
    std::mutex Lock;
    bool Ended = false;
    bool Succeeded = false;
};

}  // namespace

std::optional<bool> OpenWithDesktopOpener(const QString& ATarget, std::chrono::milliseconds AGrace) {
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty()) return std::nullopt;
    QByteArray program = QFile::encodeName(opener);
    QByteArray target = ATarget.toUtf8();
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0) return false;
    // A thread of its own reaps the opener: it may outlive this call (and
    // is then left to end when its program ends) without becoming a zombie.
    auto end = std::make_shared<TOpenerEnd>();
    std::thread([pid, end] {
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        const std::lock_guard<std::mutex> lock(end->Lock);
        end->Ended = true;
        end->Succeeded = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }).detach();
    const auto answer = [&end]() -> std::optional<bool> {
        const std::lock_guard<std::mutex> lock(end->Lock);
        if (!end->Ended) return std::nullopt;
        return end->Succeeded;
    };
    const TInputGuard guard;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (answer() || waited.elapsed() >= AGrace.count()) loop.quit();
    });
    poll.start(10);
    if (!answer()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answer().value_or(true);
}

}  // namespace kelvane
