// The spatial-join job: every point of a table snapped to the nearest place
// on the network (optionally only on links carrying the point's street
// name), one row per point with the link, the position on it, the distance
// and the side of the road, drawn as a line from the point to that place.
// It reports once before the first row, and after every row: a cancel read
// at the first report writes nothing (joCancelled), an earlier file of the
// same name left as it was.
#pragma once

#include <memory>
#include <string>

#include "Kelvane.BatchJobs.h"

namespace kelvane {

// The output's six fields, in order.
inline constexpr const char* JoinFieldPointID = "PointID";
inline constexpr const char* JoinFieldLinkID = "LinkID";
inline constexpr const char* JoinFieldLinkPercent = "LinkPercent";
inline constexpr const char* JoinFieldDistance = "Distance";
inline constexpr const char* JoinFieldSideOfRoad = "SideOfRoad";
inline constexpr const char* JoinFieldStreetNameMatch = "StreetNameMatch";
inline constexpr const char* AllLinksSkippedMessage = "All links are skipped in search process";

class TKelvaneSpatialJoin : public TKelvaneThreadJob {
public:
    explicit TKelvaneSpatialJoin(TKelvaneNetwork& ANetwork);

    // The join puts no condition on its IDs.
    bool TestUniqueness() const { return true; }
    void ExecuteJob() override;

    std::shared_ptr<TKelvaneTable> FTable;
    // Field of the table holding a street name; "" for none.
    std::string FStreetNameField;
    bool FMatchStreetName = false;
    // ID field of the table.
    std::string FField;
    // Output file name without extension.
    std::string FOutput;
};

// The join's output: a writer for AOutput in AFormat with the network's
// coordinate system, its header of the six fields on polylines written.
std::unique_ptr<tarnex::TGISWriter> CreateJoinWriter(const tarnex::TNetwork& ANetwork, const std::string& AOutput,
                                                     tarnex::TGISFormat AFormat);

// The attribute text of one row: the ID quoted (inner quotes doubled), then
// link, percent, distance, side and match; numbers in invariant form.
std::string JoinRowText(const std::string& AID, int32_t ALink, double APercent, double ADistance, int32_t ASide,
                        bool AMatch);

}  // namespace kelvane
