/*
 * Turns origin-destination pairs into records of a GIS writer: a line of field texts and, when
 * asked for, the route as geometry. Open fixes the fields and decides whether routes must be
 * built; the row methods then read cost and route from the calculator that searched, work out the
 * quantities, format them and hand the result to Emit. Settings come from FOwner, while the search
 * results come from the calc passed in, which may be a worker's. Only the adding of the object is
 * done under the lock, and the full flag set there is what the loops poll to stop. Close ends a
 * good run and Drop a failed one.
 */
#include "isochrone/tarnex_matrix_rows.h"

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "isochrone/tarnex_calc_output.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

// Empty unless an override lives on this thread, so Open must run on the thread that made the
// override to see it.
thread_local TMatrixWriterFactory tWriterFactory;

}  // namespace

// The former factory is kept and put back by the destructor, so nested overrides must end in
// reverse order of their creation.
TMatrixWriterOverride::TMatrixWriterOverride(TMatrixWriterFactory f) : FPrevious(std::move(tWriterFactory)) {
    tWriterFactory = std::move(f);
}

TMatrixWriterOverride::~TMatrixWriterOverride() { tWriterFactory = std::move(FPrevious); }

TMatrixRun::TMatrixRun(TCalc& Owner) : FOwner(Owner), FLock(&Owner.OutputLock()) {}

TMatrixRun::~TMatrixRun() { Drop(); }

void TMatrixRun::SetFields(const TIDList* sl1, const TIDList* sl2, bool dist, bool time, bool cost,
                           bool directdist) {
    SL1 = sl1;
    SL2 = sl2;
    Dist = dist;
    Time = time;
    Cost = cost;
    DirectDist = directdist;
}

// integer tells RecordText later whether IDs of this field may go without quotes. Positions, used
// when SL is null, are always integers.
void TMatrixRun::AddIDField(const std::string& name, const TIDList* SL, bool& integer) {
    if (!SL) {
        integer = true;
        FWriter->AddField(name, gfInteger, 0, 0);
        return;
    }
    int32_t width = 0;
    const TGISField f = FWriter->SL2GISField(*SL, width);
    integer = f == gfInteger;
    // The width is passed as a uint8_t: without the cap, 300 would wrap to 44.
    if (width > 254) width = 254;
    FWriter->AddField(name, f, static_cast<uint8_t>(width), 0);
}

void TMatrixRun::Open(const std::string& filename, TGISFormat GF, bool routeobject, bool optimized) {
    FGF = GF;
    FShowRoute = routeobject && GISFormatHasGeometry(GF);
    const TRouteCriteria rc = FOwner.RouteCriteria();
    const bool timeNeeded = Time || FOwner.TimeFormatAsString();
    // A search yields only the cost of its own criterion, so any other quantity has to be summed
    // over the route. With rcDist, Distance alone needs no route, but Time or Cost does.
    FCallRouteFind = FShowRoute || (rc == rcDist && (timeNeeded || Cost)) || (rc == rcTime && (Dist || Cost)) ||
                     (rc == rcCost && (Dist || timeNeeded));
    FFull = false;
    FOutput = tWriterFactory ? std::make_unique<TCalcOutput>(FOwner, tWriterFactory(FOwner.Network(), filename, GF), GF)
                             : std::make_unique<TCalcOutput>(FOwner, filename, GF);
    FWriter = &FOutput->W();
    FWriter->Pen = FOwner.MIPen();
    if (optimized && FShowRoute) FWriter->SetOptimizePLinesSections(true);
    const bool timeText = FOwner.TimeFormatAsString() && !TimeInPlaceAsText;
    const bool oneID = PairIDs && !SL1 && !SL2;
    // n must equal the number of AddField calls below: two IDs, Distance, Time and a separate
    // TimeAsText give 5.
    const int32_t n = (oneID ? 1 : 2) + (Dist ? 1 : 0) + (Time ? 1 : 0) + (timeText ? 1 : 0) + (Cost ? 1 : 0) +
                      (DirectDist ? 1 : 0) + (RankField ? 1 : 0);
    FWriter->StartHeader(n, FShowRoute ? otPline : otNone);
    if (oneID) {
        AddIDField("ID", nullptr, FIDFromInteger);
    } else {
        AddIDField("ID_from", SL1, FIDFromInteger);
        AddIDField("ID_to", SL2, FIDToInteger);
    }
    // From the IDs on, the fields are added in the order in which RecordText appends the values; a
    // change in one needs the same change in the other.
    if (RankField) FWriter->AddField("N", gfSmallInt, 0, 0);
    if (Dist) FWriter->AddField("Distance", gfFloat, 0, 0);
    if (Time) {
        if (TimeInPlaceAsText && FOwner.TimeFormatAsString())
            FWriter->AddField("Time", gfChar, 12, 0);
        else
            FWriter->AddField("Time", gfFloat, 0, 0);
    }
    if (timeText) FWriter->AddField("TimeAsText", gfChar, 12, 0);
    if (Cost) FWriter->AddField("Cost", gfFloat, 0, 0);
    if (DirectDist) FWriter->AddField("DirectDist", gfFloat, 0, 0);
}

