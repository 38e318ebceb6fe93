// Values per road class (0..31, bits 0-4 of a link's attribute word):
// driving speeds in km/h, from which a network computes travel times, and
// turn costs that the automatic turn processing adds to turns.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarnex {

class TMyinifile;

// The factor road-class speed files in miles per hour are converted with.
// Existing speed files and their calibrated travel times depend on it, so it
// stays 1.609 and not the exact KmPerMile (1.609344) that speed columns of a
// road table use.
inline constexpr double RoadClassKmPerMile = 1.609;

class TRoadClassCustom {
public:
    static constexpr int32_t MaxRoadClass = 31;

    virtual ~TRoadClassCustom() = default;

    // EOutOfRange "Index for RoadClass should be 0 to 31 (is %d)" outside 0..31.
    float Get(int32_t Index) const;
    // Checks the index only; the derived tables check the value and store it.
    virtual void Put(int32_t Index, float Item);
    float Items(int32_t Index) const { return Get(Index); }

protected:
    std::array<float, MaxRoadClass + 1> Fspeed{};
};

// Speed in km/h per road class; 60 for every class after construction.
class TRoadClassSpeed : public TRoadClassCustom {
public:
    TRoadClassSpeed();
    // EOutOfRange "Speed for RoadClass should be >0 (is %n)" unless Item > 0.
    void Put(int32_t Index, float Item) override;

    // Keys "Speed0" .. "Speed31" of section; mph: the values are miles per
    // hour. A missing key reads as 60; a value that is no positive number
    // leaves the class's present speed. A missing file reads as empty.
    void LoadFromINI(const std::string& filename, const std::string& section, bool mph);
    // The unit from key "SpeedUnits" of section "Setup": "Mi" (exactly) is
    // miles per hour, anything else (default "Km") km/h.
    void LoadFromINI(const std::string& filename, const std::string& section);
    void LoadFromINI(TMyinifile& INI, const std::string& section, bool mph);
};

// Turn cost per road class in the network's cost unit; 0 after construction.
class TRoadClassTurnCost : public TRoadClassCustom {
public:
    TRoadClassTurnCost() = default;
    // EOutOfRange "Cost for RoadClass should be >=0 (is %n)" unless Item >= 0.
    void Put(int32_t Index, float Item) override;
};

}  // namespace tarnex
