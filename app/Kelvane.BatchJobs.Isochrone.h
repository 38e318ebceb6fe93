// TKelvaneIsochrone: the batch job of the isochrone page. For every point of
// a point table it computes what the active vehicle reaches within each step
// (minutes for a fastest-route vehicle, kilometres for a shortest-route one)
// with one of eight methods, and writes GIS files:
//
//   0 "Link-based (+)"     one file   reached links of all points (nearest node)
//   1 "Link-based (*)"     per record reached links
//   2 "Simple (*)"         per record drive-time hull polygons
//   3 "Voronoi-based"      one file   Voronoi isochrone bands
//   4 "Voronoi-based (*)"  per record Voronoi isochrone bands
//   5 "Alpha shapes"       one file   alpha-shape polygons
//   6 "Alpha shapes (*)"   per record alpha-shape polygons
//   7 "Service area"       one file   Voronoi service areas, one per point
//
// A per-record output is named FOutput + "_" + the record's ID made one safe
// file-name component, in the folder of FOutput. Before any work the table
// is checked (points, the ID field) and a table without a single record
// with a point is refused (MsgTableHasNoPoints). Every method reads the
// table once, before its first output, and checks every record: a point,
// for the per-record methods also an ID whose final name no other record
// has (compared without letter case) and a nearest location. Each finished
// output is logged as "File Generated: " + its name. A cancel stops a
// per-record method at the calculator's next report, or once the record in
// hand is worked out where its calculation does not report: that record is
// abandoned (its file not put in place, an earlier file of its name left
// as it was) and the files finished before stay; the log says the run is
// partial ("File Generated Partially: " + FOutput), or it is cancelled when
// no file was put in place. A whole-table method stops its searches at the
// calculator's next report and writes its one file from what was searched,
// logged as "File Generated Partially: " + its name. Outcome() is partial
// only when work was left undone.
//
// Every method first places the points on the network behind the bar: the
// nearest node of every point for method 0 (MsgLocatingNodes), the nearest
// location for the others (MsgLocatingPoints); a cancel there stops the run
// before any search, writes nothing and makes the outcome joCancelled.
//
// The note beside "File generated" names the starts that got no service
// area of their own (method 7) and the alpha-shape bands without area, those
// of the outputs put in place only (methods 5 and 6).
//
// In the whole-table polygon methods (3, 5 and 7) the searches follow under the window's "Executing...", then
// the polygons are built from the sites and written, which cannot stop: the
// window says so (MsgWritingPolygons, or MsgWritingFinishedPart after a
// cancel) until the work has ended.
//
// Not to be confused with network::TKelvaneIsochrone, the network's stored
// isochrone settings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Kelvane.BatchJobs.h"
#include "Kelvane.Connection.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_steplist.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_locationlist.h"

namespace kelvane {

class TOutputSeries;

// The methods, by FCalculation.
enum TIsochroneMethod : int32_t {
    imLinkBased = 0,
    imLinkBasedPerRecord = 1,
    imSimplePerRecord = 2,
    imVoronoi = 3,
    imVoronoiPerRecord = 4,
    imAlphaShape = 5,
    imAlphaShapePerRecord = 6,
    imServiceArea = 7
};

// The window's step texts of the whole-table polygon methods (the points
// are located under MsgLocatingPoints first).
inline constexpr const char* MsgWritingPolygons = "Writing the polygons; this cannot be stopped";
inline constexpr const char* MsgWritingFinishedPart = "Writing the finished part; this cannot be stopped";

// The window's step text while a whole-table method searches the network.
inline constexpr const char* MsgSearchingFromPoints = "Searching the network from every point";
// The window's step text while a per-record method works on a record: its
// position, the table's count of records and, when it has one, its ID
// (cut short after MaxIDShown characters).
inline constexpr const char* MsgRecordOf = "Record %d of %d";
inline constexpr const char* MsgRecordOfWithID = "Record %d of %d (ID %s)";
inline constexpr size_t MaxIDShown = 20;

// A whole-table method (0, 3, 5, 7) with more starts than its 16-bit start
// numbers hold: the table as the pick lists name it and its count of points.
inline constexpr const char* MsgTooManyStarts =
    "Table %s has %d points: this method takes no more than 65535";
// The service areas: how many starts got no area of their own (a start
// placed where another one is) and the first IDs of them; the second for one.
inline constexpr const char* MsgStartsWithoutArea = "%d starts got no area of their own: %s";
inline constexpr const char* MsgStartWithoutArea = "%d start got no area of its own: %s";
// The alpha shapes: how many bands of the outputs written have no area
// (their step reached fewer than 3 sites, or only sites on one line) and the
// first of them, each as its step ("step 5"), after its record's ID in a
// per-record run ("A (step 5)"); the second for one.
inline constexpr const char* MsgBandsWithoutArea =
    "%d bands got no area (fewer than 3 sites reached, or all on one line): %s";
inline constexpr const char* MsgBandWithoutArea =
    "%d band got no area (fewer than 3 sites reached, or all on one line): %s";

// True for the methods that write one output per input record (1, 2, 4, 6).
bool IsochronePerRecord(int32_t ACalculation);

class TKelvaneIsochrone : public TKelvaneThreadJob {
public:
    explicit TKelvaneIsochrone(TKelvaneNetwork& ANetwork);
    ~TKelvaneIsochrone() override;

