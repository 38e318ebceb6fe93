// libFuzzer target: spatialindex.bin as read by TQuadTree.Load.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/tarnex_exceptions.h"
#include "fuzz_temp_folder.h"
#include "network/tarnex_quadtree.h"

namespace {

const std::string& Folder() {
    static const std::string dir = [] {
        return fuzztemp::OwnFolder("fuzz_spatialindex") + "/";
    }();
    return dir;
}

// Every cell and entry, so that a half-built tree would show.
int64_t Walk(const tarnex::TQuadTreeCell* c) {
    if (!c) return 0;
    int64_t n = 1 + c->nodes.Count() + c->SLL.Count();
    for (int i = 1; i <= 4; ++i) n += Walk(c->Child(i));
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    {
        std::ofstream f(Folder() + "spatialindex.bin", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    try {
        // Through a memory stream: the file stream's 1 MiB read window would
        // cost more than the parse.
        tarnex::TVeskMemoryStream s;
        s.LoadFromFile(Folder() + "spatialindex.bin");
        tarnex::TQuadTree t;
        t.LoadFromStream(s);
        tarnex::TQuadTree v;
        t.Clone(v);
        if (Walk(v.MainCell()) < t.CellCount()) std::abort();
        t.CheckNumbers(1000, 1000, [](int32_t link) { return link % 7 + 2; });
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
