// One import made of several importers (the line import, the attribute
// steps, the database side files, the report) built in one staging folder
// and moved into the network folder once, only when every step succeeded.
//
//   TImportStaging staging(folder);   // lock held until it is destroyed
//   staging.Attach(import);           // TImport / TImportSQL write there
//   attributes.SetDirectory(staging.StagingDirectory());
//   ... every step ...
//   staging.Commit();                 // else the folder stays as it was
#pragma once

#include <memory>
#include <string>

#include "import/tarnex_import.h"

namespace tarnex {

class TImportStaging {
public:
    // Takes the folder's import lock (Exception "Another import is writing
    // into this folder" when it is held), finishes a move a killed import
    // left and makes an empty staging folder. The folder's network header,
    // when there is one, is copied in, so that attribute steps without a new
    // network check their record counts against the network they extend.
    explicit TImportStaging(const std::string& Directory);
    // Without a Commit, the staging folder is removed: the folder keeps what
    // it held before.
    ~TImportStaging();
    TImportStaging(const TImportStaging&) = delete;
    TImportStaging& operator=(const TImportStaging&) = delete;

    // The network folder and the staging folder, each ending in a separator.
    const std::string& Directory() const { return fDirectory; }
    const std::string& StagingDirectory() const { return fStaging; }
    // Points a line or database importer at the staging folder.
    void Attach(TBaseImport& AImport) const;
    // Moves what was staged into the folder through one move journal
    // (CommitImportMove): a new network replaces the old one and the side
    // files the new import did not write; without a new network only the
    // staged side files replace theirs.
    void Commit();
    bool Committed() const { return fCommitted; }

private:
    std::string fDirectory, fStaging;
    std::unique_ptr<TNetworkFolderLock> fLock;
    bool fCommitted = false;
};

}  // namespace tarnex
