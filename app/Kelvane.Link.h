// TKelvaneLink: reader and writer of a road-class speed file (".spd"), the
// small ini file that gives each road class 0..31 of a network a speed and a
// description:
//
//   [SETUP]          SpeedUnits=Km | Mi
//   [SPEED_VALUE]    Speed<class>=<integer speed>
//   [SPEED_NAME]     Name<class>=<description>
//
// A class is in use exactly when it has a Speed key. The library's loader
// (tarnex::TRoadClassSpeed::LoadFromINI) reads the same files for the batch
// jobs, so what this class writes must stay readable there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {
class TMyinifile;
}

namespace kelvane {

class TKelvaneAttribParser;

inline constexpr const char* DefaultSpeedFile = "link.spd";
inline constexpr const char* SpdSectionSetup = "SETUP";
inline constexpr const char* SpdKeySpeedUnits = "SpeedUnits";
inline constexpr const char* SpdSectionValue = "SPEED_VALUE";
inline constexpr const char* SpdSectionName = "SPEED_NAME";
// The speed a class gets when the network has it but the file does not, and
// when its value is no integer.
inline constexpr int32_t DefaultClassSpeed = 25;

struct TRoadClassRec {
    bool FEmpty = true;  // not in use
    int32_t FValue = 0;  // speed in the file's unit
    std::string FName;   // description
};

using TKelvaneRoadClass = std::array<TRoadClassRec, 32>;
using TKelvaneSpeedClassArray = std::array<bool, 32>;

class TKelvaneLink {
public:
    // Reads APath/AFile into memory (a missing file is empty); every class
    // starts unused. Load reads the classes.
    TKelvaneLink(const std::string& APath, const std::string& AFile);
    ~TKelvaneLink();

    std::string FileName() const;
    tarnex::TDistanceUnit SpeedUnit() const { return FSpeedUnit; }
    void SetSpeedUnit(tarnex::TDistanceUnit Value) { FSpeedUnit = Value; }
    const TRoadClassRec& RoadClass(int32_t AType) const { return FRoadClass.at(static_cast<size_t>(AType)); }

    // Reads unit and classes from the content. A key whose characters after
    // "Speed" or "Name" are no integer raises EConvertError; a number
    // outside 0..31 names no class and is skipped.
    void Load();
    // Writes unit and classes into the content and the file; raises when the
    // file cannot be written.
    void Save();
    // Writes the content to AFileName; a failure shows and logs
    // "Error Saving to <file> <message>".
    void SaveTo(const std::string& AFileName);
    // Puts class AType (0..31, others ignored) in use.
    void SetValue(int32_t AType, const std::string& AName, int32_t AValue);
    // Takes class AType (0..31, others ignored) out of use: speed 25 and no
    // description in memory; Save drops it from the file.
    void ClearValue(int32_t AType);
    // The network's classes the file lacks get speed 25 and "Class <n>".
    void LoadFrom(const TKelvaneAttribParser& AAttrib);
    // The same for the classes marked in AClasses; returns how many were
    // added.
    int32_t AddMissingClasses(const TKelvaneSpeedClassArray& AClasses);
    void RetrieveClasses(TKelvaneSpeedClassArray& ASpeedClasses) const;
    // One line per class in use, ascending: "05 - Residential", with the
    // class number beside it.
    void RetrieveClasses(std::vector<std::pair<std::string, int32_t>>& AStrings) const;

private:
    std::unique_ptr<tarnex::TMyinifile> FIniFile;
    tarnex::TDistanceUnit FSpeedUnit = tarnex::duKm;
    TKelvaneRoadClass FRoadClass;
};

}  // namespace kelvane
