#include "Kelvane.BatchJobs.Isochrone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "Kelvane.Format.h"
#include "Kelvane.Log.h"
#include "Kelvane.SafeName.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "isochrone/alphashape/tarnex_alphashape.h"
#include "isochrone/tarnex_drivetime.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "isochrone/tarnex_isopoly.h"
#include "isochrone/tarnex_voronoi.h"
#include "network/tarnex_network.h"
#include "network/tarnex_progress.h"
#include "output/Kelvane.OutputSeries.h"
#include "output/Kelvane.StagedOutput.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

namespace kelvane {

using tarnex::TFloatPoint;
using tarnex::TLocation;
using tarnex::TLocationList;

namespace {

// The Voronoi and alpha-shape sites come from the starts' bounding box grown
// by their reach and by this many km.
constexpr float SiteBuffer = 5.0f;

// The smoothing of the drive-time hulls, and of the Voronoi bands alike.
constexpr int32_t SmoothPasses = 5, SmoothRounded = 3, SmoothDeviation = 5;

// The whole-table methods number their starts in 16 bits, 65535 meaning
// none.
constexpr size_t MaxStarts = 65535;

// The items a note names of those it counts (starts, bands).
constexpr size_t NamedInNote = 5;

// "a, b, c, d, e, ..." of the first NamedInNote items.
std::string NamedItems(const std::vector<std::string>& AItems) {
    std::string named;
    for (size_t k = 0; k < AItems.size() && k < NamedInNote; ++k) named += (k ? ", " : "") + AItems[k];
    if (AItems.size() > NamedInNote) named += ", ...";
    return named;
}

// A step as the user typed it: the shortest text that reads back as the
// same float (0.05, not 0.0500000007).
std::string StepText(float AStep) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, AStep, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : tarnex::FloatToStrInvariant(AStep);
}

// The first AMost characters (code points) of AText, "..." after them when
// there are more.
std::string CutShort(const std::string& AText, size_t AMost) {
    size_t chars = 0;
    for (size_t i = 0; i < AText.size(); ++i) {
        if ((static_cast<unsigned char>(AText[i]) & 0xC0) == 0x80) continue;
        if (chars++ == AMost) return AText.substr(0, i) + "...";
    }
    return AText;
}

// The window's line for record AIndex (1-based) of ACount.
std::string RecordText(size_t AIndex, size_t ACount, const std::string& AID) {
    const auto index = static_cast<int32_t>(AIndex), count = static_cast<int32_t>(ACount);
    if (AID.empty()) return tarnex::Format(MsgRecordOf, {index, count});
    return tarnex::Format(MsgRecordOfWithID, {index, count, CutShort(AID, MaxIDShown)});
}

// The log's words for an output, whole or not.
constexpr const char* LogFileGenerated = "File Generated: ";
constexpr const char* LogFileGeneratedPartially = "File Generated Partially: ";

}  // namespace

bool IsochronePerRecord(int32_t ACalculation) {
    return ACalculation == imLinkBasedPerRecord || ACalculation == imSimplePerRecord ||
           ACalculation == imVoronoiPerRecord || ACalculation == imAlphaShapePerRecord;
}

namespace {

// Starts at one point of the network are one start for the service areas:
// the builder keeps one site per point, so two starts there would split
// the area between them in slivers, neither holding its own point. The
// first start at each point (in table order) is kept, with its location in
// AStarts; returns the record of each start kept. A location off the
// network is kept as it is, for the sites' own check to refuse it.
std::vector<size_t> FoldSharedStarts(const tarnex::TNetwork& ANW, const TLocationList& ALocations,
                                     TLocationList& AStarts) {
    std::map<std::pair<double, double>, size_t> seen;
    std::vector<size_t> kept;
    AStarts.Clear();
    for (int32_t k = 0; k < ALocations.Count(); ++k) {
        const tarnex::TLocationListItem& item = ALocations[k];
        if (item.loc.link >= 1 && item.loc.link <= ANW.LinkCount()) {
            const TFloatPoint p = ANW.Location2Coordinate_raw(item.loc, 0);
            if (!seen.emplace(std::make_pair(p.x, p.y), kept.size()).second) continue;
        }
        kept.push_back(static_cast<size_t>(k));
        AStarts.Add(item);
    }
    return kept;
}

// The methods that read the ID field: all but the Voronoi and alpha-shape
// bands of all records at once.
bool NeedsIDField(int32_t ACalculation) {
    return ACalculation >= imLinkBased && ACalculation <= imServiceArea && ACalculation != imVoronoi &&
           ACalculation != imAlphaShape;
}

}  // namespace

