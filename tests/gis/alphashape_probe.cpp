// Starts the library the way a program does and prints what became of the
// alpha-shape binding. The binding tests run copies of this program from
// folders holding a sound, a damaged or no alpha-shape library.
#include <cstdio>
#include <exception>

#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"

int main() {
    try {
        tarnex::Initialize();
    } catch (const std::exception& e) {
        std::printf("raised: %s\n", e.what());
        return 0;
    }
    std::printf("state %d init %d\n", tarnex::AlphaShapeState(), tarnex::AlphaShapeInit() ? 1 : 0);
    return 0;
}
