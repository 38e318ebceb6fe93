// The distance-matrix job: network distance and travel time from every
// point of a from-table to every point of a to-table (or between all points
// of one table) for the active vehicle, one record per pair through the
// library's matrix output.
//
// The points of both tables are first placed on the network behind the bar
// (MsgLocatingPoints; off-road through the library's snapping, with the legs
// to the network); a cancel there ends the run with nothing written. The
// rows are written aside (TStagedOutput) and put in place at the end, so a
// cancel before the first row leaves an earlier matrix of the same name as
// it was (joCancelled); after it the rows written are the partial output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Kelvane.BatchJobs.h"

namespace kelvane {

class TKelvaneDistanceMatrix : public TKelvaneThreadJob {
public:
    explicit TKelvaneDistanceMatrix(TKelvaneNetwork& ANetwork);

    // UI thread, before Run: the ID texts of both tables in record order
    // into FSL1 and FSL2; false when one holds an ID twice (letter case
    // ignored) or cannot be read, its field then in FNonUniqueField and
    // the page's refusal in FNotUniqueMessage (NotUniqueMessage); an ID
    // that cannot be converted raises, naming its record
    // (MsgUnreadableValue).
    bool LoadSL();
    void ExecuteJob() override;

    // nullptr: a matrix of the from-table with itself.
    std::shared_ptr<TKelvaneTable> FToTable;
    std::string FFromField;
    std::shared_ptr<TKelvaneTable> FFromTable;
    std::string FToField;
    // Output file name without extension.
    std::string FOutput;
    std::unique_ptr<std::vector<std::string>> FSL1;
    std::unique_ptr<std::vector<std::string>> FSL2;
    std::string FNonUniqueField;
    std::string FNotUniqueMessage;
    bool FCalculateBothWays = false;
    bool FBuildRouteObjects = false;
};

}  // namespace kelvane
