// What the isochrone, service-area and matrix products do with a finished
// search. The worker pool calls these after each search on a worker's own
// calculator; the products implement them. Each reads only the calculator
// it is given; the shared results it writes are the product's concern.
#pragma once

#include <cstdint>

namespace tarnex {

class TCalc;

class TSearchProducts {
public:
    virtual ~TSearchProducts() = default;

    // After a facility search (facility i) on calc: every node whose best
    // cost so far is higher than calc's NodeCost plus the facility's offset
    // takes that cost and the facility.
    virtual void MergeBestCost(int32_t i, const TCalc& calc) = 0;
    // The coordinate-cost sites of the search take calc's cost (plus the
    // offset of facility offset + i) where it is lower and below MaxCost.
    virtual void UpdateSiteCosts(int32_t i, const TCalc& calc, int32_t offset) = 0;
    // Writes the matrix cell (origin i, destination j) of a node matrix from
    // calc's labels; locked: the shared writer is taken under its lock.
    virtual void WriteMatrixRow(const TCalc& calc, int32_t i, int32_t j, bool locked) = 0;
    // The same for a matrix of locations.
    virtual void WriteMatrixDynRow(const TCalc& calc, int32_t i, int32_t j, bool locked) = 0;
};

}  // namespace tarnex
