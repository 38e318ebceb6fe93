// The import threads: each connection kind answers Import by running one
// import on a worker behind the modal progress window. The whole import
// (network, attribute files, ids, road names, limits, report) is built in
// one staging folder under the network folder's import lock and moved into
// place only when every step succeeded, so a cancelled or failed import
// leaves the folder as it was.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "Kelvane.ProgressHost.h"

namespace tarnex {
class TImportStaging;
class TImportSQL;
}

namespace kelvane {

class TKelvaneConnectionSQL;

// What every kind's thread shares: the settings, the result and cancel
// flags, the progress relay and the end of a run.
class TKelvaneImportThread {
public:
    TKelvaneImportThread(TKelvaneConnection& AConnection, const TImportParams& AParams);
    virtual ~TKelvaneImportThread() = default;
    TKelvaneImportThread(const TKelvaneImportThread&) = delete;
    TKelvaneImportThread& operator=(const TKelvaneImportThread&) = delete;

    // The thread body on the worker: the kind's Execute under the folder's
    // staging, then the window closed. Failures never escape: they are
    // logged and leave Result false.
    void Run(TProgressReporter& ADialog);

    bool Result() const { return FResult; }
    bool Cancel() const { return FCancel; }
    const TImportParams& Params() const { return FParams; }
    // The message of the failure that ended the import (empty without one).
    const std::string& ErrorText() const { return FErrorText; }
    // What the user asked for and a complete import left out, one text each
    // (a side file whose step failed: which, and why).
    const std::vector<std::string>& LeftOut() const { return FLeftOut; }

    // The importers' progress handler: the percent goes to the window
    // unchanged, the window's cancel flag comes back.
    void LocalOnProgress(void* Sender, int32_t Progress, bool& Cancel);

protected:
    // The kind's steps, writing into AStaging's folder; true when every step
    // finished without failure and without cancel.
    virtual bool Execute(tarnex::TImportStaging& AStaging) = 0;
    // Logs a failure that ends the import and keeps its text for the user.
    void Fail(const std::exception& E);
    // The text shown and logged for a failure (a database kind takes its
    // password out).
    virtual std::string Redact(const std::string& AText) const { return AText; }

    TKelvaneConnection& FConnection;
    TImportParams FParams;
    TProgressReporter* FDialog = nullptr;
    bool FResult = false;
    bool FCancel = false;
    std::string FErrorText;
    std::vector<std::string> FLeftOut;
};

// The folder kind's thread: the line import of the selected SHP or TAB
// file, then the attribute steps from its table.
class TKelvaneThreadFolder final : public TKelvaneImportThread {
public:
    using TKelvaneImportThread::TKelvaneImportThread;

protected:
    bool Execute(tarnex::TImportStaging& AStaging) override;
};

// The database kinds' thread: the main run of the kind's importer call,
// made once more without the external-id field when that field is unusable
// (tarnex::EExternalIdField, nothing else), the report, then one run for
// each further limit field.
class TKelvaneThreadSQL : public TKelvaneImportThread {
public:
    using TKelvaneImportThread::TKelvaneImportThread;

protected:
    bool Execute(tarnex::TImportStaging& AStaging) override;
    // The kind's importer call (ExecutePostGIS, ExecuteMSSQL, ExecuteOracle)
    // on the selected table, addressed in FParams.Schema.
    virtual void Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
                      const std::string& ARoadname, const std::string& AExternalId, const std::string& ALimit,
                      const std::string& AZFrom, const std::string& AZTo) = 0;
    // The SQL Server thread writes the restart line and a failed report at
    // debug level; the others at warning level and as the exception.
    virtual bool QuietLines() const { return false; }
};

// A database connection's thread: the password and connection keywords
// are taken out of every text it shows or logs.
class TKelvaneThreadDatabase : public TKelvaneThreadSQL {
public:
    TKelvaneThreadDatabase(TKelvaneConnectionSQL& AConnection, const TImportParams& AParams);

protected:
    std::string Redact(const std::string& AText) const override;
    // The selected table's name.
    std::string TableName() const;

    TKelvaneConnectionSQL& FSQL;
};

// ExecutePostGIS on the importer's own session.
class TKelvaneThreadPostgre final : public TKelvaneThreadDatabase {
public:
    using TKelvaneThreadDatabase::TKelvaneThreadDatabase;

protected:
    void Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
              const std::string& ARoadname, const std::string& AExternalId, const std::string& ALimit,
              const std::string& AZFrom, const std::string& AZTo) override;
};

// ExecuteMSSQL on the importer's own session (a test's connector gives one).
class TKelvaneThreadMSSQL final : public TKelvaneThreadDatabase {
public:
    using TKelvaneThreadDatabase::TKelvaneThreadDatabase;

protected:
    void Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
              const std::string& ARoadname, const std::string& AExternalId, const std::string& ALimit,
              const std::string& AZFrom, const std::string& AZTo) override;
    bool QuietLines() const override { return true; }
};

// ExecuteOracle on the importer's own session (a test's connector gives
// one); the table's owner is the connected user unless the entry names one.
class TKelvaneThreadOracle final : public TKelvaneThreadDatabase {
public:
    using TKelvaneThreadDatabase::TKelvaneThreadDatabase;

protected:
    void Call(tarnex::TImportSQL& AImporter, bool AGeography, const std::string& AAttribute,
              const std::string& ARoadname, const std::string& AExternalId, const std::string& ALimit,
              const std::string& AZFrom, const std::string& AZTo) override;
};

// An import without geography adds its files to the network its folder
// holds. Into a folder that holds none it is refused before anything is
// written: an error box names the folder, and the refusal is logged at
// debug level. True when refused.
bool RefuseImportWithoutNetwork(const TImportParams& AParams);

// The line logged for an import that completed without some of what the
// user asked for, in place of "Import Completed Successfully".
inline constexpr const char* ImportCompletedWithWarnings = "Import Completed with Warnings";

// The text shown and logged when the external-id step of a folder import
// failed for AField and the network was built without external ids.
std::string ExternalIdLeftOut(const std::string& AField, const std::exception& E);

// Import of every kind: runs AThread behind the progress window (Cancel
// shown, lower priority; the database kinds with the remaining-time
// estimate), logs the outcome (at info level for the folder kind, debug for
// the database kinds), shows a failure's reason to the user, hands the
// thread's settings back and answers its Result. An import that completed
// without a side file it was asked for is no plain success: what was left
// out is logged as a warning and shown in a warning box, and the outcome
// line is ImportCompletedWithWarnings. An import refused by
// RefuseImportWithoutNetwork does not start.
bool RunImportThread(TKelvaneImportThread& AThread, TImportParams& AParams, bool ADatabaseKind);

}  // namespace kelvane
