/*
 * Holds the vehicles of a network and the isochrone settings, and moves both between memory and
 * the configuration. Each vehicle is tied to one configuration section, whose number serves as its
 * ID. LoadVehicles rebuilds the list from the sections, after which LoadCalculations can activate
 * the stored vehicle, since activation searches that list. Changes to a vehicle reach the
 * configuration when SaveToConfig is called. The isochrone steps are stored as one comma text,
 * which SplitCommaText and JoinCommaText convert from and to a list.
 */
#include "Kelvane.Network.Vehicle.h"

#include <algorithm>

#include "Kelvane.Config.h"
#include "Kelvane.Format.h"
#include "Kelvane.Network.h"
#include "Kelvane.StepOrder.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace kelvane {

namespace {

// Flag 3 is stored under "Avoid1_3"; loading, saving and deleting share this one spelling.
std::string AvoidFlagKey(int32_t B) { return "Avoid1_" + std::to_string(B); }

// Flags exist for limit 1 alone and are numbered from 1 to 8, so bit 0, bit 9 or limit 2 throws.
// The accessors rely on this check before they index FAvoid with ABit - 1.
void CheckAvoid(int32_t ALimit, int32_t ABit) {
    if (ALimit != 1 || ABit < 1 || ABit > 8) throw tarnex::EOutOfRange("Argument out of range");
}

}  // namespace

// ---- TKelvaneVehicle -------------------------------------------------------------

void TKelvaneVehicle::LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) {
    // The settings are read through the template call, with NetSectionVehicle as the template
    // section. The section read is the argument; FSection is not set here, so a caller that wants
    // to save later must call SetSection, as LoadVehicles does.
    const auto get = [&](const char* key) { return AConfig.GetValueTemplate(ASection, key, NetSectionVehicle); };
    Name = VarToStr(get("Name"));
    MaxSpeed = VarToInt(get("MaxSpeed"));
    RouteCriteria = VarToInt(get("RouteCriteria"));
    SpeedFile = VarToStr(get("Speedfile"));
    UseSpeedField = VarToBool(get("UseSpeedField"));
    UseDurationField = VarToBool(get("UseDurationField"));
    UseOffRoad = VarToBool(get("UseOffRoad"));
    OffRoadSpeed = VarToInt(get("OffRoadSpeed"));
    SpeedFieldMPH = VarToBool(get("SpeedFieldMPH"));
    SpeedField = VarToStr(get("SpeedField"));
    DurationField = VarToStr(get("DurationField"));
    UseOneWay = VarToBool(get("UseOneWay"));
    Reverse = VarToBool(get("Reverse"));
    UseSkipLinkBit = VarToBool(get("UseSkipLinkBit"));
    UseTurnRestrictions = VarToBool(get("UseTurnRestrictions"));
    UTurnAllowed = VarToBool(get("UTurnAllowed"));
    NoDriveThrough = VarToBool(get("NoDriveThrough"));
    Limit1 = VarToInt(get("Limit1"));
    Limit2 = VarToInt(get("Limit2"));
    Limit3 = VarToInt(get("Limit3"));
    tarnex::TMyinifile& ini = *AConfig.IniFile();
    // The avoid flags are read straight from the ini file, without the template, and a missing key
    // means false.
    for (int32_t b = 1; b <= 8; ++b) FAvoid[static_cast<size_t>(b - 1)] = ini.ReadBool(ASection, AvoidFlagKey(b), false);
}

