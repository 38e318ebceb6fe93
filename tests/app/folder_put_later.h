// A run of several outputs that fails after some were put in place: while
// one lives, the first change a put-in-place makes to a folder (the first
// output of the run going in) puts a folder at APath, where a later output
// of the run goes. The look at the folder before the first output did not
// see it, so that output's put-in-place is the one that finds it in its way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "output/Kelvane.OutputMove.h"

namespace kelvane_test {

class TFolderPutLater {
public:
    explicit TFolderPutLater(std::string APath) {
        sPath = std::move(APath);
        kelvane::OutputMoveStepHook = Step;
    }
    ~TFolderPutLater() {
        kelvane::OutputMoveStepHook = nullptr;
        sPath.clear();
    }
    TFolderPutLater(const TFolderPutLater&) = delete;
    TFolderPutLater& operator=(const TFolderPutLater&) = delete;

private:
    static void Step(int32_t) {
        if (!sPath.empty()) std::filesystem::create_directories(sPath);
        sPath.clear();
    }
    static inline std::string sPath;
};

}  // namespace kelvane_test
