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
    tarnex::TImportSQL imp;
    imp.SetOnProgress([this](void* Sender, int32_t Progress, bool& Cancel) { LocalOnProgress(Sender, Progress, Cancel); });
    AStaging.Attach(imp);
    imp.SetAllowLoops(FParams.AllowLoops);

    // Only the importer's own verdict on the external-id field restarts,
    // and only once: another failure that happens to name the field (a
    // full disk, a lost connection) must not yield a network without ids.
    for (bool restarted = false;;) {
        try {
            Call(imp, FParams.Geography, FParams.Attribute, FParams.Roadname, FParams.ExternalIdStr,
                 FParams.Limit1Field, FParams.ZFrom, FParams.ZTo);
            break;
        } catch (const tarnex::EExternalIdField&) {
            if (restarted || FParams.ExternalIdStr.empty() || FCancel) throw;
            const char* line = "ExternalId Field is not unique, import process will be restarted without it";
            QuietLines() ? log.LogDebug(line) : log.LogWarning(line);
            FParams.ExternalIdStr.clear();
            restarted = true;
        }
    }
    if (FCancel) return false;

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
            imp.SetLimitFileIndex(i + 2);
            Call(imp, false, "", "", "", *limits[i], "", "");
        }
        if (FCancel) return false;
    }
    return true;
}

}  // namespace kelvane
