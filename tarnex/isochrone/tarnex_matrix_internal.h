// Shared machinery of the matrix operations: the buffer set held for one
// run, the checks of the output operations, and the loops over origins on
// one thread or on the worker pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/tarnex_bitarray.h"
#include "isochrone/tarnex_matrix_rows.h"
#include "isochrone/tarnex_setting_scopes.h"
#include "search/tarnex_calc.h"

namespace tarnex {

// Holds the run's include set on the calculator and puts back the set it had
// before on every way out. A null set (no MatrixBuffer) changes nothing.
class TIncludeNodesScope {
public:
    TIncludeNodesScope(TCalc& calc, std::unique_ptr<TBitArray> set)
        : FCalc(calc), FPrevious(calc.IncludeNodes()), FSet(std::move(set)) {
        if (FSet) FCalc.SetIncludeNodes(FSet.get());
    }
    ~TIncludeNodesScope() {
        if (FSet) FCalc.SetIncludeNodes(FPrevious);
    }
    TIncludeNodesScope(const TIncludeNodesScope&) = delete;
    TIncludeNodesScope& operator=(const TIncludeNodesScope&) = delete;

private:
    TCalc& FCalc;
    const TBitArray* FPrevious;
    std::unique_ptr<TBitArray> FSet;
};

namespace matrix_detail {

// The entries of a node or location list from position i on: the
// destinations of a symmetric row.
template <class TList>
TList Tail(const TList& List, int32_t i) {
    TList t;
    t.SetCapacity(List.Count() - i);
    for (int32_t k = i; k < List.Count(); ++k) t.Add(List[k]);
    return t;
}

// The checks every output operation shares, in their order: ID lists of
// the lists' lengths, symmetric only on one list, time and cost arrays. a
// and b name the lists in the messages ("NL", "LL").
void CheckOutArguments(const TCalc& calc, const char* kind, int32_t n1, int32_t n2, const TIDList* SL1,
                       const TIDList* SL2, bool same, bool symmetric, bool time, bool cost);

// Checks both lists of a location run (point lists, with only their
// points, when points).
void CheckLocationLists(const TNetwork& nw, const TLocationList& LL1, const TLocationList& LL2, bool points);

// What every location matrix written to a file checks first, in this order:
// an open network, the lists (point lists when points; LL2 only when it is
// another list) and the output arguments. Returns whether the lists are one.
bool CheckLocationOut(TCalc& calc, const TLocationList& LL1, const TLocationList& LL2, bool points,
                      const TIDList* SL1, const TIDList* SL2, bool symmetric, bool time, bool cost);

// Moves every location of LL to its nearest open link, in the caller's list.
void MoveLocationsToNearestOpen(TCalc& calc, TLocationList& LL);

// Whether an output run may use the worker pool: Threads() >= 2, unless
// route shapes would be read from a file that is not held in memory.
bool UseWorkers(const TCalc& calc, bool showRoute);

// search(c, i, tail): on c, the search from origin i over the destinations
// (over the origins from i on when tail). Fills M[i][j] with cell(c, j) or,
// in symmetric runs, M[i][i + k] and M[i + k][i] from cell(c, i + k).
void FillMatrix(TCalc& calc, TMatrix& M, int32_t n1, int32_t n2, bool symmetric,
                const std::function<void(TCalc& c, int32_t i, bool tail)>& search,
                const std::function<float(const TCalc& c, int32_t j)>& cell);

// The record loops of an output run; stops at the writer's size limit.
void WriteRecords(TCalc& calc, TMatrixRun& run, int32_t n1, int32_t n2, bool same, bool symmetric, bool workers,
                  bool locations, const std::function<void(TCalc& c, int32_t i, bool tail)>& search);

}  // namespace matrix_detail

}  // namespace tarnex
