#include "isochrone/alphashape/tarnex_alphashape.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_pairlist.h"
#include "foundation/tarnex_parallel.h"
#include "gis/bindings/alphashape.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"
#include "isochrone/tarnex_calc_output.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

// The smallest step of SL that reaches 3 sites; SL.Count() when none does.
int32_t FirstStep(const TPolyGeneration& PG, const TStepList& SL) {
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    // The steps ascend, so the sites of a step are at least those of the
    // smaller ones.
    for (int32_t k = 0; k < SL.Count(); ++k) {
        int32_t count = 0;
        for (int32_t i = 0; i < sites.Count() && count < 3; ++i)
            if (sites[i].Cost <= SL[k]) ++count;
        if (count >= 3) return k;
    }
    return SL.Count();
}

// What a run tells its caller's window (TProgress::ProgressStage).
constexpr const char* StageFollowingRoads = "Following the roads the starts reach";
constexpr const char* StageMakingTiles = "Making the road tiles";
constexpr const char* StageTracingBand = "Tracing the band of";
constexpr const char* StageTracingBands = "Tracing the bands";
constexpr const char* StageWritingBands = "Writing the bands";

// The stages an operation tells end with it, however it ends: the stage
// in hand before it is told again.
class TStageScope {
public:
    explicit TStageScope(TProgress& progress) : FProgress(progress), FBefore(progress.Stage()) {}
    ~TStageScope() { FProgress.ProgressStage(FBefore); }
    TStageScope(const TStageScope&) = delete;
    TStageScope& operator=(const TStageScope&) = delete;

private:
    TProgress& FProgress;
    TProgressStage FBefore;
};

// The bands from run.First up, each step's boundary edges given by
// runSteps (the steps' costs, and what to do with each step's edges: false
// ends the run). stop, when given, is asked before each step; when it
// answers true the run is Cancelled and has no bands. With roads, each
// step's strips along them are joined to its band. tracing, when given,
// hears of each step (its position in SL) before its band is made.
using TStepSink = std::function<bool(int32_t step, const int32_t* edges, int32_t count)>;
void MeshBands(const std::function<bool(const std::vector<double>& steps, const TStepSink& onStep)>& runSteps,
               const TFloatPointArray& points, const TPolyGeneration& PG, const TStepList& SL, bool IncludeIslands,
               bool orient, TAlphaShapeRun& run, const std::function<bool()>& stop = {},
               const TAlphaShapeStrips* roads = nullptr, const std::function<void(int32_t k)>& tracing = {}) {
    std::vector<double> steps;
    for (int32_t k = run.First; k < SL.Count(); ++k) steps.push_back(SL[k]);
    TAlphaShapeBands bands(PG.StartPoints, IncludeIslands);
    if (roads)
        bands.SetStrips([roads](const TFloatPoint& p) { return roads->Local(p); },
                        [roads](const TFloatPoint& p) { return roads->ToBands(p); });
    int32_t next = run.First;
    const auto tell = [&] {
        if (tracing && next < SL.Count()) tracing(next);
    };
    const auto shapeOf = [&](const int32_t* edges, int32_t count) {
        TPairList list;
        list.SetCapacity(count);
        for (int32_t e = 0; e < count; ++e) list.Add(edges[2 * e], edges[2 * e + 1]);
        return AlphaShapeAssemble(points, AlphaShapeChainRings(list, points), PG.StartPoints, true, false);
    };
    const auto cancelled = [&] {
        if (!stop || !stop()) return false;
        run.Cancelled = true;
        return true;
    };
    // With roads every step's edges are gathered first: the steps' shapes
    // and strips are made side by side on several threads, and only their
    // joins, each with the band before, one after the other.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> gathered;
    const TStepSink onStep = [&](int32_t step, const int32_t* edges, int32_t count) {
        if (cancelled()) return false;
        if (roads) {
            gathered.push_back({step, std::vector<int32_t>(edges, edges + 2 * static_cast<size_t>(count))});
            return true;
        }
        run.Bands.push_back(bands.Add(shapeOf(edges, count), orient));
        ++next;
        tell();
        return true;
    };
    tell();
    const bool done = runSteps(steps, onStep);
    if (done && !run.Cancelled && roads) {
        std::vector<TAlphaShapeObject> shapes(gathered.size());
        std::vector<TAlphaShapeStripLines> lines(gathered.size());
        // A step's shape and its strips are pieces of their own: a run of
        // one step makes them side by side too.
        const bool whole = ParallelEach(
            2 * gathered.size(),
            [&](size_t piece, const TParallelAsk& ask) {
                const size_t i = piece / 2;
                const auto& [step, edges] = gathered[i];
                if (piece % 2 == 0)
                    shapes[i] = shapeOf(edges.data(), static_cast<int32_t>(edges.size() / 2));
                else
                    lines[i] = roads->LinesAt(step, points, edges, ask);
            },
            stop);
        run.Cancelled = !whole;
        for (size_t i = 0; i < gathered.size() && !run.Cancelled; ++i) {
            const int32_t step = gathered[i].first;
            TAlphaShapeObject band = bands.Add(
                shapes[i], lines[i], [&](const TFloatPointArray& ring) { return roads->KeepsHole(step, ring); }, orient,
                stop);
            if (cancelled()) break;
            run.Bands.push_back(std::move(band));
            shapes[i] = {};
            lines[i] = {};
            ++next;
            tell();
        }
    }
    if (run.Cancelled) {
        run.Bands.clear();
        return;
    }
    if (!done) throw Exception("The alpha-shape library cannot triangulate the sites");
}

