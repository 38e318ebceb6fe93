// The origin-destination record all matrix products write, and the state of
// one writing run.
//
// Fields, each only when asked for: ID_from, ID_to, Distance, Time,
// TimeAsText, Cost, DirectDist. IDs are positions or the caller's ID texts
// (an integer field when every text is a plain integer, else text); a text
// ID is written in double quotes with inner quotes doubled, so that any ID
// reads back exactly. Distances in the calculator's distance unit; times in
// minutes. An unreached pair (written only without MaxCost) has -1 for
// distance, time and cost.
//
// One run: Open (the writer, its header and fields), records from one
// thread or from workers (a worker holds the output lock for the whole
// record), then Close, or Drop when the run failed: a failed run never
// leaves a file that looks complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TCalc;
class TCalcOutput;
class TNetwork;
class TRouteCalc;

// Makes the writer of a run (default: the network's GISoutputInit).
using TMatrixWriterFactory =
    std::function<std::unique_ptr<TGISWriter>(const TNetwork& nw, const std::string& filename, TGISFormat GF)>;

// Replaces the writer factory for runs started on this thread while it
// lives; tests use it to put a recording writer under the products.
class TMatrixWriterOverride {
public:
    explicit TMatrixWriterOverride(TMatrixWriterFactory f);
    ~TMatrixWriterOverride();
    TMatrixWriterOverride(const TMatrixWriterOverride&) = delete;
    TMatrixWriterOverride& operator=(const TMatrixWriterOverride&) = delete;

private:
    TMatrixWriterFactory FPrevious;
};

inline constexpr const char* MatrixIncompleteMessage = "Matrix is not complete (2 GB limit reached)";

class TMatrixRun {
public:
    // Owner: the calling calculator, whose settings every record reads.
    explicit TMatrixRun(TCalc& Owner);
    // Drops a writer that was never closed.
    ~TMatrixRun();
    TMatrixRun(const TMatrixRun&) = delete;
    TMatrixRun& operator=(const TMatrixRun&) = delete;

    // Run state, set by the operation before Open.
    const TIntegerList* NL1 = nullptr;
    const TIntegerList* NL2 = nullptr;
    const TLocationList* LL1 = nullptr;
    const TLocationList* LL2 = nullptr;
    const TIDList* SL1 = nullptr;
    const TIDList* SL2 = nullptr;
    bool Dist = false, Time = false, Cost = false, DirectDist = false;
    double OffroadSpeed = 0;  // km/h, 0: no off-road legs
    const TDoubleArray* Dist1 = nullptr;  // km per origin / destination point
    const TDoubleArray* Dist2 = nullptr;
    // Route matrices: with TimeFormatAsString the Time field itself holds the
    // text (no TimeAsText field).
    bool TimeInPlaceAsText = false;
    // Nearest-N: a rank field N (gfSmallInt) after the IDs.
    bool RankField = false;
    // Location rows write integer IDs bare, as node rows do.
    bool BareIntegerIDs = false;
    // Route pairs: without SL1 and SL2 the one field ID (the pair's number)
    // stands for ID_from and ID_to; an ID whose field is an integer is
    // written bare in location rows too.
    bool PairIDs = false;

    // The IDs and the quantity fields the caller asked for.
    void SetFields(const TIDList* sl1, const TIDList* sl2, bool dist, bool time, bool cost, bool directdist);

    bool ShowRoute() const { return FShowRoute; }
    bool CallRouteFind() const { return FCallRouteFind; }

    // Creates the writer and writes the header; route objects only where
    // the format has geometry; optimized joins the legs and the route of a
    // pair into one line.
    void Open(const std::string& filename, TGISFormat GF, bool routeobject, bool optimized);
    // Node matrix record of NL1[i] -> NL2[j], from calc's labels (the search
    // from NL1[i]).
    void WriteMatrixRow(const TCalc& calc, int32_t i, int32_t j, bool fromWorker);
    // Location or point matrix record of LL1[i] -> LL2[j].
    void WriteMatrixDynRow(const TCalc& calc, int32_t i, int32_t j, bool fromWorker);
    // Route matrix record of pair i -> j of NL1 x NL2 (or LL1 x LL2 when
    // LL1 is set), from calc's route search of that pair.
    void WriteRoutePairRow(TRouteCalc& calc, int32_t i, int32_t j);
    // Nearest-N record of origin LL1[i] and its rank-th nearest LL2[j] at
    // the listed cost c (off-road part included), with the route from
    // LL2[j] to LL1[i]. Stops adding once the writer is full.
    void WriteNearestRow(TRouteCalc& calc, int32_t i, int32_t j, int32_t rank, float c);
    // The off-road legs of a point pair: a and b km from the two points to
    // their locations, travelled at Speed km/h (0: no legs).
    struct TPairLegs {
        double a = 0, b = 0, Speed = 0;
        TFloatPoint P1, P2;
    };
    // Route pairs record of pair i (tarnex_routepairs.cpp): c the cost of
    // route (-1: none), direct the straight km between the pair's ends;
    // Legs for point pairs.
    void WriteRoutePairsRow(const TCalc& calc, int32_t i, float c, const TRoute& route, double direct,
                            const TPairLegs* Legs);
    // Whether the writer reported its size limit after a record.
    bool Full() const { return FFull.load(std::memory_order_acquire); }
    // Closes the writer, hands GeoJSON / GISarray to the owner, and raises
    // the incomplete message when the writer filled up. A run the owner's
    // cancel stopped before its first record is dropped instead.
    void Close();
    // Removes what was written (a failed run).
    void Drop() noexcept;

private:
    struct TPair {
        float dist = -1, time = -1, cost = -1;
        bool reached = false;
    };
    // Fills the quantities of a reached pair of cost c from the route.
    void Quantities(const TCalc& calc, float c, const TRoute& route, TPair& q) const;
    std::string IDText(const TIDList* SL, int32_t i, bool bare) const;
    std::string RecordText(int32_t i, int32_t j, const TPair& q, double direct, int32_t rank = 0) const;
    void AddIDField(const std::string& name, const TIDList* SL, bool& integer);
    // Adds one object: text alone without line, else the route line, after
    // a leg from legStart to its first point and before a leg from its last
    // point to legEnd, each leg only when given.
    void AddRecord(const std::string& text, const TFloatPointArrayEx* line, const TFloatPoint* legStart = nullptr,
                   const TFloatPoint* legEnd = nullptr);
    // Notes when the writer reported its size limit.
    void NoteFull();
    // Writes one object; under the output lock when fromWorker.
    template <typename F>
    void Emit(bool fromWorker, F&& write);

    TCalc& FOwner;
    std::unique_ptr<TCalcOutput> FOutput;
    TGISWriter* FWriter = nullptr;  // FOutput's writer
    TGISFormat FGF = gfCSV;
    bool FShowRoute = false, FCallRouteFind = false;
    bool FIDFromInteger = true, FIDToInteger = true;
    std::atomic<bool> FFull{false};
    std::mutex* FLock = nullptr;
};

}  // namespace tarnex
