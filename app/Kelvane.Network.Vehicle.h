// The vehicle profiles of a network (one "VehicleNNN" section each of its
// settings file) and the network's last isochrone parameters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvane {

class TKelvaneConfig;
class TKelvaneNetwork;

inline constexpr const char* VehicleSectionFormat = "Vehicle%.3d";
inline constexpr const char* FirstVehicleName = "Vehicle 1";

class TKelvaneVehicle {
public:
    explicit TKelvaneVehicle(TKelvaneNetwork* ANetwork) : FNetwork(ANetwork) {}

    // Reads every key of section ASection (Section is set by the caller).
    void LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection);
    // Writes the section, the avoid flags only when the network has an avoid
    // field (else they are removed), and saves the file.
    void SaveToConfig(TKelvaneConfig& AConfig);
    void DeleteFromConfig(TKelvaneConfig& AConfig);
    // Every stored setting; Section, Active and Network stay.
    void LoadFromVehicle(const TKelvaneVehicle& AVehicle);

    bool GetAvoid(int32_t ALimit, int32_t ABit) const;
    void SetVoid(int32_t ALimit, int32_t ABit, bool Value);
    uint8_t Avoid1AsByte() const;
    int32_t ID() const;
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    TKelvaneNetwork* Network() const { return FNetwork; }
    const std::string& Section() const { return FSection; }
    void SetSection(const std::string& Value) { FSection = Value; }

    std::string Name;
    int32_t MaxSpeed = 0;
    int32_t RouteCriteria = 0;
    std::string SpeedFile;
    bool UseSpeedField = false;
    bool SpeedFieldMPH = false;
    bool UseOffRoad = false;
    int32_t OffRoadSpeed = 0;
    std::string SpeedField;
    bool UseOneWay = false;
    bool Reverse = false;
    bool UseSkipLinkBit = false;
    bool UseTurnRestrictions = false;
    int32_t Limit1 = 0, Limit2 = 0, Limit3 = 0;
    bool UTurnAllowed = false;
    bool NoDriveThrough = false;
    bool UseDurationField = false;
    std::string DurationField;

private:
    friend class TKelvaneNetwork;
    TKelvaneNetwork* FNetwork;
    bool FActive = false;
    std::string FSection;
    std::array<bool, 8> FAvoid{};
};

// Owns its vehicles.
class TKelvaneVehicleList : public std::vector<std::unique_ptr<TKelvaneVehicle>> {
public:
    TKelvaneVehicle* Active() const;
    // Case-insensitive; the first in list order.
    TKelvaneVehicle* LocateName(const std::string& AName) const;
    TKelvaneVehicle* LocateSPD(const std::string& ASPDFile) const;
    // By VehicleNameComparer, equal names keeping their order.
    void Sort();
};

// -1, 0, 1: the lower-cased names compared ordinally.
int VehicleNameComparer(const TKelvaneVehicle& A, const TKelvaneVehicle& B);

namespace network {

// The isochrone page's last parameters (section "Isochrone"). Steps are held
// with the user's decimal separator and stored with ".", both in the order
// of their values (SortSteps); AddNodes is stored with "." and read with
// "." or ",".
class TKelvaneIsochrone {
public:
    void LoadFromConfig(TKelvaneConfig& AConfig);
    void SaveToConfig(TKelvaneConfig& AConfig);

    bool KeepHoles = false;
    bool KeepIslands = false;
    bool Doughnut = false;
    bool Smoothing = false;
    std::vector<std::string> Steps;
    double AddNodes = 0;
    int32_t Angle = 0;
};

// Comma text: items split at commas and blanks, a double-quoted item may
// hold either ("" inside stands for one quote); and back.
std::vector<std::string> SplitCommaText(const std::string& AText);
std::string JoinCommaText(const std::vector<std::string>& AItems);

}  // namespace network

}  // namespace kelvane