// The same through a mesh of the alpha-shape library.
void LibraryMeshBands(const TAlphaShapeMeshProcs& procs, const TAlphaShapeMeshOpaque* mesh,
                      const TFloatPointArray& points, const std::vector<double>& costs, const TPolyGeneration& PG,
                      const TStepList& SL, bool IncludeIslands, bool orient, TAlphaShapeRun& run) {
    const auto runSteps = [&](const std::vector<double>& steps, const TStepSink& onStep) {
        struct TContext {
            const TStepSink& onStep;
            std::exception_ptr failure;
        } context{onStep, nullptr};
        const auto call = [](void* c, int32_t step, const int32_t* edges, int32_t count) -> int32_t {
            TContext& x = *static_cast<TContext*>(c);
            try {
                return x.onStep(step, edges, count) ? 1 : 0;
            } catch (...) {
                x.failure = std::current_exception();
                return 0;
            }
        };
        const int32_t done =
            procs.Steps(mesh, costs.data(), steps.data(), static_cast<int32_t>(steps.size()), call, &context);
        if (context.failure) std::rethrow_exception(context.failure);
        return done != 0;
    };
    MeshBands(runSteps, points, PG, SL, IncludeIslands, orient, run);
}

// Whether a site lies on the network: at a node or on a link.
bool OnNetwork(const TNetwork& nw, const TCoordCostSite& s) {
    return (s.Node >= 1 && s.Node <= nw.NodeCount()) || (s.Location.link >= 1 && s.Location.link <= nw.LinkCount());
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

TAlphaShapeRun AlphaShapeRunBands(const TPolyGeneration& PG, const TStepList& SL, const TAlphaShapePoints& P,
                                  bool IncludeIslands, bool orient) {
    const size_t n = P.Points.size();
    if (P.Metres.size() != n || P.Costs.size() != n || P.Radii.size() != n)
        throw Exception("An alpha shape needs a cost and a bound for every point");
    if (n > static_cast<size_t>(INT32_MAX / 2)) throw Exception("Too many sites for an alpha shape");
    TAlphaShapeRun run;
    run.First = FirstStep(PG, SL);
    if (run.First == SL.Count()) return run;
    const TAlphaShapeMeshProcs procs = AlphaShapeMeshProcsOf();
    if (!procs.Create) throw Exception("AlphaShape dll is not loaded.");
    const std::unique_ptr<TAlphaShapeMeshOpaque, void (*)(TAlphaShapeMeshOpaque*)> mesh(
        procs.Create(reinterpret_cast<const double*>(P.Metres.data()), P.Radii.data(), static_cast<int32_t>(n)),
        procs.Free);
    if (!mesh) throw Exception("The alpha-shape library cannot triangulate the sites");
    LibraryMeshBands(procs, mesh.get(), P.Points, P.Costs, PG, SL, IncludeIslands, orient, run);
    return run;
}

namespace {

// AlphaShapeRunBands, telling its stages and leaving the last one for the
// caller to end.
TAlphaShapeRun RunBands(TCalc& calc, const TPolyGeneration& PG, const TStepList& SL, bool IncludeIslands,
                        bool orient) {
    TAlphaShapeRun run;
    run.First = FirstStep(PG, SL);
    if (run.First == SL.Count()) return run;
    TNetwork& nw = calc.Network();
    const TCoordCostSiteList& sites = PG.CoordCostSiteList;
    if (std::none_of(sites.begin(), sites.end(), [&](const TCoordCostSite& s) { return OnNetwork(nw, s); })) {
        // Sites of no known road: their own points, bound by the median road.
        const std::vector<float> chain = nw.RoadChainLengths();
        std::vector<double> lengths;
        for (size_t l = 1; l < chain.size(); ++l)
            if (chain[l] > 0) lengths.push_back(chain[l] * 1000.0);
        calc.ProgressStage({StageTracingBands});
        const double bound = AlphaShapeRadiusOf(Median(std::move(lengths)));
        const TAlphaShapeFrame frame = AlphaShapeFrameOf(nw);
        TAlphaShapePoints P;
        for (const TCoordCostSite& s : sites) {
            P.Points.push_back(s.P);
            P.Metres.push_back(frame.Metres(s.P));
            P.Costs.push_back(s.Cost);
            P.Radii.push_back(bound);
        }
        return AlphaShapeRunBands(PG, SL, P, IncludeIslands, orient);
    }
    const std::shared_ptr<const TAlphaShapeRoads> roads = TAlphaShapeRoads::Of(nw);
    // The job's progress while tiles are made, and its cancel at every
    // moment of the run; a run begun after a cancel (drawing what the search
    // reached) is not stopped.
    const bool cancelledBefore = calc.Cancelled();
    const double most = calc.ProgressMaxValue();
    bool reported = false;
    TAlphaShapeRunPoll poll;
    // Told only when it changes: the run asks often.
    const auto enter = [&](const char* text) {
        if (calc.Stage().Text != text) calc.ProgressStage({text});
    };
    enter(StageFollowingRoads);
    poll.making = [&](double done) {
        enter(StageMakingTiles);
        if (cancelledBefore) return false;
        if (!reported) {
            reported = true;
            calc.ProgressExecuteZero();
        } else {
            calc.ProgressExecute(done * most);
        }
        // The bar moves by the share done, which may stay put for a while
        // on a dense city: the cancel is asked by time as well.
        return calc.ProgressHeartbeat();
    };
    poll.ask = [&] {
        // Tiles are made part by part; between them the run follows the
        // roads of the tiles it holds.
        if (calc.Stage().Text == StageMakingTiles) enter(StageFollowingRoads);
        return !cancelledBefore && calc.ProgressHeartbeat();
    };
    std::vector<double> steps;
    for (int32_t k = run.First; k < SL.Count(); ++k) steps.push_back(SL[k]);
    const TAlphaShapeRoadsRun roadsRun = roads->Run(calc, PG, steps, poll);
    if (roadsRun.Stopped) {
        run.Cancelled = true;
        return run;
    }
    const auto runSteps = [&](const std::vector<double>&, const TStepSink& onStep) {
        return roadsRun.Boundary.EachStep(
            [&](int32_t step, const std::vector<int32_t>& edges) {
                return onStep(step, edges.data(), static_cast<int32_t>(edges.size() / 2));
            },
            [&] {
                if (!poll.ask || !poll.ask()) return false;
                run.Cancelled = true;
                return true;
            });
    };
    const auto tracing = [&](int32_t k) { calc.ProgressStage({StageTracingBand, k, SL[k]}); };
    MeshBands(runSteps, roadsRun.Boundary.Points(), PG, SL, IncludeIslands, orient, run, poll.ask,
              roadsRun.Roads.get(), tracing);
    return run;
}

}  // namespace

TAlphaShapeRun AlphaShapeRunBands(TCalc& calc, const TPolyGeneration& PG, const TStepList& SL, bool IncludeIslands,
                                  bool orient) {
    const TStageScope stage(calc);
    return RunBands(calc, PG, SL, IncludeIslands, orient);
}

std::vector<int32_t> AlphaShape(TCalc& calc, const std::string& filename, TGISFormat GF, const TPolyGeneration& PG,
                                const TStepList& SL, bool IncludeIslands) {
    if (!AlphaShapeInit()) throw Exception("AlphaShape dll is not loaded.");
    const double factor = calc.RouteCriteria() == rcDist && calc.DistanceUnit() == duMiles ? 1 / KmPerMile : 1;
    TCalcOutput out(calc, filename, GF);
    TGISWriter& W = out.W();
    W.StartHeader(2, otRegion);
    W.AddField("sequence", gfInteger, 0, 0);
    W.AddField("cost", gfFloat, 0, 0);

    const TStageScope stage(calc);
    const TAlphaShapeRun run = RunBands(calc, PG, SL, IncludeIslands, GF == gfSHP || GF == gfArray);
    if (run.Cancelled) {
        out.Finish(true);
        return {};
    }
    calc.ProgressStage({StageWritingBands});
    std::vector<int32_t> empty;
    for (int32_t k = 0; k < run.First; ++k) empty.push_back(k);
    for (int32_t k = run.First; k < SL.Count(); ++k)
        if (run.Bands[static_cast<size_t>(k - run.First)].parts.empty()) empty.push_back(k);
    for (int32_t k = SL.Count() - 1; k >= run.First; --k)
        WriteAlphaShapeObject(W, run.Bands[static_cast<size_t>(k - run.First)], k, SL[k] * factor);
    out.Finish();
    return empty;
}

}  // namespace tarnex
