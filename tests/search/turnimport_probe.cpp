// Opens a network folder the way a program does, with nothing but the
// network's own interface, and reads a text turn file into set 0. Prints the
// number of turns, or what was raised. The turn import tests run it to show
// that a program that never names the spatial search still gets the
// nearest-node lookup of type 2 lines.
//   turnimport_probe NETWORK_FOLDER TURN_FILE
#include <cstdio>
#include <exception>

#include "network/tarnex_network.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: turnimport_probe NETWORK_FOLDER TURN_FILE\n");
        return 2;
    }
    try {
        tarnex::TNetwork nw;
        nw.SetDirectory(argv[1]);
        nw.Open(false, true, true, 0);
        nw.CreateArrayTurn(1);
        nw.TurnImportTxt(0, argv[2]);
        std::printf("%d\n", nw.TurnCount(0));
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    return 0;
}