void TKelvaneVehicle::SaveToConfig(TKelvaneConfig& AConfig) {
    const auto set = [&](const char* key, const TKelvaneVariant& v) {
        AConfig.SetValueTemplate(FSection, key, NetSectionVehicle, v);
    };
    set("Name", Name);
    set("MaxSpeed", MaxSpeed);
    set("RouteCriteria", RouteCriteria);
    set("Speedfile", SpeedFile);
    set("UseSpeedField", UseSpeedField);
    set("UseDurationField", UseDurationField);
    set("UseOffRoad", UseOffRoad);
    set("OffRoadSpeed", OffRoadSpeed);
    set("SpeedFieldMPH", SpeedFieldMPH);
    set("SpeedField", SpeedField);
    set("DurationField", DurationField);
    set("UseOneWay", UseOneWay);
    set("Reverse", Reverse);
    set("UseSkipLinkBit", UseSkipLinkBit);
    set("UseTurnRestrictions", UseTurnRestrictions);
    set("UTurnAllowed", UTurnAllowed);
    set("NoDriveThrough", NoDriveThrough);
    set("Limit1", Limit1);
    set("Limit2", Limit2);
    set("Limit3", Limit3);
    tarnex::TMyinifile& ini = *AConfig.IniFile();
    // The flags are stored only while the network names an Avoid1 field. Otherwise, or for a
    // vehicle without a network, their keys are deleted from the section, while FAvoid in memory
    // keeps its values.
    const bool hasAvoid = FNetwork && !FNetwork->Avoid1field.empty();
    for (int32_t b = 1; b <= 8; ++b) {
        if (hasAvoid) ini.WriteBool(FSection, AvoidFlagKey(b), FAvoid[static_cast<size_t>(b - 1)]);
        else ini.DeleteKey(FSection, AvoidFlagKey(b));
    }
    // Comes last so that the settings and the avoid keys are written by the same save.
    AConfig.Save();
}

void TKelvaneVehicle::DeleteFromConfig(TKelvaneConfig& AConfig) { AConfig.DeleteSection(FSection); }

// Copies the settings but not the section, network or active state, so the target keeps its own ID
// and a later save goes to its own section. A new setting must be added here as well as in the
// load and save methods.
void TKelvaneVehicle::LoadFromVehicle(const TKelvaneVehicle& A) {
    Name = A.Name;
    MaxSpeed = A.MaxSpeed;
    RouteCriteria = A.RouteCriteria;
    SpeedFile = A.SpeedFile;
    UseSpeedField = A.UseSpeedField;
    SpeedFieldMPH = A.SpeedFieldMPH;
    UseOffRoad = A.UseOffRoad;
    OffRoadSpeed = A.OffRoadSpeed;
    SpeedField = A.SpeedField;
    UseOneWay = A.UseOneWay;
    Reverse = A.Reverse;
    UseSkipLinkBit = A.UseSkipLinkBit;
    UseTurnRestrictions = A.UseTurnRestrictions;
    Limit1 = A.Limit1;
    Limit2 = A.Limit2;
    Limit3 = A.Limit3;
    UTurnAllowed = A.UTurnAllowed;
    NoDriveThrough = A.NoDriveThrough;
    UseDurationField = A.UseDurationField;
    DurationField = A.DurationField;
    FAvoid = A.FAvoid;
}

bool TKelvaneVehicle::GetAvoid(int32_t ALimit, int32_t ABit) const {
    CheckAvoid(ALimit, ABit);
    return FAvoid[static_cast<size_t>(ABit - 1)];
}

void TKelvaneVehicle::SetVoid(int32_t ALimit, int32_t ABit, bool Value) {
    CheckAvoid(ALimit, ABit);
    FAvoid[static_cast<size_t>(ABit - 1)] = Value;
}

// Flag 1 goes to the lowest bit and flag 8 to the highest: flags 1 and 4 set give 1 + 8 = 9.
uint8_t TKelvaneVehicle::Avoid1AsByte() const {
    uint8_t b = 0;
    for (size_t i = 0; i < 8; ++i)
        if (FAvoid[i]) b = static_cast<uint8_t>(b | (1u << i));
    return b;
}

int32_t TKelvaneVehicle::ID() const { return SectionNumber(FSection); }

void TKelvaneVehicle::SetActive(bool Value) {
    // Activating hands over to the network, which walks its list and clears the flag on the other
    // vehicles. Deactivating changes just this vehicle and makes no other one active.
    if (Value && FActive) return;
    FActive = Value;
    if (Value && FNetwork) FNetwork->SetActiveVehicle(ID());
}

// ---- TKelvaneVehicleList ----------------------------------------------------------

TKelvaneVehicle* TKelvaneVehicleList::Active() const {
    for (const auto& v : *this)
        if (v->Active()) return v.get();
    return nullptr;
}

// Case is ignored, and of several equal names the first in list order is returned; nullptr means
// no match.
TKelvaneVehicle* TKelvaneVehicleList::LocateName(const std::string& AName) const {
    for (const auto& v : *this)
        if (SameTextNoCase(v->Name, AName)) return v.get();
    return nullptr;
}

