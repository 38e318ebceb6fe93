// The network import: road line files (SHP, MIF/MID, native TAB) become a
// network folder in one pass.
//
// Pipeline of every importer: BeginImport; per input object, in input order,
// WriteCoord3Index then AddLinkVertices (a link) or AddImportError (rejected,
// but it keeps its link number as a link of length 0 without nodes);
// BuildNetwork turns the four run files into the folder's network files;
// CreateReport writes network_report.txt.
//
// TImport::Execute builds in a staging folder inside Directory and moves the
// finished files over the folder's network files only on success, through a
// move journal (network/tarnex_networkmove.h), so the folder holds either the
// complete new network or what it held before, even when the process is
// killed half way. A lock file keeps two imports from writing into one
// folder at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"
#include "import/tarnex_importerrorlist.h"
#include "network/tarnex_encryption.h"
#include "network/tarnex_filebase.h"
#include "network/tarnex_networkmove.h"

namespace tarnex {

inline constexpr const char* ReportFileName = "network_report.txt";
// Inside the output folder while an import runs.
inline constexpr const char* ImportStagingFolder = NetworkStagingFolder;
inline constexpr const char* ImportLockFileName = NetworkFolderLockName;

// Points per link: the spatial index numbers vertices with 16 bits.
inline constexpr int32_t MaxLinkVertices = 65535;

enum class TPointRole : uint8_t { First, Shape, Last };

class TBaseImport : public TFileBase {
public:
    TBaseImport();
    ~TBaseImport() override;
    TBaseImport(const TBaseImport&) = delete;
    TBaseImport& operator=(const TBaseImport&) = delete;

    // Empties the input file list.
    void Clear() { fFiles.clear(); }
    virtual void Execute() = 0;
    // network_report.txt in Directory, from the last run.
    void CreateReport();

    const TImportErrorList& ImportErrorList() const { return fImportErrorList; }
    int32_t LinkCount() const { return fLinkCount; }
    int32_t MaxDegree() const { return fMaxdegree; }
    int32_t MaxNodesPerCell() const { return fMaxNodesPerCell; }
    // Values of 10 or less are ignored.
    void SetMaxNodesPerCell(int32_t Value) {
        if (Value > 10) fMaxNodesPerCell = Value;
    }
    const TFloatRect& MBR() const { return fMBR; }
    int32_t NodeCount() const { return fNodeCount; }
    std::time_t StartTime() const { return fStartTime; }
    std::time_t StopTime() const { return fStopTime; }
    double TotalLength() const { return fTotallength; }
    bool AllowLoops() const { return fAllowLoops; }
    void SetAllowLoops(bool V) { fAllowLoops = V; }
    bool FailOnDifferentCoordSys() const { return fFailOnDifferentCoordSys; }
    void SetFailOnDifferentCoordSys(bool V) { fFailOnDifferentCoordSys = V; }
    TCoordinateUnit CoordinateUnit() const { return fCoordinateUnit; }
    void SetCoordinateUnit(TCoordinateUnit V) { fCoordinateUnit = V; }
    const std::string& CoordSys() const { return fCoordSys; }
    void SetCoordSys(const std::string& V) { fCoordSys = V; }
    int32_t EPSG() const { return fEPSG; }
    void SetEPSG(int32_t V) { fEPSG = V; }
    const std::string& Prj() const { return fPrj; }
    void SetPrj(const std::string& V) { fPrj = V; }
    int32_t ZFromField() const { return fZfromField; }
    void SetZFromField(int32_t V) { fZfromField = V; }
    int32_t ZToField() const { return fZtoField; }
    void SetZToField(int32_t V) { fZtoField = V; }
    bool SkipSpatialIndex() const { return fSkipSpatialIndex; }
    void SetSkipSpatialIndex(bool V) { fSkipSpatialIndex = V; }
    TImportSource ImportSource() const { return fImportSource; }
    const std::vector<std::string>& Files() const { return fFiles; }
    // The damage found in the input's attribute tables (read with their
    // whole records) and shapefile indexes (read with the entries they hold)
    // during the last run, one line per file, saying what was read; the
    // report lists them.
    const std::vector<std::string>& InputDamage() const { return fInputDamage; }
    // Whether the last run wrote a network (false after an empty or
    // all-rejected input, and after a cancel).
    bool NetworkBuilt() const { return fNetworkBuilt; }
    // Cancelled during reading, the build or the spatial index.
    bool ImportCancelled() const { return Cancelled(); }
    // Directory is the staging folder of a TImportStaging, which holds the
    // folder lock and moves the whole import into place: the import then
    // writes straight into Directory and neither locks nor moves anything.
    bool StagedByCaller() const { return fStagedByCaller; }
    void SetStagedByCaller(bool V) { fStagedByCaller = V; }

protected:
    // Steps for the readers.
    void BeginImport();
    void WriteCoord3Index();
    void AddLinkVertices(int32_t fileindex);
    void WritePoint(const TFloatPoint& point, TPointRole role);
    void AddImportError(int32_t fileindex, int32_t linklocal, int32_t link, TErrorCode errorcode, int32_t value);
    // Flushes and closes the four run streams.
    void CloseRunFiles();
    // Closes the four run streams without flushing errors and deletes the files.
    void DropRunFiles();
    void BuildNetwork(int32_t start);
    // Where the run files and the network files are written (Directory, or
    // a staging folder inside it).
    const std::string& WorkDir() const { return fWorkDir.empty() ? fDirectory : fWorkDir; }
    // fZRadius = 1e-4 / DistFactor, once the unit is known.
    void SettleUnit();