TKelvaneIsochrone::TKelvaneIsochrone(TKelvaneNetwork& ANetwork) : TKelvaneThreadJob(ANetwork) {
    FCancelledLog = "Isochrone Cancelled";
}

TKelvaneIsochrone::~TKelvaneIsochrone() = default;

// ---- the table ------------------------------------------------------------------

void TKelvaneIsochrone::CheckTable(bool ANeedsField) {
    if (!FTable) throw tarnex::Exception("Table must be selected");
    if (!FTable->Scanned) FTable->Scan();
    if (FTable->ObjectType() != totPoint) throw tarnex::Exception("Table " + FTable->Name + " does not hold points");
    if (ANeedsField && FTable->FieldIndex(FField) < 0)
        throw tarnex::Exception("Field " + FField + " does not exist in table " + FTable->Name);
    if (FOutput.empty()) throw tarnex::Exception("Output filename must be given");
}

std::vector<TPointRecord> TKelvaneIsochrone::ReadRecords(bool ANeedsID) {
    CheckTable(ANeedsID);
    std::vector<TPointRecord> records;
    if (ANeedsID) {
        ReadPointRecords(*FTable, FField, records);
    } else {
        FTable->OpenReading({});
        try {
            for (; !FTable->Eof(); FTable->Next()) records.push_back({{}, FTable->FieldP(), FTable->FieldIsPoint()});
        } catch (...) {
            FTable->Close();
            throw;
        }
        FTable->Close();
    }
    // Every record is checked before the first output: a record without a
    // point would otherwise start an isochrone from wherever its reader left
    // the last point.
    for (size_t k = 0; k < records.size(); ++k) {
        const TPointRecord& r = records[k];
        if (!r.HasPoint || !std::isfinite(r.P.x) || !std::isfinite(r.P.y))
            throw tarnex::Exception(tarnex::Format("Record %d of table %s has no point",
                                                   {static_cast<int32_t>(k + 1), FTable->Name}));
    }
    return records;
}

void TKelvaneIsochrone::CheckStartCount(size_t ACount) const {
    // Said before the points are located, which takes minutes on such a table.
    if (ACount > MaxStarts)
        throw tarnex::Exception(tarnex::Format(MsgTooManyStarts, {FTable->PickName(), static_cast<int32_t>(ACount)}));
}

void TKelvaneIsochrone::LoadPoints(const std::vector<TPointRecord>& ARecords, TLocationList& AList) {
    AList.Clear();
    for (const TPointRecord& r : ARecords) AList.Add3(r.P);
}

bool TKelvaneIsochrone::TestUniqueness() {
    FNotUniqueMessage.clear();
    std::optional<TRepeatedID> repeat;
    if (!FTable) {
        FNotUniqueMessage = std::string(MsgNotUniqueBegin) + FField + MsgNotUniqueEnd;
        return false;
    }
    try {
        std::vector<TPointRecord> records;
        ReadPointRecords(*FTable, FField, records);
        repeat = FindRepeatedID(records, TIDRepeat::SameFileName);
        if (!repeat) return true;
    } catch (const tarnex::EConvertError&) {
        // An ID that cannot be read is said as it is, not as a repeat.
        throw;
    } catch (...) {
    }
    FNotUniqueMessage = NotUniqueMessage(*FTable, FField, repeat, TIDRepeat::SameFileName);
    return false;
}

// ---- the run --------------------------------------------------------------------

