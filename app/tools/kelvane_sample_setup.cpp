// kelvane_sample_setup <shipped data folder>: makes the sample workspace
// (Kelvane.SampleWorkspace.h) in the settings and documents folders of the
// environment it runs in. scripts/run runs it once on its own workspace.
#include <cstdio>
#include <exception>

#include "Kelvane.Client.h"
#include "Kelvane.Network.h"
#include "Kelvane.SampleWorkspace.h"
#include "gis/tarnex_init.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <shipped data folder, holding sample/>\n", argv[0]);
        return 2;
    }
    int rc = 0;
    try {
        tarnex::Initialize();
        kelvane::TKelvaneNetwork& n = kelvane::MakeSampleWorkspace(kelvane::GetClient(), argv[1]);
        std::printf("sample network \"%s\" in %s\n", n.Name.c_str(), kelvane::SampleNetworkFolder().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvane_sample_setup: %s\n", e.what());
        rc = 1;
    }
    kelvane::ShutdownShared();
    return rc;
}
