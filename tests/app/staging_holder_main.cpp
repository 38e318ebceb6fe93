// The other process of the leftover and wait tests: a run that holds its
// hidden output folder, with a half-written file in it, or (with "lock")
// another program's put-in-place that holds the folder's lock, until its
// standard input ends (it then ends as a run does) or it is killed.
//   kelvane_staging_holder <output folder> [lock]
// prints the hidden folder's path (the folder's, with "lock") and a line
// end once it holds it.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "Kelvane.OutputMove.h"
#include "Kelvane.StagedOutput.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "lock")) return 2;
    std::unique_ptr<kelvane::TStagingFolder> stage;
    std::unique_ptr<kelvane::TOutputFolderLock> lock;
    if (argc == 3) {
        lock = std::make_unique<kelvane::TOutputFolderLock>(argv[1]);
        if (!lock->Held()) return 1;
        std::cout << argv[1] << std::endl;
    } else {
        stage = std::make_unique<kelvane::TStagingFolder>(argv[1]);
        if (stage->Path().empty()) return 1;
        std::ofstream(stage->Path() + "/out.shp") << "half written";
        std::cout << stage->Path() << std::endl;
    }
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
