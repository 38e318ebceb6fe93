/*
 * Keeps a set of row and column pairs in hash buckets. Add returns true for a pair already held
 * and false after storing a new one; the row and column bits spare it the bucket scan when neither
 * was used before.
 */
#include "search/tarnex_sparsematrix.h"

#include <cmath>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

TSparseMatrix::TSparseMatrix(int32_t dim)
    : Rowbits(dim), ColBits(dim), Fhashfactor(static_cast<int64_t>(std::sqrt(double(BucketCount))) + 1),
      Fhash(static_cast<size_t>(BucketCount)) {}

bool TSparseMatrix::Add(int32_t ARow, int32_t ACol) {
    if (ARow < 0 || ARow >= Rowbits.Size() || ACol < 0 || ACol >= ColBits.Size())
        throw EOutOfRange(Format("Pair (%d, %d) outside the matrix", {ARow, ACol}));
    // Widened to 64 bits before multiplying, so the product cannot overflow.
    std::vector<TSCell>& bucket =
        Fhash[static_cast<size_t>((int64_t(ACol) * Fhashfactor + ARow) % BucketCount)];
    if ((ColBits.GetBit(ACol) || Rowbits.GetBit(ARow)) && !bucket.empty())
        for (const TSCell& c : bucket)
            if (c.Row == ARow && c.Col == ACol) return true;
    if (bucket.empty()) bucket.reserve(20);
    bucket.push_back({ARow, ACol});
    Rowbits.SetBit2(ARow, true);
    ColBits.SetBit2(ACol, true);
    return false;
}

}  // namespace tarnex
