// Run by the ThreadSanitizer build's tests against tests/sanitizers/tsan.supp
// (named by tsan_default_options.cpp): GDAL's start-up alone reports no
// lock-order cycle, and with "cycle" one of our mutexes and a GDAL mutex,
// taken as GDAL takes its own (CPLMutexHolderD), are locked in both orders,
// a cycle that must still be reported.
#include <cpl_multiproc.h>
#include <gdal.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex Ours;
CPLMutex* Gdals = nullptr;

void GdalsThenOurs() {
    CPLMutexHolderD(&Gdals);
    std::lock_guard<std::mutex> lock(Ours);
}

void OursThenGdals() {
    std::lock_guard<std::mutex> lock(Ours);
    CPLMutexHolderD(&Gdals);
}

}  // namespace

int main(int argc, char** argv) {
    GDALAllRegister();
    if (argc > 1 && std::strcmp(argv[1], "cycle") == 0) {
        GdalsThenOurs();
        OursThenGdals();
    }
    GDALDestroyDriverManager();
    return 0;
}
