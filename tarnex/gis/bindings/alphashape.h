// Binding of the alpha-shape library (Init, CreateAlphaShape,
// CreateAlphaShapeSteps and the kept triangulation's calls), loaded once at
// start-up by its absolute path in the program's own folder: never through
// the library search path or the working directory, so no other file of that
// name can be picked up. The library is never unloaded.
#pragma once

#include <cstdint>
#include <string>

namespace tarnex {

// The library's file name, looked for beside the program.
inline constexpr const char* AlphaShapeLibraryName = "libalphashape.so";

inline constexpr uint8_t AlphaShapeNotTried = 0;
inline constexpr uint8_t AlphaShapeLoaded = 1;
inline constexpr uint8_t AlphaShapeLoadFailed = 2;

// points: n pairs (x, y); counts: in [0] the capacity of edges in pairs,
// out [1] the pairs written; edges: pairs of 0-based point indexes.
using TCreateAlphaShapeProc = void (*)(const double* points, int32_t n, double alpha, double reserved,
                                       int32_t* counts, int32_t* edges);

// The shapes of ascending steps over one triangulation: a triangle is in
// step k's shape when its corners cost at most steps[k] and its circumradius
// is below its corners' smallest radius bound; onStep gets each step's
// boundary edges in turn (returning 0 stops the call). 1 when every step was
// given.
using TAlphaShapeStepEdgesProc = int32_t (*)(void* context, int32_t step, const int32_t* edges, int32_t count);
using TCreateAlphaShapeStepsProc = int32_t (*)(const double* points, const double* radii, const double* costs,
                                               int32_t n, const double* steps, int32_t nsteps,
                                               TAlphaShapeStepEdgesProc onStep, void* context);

// A triangulation kept for many calls (the library's AlphaShapeMesh).
struct TAlphaShapeMeshOpaque;
struct TAlphaShapeMeshProcs {
    TAlphaShapeMeshOpaque* (*Create)(const double* points, const double* radii, int32_t n) = nullptr;
    void (*Free)(TAlphaShapeMeshOpaque* mesh) = nullptr;
    // corners: room for 6 (a second triangle where the point lies on a side).
    int32_t (*TriangleAt)(const TAlphaShapeMeshOpaque* mesh, double x, double y, int32_t* corners) = nullptr;
    int32_t (*Steps)(const TAlphaShapeMeshOpaque* mesh, const double* costs, const double* steps, int32_t nsteps,
                     TAlphaShapeStepEdgesProc onStep, void* context) = nullptr;
    // The Delaunay triangles of points (triples of indexes, counter-clockwise;
    // room for capacity triples, 2n is enough): the count, -1 on failure.
    int32_t (*Delaunay)(const double* points, int32_t n, int32_t capacity, int32_t* triangles) = nullptr;
    // A mesh of given triangles (distinct points; each triangle's
    // circumradius given), which may leave gaps.
    TAlphaShapeMeshOpaque* (*CreateOfTriangles)(const double* points, const double* radii, int32_t n,
                                                const int32_t* triangles, const double* triangleRadii,
                                                int32_t ntri) = nullptr;
};

// 0 not tried yet, 1 loaded with every function, 2 the library could not be loaded.
uint8_t AlphaShapeState();

// Loads the library from the folder of AlphaShapeModuleName(); once only,
// later calls do nothing. A missing library leaves state 2 without a word; a
// library lacking a function raises "Cannot find the address for proc " and
// the function's name (and the state stays 0).
void AlphaShapeLoad();

// True in state 1 when Init(100) answers 1; asks Init on every call.
bool AlphaShapeInit();

// The address of a function of a loaded library; raises when it is missing.
void* AlphaShapeGetProc(void* Handle, const std::string& Name);

// The program's own file (/proc/self/exe resolved).
std::string AlphaShapeModuleName();

// CreateAlphaShape of the loaded library; nullptr unless the state is 1.
TCreateAlphaShapeProc AlphaShapeCreateProc();
// CreateAlphaShapeSteps of the loaded library; nullptr unless the state is 1.
TCreateAlphaShapeStepsProc AlphaShapeCreateStepsProc();
// The kept triangulation's calls of the loaded library; all null unless the
// state is 1.
TAlphaShapeMeshProcs AlphaShapeMeshProcsOf();

}  // namespace tarnex