void TKelvaneIsochrone::LogGenerated(const std::string& AFileName, bool APartial) {
    FGenerated.push_back(AFileName);
    if (APartial) MarkPartial();
    GetLog().LogInfo((APartial ? LogFileGeneratedPartially : LogFileGenerated) + AFileName);
}

void TKelvaneIsochrone::ExecuteJob() {
    FGenerated.clear();
    // Before any work: a table that cannot be read as asked is an error, one
    // without a single point is nothing to do.
    CheckTable(NeedsIDField(FCalculation));
    if (RefuseWithoutPoints(*FTable)) return;
    NoteTableDamage(*FTable);
    PrepareCalculation();
    switch (FCalculation) {
        case imLinkBased: LinkBasedAll(); break;
        case imLinkBasedPerRecord: LinkBasedPerRecord(); break;
        case imSimplePerRecord: SimplePerRecord(); break;
        case imVoronoi: VoronoiAll(); break;
        case imVoronoiPerRecord: VoronoiPerRecord(); break;
        case imAlphaShape: AlphaShapeAll(); break;
        case imAlphaShapePerRecord: AlphaShapePerRecord(); break;
        case imServiceArea: ServiceArea(); break;
        default: break;
    }
}

template <class TWork, class TWritten>
void TKelvaneIsochrone::ForEachRecord(TWork&& AWork, TWritten&& AWritten) {
    const std::vector<TPointRecord> records = ReadRecords(true);
    if (const auto repeat = FindRepeatedID(records, TIDRepeat::SameFileName))
        throw tarnex::Exception(NotUniqueMessage(*FTable, FField, repeat, TIDRepeat::SameFileName));
    // One hidden folder for the run; each record's file is put in place
    // when it is whole. Every record's name is known from the table read
    // above, so the earlier files all of them replace are looked at before
    // the points are located: one that cannot be replaced stops the run
    // with nothing written, not after some records' files.
    TStagingFolder stage(OutputFolderOf(FOutput));
    std::vector<std::string> files;
    for (const TPointRecord& r : records) files.push_back(PerRecordFileName(FOutput, r.ID));
    TOutputSeries series(stage, FOutputFormat, files);
    series.Check();
    // Every record is located before the first file, so a point the search
    // cannot place, or a cancel, stops the run with nothing written.
    TLocationList locations;
    LoadPoints(records, locations);
    if (!LocatePoints({&locations})) return;
    // The calculator's reports read the cancel while a record is worked
    // on, the bar staying at the records done, so that a long record (an
    // alpha shape of a large reach) stops at once.
    FCalc->SetOnProgress([this](void*, int32_t, bool& Cancel) { LocalOnProgress(nullptr, FIndex, Cancel); });
    StartProgress(static_cast<int32_t>(records.size()));
    for (size_t k = 0; k < records.size(); ++k) {
        SetStepText(RecordText(k + 1, records.size(), records[k].ID));
        const std::string& file = files[k];
        // The cancel is read once more before the file is put in place: a
        // record the user cancelled is abandoned, whole or cut short, and
        // an earlier file of its name stays as it was.
        const bool placed = series.Write(
            file, [&](const std::string& APath) { AWork(records[k], locations[static_cast<int32_t>(k)].loc, APath); },
            [&] { return Progress(); });
        if (!placed) {
            EndCancelledRecord(series);
            return;
        }
        LogGenerated(file, false);
        AWritten(records[k]);
    }
}

void TKelvaneIsochrone::EndCancelledRecord(const TOutputSeries& ASeries) {
    if (ASeries.Placed().empty()) return MarkCancelled();
    // The log says the run is partial, as a whole-table method does.
    MarkPartial();
    GetLog().LogInfo(LogFileGeneratedPartially + FOutput);
}

