#include "Kelvane.BatchJobs.Matrix.h"

#include <optional>

#include "Kelvane.Connection.h"
#include "Kelvane.Log.h"
#include "Kelvane.Network.Vehicle.h"
#include "Kelvane.ProgressHandlerScope.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "isochrone/tarnex_matrix.h"
#include "network/tarnex_locationlist.h"
#include "output/Kelvane.StagedOutput.h"
#include "search/tarnex_calc.h"
#include "search/tarnex_spatialsearch.h"

namespace kelvane {

TKelvaneDistanceMatrix::TKelvaneDistanceMatrix(TKelvaneNetwork& ANetwork) : TKelvaneThreadJob(ANetwork) {
    FCancelledLog = "Distance Matrix Cancelled";
}

bool TKelvaneDistanceMatrix::LoadSL() {
    FSL1.reset();
    FSL2.reset();
    FNonUniqueField.clear();
    FNotUniqueMessage.clear();
    // Any error while reading counts as a repeat, as the page then refuses;
    // but an ID that cannot be read is said as it is.
    const auto load = [this](TKelvaneTable& ATable, const std::string& AField,
                             std::unique_ptr<std::vector<std::string>>& AList) {
        std::optional<TRepeatedID> repeat;
        try {
            std::vector<TPointRecord> records;
            ReadPointRecords(ATable, AField, records);
            repeat = FindRepeatedID(records, TIDRepeat::SameText);
            AList = std::make_unique<std::vector<std::string>>();
            AList->reserve(records.size());
            for (TPointRecord& r : records) AList->push_back(std::move(r.ID));
        } catch (const tarnex::EConvertError&) {
            throw;
        } catch (const std::exception&) {
            AList.reset();
        }
        if (AList && !repeat) return true;
        FNonUniqueField = AField;
        FNotUniqueMessage = NotUniqueMessage(ATable, AField, repeat, TIDRepeat::SameText);
        return false;
    };
    if (!load(*FFromTable, FFromField, FSL1)) return false;
    return !FToTable || load(*FToTable, FToField, FSL2);
}

namespace {

// The points of a table in record order; a record without a point stops
// the job, as every ID must have its place in the matrix.
void ReadLocations(TKelvaneTable& ATable, const std::string& AField, tarnex::TLocationList& AList,
                   std::vector<std::string>& AIDs) {
    std::vector<TPointRecord> records;
    ReadPointRecords(ATable, AField, records);
    AIDs.clear();
    for (size_t i = 0; i < records.size(); ++i) {
        if (!records[i].HasPoint)
            throw tarnex::Exception(
                tarnex::Format("Record %d of %s has no point geometry", {static_cast<int32_t>(i + 1), ATable.Name}));
        AList.Add3(records[i].P);
        AIDs.push_back(records[i].ID);
    }
}

}  // namespace

void TKelvaneDistanceMatrix::ExecuteJob() {
    if (!FFromTable) throw tarnex::Exception("No from-table");
    const bool same = !FToTable || FFromTable.get() == FToTable.get() || FFromTable->IsEqual(*FToTable);
    // Before any work: a side without a single point is nothing to do.
    if (RefuseWithoutPoints(*FFromTable) || (!same && RefuseWithoutPoints(*FToTable))) return;
    NoteTableDamage(*FFromTable);
    if (!same) NoteTableDamage(*FToTable);
    PrepareCalculation();
    const TKelvaneVehicle& V = ActiveVehicle();
    tarnex::TLocationList L1, L2;
    std::vector<std::string> ids1, ids2;
    ReadLocations(*FFromTable, FFromField, L1, ids1);
    if (!same) ReadLocations(*FToTable, FToField, L2, ids2);
    // The IDs as the table holds them now (LoadSL read them before Run).
    if (!FSL1 || *FSL1 != ids1) FSL1 = std::make_unique<std::vector<std::string>>(std::move(ids1));
    if (!same && (!FSL2 || *FSL2 != ids2)) FSL2 = std::make_unique<std::vector<std::string>>(std::move(ids2));

    // One thread: the library's workers would report no progress (no
    // cancel, no estimate) until the end and write the origins' rows
    // interleaved; on one thread each origin reports and rows come in
    // origin order.
    FCalc->SetThreads(1);
    tarnex::TCalc& calc = *FCalc;
    tarnex::TLocationList& to = same ? L1 : L2;
    const std::vector<std::string>* sl2 = same ? FSL1.get() : FSL2.get();
    // Each unordered pair once applies to a table with itself only.
    const bool symmetric = same && !FCalculateBothWays;

    // The points of both tables are placed on the network first, as a step
    // of their own that a cancel stops with nothing written; off-road with
    // the legs from each point to its place.
    tarnex::TDoubleArray legs1, legs2;
    if (V.UseOffRoad) {
        if (!RunLocating(calc, MsgLocatingPoints, [&] {
                tarnex::SnapPointLists(calc, L1, to, false, V.UseSkipLinkBit, V.OffRoadSpeed, legs1, legs2);
            }))
            return;
    } else if (!LocatePoints({&L1, same ? nullptr : &L2})) {
        return;
    }

    // The matrix output reports once more when its writer has closed, after
    // the last row: a cancel first read there stopped nothing. So the
    // reports are counted, and the one that first handed back the cancel.
    int32_t reports = 0, cancelledAt = 0;
    const TProgressHandlerScope counting(calc, [&](void* Sender, int32_t AProgress, bool& Cancel) {
        ++reports;
        LocalOnProgress(Sender, AProgress, Cancel);
        if (Cancel && cancelledAt == 0) cancelledAt = reports;
    });
    // Written aside: after a cancel before the first row an earlier matrix
    // of the same name stays as it was.
    TStagedOutput output(FOutput, FOutputFormat);
    StartRemainingTime();
    if (V.UseOffRoad) {
        tarnex::MatrixPOutSnapped(calc, output.Path(), FOutputFormat, L1, to, FSL1.get(), sl2, true, true, false, true,
                                  symmetric, FBuildRouteObjects, V.OffRoadSpeed, legs1, legs2);
    } else {
        tarnex::MatrixDynOut(calc, output.Path(), FOutputFormat, L1, to, FSL1.get(), sl2, true, true, false, true,
                             symmetric, FBuildRouteObjects, false);
    }
    if (!PutOutputInPlace(output, calc.Cancelled())) return;
    // The calculator stops at the report that reads the cancel; only one
    // before the last leaves origins undone.
    if (calc.Cancelled() && cancelledAt < reports) {
        MarkPartial();
        GetLog().LogInfo("Distance Matrix Cancelled");
    } else {
        GetLog().LogInfo("File Generated: " + FOutput);
    }
}

}  // namespace kelvane
