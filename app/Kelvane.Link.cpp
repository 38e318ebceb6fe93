/*
 * Holds the 32 road classes and the speed unit in memory beside the ini content they come from.
 * The two meet only in Load, which copies content to memory, and Save, which copies memory back
 * and updates the file. The setters and LoadFrom change memory alone, so SaveTo, which writes the
 * content, carries an edit only after a Save. FEmpty decides throughout whether a class is in use.
 */
#include "Kelvane.Link.h"

#include <charconv>
#include <filesystem>

#include "Kelvane.FileParser.h"
#include "Kelvane.Log.h"
#include "Kelvane.Prompts.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_configfile.h"

namespace kelvane {

using tarnex::TMyinifile;

namespace {

// The class number after the key's prefix ("Speed12" -> 12). A text that is
// no integer raises the runtime's conversion error.
int32_t ClassNumber(const std::string& Key, size_t PrefixLength) {
    // Only the prefix's length counts here, not its text. A key no longer than the prefix leaves
    // no digits and ends in the conversion error below.
    const std::string digits = Key.size() > PrefixLength ? Key.substr(PrefixLength) : std::string();
    int32_t n = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    // from_chars takes "-" but not "+", so a plus sign is stepped over: "Speed+7" gives 7.
    if (first != last && (*first == '+')) ++first;
    const auto r = std::from_chars(first, last, n);
    // Digits followed by anything else ("12a") stop the parser before the end and raise. A run of
    // digits too large for int32_t is read to its end, and gives -1, which IsClass refuses.
    if (first == last || r.ptr != last) {
        if (r.ec == std::errc::result_out_of_range && r.ptr == last) return -1;  // a huge number: no class
        throw tarnex::EConvertError("'" + digits + "' is not a valid integer value");
    }
    return n;
}

// Guards the index into the 32-element arrays; a negative number cast to size_t would point far
// outside them.
bool IsClass(int32_t n) { return n >= 0 && n <= 31; }

}  // namespace

TKelvaneLink::TKelvaneLink(const std::string& APath, const std::string& AFile)
    : FIniFile(std::make_unique<TMyinifile>((std::filesystem::path(APath) / AFile).string(), tarnex::ieUtf8)) {}

// Defined here, where TMyinifile is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
TKelvaneLink::~TKelvaneLink() = default;

std::string TKelvaneLink::FileName() const { return FIniFile ? FIniFile->FileName() : std::string(); }

void TKelvaneLink::Load() {
    FSpeedUnit =
        SameTextNoCase(FIniFile->ReadString(SpdSectionSetup, SpdKeySpeedUnits, "Km"), "Mi") ? tarnex::duMiles
                                                                                            : tarnex::duKm;
    // The table is not cleared first, so a class already in use that the content lacks stays in
    // use.
    for (const std::string& key : FIniFile->ReadSection(SpdSectionValue)) {
        const int32_t n = ClassNumber(key, 5);
        if (!IsClass(n)) continue;
        TRoadClassRec& r = FRoadClass[static_cast<size_t>(n)];
        r.FEmpty = false;
        r.FValue = FIniFile->ReadInteger(SpdSectionValue, key, DefaultClassSpeed);
    }
    // A name does not touch FEmpty: a class with a Name key but no Speed key remains unused, and
    // Save drops its name.
    for (const std::string& key : FIniFile->ReadSection(SpdSectionName)) {
        const int32_t n = ClassNumber(key, 4);
        if (!IsClass(n)) continue;
        FRoadClass[static_cast<size_t>(n)].FName = FIniFile->ReadString(SpdSectionName, key, "");
    }
}

void TKelvaneLink::Save() {
    // Emptying both sections first is what removes cleared classes; their old Speed keys would
    // otherwise bring them back at the next Load.
    FIniFile->EraseSection(SpdSectionValue);
    FIniFile->EraseSection(SpdSectionName);
    FIniFile->WriteString(SpdSectionSetup, SpdKeySpeedUnits, FSpeedUnit == tarnex::duMiles ? "Mi" : "Km");
    for (int32_t i = 0; i < 32; ++i) {
        const TRoadClassRec& r = FRoadClass[static_cast<size_t>(i)];
        if (r.FEmpty) continue;
        FIniFile->WriteInteger(SpdSectionValue, "Speed" + std::to_string(i), r.FValue);
        FIniFile->WriteString(SpdSectionName, "Name" + std::to_string(i), r.FName);
    }
    FIniFile->UpdateFile();
}

void TKelvaneLink::SaveTo(const std::string& AFileName) {
    try {
        FIniFile->WriteTo(AFileName);
    } catch (const std::exception& e) {
        const std::string text = "Error Saving to " + AFileName + " " + e.what();
        GetPrompts().ShowError(text);
        // GetLog can itself raise when the log file cannot be created. The user has seen the
        // message by then, so that second failure is swallowed.
        try {
            GetLog().LogError(text);
        } catch (...) {
        }
    }
}

void TKelvaneLink::SetValue(int32_t AType, const std::string& AName, int32_t AValue) {
    if (!IsClass(AType)) return;
    TRoadClassRec& r = FRoadClass[static_cast<size_t>(AType)];
    r.FEmpty = false;
    r.FValue = AValue;
    r.FName = AName;
}

void TKelvaneLink::ClearValue(int32_t AType) {
    if (!IsClass(AType)) return;
    FRoadClass[static_cast<size_t>(AType)] = TRoadClassRec{true, DefaultClassSpeed, std::string()};
}

void TKelvaneLink::LoadFrom(const TKelvaneAttribParser& AAttrib) {
    TKelvaneSpeedClassArray classes{};
    for (const uint16_t c : AAttrib.UniqueList())
        if (IsClass(c)) classes[c] = true;
    AddMissingClasses(classes);
}

int32_t TKelvaneLink::AddMissingClasses(const TKelvaneSpeedClassArray& AClasses) {
    int32_t added = 0;
    for (int32_t c = 0; c < 32; ++c) {
        // A class in use keeps its speed and name. With 3 and 7 marked and 3 in use, only 7 is
        // set, to "Class 7" and 25, and the result is 1.
        if (!AClasses[static_cast<size_t>(c)] || !FRoadClass[static_cast<size_t>(c)].FEmpty) continue;
        SetValue(c, "Class " + std::to_string(c), DefaultClassSpeed);
        ++added;
    }
    return added;
}

void TKelvaneLink::RetrieveClasses(TKelvaneSpeedClassArray& ASpeedClasses) const {
    for (size_t i = 0; i < 32; ++i) ASpeedClasses[i] = !FRoadClass[i].FEmpty;
}

void TKelvaneLink::RetrieveClasses(std::vector<std::pair<std::string, int32_t>>& AStrings) const {
    AStrings.clear();
    char num[8];
    for (int32_t i = 0; i < 32; ++i) {
        const TRoadClassRec& r = FRoadClass[static_cast<size_t>(i)];
        if (r.FEmpty) continue;
        std::snprintf(num, sizeof num, "%.2d", i);
        AStrings.emplace_back(std::string(num) + " - " + r.FName, i);
    }
}

}  // namespace kelvane