// Method 0: the reached links of all records at once, each record starting
// at its nearest node.
void TKelvaneIsochrone::LinkBasedAll() {
    const std::vector<TPointRecord> records = ReadRecords(true);
    CheckStartCount(records.size());
    std::vector<std::string> ids;
    tarnex::TFloatPointArray points;
    for (const TPointRecord& r : records) {
        ids.push_back(r.ID);
        points.push_back(r.P);
    }
    tarnex::TIntegerList nodes;
    if (!RunLocating(*FSS, MsgLocatingNodes, [&] { FSS->NearestNodeList(points, nodes); })) return;
    TStagedOutput output(FOutput, FOutputFormat);
    SetStepText(MsgSearchingFromPoints);
    tarnex::IsoLinkDriveTime(*FCalc, output.Path(), FOutputFormat, nodes, {}, FSteps, &ids);
    // A cancel stops the searches: the file holds the reach of the starts
    // searched so far.
    if (PutOutputInPlace(output, FCalc->Cancelled())) LogGenerated(FOutput, FCalc->Cancelled());
}

// Method 1: the reached links per record, from its nearest location.
void TKelvaneIsochrone::LinkBasedPerRecord() {
    ForEachRecord([&](const TPointRecord&, const TLocation& loc, const std::string& AFileName) {
        tarnex::IsoLinkDriveTimeDyn(*FCalc, AFileName, FOutputFormat, loc, 0, FSteps);
    });
}

// Method 2: drive-time hull polygons per record.
void TKelvaneIsochrone::SimplePerRecord() {
    if (FSmoothing) FCalc->SetSmoothing(SmoothPasses, SmoothRounded, SmoothDeviation);
    ForEachRecord([&](const TPointRecord&, const TLocation& loc, const std::string& AFileName) {
        tarnex::DriveTimeSimpleDyn(*FCalc, AFileName, FOutputFormat, loc, &FSteps, FAngle, false, true);
    });
}

void TKelvaneIsochrone::StartWritingPolygons(bool APartial) {
    StartUncancellable(APartial ? MsgWritingFinishedPart : MsgWritingPolygons);
}

bool TKelvaneIsochrone::VoronoiBands(const TLocationList& ALocations, const std::string& AFileName,
                                     bool AWholeTable) {
    std::unique_ptr<tarnex::TGISWriter> writer = FNW->GISoutputInit(AFileName, FOutputFormat);
    if (AWholeTable) SetStepText(MsgSearchingFromPoints);
    std::unique_ptr<tarnex::TPolyGeneration> sites =
        tarnex::IsoPolyFast(*FCalc, nullptr, &ALocations, {}, FAddNodes, 0, SiteBuffer, nullptr, nullptr);
    // After a cancel the bands are drawn from the sites costed so far; a
    // per-record run abandons its record instead.
    const bool partial = FCalc->Cancelled();
    if (!AWholeTable && FCancel) return true;
    if (AWholeTable) StartWritingPolygons(partial);
    tarnex::TVoronoi voronoi;
    voronoi.SetPolyGeneration(sites.get());
    voronoi.SetGISwriter(writer.get());
    voronoi.SetMode(tarnex::vmIsochrone);
    voronoi.SetDoughnut(FDoughnut);
    voronoi.SetStepList(&FSteps);
    voronoi.SetIncludeHoles(FKeepHoles);
    voronoi.SetIncludeIslands(FKeepIslands);
    // The bands are smoothed as method 2 smooths its hulls.
    if (FSmoothing) voronoi.SetSmoothing(SmoothPasses, SmoothRounded, SmoothDeviation, FNW->CoordinateUnit());
    voronoi.execute();
    return partial;
}

// Method 3: Voronoi isochrone bands around the nearest locations of all
// records.
void TKelvaneIsochrone::VoronoiAll() {
    TLocationList points;
    const std::vector<TPointRecord> records = ReadRecords(false);
    CheckStartCount(records.size());
    LoadPoints(records, points);
    if (!LocatePoints({&points})) return;
    if (!FSteps.IsEmpty()) FCalc->SetMaxCost(FSteps.Max());
    TStagedOutput output(FOutput, FOutputFormat);
    const bool partial = VoronoiBands(points, output.Path(), true);
    if (PutOutputInPlace(output, partial)) LogGenerated(FOutput, partial);
}

