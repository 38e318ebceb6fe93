// Attaches a progress handler to a library object (a network, a spatial
// search, a calculator) for as long as the scope lives. The handler refers
// to a window or a thread that may end before the object does, so it is
// taken off again however the scope ends.
#pragma once

#include <utility>

#include "network/tarnex_progress.h"

namespace kelvane {

class TProgressHandlerScope {
public:
    TProgressHandlerScope(tarnex::TProgressCancel& AObject, tarnex::TProgressCancelEvent AHandler) : FObject(AObject) {
        FObject.SetOnProgress(std::move(AHandler));
    }
    ~TProgressHandlerScope() { FObject.SetOnProgress(nullptr); }
    TProgressHandlerScope(const TProgressHandlerScope&) = delete;
    TProgressHandlerScope& operator=(const TProgressHandlerScope&) = delete;

private:
    tarnex::TProgressCancel& FObject;
};

}  // namespace kelvane
