/*
 * Imports a database table into a road network by driving one importer object through several
 * runs. Execute makes the main run, the report and a further run for each remaining limit field
 * that is set, while the virtual Call picks the importer's entry point for the database kind. The
 * two meet in FParams: Execute stores the schema found there, and Call reads it on each run. A
 * cancel arrives through the progress callback in FCancel, which is tested between the runs.
 */
#include "Kelvane.Connection.MSSQL.h"
#include "Kelvane.Connection.Oracle.h"
#include "Kelvane.Connection.PostGre.h"
#include "Kelvane.ImportThread.h"
#include "Kelvane.Log.h"
#include "foundation/tarnex_exceptions.h"
#include "import/tarnex_importsql.h"
#include "import/tarnex_importstaging.h"

namespace kelvane {

bool TKelvaneThreadSQL::Execute(tarnex::TImportStaging& AStaging) {
    TLog& log = GetLog();
    const TKelvaneTablePtr table = FConnection.FirstTableSelected();
    if (!table) throw tarnex::Exception("No table selected to import");
    // The schema of the entry, handed back so the network keeps it.
    FParams.Schema = table->Schema;
    // One importer serves every run; its progress handler, staging and loop setting are given
    // once, ahead of the first Call.
    tarnex::TImportSQL imp;
    imp.SetOnProgress([this](void* Sender, int32_t Progress, bool& Cancel) { LocalOnProgress(Sender, Progress, Cancel); });
    AStaging.Attach(imp);
    imp.SetAllowLoops(FParams.AllowLoops);

    // The table's own schema as the importer found it, so that the further
    // runs and later reads of the network address the same table.
    const auto keepSchema = [&] {
        if (!imp.TableSchema().empty()) FParams.Schema = imp.TableSchema();
    };
    // Only the importer's own verdict on the external-id field restarts,
    // and only once: another failure that happens to name the field (a
    // full disk, a lost connection) must not yield a network without ids.
    for (bool restarted = false;;) {
        try {
            // The arguments are read from FParams anew on each pass, so a second pass goes out
            // with an empty external-id field.
            Call(imp, FParams.Geography, FParams.Attribute, FParams.Roadname, FParams.ExternalIdStr,
                 FParams.Limit1Field, FParams.ZFrom, FParams.ZTo);
            keepSchema();
            break;
        } catch (const tarnex::EExternalIdField&) {
            // With no id field left to drop, a restart would only repeat the same call, and after
            // a cancel it would carry on against the user's wish. The exception then ends the
            // import in Run.
            if (restarted || FParams.ExternalIdStr.empty() || FCancel) throw;
            const char* line = "ExternalId Field is not unique, import process will be restarted without it";
            QuietLines() ? log.LogDebug(line) : log.LogWarning(line);
            FParams.ExternalIdStr.clear();
            restarted = true;
        }
    }
    if (FCancel) return false;

    // The main run is complete by now, so a failed report is logged and the import goes on to the
    // limits.
    try {
        imp.CreateReport();
        log.LogDebug("Report Created");
    } catch (const std::exception& E) {
        if (QuietLines())
            log.LogDebug("Error Creating Report");
        else
            log.Log(std::string(LogTagException) + TLog::ExceptionClassName(E) + " : " + Redact(E.what()));
    }

    const std::string* limits[] = {&FParams.Limit2Field, &FParams.Limit3Field, &FParams.Avoid1Field};
    for (int32_t i = 0; i < 3; ++i) {
        if (!limits[i]->empty()) {
            // The main run carried Limit1Field, so the numbers go on from 2: Limit2Field gets 2,
            // Limit3Field 3 and Avoid1Field 4.
            imp.SetLimitFileIndex(i + 2);
            // False and the empty names leave the limit as the only thing asked of this run.
            Call(imp, false, "", "", "", *limits[i], "", "");
        }
        if (FCancel) return false;
    }
    return true;
}

// ---- the database kinds ------------------------------------------------------------------

TKelvaneThreadDatabase::TKelvaneThreadDatabase(TKelvaneConnectionSQL& AConnection, const TImportParams& AParams)
    : TKelvaneThreadSQL(AConnection, AParams), FSQL(AConnection) {}

std::string TKelvaneThreadDatabase::Redact(const std::string& AText) const { return FSQL.Redact(AText); }

// Asks the connection again for every importer call, so the selection has to last until the final
// limit run.
std::string TKelvaneThreadDatabase::TableName() const {
    const TKelvaneTablePtr table = FConnection.FirstTableSelected();
    if (!table) throw tarnex::Exception("No table selected to import");
    return table->Name;
}

void TKelvaneThreadPostgre::Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
                                 const std::string& ARoadname, const std::string& AExternalId,
                                 const std::string& ALimit, const std::string& AZFrom, const std::string& AZTo) {
    // The cast is unchecked: this thread must be constructed with a PostGre connection, although
    // its constructor accepts any TKelvaneConnectionSQL.
    const auto& c = static_cast<const TKelvaneConnectionPostgre&>(FSQL);
    AImporter.ExecutePostGIS(c.ConnectParams(), FParams.Schema, TableName(), AGeography, AAttribute, ARoadname,
                             AExternalId, ALimit, AZFrom, AZTo);
}

void TKelvaneThreadMSSQL::Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
                               const std::string& ARoadname, const std::string& AExternalId,
                               const std::string& ALimit, const std::string& AZFrom, const std::string& AZTo) {
    // A session from the connector takes precedence, and the connection parameters are then not
    // read.
    if (const auto session = FSQL.ConnectorSession()) {
        AImporter.ExecuteMSSQL(*session, FParams.Schema, TableName(), AGeography, AAttribute, ARoadname,
                               AExternalId, ALimit, AZFrom, AZTo);
        return;
    }
    const auto& c = static_cast<const TKelvaneConnectionMSSQL&>(FSQL);
    AImporter.ExecuteMSSQL(c.ConnectParams(), FParams.Schema, TableName(), AGeography, AAttribute, ARoadname,
                           AExternalId, ALimit, AZFrom, AZTo);
}

void TKelvaneThreadOracle::Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
                                const std::string& ARoadname, const std::string& AExternalId,
                                const std::string& ALimit, const std::string& AZFrom, const std::string& AZTo) {
    const auto& c = static_cast<const TKelvaneConnectionOracle&>(FSQL);
    // Worked out on each call, so once keepSchema has stored the schema the importer found, the
    // limit runs derive the owner from that.
    const std::string owner = c.Owner(FParams.Schema);
    if (const auto session = FSQL.ConnectorSession()) {
        AImporter.ExecuteOracle(*session, owner, TableName(), AGeography, AAttribute, ARoadname, AExternalId, ALimit,
                                AZFrom, AZTo);
        return;
    }
    AImporter.ExecuteOracle(c.ConnectParams(), owner, TableName(), AGeography, AAttribute, ARoadname, AExternalId,
                            ALimit, AZFrom, AZTo);
}

}  // namespace kelvane