// Method 4: Voronoi isochrone bands per record.
void TKelvaneIsochrone::VoronoiPerRecord() {
    if (!FSteps.IsEmpty()) FCalc->SetMaxCost(FSteps.Max());
    TLocationList one;
    ForEachRecord([&](const TPointRecord& ARecord, const TLocation& loc, const std::string& AFileName) {
        one.Clear();
        one.Add4(loc, ARecord.P);
        VoronoiBands(one, AFileName, false);
    });
}

// Method 5: alpha-shape polygons around the nearest locations of all records.
void TKelvaneIsochrone::AlphaShapeAll() {
    TLocationList points;
    const std::vector<TPointRecord> records = ReadRecords(false);
    CheckStartCount(records.size());
    LoadPoints(records, points);
    if (!LocatePoints({&points})) return;
    if (!FSteps.IsEmpty()) FCalc->SetMaxCost(FSteps.Max());
    // Made while the run can still stop: a wait for another program's
    // output there answers Cancel.
    TStagedOutput output(FOutput, FOutputFormat);
    SetStepText(MsgSearchingFromPoints);
    std::unique_ptr<tarnex::TPolyGeneration> sites =
        tarnex::IsoPolyFast(*FCalc, nullptr, &points, {}, FAddNodes, 0, SiteBuffer, nullptr, nullptr);
    // After a cancel the polygons are drawn from the sites costed so far.
    // Otherwise Cancel still answers while the roads the sites reach are
    // triangulated (the first run over a part of a large network takes a
    // while); a cancel there writes no band, and the earlier output stays.
    // The alpha shape says its stages on its own.
    if (FCalc->Cancelled()) StartWritingPolygons(true);
    else SetStepText(ExecutingText);
    const std::vector<int32_t> empty =
        tarnex::AlphaShape(*FCalc, output.Path(), FOutputFormat, *sites, FSteps, FKeepIslands);
    const bool partial = FCalc->Cancelled();
    if (!partial) StartWritingPolygons(false);
    if (!PutOutputInPlace(output, partial)) return;
    LogGenerated(FOutput, partial);
    NoteBandsWithoutArea(EmptyBands(empty, nullptr));
}

// Method 6: alpha-shape polygons per record.
void TKelvaneIsochrone::AlphaShapePerRecord() {
    if (!FSteps.IsEmpty()) FCalc->SetMaxCost(FSteps.Max());
    TLocationList one;
    std::vector<int32_t> inHand;
    std::vector<std::string> empty;
    // Said also when a failure or a cancel while waiting for another
    // program ends the run: of the outputs put in place before it.
    try {
        ForEachRecord(
            [&](const TPointRecord& ARecord, const TLocation& loc, const std::string& AFileName) {
                one.Clear();
                one.Add4(loc, ARecord.P);
                inHand.clear();
                std::unique_ptr<tarnex::TPolyGeneration> sites =
                    tarnex::IsoPolyFast(*FCalc, nullptr, &one, {}, FAddNodes, 0, SiteBuffer, nullptr, nullptr);
                // A cancel read while the sites were costed abandons the
                // record; one during the alpha shape writes no band.
                if (FCancel) return;
                inHand = tarnex::AlphaShape(*FCalc, AFileName, FOutputFormat, *sites, FSteps, FKeepIslands);
            },
            [&](const TPointRecord& ARecord) {
                const std::vector<std::string> bands = EmptyBands(inHand, &ARecord);
                empty.insert(empty.end(), bands.begin(), bands.end());
            });
    } catch (...) {
        NoteBandsWithoutArea(empty);
        throw;
    }
    NoteBandsWithoutArea(empty);
}

std::string TKelvaneIsochrone::StageText(const tarnex::TProgressStage& AStage) const {
    if (AStage.Step < 0 || AStage.Step >= FSteps.Count()) return TKelvaneThreadJob::StageText(AStage);
    // Kilometres for a shortest-route vehicle, minutes for a fastest-route
    // one, as the page's steps box says.
    const tarnex::TRouteCriteria criteria = FCalc ? FCalc->RouteCriteria() : tarnex::rcDist;
    const char* unit = criteria == tarnex::rcTime ? " min" : criteria == tarnex::rcDist ? " km" : "";
    std::string value = StepText(FSteps[AStage.Step]);
    std::replace(value.begin(), value.end(), '.', UserFormatSettings().DecimalSeparator);
    return tarnex::Format("%s %s%s (%d of %d)",
                          {AStage.Text, value, std::string(unit), AStage.Step + 1, FSteps.Count()});
}