    // UI thread, before Run: true when no two records of FTable have IDs
    // whose outputs would share a name, compared without letter case (so x
    // and X repeat, and so do "a/b" and "a_b" when both become "a_b"). An
    // error while reading the table gives false, but an ID that cannot be
    // read raises, naming its record (MsgUnreadableValue). After false,
    // FNotUniqueMessage holds the page's refusal (NotUniqueMessage).
    bool TestUniqueness();
    std::string FNotUniqueMessage;

    // Filled by the page before Run.
    TKelvaneTablePtr FTable;
    std::string FField;
    bool FKeepHoles = false;
    bool FKeepIslands = false;
    tarnex::TStepList FSteps;
    bool FSmoothing = false;
    bool FDoughnut = false;
    int32_t FCalculation = 0;
    std::string FOutput;
    float FAddNodes = 0;
    double FAngle = 0;

    // The outputs this run wrote, in the order written (file names without
    // extension); Outcome() says whether they are all whole.
    const std::vector<std::string>& Generated() const { return FGenerated; }

protected:
    void ExecuteJob() override;
    bool AnyOutputPutInPlace() const override { return !FGenerated.empty(); }
    // A step as the page lists it, with its unit and its place among the
    // steps: "Tracing the band of 10 min (2 of 3)".
    std::string StageText(const tarnex::TProgressStage& AStage) const override;

private:
    // The method bodies.
    void LinkBasedAll();
    void LinkBasedPerRecord();
    void SimplePerRecord();
    void VoronoiAll();
    void VoronoiPerRecord();
    void AlphaShapeAll();
    void AlphaShapePerRecord();
    void ServiceArea();

    // Raises unless FTable is a table of points (with the ID field when
    // asked) and an output is named.
    void CheckTable(bool ANeedsField);
    // Every record of FTable (with its ID when ANeedsID), in record order;
    // raises for a record without a point, naming it.
    std::vector<TPointRecord> ReadRecords(bool ANeedsID);
    // Raises MsgTooManyStarts when a whole-table method has more than 65535
    // starts.
    void CheckStartCount(size_t ACount) const;
    // The service areas: counts the starts that got no area (those folded
    // into an earlier start at their point, and those of AKept, the records
    // of the sites' starts, that own no site after the builder ran) and
    // says them in the result note and the log, naming the first few by
    // their IDs.
    void NoteStartsWithoutArea(const tarnex::TPolyGeneration& ASites, const std::vector<TPointRecord>& ARecords,
                               const std::vector<size_t>& AKept);
    // The alpha shapes: the bands of AEmpty (tarnex::AlphaShape's empty
    // steps) as the note names them, each "step " and its value, which the
    // page lists (the outputs number the steps in ascending order, not in
    // the list's), after ARecord's ID in a per-record run.
    std::vector<std::string> EmptyBands(const std::vector<int32_t>& AEmpty, const TPointRecord* ARecord) const;
    // Says the empty bands of the outputs put in place (MsgBandWithoutArea,
    // MsgBandsWithoutArea) in the result note and the log, naming the first
    // few; nothing when there are none.
    void NoteBandsWithoutArea(const std::vector<std::string>& ABands);
    // The records' points as a location list, in record order.
    static void LoadPoints(const std::vector<TPointRecord>& ARecords, tarnex::TLocationList& AList);
    // Runs AWork(record, nearest location, output name) for every record
    // behind the per-record progress, once all records have been read,
    // checked and located (LocatePoints: a cancel there writes nothing),
    // and AWritten(record) once its output is in place. The calculator's
    // reports read the cancel during AWork, which then ends early (its
    // output need not be whole); a cancel read by then abandons the record
    // in hand and ends the run (EndCancelledRecord).
    template <class TWork, class TWritten>
    void ForEachRecord(TWork&& AWork, TWritten&& AWritten);
    template <class TWork>
    void ForEachRecord(TWork&& AWork) {
        ForEachRecord(std::forward<TWork>(AWork), [](const TPointRecord&) {});
    }
    // A per-record run whose record in hand the user cancelled: partial
    // after any output of ASeries was put in place, else cancelled.
    void EndCancelledRecord(const TOutputSeries& ASeries);
    // Tells the window that the searches are over and the polygons are
    // written now, which cannot stop; APartial after a cancel.
    void StartWritingPolygons(bool APartial);
    // Isochrone bands of the sites around ALocations into AFileName; true
    // when a cancel stopped the searches, so that the bands are partial.
    // AWholeTable announces the writing to the window (a per-record run
    // goes on to its next record); without it a cancel read while the sites
    // were costed draws no band, the record being abandoned.
    bool VoronoiBands(const tarnex::TLocationList& ALocations, const std::string& AFileName, bool AWholeTable);
    // Logs a written output and remembers it; APartial (a cancel stopped the
    // calculation of a whole-table method) makes the run partial and is said
    // in the log. A per-record output is put in place only whole.
    void LogGenerated(const std::string& AFileName, bool APartial);

    std::vector<std::string> FGenerated;
};

}  // namespace kelvane
