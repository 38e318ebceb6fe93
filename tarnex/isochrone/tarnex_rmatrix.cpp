// Route matrices as cost arrays.
#include "isochrone/tarnex_rmatrix.h"

#include <functional>

#include "isochrone/tarnex_matrix_internal.h"
#include "isochrone/tarnex_rmatrix_internal.h"
#include "network/tarnex_network.h"

namespace tarnex {

using rmatrix_detail::WithHierarchyRetry;

namespace {

// Fills M from pair(i, j), origin after origin. symmetric: only j > i,
// mirrored. Route matrices do not test the cancel flag.
void FillPairs(TRouteCalc& calc, TMatrix& M, int32_t n1, int32_t n2, bool symmetric,
               const std::function<float(int32_t i, int32_t j)>& pair) {
    // Progress counts origins, not pairs. With symmetric the first origin takes n1 - 1 searches
    // and the last takes none, so the steps get shorter towards the end.
    calc.SetProgressMaxValue(n1);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    for (int32_t i = 0; i < n1; ++i) {
        calc.ProgressExecute(i);
        std::vector<float>& r = M[static_cast<size_t>(i)];
        if (symmetric) {
            // Only n1 bounds this loop: n2 goes unread, and M needs at least n1 rows and n1
            // columns. Four nodes take 3 + 2 + 1 = 6 searches instead of 12.
            for (int32_t j = i + 1; j < n1; ++j) {
                const float c = pair(i, j);
                r[static_cast<size_t>(j)] = c;
                M[static_cast<size_t>(j)][static_cast<size_t>(i)] = c;
            }
        } else {
            for (int32_t j = 0; j < n2; ++j) r[static_cast<size_t>(j)] = pair(i, j);
        }
    }
    calc.ProgressExecuteZero();
}

TMatrix NodePairs(TRouteCalc& calc, const TIntegerList& NL1, const TIntegerList& NL2, size_t size, bool same,
                  bool symmetric) {
    // size counts only with same; RMatrix2 passes 0 and it is not read. Three nodes with extra
    // give a 4 x 4 matrix, while FillPairs stops at index 2.
    TMatrix M(same ? size : static_cast<size_t>(NL1.Count()), TCostArray(same ? size : static_cast<size_t>(NL2.Count()), 0.0f));
    // The scope is a named object, so it lasts until the return and spans each search below; a
    // temporary would end at this semicolon. With same one list serves both sides, hence the
    // nullptr.
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodes(NL1, same ? nullptr : &NL2));
    FillPairs(calc, M, NL1.Count(), NL2.Count(), symmetric, [&](int32_t i, int32_t j) {
        // A node with itself in one list stays 0 (the diagonal).
        if (same && i == j) return 0.0f;
        return WithHierarchyRetry(calc, [&] { return calc.Route(NL1[i], NL2[j]); });
    });
    return M;
}

TMatrix LocationPairs(TRouteCalc& calc, const TLocationList& LL1, const TLocationList& LL2, size_t size, bool same,
                      bool symmetric) {
    TMatrix M(same ? size : static_cast<size_t>(LL1.Count()), TCostArray(same ? size : static_cast<size_t>(LL2.Count()), 0.0f));
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodesDyn(LL1, same ? nullptr : &LL2));
    FillPairs(calc, M, LL1.Count(), LL2.Count(), symmetric, [&](int32_t i, int32_t j) {
        // Compares positions, not locations: two entries of the list with an equal loc are still
        // searched as a pair.
        if (same && i == j) return 0.0f;
        return WithHierarchyRetry(calc, [&] { return calc.RouteDyn(LL1[i].loc, LL2[j].loc); });
    });
    return M;
}

}  // namespace

TMatrix RMatrix(TRouteCalc& calc, const TIntegerList& NL, bool extra, bool symmetric) {
    calc.Network().CheckNodeList(NL);
    return NodePairs(calc, NL, NL, static_cast<size_t>(NL.Count()) + (extra ? 1 : 0), true, symmetric);
}

// same is fixed at false, so one list passed twice counts as two lists and its diagonal is
// searched like the other pairs.
TMatrix RMatrix2(TRouteCalc& calc, const TIntegerList& NL1, const TIntegerList& NL2) {
    calc.Network().CheckNodeList(NL1);
    calc.Network().CheckNodeList(NL2);
    return NodePairs(calc, NL1, NL2, 0, false, false);
}

TMatrix RMatrixDyn(TRouteCalc& calc, const TLocationList& LL, bool extra, bool symmetric) {
    calc.Network().CheckLocationList(LL);
    return LocationPairs(calc, LL, LL, static_cast<size_t>(LL.Count()) + (extra ? 1 : 0), true, symmetric);
}

TMatrix RMatrixDyn2(TRouteCalc& calc, const TLocationList& LL1, const TLocationList& LL2) {
    calc.Network().CheckLocationList(LL1);
    calc.Network().CheckLocationList(LL2);
    return LocationPairs(calc, LL1, LL2, 0, false, false);
}

}  // namespace tarnex