// Without a list the ID is the index i itself, counted from 0. With one, the text A"1 becomes
// "A""1" unless bare.
std::string TMatrixRun::IDText(const TIDList* SL, int32_t i, bool bare) const {
    if (!SL) return std::to_string(i);
    const std::string& id = (*SL)[static_cast<size_t>(i)];
    if (bare) return id;
    // Inner quotes are doubled: the comma text gives back the exact ID.
    std::string q = "\"";
    for (const char ch : id) {
        if (ch == '"') q += '"';
        q += ch;
    }
    q += '"';
    return q;
}

// c is taken as it is for the criterion's own quantity and the others are computed from route. The
// route may be empty when FCallRouteFind is false, since then no branch that reads it is taken.
void TMatrixRun::Quantities(const TCalc& calc, float c, const TRoute& route, TPair& q) const {
    const TNetwork& nw = FOwner.Network();
    const bool timeNeeded = Time || FOwner.TimeFormatAsString();
    q.reached = true;
    // A reached pair starts from 0 instead of the -1 of an unreached one, so off-road parts can be
    // added to it.
    q.dist = q.time = q.cost = 0;
    switch (FOwner.RouteCriteria()) {
        case rcDist:
            if (Dist) q.dist = c;
            if (timeNeeded) q.time = calc.RouteTime(route);
            if (Cost) q.cost = calc.RouteCost(route);
            break;
        case rcTime:
            if (Dist) q.dist = nw.RouteLength(route);
            if (timeNeeded) q.time = c;
            if (Cost) q.cost = calc.RouteCost(route);
            break;
        case rcCost:
            if (Dist) q.dist = nw.RouteLength(route);
            if (timeNeeded) q.time = calc.RouteTime(route);
            if (Cost) q.cost = c;
            break;
    }
}

std::string TMatrixRun::RecordText(int32_t i, int32_t j, const TPair& q, double direct, int32_t rank) const {
    // Location rows quote even integer IDs from a list unless BareIntegerIDs or PairIDs is set;
    // node rows, where LL1 is null, do not.
    const bool bare = LL1 == nullptr || BareIntegerIDs || PairIDs;
    std::string s = IDText(SL1, i, bare && FIDFromInteger);
    if (!(PairIDs && !SL1 && !SL2)) {
        s += ',';
        s += IDText(SL2, j, bare && FIDToInteger);
    }
    if (RankField) s += ',' + std::to_string(rank);
    float dist = q.dist;
    // The -1 of an unreached pair is a marker, not a length, and must not be converted to miles.
    if (q.reached && FOwner.DistanceUnit() == duMiles) dist = static_cast<float>(dist / KmPerMile);
    if (Dist) s += ',' + FloatToStrDecimals(dist, FOwner.DecimalsDist());
    const bool inPlace = TimeInPlaceAsText && FOwner.TimeFormatAsString();
    if (Time) s += ',' + (inPlace ? MinutesToHMSQuoted(q.time) : FloatToStrDecimals(q.time, FOwner.DecimalsTime()));
    if (FOwner.TimeFormatAsString() && !inPlace) s += ',' + MinutesToHMSQuoted(q.time);
    if (Cost) s += ',' + FloatToStrInvariant(q.cost);
    if (DirectDist) {
        // The direct distance does not depend on a route, so it is converted for unreached pairs
        // too.
        if (FOwner.DistanceUnit() == duMiles) direct /= KmPerMile;
        s += ',' + FloatToStrDecimals(static_cast<float>(direct), FOwner.DecimalsDist());
    }
    return s;
}

void TMatrixRun::NoteFull() {
    // The release store pairs with the acquire load in Full, which workers call without the lock.
    // The flag stays set until the next Open.
    if (FWriter->FileIsFull()) FFull.store(true, std::memory_order_release);
}

void TMatrixRun::AddRecord(const std::string& text, const TFloatPointArrayEx* line, const TFloatPoint* legStart,
                           const TFloatPoint* legEnd) {
    if (!line) {
        FWriter->AddObject(0, false, text);
        return;
    }
    // The part count must match the sections added: both legs give parts 0, 1 and 2, an end leg
    // alone gives the route as 0 and the leg as 1. The line needs at least one point when a leg is
    // given.
    FWriter->AddObject(1 + (legStart ? 1 : 0) + (legEnd ? 1 : 0), false, text);
    int32_t part = 0;
    if (legStart) FWriter->AddSection3(part++, *legStart, line->Pnt[0]);
    FWriter->AddSection(part++, *line);
    if (legEnd) FWriter->AddSection3(part, line->Pnt[static_cast<size_t>(line->Count) - 1], *legEnd);
}