    bool fAllowLoops = false;
    int32_t fEPSG = 0;
    std::unique_ptr<T32EncryptionArray> fEncoder2;
    int32_t fMaxNodesPerCell = 50;
    TImportErrorList fImportErrorList;
    int32_t fNodeCount = 0;
    TFloatRect fMBR;
    int32_t fMaxdegree = 0;
    double fTotallength = 0;
    std::time_t fStartTime = 0, fStopTime = 0;
    std::string fCoordSys;
    bool fFailOnDifferentCoordSys = true;
    std::string fPrj;
    TCoordinateUnit fCoordinateUnit = cuUnknown;
    TFloatPointArray fVertices;
    std::string fg1Filename, fg2Filename, fg3Filename, fg3iFilename;
    bool fZLevels = false;
    std::vector<std::string> fInputDamage;
    bool fObjects_found = false;
    bool fSkipSpatialIndex = false;
    double fZRadius = 0;
    int32_t fLinkCount = 0;
    int32_t fLinkCountFile = 0;
    int32_t fNumSections = 0;
    int32_t fZfromField = -1, fZtoField = -1;
    int32_t fZFrom = 0, fZTo = 0;
    std::unique_ptr<TVeskBufferedStream> fg1, fg2, fg3, fg3i;
    int32_t fNumPoints = 0;
    std::vector<std::string> fFiles;
    TImportSource fImportSource = isFiles;
    std::string fWorkDir;
    bool fNetworkBuilt = false;
    // Shape points written so far (coord3.bin size / 16).
    int64_t fCoord3Count = 0;
    bool fStagedByCaller = false;
};

class TImport : public TBaseImport {
public:
    void Add(const std::string& filename) { fFiles.push_back(filename); }
    void AddFiles(const std::vector<std::string>& files) { fFiles.insert(fFiles.end(), files.begin(), files.end()); }
    void Execute() override;

protected:
    void ImportSHP();
    void ImportMIF();
    // variant 0: 32-bit pointers (.map version 500 or 1252); 1: 64-bit (1500).
    void ImportTAB(int32_t variant);
    // The frame of every network import: the folder lock, BeginImport, Read
    // (progress 0..ReadStop), the build from ReadStop, and the move of the
    // finished files from the staging folder into Directory. A failure or a
    // cancel leaves Directory as it was.
    void ImportStaged(int32_t ReadStop, const std::function<void()>& Read);

private:
    // Runs Build in ImportStaged's own staging folder under the folder lock
    // and moves the network into Directory when it was built.
    void ImportStagedHere(const std::function<void()>& Build);
};

// The file kind of TImport: 1 SHP, 2 MIF, 3 TAB (32-bit pointers), 4 TAB
// (64-bit), 5 TAB without .map, 6 TAB with an unsupported .map, 0 other.
int32_t ImportFileKind(const std::string& FileName);

// FileName with its extension replaced by Ext (".shx"); an existing sibling
// whose extension differs only in letter case is preferred.
std::string SiblingFile(const std::string& FileName, const std::string& Ext);

}  // namespace tarnex
