// The other process of the leftover and wait tests: a run that holds its
// hidden output folder, with a half-written file in it, or (with "lock")
// another program's put-in-place that holds the folder's lock, until its
// standard input ends (it then ends as a run does) or it is killed.
//   kelvane_staging_holder <output folder> [lock]
// prints the hidden folder's path (the folder's, with "lock") and a line
// end once it holds it.
//   kelvane_staging_holder <output folder> <step>
// puts an output "out" (.shp, .shx, .dbf, .cpg) in place in the folder and
// holds before change <step> of its move (1: the journal, then each move),
// printing "step <step>" and a line end, until its input ends or it is
// killed; it then goes on. As another user, it is a run of that user.
//   kelvane_staging_holder <output folder> idspace
// where locks are refused, holds a hidden output folder while a process it
// starts (in its process id space) looks for leftovers in the folder, and
// prints "kept" or "removed" and a line end: what became of its folder.
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "output/Kelvane.OutputMove.h"
#include "output/Kelvane.StagedOutput.h"

namespace {

int32_t sHoldAt = 0;

void WaitForInputEnd() {
    for (std::string line; std::getline(std::cin, line);) {
    }
}

void HoldAtStep(int32_t AStep) {
    if (AStep != sHoldAt) return;
    std::cout << "step " << AStep << std::endl;
    WaitForInputEnd();
}

int PutInPlaceHoldingAt(const std::string& AFolder, int32_t AStep) {
    sHoldAt = AStep;
    kelvane::OutputMoveStepHook = HoldAtStep;
    try {
        kelvane::WriteStagedOutput(AFolder + "/out", tarnex::gfSHP, [](const std::string& APath) {
            for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) std::ofstream(APath + ext) << "new" << ext;
        });
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return 1;
    }
    return 0;
}

int RefuseLocks(int, int) {
    errno = ENOLCK;
    return -1;
}

int HoldWhileAnotherLooks(const std::string& AFolder) {
    kelvane::OutputLockCall = RefuseLocks;
    const kelvane::TStagingFolder stage(AFolder);
    if (stage.Path().empty()) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        kelvane::RemoveStagingLeftovers(AFolder);
        ::_exit(0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    std::cout << (std::filesystem::exists(stage.Path()) ? "kept" : "removed") << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const std::string folder = argv[1];
    if (argc == 3 && std::string(argv[2]) == "idspace") return HoldWhileAnotherLooks(folder);
    if (argc == 3 && std::string(argv[2]) != "lock") return PutInPlaceHoldingAt(folder, std::atoi(argv[2]));
    std::unique_ptr<kelvane::TStagingFolder> stage;
    std::unique_ptr<kelvane::TOutputFolderLock> lock;
    if (argc == 3) {
        lock = std::make_unique<kelvane::TOutputFolderLock>(folder);
        if (!lock->Held()) return 1;
        std::cout << folder << std::endl;
    } else {
        stage = std::make_unique<kelvane::TStagingFolder>(folder);
        if (stage->Path().empty()) return 1;
        std::ofstream(stage->Path() + "/out.shp") << "half written";
        std::cout << stage->Path() << std::endl;
    }
    WaitForInputEnd();
    return 0;
}
