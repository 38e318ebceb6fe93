/*
 * Lines go to one shared sink: SetLogSink swaps the pointer under a mutex, while logging copies it
 * under that mutex and makes the call outside it.
 */
#include "foundation/tarnex_log.h"

#include <memory>
#include <mutex>
#include <utility>

namespace tarnex {

namespace {

std::mutex SinkLock;
std::shared_ptr<const TLogSink> Sink;

void Tell(TLogKind Kind, const std::string& Text) {
    std::shared_ptr<const TLogSink> sink;
    {
        std::lock_guard guard(SinkLock);
        // The copy keeps this sink alive if another thread replaces it meanwhile, and a sink may
        // itself log without deadlocking.
        sink = Sink;
    }
    if (!sink) return;
    try {
        (*sink)(Kind, Text);
    } catch (...) {
    }
}

}  // namespace

TLogSink SetLogSink(TLogSink NewSink) {
    std::shared_ptr<const TLogSink> fresh = NewSink ? std::make_shared<const TLogSink>(std::move(NewSink)) : nullptr;
    std::shared_ptr<const TLogSink> old;
    {
        std::lock_guard guard(SinkLock);
        old = std::exchange(Sink, std::move(fresh));
    }
    return old ? *old : TLogSink{};
}

void LogInfo(const std::string& Text) { Tell(TLogKind::Info, Text); }
void LogWarning(const std::string& Text) { Tell(TLogKind::Warning, Text); }

}  // namespace tarnex
