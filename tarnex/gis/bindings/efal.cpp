/*
 * Keeps the process-wide EFAL status and library pointer, and rewrites MapInfo CoordSys clauses
 * for EFAL. EfalLoad and a caller with its own library both end in EfalLoadLibrary, which sets the
 * two values together under one lock, so a loaded status goes with a non-null pointer.
 */
#include "gis/bindings/efal.h"

#include <mutex>
#include <utility>

namespace tarnex {

namespace {

struct State {
    std::mutex Lock;
    uint8_t Status = EfalStatusNotLoaded;
    std::shared_ptr<TEfalLibrary> Library;
};

State& S() {
    static State s;
    return s;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement is not scanned again. from
    // must not be empty, or the loop would not end.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

}  // namespace

uint8_t EfalStatus() {
    std::lock_guard g(S().Lock);
    return S().Status;
}

// The EFAL library exists only for Windows: the file never loads here.
void EfalLoad(const std::string& /*folder*/) { EfalLoadLibrary(nullptr); }

void EfalLoadLibrary(std::shared_ptr<TEfalLibrary> Library) {
    std::lock_guard g(S().Lock);
    // Must precede the move below, which leaves Library null.
    S().Status = Library ? EfalStatusLoaded : EfalStatusLoadFailed;
    S().Library = std::move(Library);
}

bool EfalLoaded() { return EfalStatus() == EfalStatusLoaded; }

std::shared_ptr<TEfalLibrary> EfalLibrary() {
    std::lock_guard g(S().Lock);
    // The returned copy keeps the library alive for its caller even if another one is set
    // meanwhile.
    return S().Library;
}

std::string CoordSysToEfal(const std::string& CoordSys) {
    // Lower-casing comes first because the later searches use lower-case text. For example, Earth
    // Projection 8, 79, "m", -2, 49 becomes mapinfo:8,79,7,-2,49.
    std::string s = CoordSys;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ReplaceAll(s, "earth projection ", "");
    static const std::pair<const char*, const char*> Units[] = {
        {"\"mi\"", "0"}, {"\"km\"", "1"},  {"\"in\"", "2"},  {"\"ft\"", "3"},         {"\"yd\"", "4"},
        {"\"mm\"", "5"}, {"\"cm\"", "6"},  {"\"m\"", "7"},   {"\"survey ft\"", "8"},  {"\"nmi\"", "9"},
        {"\"li\"", "30"}, {"\"ch\"", "31"}, {"\"rd\"", "32"}};
    // The quotes belong to the search text, so "m" does not match inside "mm" or "km".
    for (const auto& [unit, number] : Units) ReplaceAll(s, unit, number);
    s = "mapinfo:" + s;
    ReplaceAll(s, ", ", ",");
    const size_t b = s.find("bounds");
    if (b != std::string::npos) s.erase(b);
    return s;
}

}  // namespace tarnex
