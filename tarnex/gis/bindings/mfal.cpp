/*
 * Keeps the process-wide MFAL status and library pointer behind a mutex, and fills the fixed-size
 * column names. MfalLoadLibrary decides both values, and the pointer is non-null only with the
 * loaded status.
 */
#include "gis/bindings/mfal.h"

#include <cstring>
#include <mutex>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

namespace {

struct State {
    std::mutex Lock;
    int32_t Status = MfalStatusNotLoaded;
    std::shared_ptr<TMfalLibrary> Library;
};

State& S() {
    static State s;
    return s;
}

}  // namespace

int32_t MfalStatus() {
    std::lock_guard g(S().Lock);
    return S().Status;
}

// The MFAL library exists only for Windows: the file never loads here.
void MfalLoad() { MfalLoadLibrary(nullptr); }

void MfalLoadLibrary(std::shared_ptr<TMfalLibrary> Library) {
    int32_t status = MfalStatusLoadFailed;
    // Initialize runs before the lock is taken, so a slow library does not block status queries.
    if (Library) status = Library->Initialize(MfalInitValue) == 0 ? MfalStatusRefused : MfalStatusLoaded;
    std::lock_guard g(S().Lock);
    S().Status = status;
    S().Library = status == MfalStatusLoaded ? std::move(Library) : nullptr;
}

bool MfalLoaded() { return MfalStatus() == MfalStatusLoaded; }

std::shared_ptr<TMfalLibrary> MfalLibrary() {
    std::lock_guard g(S().Lock);
    return S().Library;
}

void MfalFieldName(char (&Dest)[32], const std::string& Name) {
    // At most 31 bytes fit, leaving one for the terminating zero. The check comes before any
    // write, so Dest is unchanged when it throws.
    if (Name.size() + 1 > sizeof Dest) throw Exception("Field name is longer than 31");
    std::memset(Dest, 0, sizeof Dest);
    std::memcpy(Dest, Name.data(), Name.size());
}

}  // namespace tarnex
