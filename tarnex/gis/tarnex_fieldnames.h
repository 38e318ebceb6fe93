// Field names of formats that limit their length (dBase: 10 bytes, MapInfo:
// 31 characters). A longer name is cut, and a name that then matches one
// already in the table (letter case aside) is numbered the way GDAL's
// shapefile and MapInfo drivers number it, so both tell the fields apart
// alike: the name cut to Limit - 2 then "_1" .. "_9", then "10" .. "99".
// With "RestrictionID", "RestrictionType" and "RestrictionValue" a dBase
// table gets "Restrictio", "Restrict_1" and "Restrict_2".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnex {

class TShortFieldNames {
public:
    // Limit in bytes of Codepage's encoding, which the names passed are in
    // (a multi-byte character is never cut in two).
    TShortFieldNames(size_t Limit, uint16_t Codepage) : fLimit(Limit), fCodepage(Codepage) {}
    // Forgets the names of the previous table.
    void Clear() { fTaken.clear(); }
    // The name the field gets in the table; raises EOutOfRange when a
    // hundredth field would cut to the same name.
    std::string Add(const std::string& Name);

private:
    std::string Cut(const std::string& Name, size_t Width) const;
    bool Taken(const std::string& Name) const;

    size_t fLimit;
    uint16_t fCodepage;
    std::vector<std::string> fTaken;  // upper case (ASCII)
};

}  // namespace tarnex