std::vector<std::string> TKelvaneIsochrone::EmptyBands(const std::vector<int32_t>& AEmpty,
                                                       const TPointRecord* ARecord) const {
    std::vector<std::string> bands;
    for (const int32_t k : AEmpty) {
        const std::string step = "step " + StepText(FSteps[k]);
        bands.push_back(ARecord ? ARecord->ID + " (" + step + ")" : step);
    }
    return bands;
}

void TKelvaneIsochrone::NoteBandsWithoutArea(const std::vector<std::string>& ABands) {
    if (ABands.empty()) return;
    AddResultNote(tarnex::Format(ABands.size() == 1 ? MsgBandWithoutArea : MsgBandsWithoutArea,
                                 {static_cast<int32_t>(ABands.size()), NamedItems(ABands)}));
}

// Method 7: the Voronoi service area of each record over the whole network;
// the steps play no part.
void TKelvaneIsochrone::ServiceArea() {
    const std::vector<TPointRecord> records = ReadRecords(true);
    CheckStartCount(records.size());
    TLocationList points;
    LoadPoints(records, points);
    if (!LocatePoints({&points})) return;
    TLocationList starts;
    const std::vector<size_t> kept = FoldSharedStarts(*FNW, points, starts);
    TStagedOutput output(FOutput, FOutputFormat);
    std::unique_ptr<tarnex::TGISWriter> writer = FNW->GISoutputInit(output.Path(), FOutputFormat);
    SetStepText(MsgSearchingFromPoints);
    std::unique_ptr<tarnex::TPolyGeneration> sites =
        tarnex::IsoPoly(*FCalc, nullptr, &starts, {}, FAddNodes, 0, tarnex::TFloatRect{0, 0, 0, 0}, nullptr, nullptr);
    // After a cancel the areas are drawn from the sites costed so far.
    const bool partial = FCalc->Cancelled();
    StartWritingPolygons(partial);
    // The builder writes each ID between double quotes as it is, so an inner
    // quote is doubled here for the ID to read back whole.
    std::vector<std::string> ids;
    for (const size_t k : kept) {
        const std::string quoted = QuotedCommaItem(records[k].ID);
        ids.push_back(quoted.substr(1, quoted.size() - 2));
    }
    tarnex::TVoronoi voronoi;
    voronoi.SetPolyGeneration(sites.get());
    voronoi.SetGISwriter(writer.get());
    voronoi.SetID(&ids);
    voronoi.SetMode(tarnex::vmServiceArea);
    voronoi.execute();
    if (!PutOutputInPlace(output, partial)) return;
    LogGenerated(FOutput, partial);
    NoteStartsWithoutArea(*sites, records, kept);
}

void TKelvaneIsochrone::NoteStartsWithoutArea(const tarnex::TPolyGeneration& ASites,
                                              const std::vector<TPointRecord>& ARecords,
                                              const std::vector<size_t>& AKept) {
    // A start folded into an earlier one at its point has no area; nor has
    // a kept start that owns no site: the builder keeps one site of those
    // a rounding apart, and the area of a start is drawn around its sites.
    std::vector<bool> owns(ARecords.size(), false);
    const tarnex::TCoordCostSiteList& list = ASites.CoordCostSiteList;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (const int32_t start = list[i].Site; start >= 0 && static_cast<size_t>(start) < AKept.size())
            owns[AKept[static_cast<size_t>(start)]] = true;
    std::vector<std::string> missing;
    for (size_t k = 0; k < ARecords.size(); ++k)
        if (!owns[k]) missing.push_back(ARecords[k].ID);
    if (missing.empty()) return;
    AddResultNote(tarnex::Format(missing.size() == 1 ? MsgStartWithoutArea : MsgStartsWithoutArea,
                                 {static_cast<int32_t>(missing.size()), NamedItems(missing)}));
}

}  // namespace kelvane
