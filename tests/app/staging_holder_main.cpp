// The other process of the leftover tests: a run that holds its hidden
// output folder, with a half-written file in it, until its standard input
// ends (it then ends as a run does) or it is killed.
//   kelvane_staging_holder <output folder>
// prints the hidden folder's path and a line end once the folder is made.
//   kelvane_staging_holder <output folder> <step>
// puts an output "out" (.shp, .shx, .dbf, .cpg) in place in the folder and
// holds before change <step> of its move (1: the journal, then each move),
// printing "step <step>" and a line end, until its input ends or it is
// killed; it then goes on. As another user, it is a run of that user.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "Kelvane.OutputMove.h"
#include "Kelvane.StagedOutput.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    if (argc == 3) {
        sHoldAt = std::atoi(argv[2]);
        kelvane::OutputMoveStepHook = HoldAtStep;
        try {
            kelvane::WriteStagedOutput(std::string(argv[1]) + "/out", tarnex::gfSHP, [](const std::string& APath) {
                for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) std::ofstream(APath + ext) << "new" << ext;
            });
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
            return 1;
        }
        return 0;
    }
    kelvane::TStagingFolder stage(argv[1]);
    if (stage.Path().empty()) return 1;
    std::ofstream(stage.Path() + "/out.shp") << "half written";
    std::cout << stage.Path() << std::endl;
    WaitForInputEnd();
    return 0;
}