TKelvaneVehicle* TKelvaneVehicleList::LocateSPD(const std::string& ASPDFile) const {
    for (const auto& v : *this)
        if (SameTextNoCase(v->SpeedFile, ASPDFile)) return v.get();
    return nullptr;
}

void TKelvaneVehicleList::Sort() {
    // Stable, so vehicles whose names differ only in case keep their relative order.
    std::stable_sort(begin(), end(), [](const auto& a, const auto& b) { return VehicleNameComparer(*a, *b) < 0; });
}

// Compares the lower-cased names and reduces the result to -1, 0 or 1.
int VehicleNameComparer(const TKelvaneVehicle& A, const TKelvaneVehicle& B) {
    const int c = LowerCaseText(A.Name).compare(LowerCaseText(B.Name));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- the network's vehicle operations --------------------------------------------

TKelvaneVehicle* TKelvaneNetwork::NewVehicle() {
    auto v = std::make_unique<TKelvaneVehicle>(this);
    // The counter covers every vehicle section read (LoadVehicles); a new
    // network's first vehicle is Vehicle001 whatever its folder held before.
    v->SetSection(NextSection(FMaxVehicle, VehicleSectionFormat, "vehicle", nullptr));
    // The new vehicle goes to the end without a re-sort and has no settings saved yet. The list
    // owns it; the returned pointer holds until the vehicle is deleted or LoadVehicles clears the
    // list.
    FVehicles.push_back(std::move(v));
    return FVehicles.back().get();
}

void TKelvaneNetwork::DeleteVehicle(TKelvaneVehicle* AVehicle) {
    if (!AVehicle) return;
    // Must precede the erase, which destroys the vehicle and with it the section name needed here.
    AVehicle->DeleteFromConfig(Config());
    for (auto it = FVehicles.begin(); it != FVehicles.end(); ++it)
        if (it->get() == AVehicle) {
            FVehicles.erase(it);
            return;
        }
}

void TKelvaneNetwork::LoadVehicles() {
    TKelvaneConfig& c = Config();
    std::vector<std::string> sections;
    c.LoadSections(sections);
    // Destroys the earlier vehicles, so pointers to them end here and the active mark is lost with
    // them.
    FVehicles.clear();
    for (const std::string& s : sections) {
        // Matches the word anywhere in the section name, in either case.
        if (LowerCaseText(s).find("vehicle") == std::string::npos) continue;
        RaiseSectionCounter(FMaxVehicle, s);
        auto v = std::make_unique<TKelvaneVehicle>(this);
        v->SetSection(s);
        v->LoadFromConfig(c, s);
        FVehicles.push_back(std::move(v));
    }
    FVehicles.Sort();
}

void TKelvaneNetwork::LoadCalculations() {
    // A missing key reads as 0, which SetActiveVehicle ignores, so no vehicle is activated by it.
    SetActiveVehicle(Config().IniFile()->ReadInteger(NetSectionCalculations, NetKeyActiveVehicle, 0));
}

int32_t TKelvaneNetwork::ActiveVehicle() const {
    const TKelvaneVehicle* v = FVehicles.Active();
    return v ? v->ID() : 0;
}

void TKelvaneNetwork::SetActiveVehicle(int32_t Value) {
    // 0 is what ActiveVehicle returns for none; passing it back leaves the current choice alone
    // rather than clearing it.
    if (Value == 0) return;
    const int32_t previous = ActiveVehicle();
    // Two sections may carry one number (Vehicle1 and Vehicle001): only the
    // first of them in list order becomes active.
    bool found = false;
    for (auto& v : FVehicles) {
        const bool match = !found && v->ID() == Value;
        found = found || match;
        v->FActive = match;
    }
    // The loop has already cleared the flags when the number is unknown, so the former vehicle is
    // chosen again: with 3 active, asking for 7 ends with 3 active. The nested call finds its
    // number in the list, so it goes no deeper.
    if (!found && previous != 0) SetActiveVehicle(previous);
}

// ---- isochrone settings -------------------------------------------------------------

namespace network {

// Splits at commas and at blanks, with double quotes protecting both: 5 10,"a,b" gives the three
// items 5, 10 and a,b. Empty or blank text gives no items, while a,,b gives an empty one in the
// middle.
std::vector<std::string> SplitCommaText(const std::string& AText) {
    std::vector<std::string> items;
    size_t i = 0;
    const size_t n = AText.size();
    // Control characters count as blanks too. The cast keeps bytes above 127 from comparing as
    // negative where char is signed.
    const auto blank = [&](size_t k) { return static_cast<unsigned char>(AText[k]) <= ' '; };
    while (i < n && blank(i)) ++i;
    while (i < n) {
        std::string item;
        if (AText[i] == '"') {
            ++i;
            while (i < n) {
                if (AText[i] == '"') {
                    // A doubled quote inside quotes stands for one quote character, so "a""b"
                    // reads as a"b.
                    if (i + 1 < n && AText[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    // Ends the quoted part but not yet the item: text that follows directly is
                    // appended, so "a"b gives ab.
                    ++i;
                    break;
                }
                item += AText[i++];
            }
            while (i < n && !blank(i) && AText[i] != ',') item += AText[i++];
        } else {
            while (i < n && !blank(i) && AText[i] != ',') item += AText[i++];
        }
        items.push_back(item);
        while (i < n && blank(i)) ++i;
        if (i < n && AText[i] == ',') {
            ++i;
            // A trailing comma leaves one more (empty) item.
            if (i >= n) items.emplace_back();
            while (i < n && blank(i)) ++i;
        }
    }
    return items;
}

// Writes the form SplitCommaText reads. An item is quoted when it holds a character that would
// split or end it there, and its quotes are doubled: a"b becomes "a""b".
std::string JoinCommaText(const std::vector<std::string>& AItems) {
    std::string out;
    for (size_t k = 0; k < AItems.size(); ++k) {
        if (k) out += ',';
        const std::string& s = AItems[k];
        bool quote = false;
        for (const char c : s)
            if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') quote = true;
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (const char c : s) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

void TKelvaneIsochrone::LoadFromConfig(TKelvaneConfig& AConfig) {
    const char* C = NetSectionIsochrone;
    KeepHoles = VarToBool(AConfig.GetValue(C, "KeepHoles"));
    KeepIslands = VarToBool(AConfig.GetValue(C, "KeepIslands"));
    Doughnut = VarToBool(AConfig.GetValue(C, "Doughnut"));
    Smoothing = VarToBool(AConfig.GetValue(C, "Smoothing"));
    // Stored with "."; files written under a decimal comma hold "," and are
    // read all the same.
    AddNodes = VarToFloat(AConfig.GetValue(C, "AddNodes"));
    Angle = VarToInt(AConfig.GetValue(C, "Angle"));
    Steps = SplitCommaText(VarToStr(AConfig.GetValue(C, "Steps")));
    // Files of older versions hold them in text order.
    SortSteps(Steps);
    // Done after sorting, so SortSteps sees the stored form with "."; under a decimal comma 7.5
    // then becomes 7,5 in memory.
    const char sep = UserFormatSettings().DecimalSeparator;
    if (sep != '.')
        for (std::string& s : Steps) std::replace(s.begin(), s.end(), '.', sep);
}

void TKelvaneIsochrone::SaveToConfig(TKelvaneConfig& AConfig) {
    const char* C = NetSectionIsochrone;
    AConfig.SetValue(C, "KeepHoles", KeepHoles);
    AConfig.SetValue(C, "KeepIslands", KeepIslands);
    AConfig.SetValue(C, "Doughnut", Doughnut);
    AConfig.SetValue(C, "Smoothing", Smoothing);
    // Written with "." whatever the user's separator is, so the file reads the same under other
    // regional settings.
    AConfig.SetValue(C, "AddNodes", tarnex::FloatToStrInvariant(AddNodes));
    AConfig.SetValue(C, "Angle", Angle);
    // Undoes the separator change made on loading: 7,5 becomes 7.5, which also spares it the
    // quotes a comma would need in the joined text. Steps itself is changed, so after saving it
    // holds the sorted "." form.
    for (std::string& s : Steps) std::replace(s.begin(), s.end(), ',', '.');
    SortSteps(Steps);
    AConfig.SetValue(C, "Steps", JoinCommaText(Steps));
}

}  // namespace network

}  // namespace kelvane
