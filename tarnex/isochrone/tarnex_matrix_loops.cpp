/*
 * Checks the arguments of a matrix request and drives the loop over its origin rows, on the
 * calling calculator or through RunWorkers. FillMatrix and WriteRecords first call search for a
 * row and then read that row's destinations from the same calculator, one storing cell values, the
 * other writing records through TMatrixRun. In a symmetric run both take only pairs with i < j, so
 * the last origin gets no row of its own.
 */
#include "foundation/tarnex_exceptions.h"
#include "isochrone/tarnex_matrix_internal.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_network.h"

namespace tarnex::matrix_detail {

// kind is the list prefix in the messages, as in "LL1 and SL1 need to have same length". A null ID
// list has no length to match.
void CheckOutArguments(const TCalc& calc, const char* kind, int32_t n1, int32_t n2, const TIDList* SL1,
                       const TIDList* SL2, bool same, bool symmetric, bool time, bool cost) {
    const std::string k = kind;
    if (SL1 && static_cast<int32_t>(SL1->size()) != n1) throw Exception(k + "1 and SL1 need to have same length");
    if (SL2 && static_cast<int32_t>(SL2->size()) != n2) throw Exception(k + "2 and SL2 need to have same length");
    if (symmetric && !same) throw Exception("Symmetric is not possible when " + k + "1 and " + k + "2 are different");
    // Time as text needs the time arrays even when time is false, because a record can carry
    // TimeAsText without Time.
    if ((time || calc.TimeFormatAsString()) && !calc.RouteTimeOK()) throw Exception("Time arrays has not been setup");
    if (cost && !calc.RouteCostOK()) throw Exception("Cost arrays has not been setup");
}

void CheckLocationLists(const TNetwork& nw, const TLocationList& LL1, const TLocationList& LL2, bool points) {
    if (points) {
        nw.CheckLocationListP(LL1);
        nw.CheckLocationListP(LL2);
    } else {
        nw.CheckLocationList(LL1);
        nw.CheckLocationList(LL2);
    }
}

// The result tells whether both arguments are one list object. Two lists with equal contents count
// as different, so symmetric is refused for them.
bool CheckLocationOut(TCalc& calc, const TLocationList& LL1, const TLocationList& LL2, bool points,
                      const TIDList* SL1, const TIDList* SL2, bool symmetric, bool time, bool cost) {
    const TNetwork& nw = calc.Network();
    nw.CheckOpen();
    const bool same = &LL1 == &LL2;
    const auto check = [&](const TLocationList& LL) {
        if (points) nw.CheckLocationListP(LL);
        else nw.CheckLocationList(LL);
    };
    check(LL1);
    if (!same) check(LL2);
    CheckOutArguments(calc, "LL", LL1.Count(), LL2.Count(), SL1, SL2, same, symmetric, time, cost);
    return same;
}

bool UseWorkers(const TCalc& calc, bool showRoute) {
    if (calc.Threads() < 2) return false;
    // Route objects drawn from a shape file not held in memory: one thread,
    // reporting per origin.
    const TCoord3File* f = calc.Network().Coord3File();
    // Without a Coord3File f is null, and a run that shows routes stays on one thread too.
    return !(showRoute && !(f && f->Cached()));
}

void FillMatrix(TCalc& calc, TMatrix& M, int32_t n1, int32_t n2, bool symmetric,
                const std::function<void(TCalc& c, int32_t i, bool tail)>& search,
                const std::function<float(const TCalc& c, int32_t j)>& cell) {
    const auto row = [&](TCalc& c, int32_t i) {
        search(c, i, symmetric);
        std::vector<float>& r = M[static_cast<size_t>(i)];
        if (symmetric) {
            // The same cells whoever searches the row: each unordered pair
            // from the earlier node, mirrored.
            for (int32_t j = i + 1; j < n1; ++j) {
                const float v = cell(c, j);
                r[static_cast<size_t>(j)] = v;
                // Another worker may be filling row j now, but it writes only columns above j
                // there, while this writes column i below j, so no two workers write the same
                // cell.
                M[static_cast<size_t>(j)][static_cast<size_t>(i)] = v;
            }
        } else {
            for (int32_t j = 0; j < n2; ++j) r[static_cast<size_t>(j)] = cell(c, j);
        }
    };
    // Four nodes in a symmetric run give rows 0 to 2 with 3 + 2 + 1 = 6 pairs.
    const int32_t rows = symmetric ? n1 - 1 : n1;
    if (calc.Threads() >= 2) {
        if (rows > 0) calc.RunWorkers(rows, row);
        return;
    }
    calc.SetProgressMaxValue(n1);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    for (int32_t i = 0; i < rows; ++i) {
        calc.ProgressExecute(i);
        // Rows not reached after a cancel keep the values M came with.
        if (calc.Cancelled()) break;
        row(calc, i);
        if (calc.Cancelled()) break;
    }
    calc.ProgressExecuteZero();
}

void WriteRecords(TCalc& calc, TMatrixRun& run, int32_t n1, int32_t n2, bool same, bool symmetric, bool workers,
                  bool locations, const std::function<void(TCalc& c, int32_t i, bool tail)>& search) {
    const auto write = [&](const TCalc& c, int32_t i, int32_t j, bool fromWorker) {
        if (locations)
            run.WriteMatrixDynRow(c, i, j, fromWorker);
        else
            run.WriteMatrixRow(c, i, j, fromWorker);
    };
    // A symmetric run writes each unordered pair once, i < j, however many
    // threads share the rows.
    const int32_t rows = symmetric ? n1 - 1 : n1;
    if (workers) {
        if (rows <= 0) return;
        calc.RunWorkers(rows, [&](TCalc& c, int32_t i) {
            // A row that starts after another worker filled the writer ends before its costly
            // search.
            if (run.Full()) {
                calc.StopWorkers();
                return;
            }
            search(c, i, symmetric);
            for (int32_t j = symmetric ? i + 1 : 0; j < n2; ++j) {
                // The diagonal is skipped only when both lists are one object; a node that merely
                // occurs in two separate lists still gets its record.
                if (same && j == i) continue;
                write(c, i, j, true);
                if (run.Full()) {
                    calc.StopWorkers();
                    return;
                }
            }
        });
        return;
    }
    calc.SetProgressMaxValue(n1);
    calc.SetProgressStart(0);
    calc.SetProgressStop(100);
    for (int32_t i = 0; i < rows; ++i) {
        calc.ProgressExecute(i);
        search(calc, i, symmetric);
        // A cancel seen after the search drops the whole row, so no record comes from labels that
        // may be unfinished.
        if (calc.Cancelled()) break;
        for (int32_t j = symmetric ? i + 1 : 0; j < n2 && !run.Full(); ++j) {
            if (same && j == i) continue;
            write(calc, i, j, false);
        }
        if (calc.Cancelled() || run.Full()) break;
    }
}

}  // namespace tarnex::matrix_detail
