// TSparseMatrix: a set of ordered (row, column) pairs of link numbers, for
// analyses that meet the same pair in several quadtree cells and want to
// examine it once. Pairs are hashed into a fixed number of buckets; the row
// and column bits spare the bucket scan for a pair whose row and column were
// never stored.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_bitarray.h"

namespace tarnex {

struct TSCell {
    int32_t Row = 0;
    int32_t Col = 0;
};

class TSparseMatrix {
public:
    static constexpr int32_t BucketCount = 65003;

    // Rows and columns 0 .. dim - 1.
    explicit TSparseMatrix(int32_t dim);

    // True when the pair was stored before (nothing changes); else stores it
    // and returns false. (a, b) and (b, a) are different pairs. Rows and
    // columns outside 0 .. dim - 1 raise EOutOfRange.
    bool Add(int32_t ARow, int32_t ACol);

private:
    TBitArray Rowbits, ColBits;
    int64_t Fhashfactor;
    std::vector<std::vector<TSCell>> Fhash;  // a bucket's storage is made at its first pair
};

}  // namespace tarnex
