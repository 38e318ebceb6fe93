// The other process of the leftover tests: a run that holds its hidden
// output folder, with a half-written file in it, until its standard input
// ends (it then ends as a run does) or it is killed.
//   kelvane_staging_holder <output folder>
// prints the hidden folder's path and a line end once the folder is made.
#include <fstream>
#include <iostream>
#include <string>

#include "Kelvane.StagedOutput.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    kelvane::TStagingFolder stage(argv[1]);
    if (stage.Path().empty()) return 1;
    std::ofstream(stage.Path() + "/out.shp") << "half written";
    std::cout << stage.Path() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
