// Node matrices: cost arrays and records between lists of nodes.
#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_matrix.h"
#include "isochrone/tarnex_matrix_internal.h"
#include "network/tarnex_network.h"

namespace tarnex {

using matrix_detail::FillMatrix;
using matrix_detail::Tail;
using matrix_detail::WriteRecords;

namespace {

// A search from NL1[i] over NL2 (over NL1 from i on when tail).
std::function<void(TCalc&, int32_t, bool)> NodeSearch(const TIntegerList& NL1, const TIntegerList& NL2,
                                                        float limit) {
    // Both lists are captured by reference and must outlive the returned function. Each tail call
    // builds its own list, so workers on different rows share only the inputs, which are not
    // changed here.
    return [&NL1, &NL2, limit](TCalc& c, int32_t i, bool tail) {
        if (tail) {
            const TIntegerList t = Tail(NL1, i);
            c.SearchFromNode(NL1[i], limit, smAllListed, &t, 0);
        } else {
            c.SearchFromNode(NL1[i], limit, smAllListed, &NL2, 0);
        }
    };
}

// The sizes may exceed the list counts; cells beyond them stay 0. scope is a named local so that
// it lasts until FillMatrix has finished.
TMatrix NodeMatrix(TCalc& calc, const TIntegerList& NL1, const TIntegerList& NL2, size_t size1, size_t size2,
                   bool symmetric) {
    TMatrix M(size1, TCostArray(size2, 0.0f));
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodes(NL1, &NL1 == &NL2 ? nullptr : &NL2));
    FillMatrix(calc, M, NL1.Count(), NL2.Count(), symmetric, NodeSearch(NL1, NL2, 0),
               [&NL2](const TCalc& c, int32_t j) { return c.NodeCost(NL2[j]); });
    return M;
}

}  // namespace

// With extra, three nodes give a 4 x 4 matrix whose last row and column stay 0. PrepareSearch gets
// true just when FillMatrix will search on calc itself instead of through RunWorkers.
TMatrix Matrix(TCalc& calc, const TIntegerList& NL, bool extra, bool symmetric) {
    calc.PrepareSearch(calc.Threads() < 2);
    calc.Network().CheckNodeList(NL);
    const size_t n = static_cast<size_t>(NL.Count()) + (extra ? 1 : 0);
    return NodeMatrix(calc, NL, NL, n, n, symmetric);
}

TMatrix Matrix2(TCalc& calc, const TIntegerList& NL1, const TIntegerList& NL2) {
    calc.PrepareSearch(calc.Threads() < 2);
    calc.Network().CheckNodeList(NL1);
    calc.Network().CheckNodeList(NL2);
    return NodeMatrix(calc, NL1, NL2, static_cast<size_t>(NL1.Count()), static_cast<size_t>(NL2.Count()), false);
}

void MatrixOut(TCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL1,
               const TIntegerList& NL2, const TIDList* SL1, const TIDList* SL2, bool dist, bool time, bool cost,
               bool directdist, bool symmetric, bool routeobject) {
    TNetwork& nw = calc.Network();
    nw.CheckOpen();
    nw.CheckNodeList(NL1);
    nw.CheckNodeList(NL2);
    const bool same = &NL1 == &NL2;
    matrix_detail::CheckOutArguments(calc, "NL", NL1.Count(), NL2.Count(), SL1, SL2, same, symmetric, time, cost);
    // A route request counts only where the format has geometry, so it does not keep other formats
    // from using workers.
    const bool workers = matrix_detail::UseWorkers(calc, routeobject && GISFormatHasGeometry(GF));
    calc.PrepareSearch(!workers);

    // The argument checks come before this, so a bad request throws before any output is opened.
    // If a later step throws, the destructor of run drops the unfinished output.
    TMatrixRun run(calc);
    run.NL1 = &NL1;
    run.NL2 = &NL2;
    // Open derives the header and the need for routes from these fields, so they must be set
    // first.
    run.SetFields(SL1, SL2, dist, time, cost, directdist);
    TIncludeNodesScope scope(calc, calc.MatrixBufferNodes(NL1, same ? nullptr : &NL2));
    run.Open(filename, GF, routeobject, false);
    WriteRecords(calc, run, NL1.Count(), NL2.Count(), same, symmetric, workers, false,
                 NodeSearch(NL1, NL2, calc.MaxCost()));
    run.Close();
}

}  // namespace tarnex