// Whatever write does holds up the other workers, so callers build text and line beforehand.
// Without fromWorker the full state is not tested first; the calling loop does that.
template <typename F>
void TMatrixRun::Emit(bool fromWorker, F&& write) {
    if (!fromWorker) {
        write();
        NoteFull();
        return;
    }
    std::lock_guard<std::mutex> g(*FLock);
    // A worker that waited while another filled the writer adds nothing.
    if (Full()) return;
    write();
    // The writer's size state changes with every record another worker
    // writes: it is read under the same lock.
    NoteFull();
}

void TMatrixRun::WriteMatrixRow(const TCalc& calc, int32_t i, int32_t j, bool fromWorker) {
    const TNetwork& nw = FOwner.Network();
    const int32_t from = (*NL1)[i], to = (*NL2)[j];
    const float c = calc.NodeCost(to);
    const float maxcost = FOwner.MaxCost();
    // With a MaxCost of 30, a pair at 31 gets no record and one at exactly 30 does; 0 means no
    // limit.
    if (maxcost != 0 && c > maxcost) return;
    TPair q;
    TRoute route;
    if (c < InfiniteCost) {
        if (FCallRouteFind) route = calc.BuildRoute(to);
        Quantities(calc, c, route, q);
    }
    const double direct = DirectDist ? nw.DistanceBetweenNodes_raw(from, to) : 0.0;
    const std::string text = RecordText(i, j, q, direct);
    // A reached pair of cost 0 is written as text without a line.
    const bool drawn = FShowRoute && c < InfiniteCost && c != 0;
    TFloatPointArrayEx line;
    if (drawn) line = nw.GetGISSectionRoute(route);
    Emit(fromWorker, [&] { AddRecord(text, drawn ? &line : nullptr); });
}

void TMatrixRun::WriteMatrixDynRow(const TCalc& calc, int32_t i, int32_t j, bool fromWorker) {
    const TNetwork& nw = FOwner.Network();
    const TLocationListItem& a = (*LL1)[i];
    const TLocationListItem& b = (*LL2)[j];
    TRoute route;
    const float c = FCallRouteFind ? calc.RouteToLocation(true, b.loc, apIgnore, route) : calc.CostToLocation(b.loc);
    const float maxcost = FOwner.MaxCost();
    if (maxcost != 0 && c > maxcost) return;
    TPair q;
    // When both ends are the same point there is nothing to travel, so no legs are added.
    const bool offroad = OffroadSpeed != 0 && !(a.P == b.P);
    double d1 = 0, d2 = 0;
    if (c < InfiniteCost) {
        Quantities(calc, c, route, q);
        if (offroad) {
            d1 = (*Dist1)[static_cast<size_t>(i)];
            d2 = (*Dist2)[static_cast<size_t>(j)];
            const double d = d1 + d2;
            // Kilometres over km/h, in minutes: 0.5 km at 5 km/h adds 6.
            const double t = d / OffroadSpeed * 60;
            q.dist = static_cast<float>(q.dist + d);
            q.time = static_cast<float>(q.time + t);
            if (maxcost != 0) {
                // The earlier test saw the network cost only. With a limit of 10 km, 9.5 km by
                // road plus legs of 0.3 and 0.4 km makes 10.2, so the pair is left out. Under
                // rcCost the legs do not count towards the limit.
                if (FOwner.RouteCriteria() == rcDist && c + d > maxcost) return;
                if (FOwner.RouteCriteria() == rcTime && c + t > maxcost) return;
            }
        }
    }
    double direct = 0;
    if (DirectDist)
        direct = nw.DistanceBetweenPoints_raw(nw.Location2Coordinate_raw(a.loc, 0), nw.Location2Coordinate_raw(b.loc, 0));
    const std::string text = RecordText(i, j, q, direct);
    const bool drawn = FShowRoute && c < InfiniteCost && c != 0;
    TFloatPointArrayEx line;
    if (drawn) line = nw.GetGISSectionRoute(route);
    // A leg of length 0 is not drawn, and d1 and d2 are still 0 when the pair got no off-road
    // part.
    const bool leg1 = drawn && OffroadSpeed != 0 && d1 > 0, leg2 = drawn && OffroadSpeed != 0 && d2 > 0;
    Emit(fromWorker, [&] { AddRecord(text, drawn ? &line : nullptr, leg1 ? &a.P : nullptr, leg2 ? &b.P : nullptr); });
}

// Moving FOutput out makes a second Close return at once, and the output is destroyed here even if
// Finish throws.
void TMatrixRun::Close() {
    if (!FOutput) return;
    std::unique_ptr<TCalcOutput> out = std::move(FOutput);
    // A cancel that stopped the run before its first record leaves no file:
    // an empty one would pass for a result.
    const bool nothing = FOwner.Cancelled() && FWriter->WrittenRecords() == 0;
    FWriter = nullptr;
    out->Finish(nothing);
    FOwner.ProgressExecuteZero();
    // Raised last, after the output has been finished and the progress reset.
    if (Full()) throw Exception(MatrixIncompleteMessage);
}

void TMatrixRun::Drop() noexcept {
    // An output never finished drops its writer.
    FOutput.reset();
    // It pointed into the output just destroyed.
    FWriter = nullptr;
}

}  // namespace tarnex
