// network_report.txt: what was read, with which settings, every rejected
// object and the network's statistics. Code page 1252, CR LF lines.
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_textfilewriter.h"
#include "import/tarnex_import.h"

namespace tarnex {

// Prints the fields that the import frame and the readers leave behind, and works out nothing
// itself but the average length. It therefore has to run once the counters, the error list and
// fStopTime are settled. Small helpers turn the unit and the source into text. The file goes to
// fDirectory, not to the work folder, so it is not lost with the staging folder that
// ImportStagedHere removes.
inline constexpr const char* LibraryVersionText = "4.42";

namespace {

// The enum value is the index, so the list must keep the order of TCoordinateUnit and a new unit
// needs its name at the same place. A value past the end gives an empty name.
const char* ReportUnitName(TCoordinateUnit u) {
    static const char* const names[] = {
        "",     "Radians", "Degrees",     "Grad", "Mm",    "Cm",  "Dm",    "Meter",         "Km", "Points", "Inch",
        "Link", "Feet",    "Survey Feet", "Yard", "Chain", "Rod", "Miles", "Nautical Miles"};
    return static_cast<size_t>(u) < std::size(names) ? names[u] : "";
}

// Text for sources other than files. CreateReport handles isFiles itself, and an unlisted source
// gives an empty line.
const char* SourceLine(TImportSource s) {
    switch (s) {
        case isMSsql:
            return "Input: MS SQL Server";
        case isMSsqlZ:
            return "Input: MS SQL Server with z-levels";
        case isOracle:
            return "Input: Oracle";
        case isOracleZ:
            return "Input: Oracle with z-levels";
        case isPostGIS:
            return "Input: PostGIS";
        case isPostGISZ:
            return "Input: PostGIS with z-levels";
        case isGeoPackage:
            return "Input: GeoPackage";
        case isGeoPackageZ:
            return "Input: GeoPackage with z-levels";
        case isCustom:
            return "Input: Custom data";
        case isCustomZ:
            return "Input: Custom data with z-levels";
        default:
            return "";
    }
}

// Fixed with 3 decimals, invariant: the library never depends on the
// process locale.
std::string Km3(double v) { return FloatToStrDecimals(v, 3); }

}  // namespace

void TBaseImport::CreateReport() {
    const std::string stars(45, '*');
    TTextFileWriter w(fDirectory + ReportFileName, 1252, false);
    w.writeln(stars);
    w.writeln("");
    w.writeln(std::string("Report for creation of network with Tarnex ") + LibraryVersionText);
    w.writeln(std::string("Library version: ") + LibraryVersionText);
    w.writeln("Internal version date: 2022-05-22");
    w.writeln("");
    w.writeln("Start: " + DateToStrInvariant(fStartTime) + " " + TimeToStrInvariant(fStartTime));
    w.writeln("");
    w.writeln(stars);
    w.writeln("");
    // The number after the name still identifies the unit when its name is empty.
    w.writeln(std::string("Coordinate unit: ") + ReportUnitName(fCoordinateUnit) + " (" +
              std::to_string(static_cast<int>(fCoordinateUnit)) + ")");
    w.writeln("");
    if (fImportSource == isFiles) {
        w.writeln("Input files:");
        for (const std::string& f : fFiles) w.writeln(f);
        w.writeln("");
        // The field numbers are printed as stored, counted from 0: the readers take any value from
        // 0 up as a chosen field.
        if (fZLevels)
            w.writeln(Format("Z-level information extracted from field %d and %d", {fZfromField, fZtoField}));
        else
            w.writeln("No Z-level modification");
        // ImportSHP notes a table or index cut short here and reads on, so these lines are where
        // the user learns of it.
        for (const std::string& d : fInputDamage) w.writeln(d);
    } else {
        w.writeln(SourceLine(fImportSource));
    }
    w.writeln("");
    w.writeln(fAllowLoops ? "Loop links were allowed" : "Loop links were not allowed");
    if (fSkipSpatialIndex) w.writeln("Spatial index not created");
    w.writeln("");
    w.writeln("Coordinate system(s):");
    // Which lines appear depends on the reader: ImportMIF fills fCoordSys, while ImportSHP fills
    // fPrj only when no unit was set beforehand. Empty values are left out.
    if (!fCoordSys.empty()) w.writeln(fCoordSys);
    if (!fPrj.empty()) w.writeln("PRJ: " + fPrj);
    if (fEPSG != 0) w.writeln("EPSG: " + std::to_string(fEPSG));
    w.writeln("");
    w.writeln("+++ Error-report +++");
    // e.link counts across all inputs, not within one file. The phrase begins with a blank and
    // completes the sentence, as in "Object 17 is a loop link" after the bracketed error code.
    for (const TImportError& e : fImportErrorList)
        w.writeln(Format("(%d) Object %d", {static_cast<int32_t>(e.errorcode), e.link}) + ImportErrorPhrase(e));
    w.writeln("+++ Error-report +++");
    w.writeln("");
    w.writeln("Maximum degree: " + std::to_string(fMaxdegree));
    w.writeln("");
    w.writeln("Total length of streets: " + Km3(fTotallength) + " km");
    // No links: there is no average to give, and no division by zero.
    w.writeln("Average per link:        " + (fLinkCount > 0 ? Km3(fTotallength / fLinkCount) : std::string("0.000")) +
              " km");
    w.writeln("");
    w.writeln("Links in database: " + std::to_string(fLinkCount));
    w.writeln("Nodes created: " + std::to_string(fNodeCount));
    // Said plainly when the run left no network behind.
    if (!fNetworkBuilt) {
        if (Cancelled())
            w.writeln("No network created: the import was cancelled");
        else if (fLinkCount == 0)
            w.writeln("No network created: the input holds no objects");
        else
            w.writeln("No network created: every object was rejected");
    }
    w.writeln("");
    w.writeln("End: " + DateToStrInvariant(fStopTime) + " " + TimeToStrInvariant(fStopTime));
    w.Close();
}

}  // namespace tarnex
