/*
 * Loads the alpha-shape library from the program's folder and hands out its function addresses.
 * AlphaShapeLoad has to run first; until it succeeds the getters return null and AlphaShapeInit
 * returns false. Everything sits in one process-wide record behind a mutex. Once the state is
 * loaded it no longer changes, so addresses handed out earlier stay valid.
 */
#include "gis/bindings/alphashape.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

namespace {

using TInitProc = int32_t (*)(int32_t);

// The function pointers may be used only while state is AlphaShapeLoaded; lock guards all the
// other members.
struct Binding {
    std::mutex lock;
    uint8_t state = AlphaShapeNotTried;
    TInitProc init = nullptr;
    TCreateAlphaShapeProc create = nullptr;
    TCreateAlphaShapeStepsProc createSteps = nullptr;
    TAlphaShapeMeshProcs mesh;
};

Binding& TheBinding() {
    static Binding b;
    return b;
}

}  // namespace

std::string AlphaShapeModuleName() {
    std::error_code ec;
    // The error_code overload reports a failure without throwing; AlphaShapeLoad takes the
    // resulting empty name as a failed load.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

void* AlphaShapeGetProc(void* Handle, const std::string& Name) {
    // A null handle ends in the same exception as a missing function.
    void* proc = Handle ? dlsym(Handle, Name.c_str()) : nullptr;
    if (!proc) throw Exception("Cannot find the address for proc " + Name);
    return proc;
}

void AlphaShapeLoad() {
    Binding& b = TheBinding();
    // Held during the whole load, so a second thread waits for the outcome instead of loading
    // again. The mutex is not recursive: code called from here must not use the locking functions
    // of this binding.
    std::lock_guard guard(b.lock);
    if (b.state != AlphaShapeNotTried) return;
    const std::string exe = AlphaShapeModuleName();
    if (exe.empty()) {
        b.state = AlphaShapeLoadFailed;
        return;
    }
    // An absolute path: dlopen then looks nowhere else.
    const std::string path = (std::filesystem::path(exe).parent_path() / AlphaShapeLibraryName).string();
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookup for libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        b.state = AlphaShapeLoadFailed;
        return;
    }
    try {
        b.init = reinterpret_cast<TInitProc>(AlphaShapeGetProc(handle, "Init"));
        b.create = reinterpret_cast<TCreateAlphaShapeProc>(AlphaShapeGetProc(handle, "CreateAlphaShape"));
        b.createSteps =
            reinterpret_cast<TCreateAlphaShapeStepsProc>(AlphaShapeGetProc(handle, "CreateAlphaShapeSteps"));
        b.mesh.Create = reinterpret_cast<decltype(b.mesh.Create)>(AlphaShapeGetProc(handle, "CreateAlphaShapeMesh"));
        b.mesh.Free = reinterpret_cast<decltype(b.mesh.Free)>(AlphaShapeGetProc(handle, "FreeAlphaShapeMesh"));
        b.mesh.TriangleAt =
            reinterpret_cast<decltype(b.mesh.TriangleAt)>(AlphaShapeGetProc(handle, "AlphaShapeMeshTriangleAt"));
        b.mesh.Steps = reinterpret_cast<decltype(b.mesh.Steps)>(AlphaShapeGetProc(handle, "AlphaShapeMeshSteps"));
        b.mesh.Delaunay = reinterpret_cast<decltype(b.mesh.Delaunay)>(AlphaShapeGetProc(handle, "AlphaShapeDelaunay"));
        b.mesh.CreateOfTriangles = reinterpret_cast<decltype(b.mesh.CreateOfTriangles)>(
            AlphaShapeGetProc(handle, "CreateAlphaShapeMeshOfTriangles"));
    } catch (...) {
        // Addresses found before the missing one would dangle after dlclose, so all are cleared.
        // The state is still AlphaShapeNotTried, which lets a later call try again.
        b.init = nullptr;
        b.create = nullptr;
        b.createSteps = nullptr;
        b.mesh = {};
        dlclose(handle);
        throw;
    }
    // Set last, when every address is known. The handle is not kept, so the library stays mapped.
    b.state = AlphaShapeLoaded;
}

uint8_t AlphaShapeState() {
    Binding& b = TheBinding();
    std::lock_guard guard(b.lock);
    return b.state;
}

bool AlphaShapeInit() {
    Binding& b = TheBinding();
    std::lock_guard guard(b.lock);
    // The state test must come first, as init is null until the load succeeds. The library's Init
    // runs under the lock.
    return b.state == AlphaShapeLoaded && b.init(100) == 1;
}

TCreateAlphaShapeProc AlphaShapeCreateProc() {
    Binding& b = TheBinding();
    std::lock_guard guard(b.lock);
    return b.state == AlphaShapeLoaded ? b.create : nullptr;
}

TCreateAlphaShapeStepsProc AlphaShapeCreateStepsProc() {
    Binding& b = TheBinding();
    std::lock_guard guard(b.lock);
    return b.state == AlphaShapeLoaded ? b.createSteps : nullptr;
}

TAlphaShapeMeshProcs AlphaShapeMeshProcsOf() {
    Binding& b = TheBinding();
    std::lock_guard guard(b.lock);
    return b.state == AlphaShapeLoaded ? b.mesh : TAlphaShapeMeshProcs{};
}

}  // namespace tarnex
