/*
 * Ties one network folder to its settings registry and to the library network, making the registry
 * and the library network only when first asked for. A load takes the folder path from the main
 * settings and then fills the public fields from the folder's own registry; a save pushes the
 * fields back and writes the file. An import goes the other way: its parameters fill the fields,
 * and the Info section is set in the registry at once, while the Settings section waits for
 * SaveToConfig. Questions about the source table read the Info section from the registry rather
 * than from fields. FolderPath has to be set before the first call of Config(), because the
 * registry is bound to the folder it finds then.
 */
#include "Kelvane.Network.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "Kelvane.Client.h"
#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Database.h"
#include "Kelvane.FileParser.h"
#include "Kelvane.Link.h"
#include "Kelvane.Log.h"
#include "Kelvane.Text.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_io.h"
#include "network/tarnex_network.h"

namespace kelvane {

namespace fs = std::filesystem;

int32_t SectionNumber(const std::string& ASection) {
    int32_t v = 0;
    return SectionDigitsNumber(ASection, v) ? v : 0;
}

namespace {

const char* const kAvoidKeyFormat = "Avoid%d_%d";

// "Avoid1_1" .. "Avoid4_8" (L 1..4, B 1..8), formed once: a start reads all
// 32 of them from every network's settings file.
const std::string& AvoidKey(int32_t L, int32_t B) {
    // A function-local static is built on the first call, even when several threads arrive
    // together, and lives until the program ends, so the returned references stay valid.
    static const std::array<std::array<std::string, 8>, 4> keys = [] {
        std::array<std::array<std::string, 8>, 4> k;
        for (int32_t l = 1; l <= 4; ++l)
            for (int32_t b = 1; b <= 8; ++b)
                k[static_cast<size_t>(l - 1)][static_cast<size_t>(b - 1)] = tarnex::Format(kAvoidKeyFormat, {l, b});
        return k;
    }();
    // The indexes are 1-based and not checked here, so callers must stay within L 1..4 and B 1..8.
    // AvoidKey(2, 3) reads keys[1][2], which is "Avoid2_3".
    return keys[static_cast<size_t>(L - 1)][static_cast<size_t>(B - 1)];
}

bool FileExists(const std::string& f) {
    // With the error_code overload a path that can't be examined counts as no file instead of
    // raising an exception.
    std::error_code ec;
    return fs::is_regular_file(f, ec);
}

}  // namespace

TKelvaneNetwork::TKelvaneNetwork(TKelvaneDatabase* ADatabase) : FDatabase(ADatabase) {}

TKelvaneNetwork::~TKelvaneNetwork() {
    FIsochrone.reset();
    // An exception leaving a destructor would end the program, so a failing Close stops here and
    // the settings registry below is still released.
    try {
        if (FNetwork && FNetwork->IsOpen()) FNetwork->Close();
    } catch (...) {
    }
    FConfig.reset();  // writes the settings file
}

void TKelvaneNetwork::RegisterConfig(TKelvaneConfig& AConfig) {
    AConfig.RegisterKey(NetworkTemplate, NetworkPathKey, nctString, std::string(), false);
}

// The defaults given here are those of the registry, not of the C++ members. The avoid texts
// ("Avoid1_1" and so on) are not registered; SaveToConfig and LoadNetworkConfig handle them
// directly through the ini object.
void TKelvaneNetwork::RegisterNetworkConfig(TKelvaneConfig& AConfig) {
    const auto str = [&](const char* s, const char* k, const char* def = "") {
        AConfig.RegisterKey(s, k, nctString, std::string(def), false);
    };
    const auto boolean = [&](const char* s, const char* k, bool def = false) {
        AConfig.RegisterKey(s, k, nctBoolean, def, false);
    };
    const auto integer = [&](const char* s, const char* k, int32_t def = 0) {
        AConfig.RegisterKey(s, k, nctInteger, def, false);
    };
    const char* S = NetSectionSettings;
    str(S, "Name");
    boolean(S, "Attributes");
    boolean(S, "Coord3cache");
    integer(S, "Externalid");
    boolean(S, "Limit1");
    boolean(S, "Limit2");
    boolean(S, "Limit3");
    boolean(S, "Avoid1");
    str(S, "Limit1caption");
    str(S, "Limit2caption");
    str(S, "Limit3caption");
    integer(S, "Roadname");
    boolean(S, "Spatialindex");
    boolean(S, "Turn");
    str(S, "Turnfile");
    const char* I = NetSectionInfo;
    integer(I, "Connection");
    str(I, "ImportDate");
    str(I, "Table");
    str(I, "Schema");
    str(I, "Attributefield");
    str(I, "Externalidfield");
    boolean(I, "Externalidfield_int64");
    str(I, "Limit1field");
    str(I, "Limit2field");
    str(I, "Limit3field");
    str(I, "Avoid1field");
    str(I, "Roadnamefield");
    str(I, "Zfromfield");
    str(I, "Ztofield");
    const char* V = NetSectionVehicle;
    str(V, "Name");
    integer(V, "MaxSpeed");
    integer(V, "RouteCriteria");
    str(V, "Speedfile");
    boolean(V, "UseSpeedField");
    boolean(V, "UseDurationField");
    boolean(V, "UseOffRoad");
    integer(V, "OffRoadSpeed", 5);
    boolean(V, "SpeedFieldMPH");
    str(V, "SpeedField");
    str(V, "DurationField");
    boolean(V, "UseOneWay");
    boolean(V, "Reverse");
    boolean(V, "UseSkipLinkBit");
    boolean(V, "UseTurnRestrictions");
    boolean(V, "UTurnAllowed");
    boolean(V, "NoDriveThrough");
    integer(V, "Limit1");
    integer(V, "Limit2");
    integer(V, "Limit3");
    integer(NetSectionCalculations, NetKeyActiveVehicle);
    const char* C = NetSectionIsochrone;
    boolean(C, "KeepHoles");
    // These two are registered as true although the members of TKelvaneIsochrone start as false,
    // so the values differ until LoadFromConfig has run.
    boolean(C, "KeepIslands", true);
    boolean(C, "Doughnut", true);
    boolean(C, "Smoothing");
    // Registered as text although the field is a double, because the stored number may carry "."
    // or "," as its decimal sign.
    str(C, "AddNodes", "0");
    integer(C, "Angle");
    str(C, "Steps", "5,10,15");
}

// ---- lazily made parts ----------------------------------------------------------

bool TKelvaneNetwork::Active() const {
    // The acquire load pairs with the flag's being set after FActiveBeforeRun, so a reader that
    // sees the flag also sees the right saved state. FNetwork must not be touched on this path,
    // since the worker may be changing it.
    if (FRunning.load(std::memory_order_acquire)) return FActiveBeforeRun;
    // Tests FNetwork directly, not through Network(), so that merely asking does not make a
    // library network.
    return FNetwork && FNetwork->IsOpen();
}

tarnex::TNetwork& TKelvaneNetwork::Network() {
    if (!FNetwork) FNetwork = std::make_unique<tarnex::TNetwork>();
    return *FNetwork;
}

std::string TKelvaneNetwork::SettingsFileName() const { return NetworkConfigFile(FolderPath); }

namespace {

// The keys of every network's settings file, registered once for all of them.
const std::shared_ptr<const TKelvaneConfigKeys>& NetworkConfigKeys() {
    // The local registry only serves to collect the keys. The shared pointer keeps the key set
    // alive after that registry is gone, and each network's registry is then built on the same
    // set.
    static const std::shared_ptr<const TKelvaneConfigKeys> keys = [] {
        TKelvaneConfig c;
        TKelvaneNetwork::RegisterNetworkConfig(c);
        return c.Keys();
    }();
    return keys;
}

}  // namespace

TKelvaneConfig& TKelvaneNetwork::Config() {
    if (!FConfig) {
        // The registry is stored in FConfig only once it is bound to the folder. If that throws,
        // FConfig stays empty and the next call tries again. A registry already made does not
        // follow a later change of FolderPath; it has to be reset first, as LoadFromParam does.
        auto c = std::make_unique<TKelvaneConfig>(NetworkConfigKeys());
        c->CreateNetworkConfig(FolderPath);
        FConfig = std::move(c);
    }
    return *FConfig;
}

network::TKelvaneIsochrone& TKelvaneNetwork::Isochrone() {
    // The stored parameters are read once. Later changes stay in this object until SaveToConfig
    // writes them.
    if (!FIsochrone) {
        auto iso = std::make_unique<network::TKelvaneIsochrone>();
        iso->LoadFromConfig(Config());
        FIsochrone = std::move(iso);
    }
    return *FIsochrone;
}

// ---- main settings file -----------------------------------------------------------

bool TKelvaneNetwork::LoadFromConfig(TKelvaneConfig& AConfig, const std::string& ASection) {
    // Section and FolderPath are set before any check, so after a failed load Delete can still
    // remove the entry and IsValidMessage can still name the folder.
    Section = ASection;
    FolderPath = NormalizeFolderPath(VarToStr(AConfig.GetValueTemplate(ASection, NetworkPathKey, NetworkTemplate)));
    if (FolderPath.empty()) return false;
    // With a registry already made, the file is only checked for existence and the fields are
    // refilled from that registry, without a FileRead here.
    if (FConfig) {
        if (!IsValid()) return false;
        LoadNetworkConfig();
        return true;
    }
    // Reading the file tells whether it is there (no separate look first: a
    // start does this for every network); a missing one is let go unsaved,
    // so that it is not made.
    if (!Config().IniFile()->FileRead()) {
        // Detaching must come before the reset, because destroying an attached registry writes its
        // file and would create the missing one.
        FConfig->DetachWithoutSaving();
        FConfig.reset();
        return false;
    }
    LoadNetworkConfig();
    return true;
}

// Two registries are involved: AConfig receives only the folder path, and saving it is left to the
// caller, while the network's own registry receives the rest and is saved at the end.
void TKelvaneNetwork::SaveToConfig(TKelvaneConfig& AConfig) {
    if (Name.empty()) Name = FolderPath;
    AConfig.SetValueTemplate(Section, NetworkPathKey, NetworkTemplate, FolderPath);
    TKelvaneConfig& c = Config();
    const char* S = NetSectionSettings;
    c.SetValue(S, "Name", Name);
    c.SetValue(S, "Attributes", Attributes);
    c.SetValue(S, "Coord3cache", Coord3Cache);
    c.SetValue(S, "Externalid", ExternalID);
    c.SetValue(S, "Limit1", Limit1);
    c.SetValue(S, "Limit2", Limit2);
    c.SetValue(S, "Limit3", Limit3);
    c.SetValue(S, "Avoid1", Avoid1);
    c.SetValue(S, "Limit1caption", Limit1Caption);
    c.SetValue(S, "Limit2caption", Limit2Caption);
    c.SetValue(S, "Limit3caption", Limit3Caption);
    c.SetValue(S, "Roadname", RoadName);
    c.SetValue(S, "Spatialindex", SpatialIndex);
    c.SetValue(S, "Turn", Turn);
    c.SetValue(S, "Turnfile", TurnFile);
    tarnex::TMyinifile& ini = *c.IniFile();
    // Only the Avoid1 row, FLimitBit[0], is written here. Without an Avoid1 field its eight keys
    // are removed from the file, but the texts in memory stay.
    for (int32_t b = 1; b <= 8; ++b) {
        if (!Avoid1field.empty()) ini.WriteString(S, AvoidKey(1, b), FLimitBit[0][static_cast<size_t>(b - 1)]);
        else ini.DeleteKey(S, AvoidKey(1, b));
    }
    for (auto& v : FVehicles) v->SaveToConfig(c);
    // Without a positive number the stored key is left as it is.
    if (ActiveVehicle() > 0) c.SetValue(NetSectionCalculations, NetKeyActiveVehicle, ActiveVehicle());
    // Tests the pointer instead of calling Isochrone(), so parameters nobody asked for are neither
    // loaded nor rewritten.
    if (FIsochrone) FIsochrone->SaveToConfig(c);
    // A folder that has gone away is logged by the registry; the rest of the
    // workspace is still saved.
    c.Save();
}

// Removes only the entry in the main settings; the network folder and its files are not touched.
void TKelvaneNetwork::Delete(TKelvaneConfig& AConfig) {
    if (!Section.empty()) AConfig.DeleteSection(Section);
}

bool TKelvaneNetwork::IsValid() const { return !FolderPath.empty() && FileExists(SettingsFileName()); }

std::string TKelvaneNetwork::IsValidMessage() const {
    if (IsValid()) return {};
    return "Network " + FolderPath + " no longer exists / Kelvane2_Network.ini is missing";
}

// ---- network settings file ----------------------------------------------------------

void TKelvaneNetwork::LoadNetworkConfig() {
    TKelvaneConfig& c = Config();
    const char* S = NetSectionSettings;
    Name = VarToStr(c.GetValue(S, "Name"));
    Attributes = VarToBool(c.GetValue(S, "Attributes"));
    Coord3Cache = VarToBool(c.GetValue(S, "Coord3cache"));
    ExternalID = VarToInt(c.GetValue(S, "Externalid"));
    Limit1 = VarToBool(c.GetValue(S, "Limit1"));
    Limit2 = VarToBool(c.GetValue(S, "Limit2"));
    Limit3 = VarToBool(c.GetValue(S, "Limit3"));
    Avoid1 = VarToBool(c.GetValue(S, "Avoid1"));
    Limit1Caption = VarToStr(c.GetValue(S, "Limit1caption"));
    Limit2Caption = VarToStr(c.GetValue(S, "Limit2caption"));
    Limit3Caption = VarToStr(c.GetValue(S, "Limit3caption"));
    RoadName = VarToInt(c.GetValue(S, "Roadname"));
    SpatialIndex = VarToBool(c.GetValue(S, "Spatialindex"));
    Turn = VarToBool(c.GetValue(S, "Turn"));
    TurnFile = VarToStr(c.GetValue(S, "Turnfile"));
    tarnex::TMyinifile& ini = *c.IniFile();
    // A missing key reads as an empty text, which LoadFromParam later takes as "no caption yet".
    // Row 0 belongs to Avoid1, so "Avoid1_3" lands in FLimitBit[0][2].
    for (int32_t L = 1; L <= 4; ++L)
        for (int32_t B = 1; B <= 8; ++B)
            FLimitBit[static_cast<size_t>(L - 1)][static_cast<size_t>(B - 1)] = ini.ReadString(S, AvoidKey(L, B), "");
    // Vehicles and the active vehicle are not part of this load; they have their own LoadVehicles
    // and LoadCalculations.
    LoadConfigInfo();
}

void TKelvaneNetwork::LoadConfigInfo() {
    TKelvaneConfig& c = Config();
    const char* I = NetSectionInfo;
    Attributefield = VarToStr(c.GetValue(I, "Attributefield"));
    Externalidfield = VarToStr(c.GetValue(I, "Externalidfield"));
    Externalidfield_int64 = VarToBool(c.GetValue(I, "Externalidfield_int64"));
    const std::string date = VarToStr(c.GetValue(I, "ImportDate"));
    ImportDate = ISO8601ToDateTime(date);
    // An empty text means that no date was stored and passes silently; only a text that can't be
    // read is reported.
    if (!ImportDate && !date.empty())
        GetLog().LogWarning("Network " + FolderPath + ": ImportDate '" + date +
                            "' is no time stamp; the network is loaded without an import date");
    Limit1field = VarToStr(c.GetValue(I, "Limit1field"));
    Limit2field = VarToStr(c.GetValue(I, "Limit2field"));
    Limit3field = VarToStr(c.GetValue(I, "Limit3field"));
    Avoid1field = VarToStr(c.GetValue(I, "Avoid1field"));
    Roadnamefield = VarToStr(c.GetValue(I, "Roadnamefield"));
    Zfromfield = VarToStr(c.GetValue(I, "Zfromfield"));
    Ztofield = VarToStr(c.GetValue(I, "Ztofield"));
}

// Sets the registry and the matching fields together but does not save the file. It writes to
// whatever folder Config() is bound to, so the caller must have settled FolderPath first.
void TKelvaneNetwork::WriteImportInfo(const TImportParams& AParam) {
    TKelvaneConfig& c = Config();
    const char* I = NetSectionInfo;
    c.SetValue(I, "Connection", AParam.Connection);
    const TImportTime now = std::chrono::system_clock::now();
    c.SetValue(I, "ImportDate", DateTimeToISO8601(now));
    // The date goes through its text form and back, so the field holds what a later load would
    // read, without any finer part of the clock that the text drops.
    ImportDate = ISO8601ToDateTime(DateTimeToISO8601(now));
    c.SetValue(I, "Table", AParam.Table);
    // Only database networks carry the key; an older one is emptied.
    if (!AParam.Schema.empty() || !TableSchema().empty()) c.SetValue(I, "Schema", AParam.Schema);
    c.SetValue(I, "Attributefield", AParam.Attribute);
    Attributefield = AParam.Attribute;
    // An integer ID field wins when both kinds are given, and the int64 flag is written only with
    // it.
    if (!AParam.ExternalIdInt.empty()) {
        c.SetValue(I, "Externalidfield", AParam.ExternalIdInt);
        c.SetValue(I, "Externalidfield_int64", AParam.Externalidfield_int64);
    } else {
        c.SetValue(I, "Externalidfield", AParam.ExternalIdStr);
    }
    // Read back from the registry so that one line serves both branches.
    Externalidfield = VarToStr(c.GetValue(I, "Externalidfield"));
    const auto put = [&](const char* key, const std::string& value, std::string& field) {
        c.SetValue(I, key, value);
        field = value;
    };
    put("Limit1field", AParam.Limit1Field, Limit1field);
    put("Limit2field", AParam.Limit2Field, Limit2field);
    put("Limit3field", AParam.Limit3Field, Limit3field);
    put("Avoid1field", AParam.Avoid1Field, Avoid1field);
    put("Roadnamefield", AParam.Roadname, Roadnamefield);
    put("Zfromfield", AParam.ZFrom, Zfromfield);
    put("Ztofield", AParam.ZTo, Ztofield);
}

// Turns the parameters of an import into the network's fields. The folder is settled first because
// WriteImportInfo goes through Config(); the Settings values set after it reach the registry only
// with SaveToConfig.
void TKelvaneNetwork::LoadFromParam(const TImportParams& AParam) {
    Name = AParam.NetworkName;
    // The entry keeps its path when the import wrote into its folder by
    // another way (a link to it); another folder has another registry.
    if (FolderPath.empty() || !SameFolder(AParam.Path, FolderPath)) {
        // Releasing the registry writes the previous folder's file, and the next Config() call
        // binds a new one to the new path. Both steps are needed, or the import details would go
        // into the old folder's settings.
        FConfig.reset();
        FolderPath = NormalizeFolderPath(AParam.Path);
    }
    WriteImportInfo(AParam);
    // Each option starts switched on exactly when the import was given a field for it; the options
    // without such a field get fixed starting values.
    Attributes = !AParam.Attribute.empty();
    Coord3Cache = false;
    ExternalID = 0;
    Limit1 = !AParam.Limit1Field.empty();
    Limit2 = !AParam.Limit2Field.empty();
    Limit3 = !AParam.Limit3Field.empty();
    Avoid1 = !AParam.Avoid1Field.empty();
    Limit1Caption = AParam.Limit1Caption;
    Limit2Caption = AParam.Limit2Caption;
    Limit3Caption = AParam.Limit3Caption;
    RoadName = 0;
    SpatialIndex = true;
    Turn = false;
    TurnFile.clear();
    if (Avoid1) {
        std::array<bool, 8> bits{};
        // Avoid1 is slot 4 on disk, so its bits come from limit4.bin, yet its captions sit in row
        // 0 of FLimitBit. If the file's bytes combine to 0x05, bits 1 and 3 are in use and get
        // "<bit1 text>" and "<bit3 text>", unless they already have a caption.
        RetrieveLimitPattern(4, bits);
        for (int32_t b = 1; b <= 8; ++b)
            if (bits[static_cast<size_t>(b - 1)] && FLimitBit[0][static_cast<size_t>(b - 1)].empty())
                FLimitBit[0][static_cast<size_t>(b - 1)] = "<bit" + std::to_string(b) + " text>";
    }
}

// ---- limits, road names, speed files ----------------------------------------------

int32_t TKelvaneNetwork::GetLimitID(int32_t ASlot) const {
    // IDs are handed out without gaps to the open slots. With only Limit1 and Avoid1 on, slot 1
    // gives 1 and slot 4 gives 2. Slot 2 also gives 1 although it is off, so a caller has to check
    // the slot's own flag before using the ID.
    const bool flags[4] = {Limit1, Limit2, Limit3, Avoid1};
    int32_t id = 0;
    for (int32_t s = 1; s <= ASlot && s <= 4; ++s)
        if (flags[s - 1]) ++id;
    return id;
}

void TKelvaneNetwork::RetrieveLimitPattern(int32_t ALimit, std::array<bool, 8>& ABitArray) const {
    ABitArray.fill(false);
    const std::string file = (fs::path(FolderPath) / ("limit" + std::to_string(ALimit) + ".bin")).string();
    tarnex::TVeskBufferedStream stream(std::make_unique<tarnex::TVeskFileStream>(file, tarnex::fmOpenRead));
    // All bytes are ORed together: a file holding 0x01 and 0x04 gives 0x05, which sets entries 0
    // and 2. An empty file leaves every entry false.
    uint8_t seen = 0;
    uint8_t buf[65536];
    for (;;) {
        const int32_t n = stream.Read(buf, sizeof buf);
        if (n <= 0) break;
        for (int32_t i = 0; i < n; ++i) seen |= buf[i];
        // Once all eight bits have been seen, the rest of the file can't change the result.
        if (seen == 0xFF) break;
    }
    for (int32_t b = 0; b < 8; ++b) ABitArray[static_cast<size_t>(b)] = (seen >> b) & 1u;
}

// Both indexes are 1-based, and anything outside the table raises EOutOfRange. The result refers
// to the stored text, so it shows later SetLimitBit changes and must not outlive the network.
const std::string& TKelvaneNetwork::GetLimitBit(int32_t ALimit, int32_t ABit) const {
    if (ALimit < 1 || ALimit > 4 || ABit < 1 || ABit > 8) throw tarnex::EOutOfRange("Argument out of range");
    return FLimitBit[static_cast<size_t>(ALimit - 1)][static_cast<size_t>(ABit - 1)];
}

// Changes the text in memory only; nothing is written to the settings file here.
void TKelvaneNetwork::SetLimitBit(int32_t ALimit, int32_t ABit, const std::string& Value) {
    if (ALimit < 1 || ALimit > 4 || ABit < 1 || ABit > 8) throw tarnex::EOutOfRange("Argument out of range");
    FLimitBit[static_cast<size_t>(ALimit - 1)][static_cast<size_t>(ABit - 1)] = Value;
}

bool TKelvaneNetwork::ExistExternalID() const {
    // The index counts as present only when both of its files are there.
    return FileExists((fs::path(FolderPath) / "index1.bin").string()) &&
           FileExists((fs::path(FolderPath) / "index2.bin").string());
}

bool TKelvaneNetwork::ExistLimit(int32_t N) const {
    return FileExists((fs::path(FolderPath) / ("limit" + std::to_string(N) + ".bin")).string());
}

int32_t TKelvaneNetwork::RoadNameCount() const {
    // Counts files numbered without a gap from 01: with roadname01, roadname02 and roadname04 the
    // result is 2. The library's maximum also ends the count.
    const auto count = [&](const char* stem) {
        int32_t n = 0;
        while (n < tarnex::TNetwork::MaxRoadNameFiles &&
               FileExists((fs::path(FolderPath) / tarnex::Format("%s%.2d.bin", {stem, n + 1})).string()))
            ++n;
        return n;
    };
    const int32_t names = count("roadname"), numbers = count("roadnumber");
    // Names and numbers have to come in pairs, so unequal counts are reported as no road names at
    // all.
    return names == numbers ? names : 0;
}

tarnex::TConfig TKelvaneNetwork::TarnexConfig() const { return tarnex::ReadConfigFile(FolderPath + "/"); }

void TKelvaneNetwork::RetrieveSPDFiles(std::vector<std::string>& AStrings) const {
    AStrings = ListFilesWithExtension(FolderPath, "spd");
}

std::unique_ptr<TKelvaneLink> TKelvaneNetwork::RetieveSPD(const std::string& AFile) const {
    return std::make_unique<TKelvaneLink>(FolderPath, AFile);
}

void TKelvaneNetwork::RetrieveSpeedClasses(std::array<bool, 32>& ASpeedRoad) {
    ASpeedRoad.fill(false);
    // On a closed network the result is all false, not an error. Past this check FNetwork is known
    // to exist.
    if (!Active()) return;
    tarnex::TNetwork& nw = *FNetwork;
    // Links are numbered from 1 up to and including LinkCount(). The mask keeps the index within
    // the 32 entries, so a class of 33 would be marked as 1.
    for (int32_t L = 1; L <= nw.LinkCount(); ++L)
        if (nw.LinkLength(L) != 0) ASpeedRoad[nw.GetRoadClass(L) & 31u] = true;
}

// ---- the source table ---------------------------------------------------------------

int32_t TKelvaneNetwork::ConnectionID() { return VarToInt(Config().GetValue(NetSectionInfo, "Connection")); }

std::string TKelvaneNetwork::TableName() { return VarToStr(Config().GetValue(NetSectionInfo, "Table")); }

std::string TKelvaneNetwork::TableSchema() { return VarToStr(Config().GetValue(NetSectionInfo, "Schema")); }

TKelvaneConnection* TKelvaneNetwork::Connection() {
    // A network made without a workspace falls back to the client's at the time of the call, not
    // at construction.
    TKelvaneDatabase& db = FDatabase ? *FDatabase : GetClient().Database();
    return db.Connections().LocateID(ConnectionID());
}

TKelvaneTablePtr TKelvaneNetwork::Table() {
    TKelvaneConnection* c = Connection();
    if (!c) throw tarnex::Exception("Could not locate source connection to retrieve fields");
    // A closed connection is opened here on demand and is left open afterwards.
    if (!c->Active()) c->Open();
    return c->Tables().Locate(TableName());
}

std::string TKelvaneNetwork::TableDATA() {
    const TKelvaneTablePtr t = Table();
    if (!t) throw tarnex::Exception("Could not locate source table to retrieve fields " + TableName());
    if (t->TableType == ttSQLTable) return {};
    // Only the extension is swapped: "roads.tab" becomes "roads.dat", and a table of any other
    // file type gets ".dbf".
    const char* ext = t->TableType == ttTABFile ? ".dat" : ".dbf";
    return fs::path(t->FileName()).replace_extension(ext).string();
}

void TKelvaneNetwork::RetrieveTableFields(std::vector<std::string>& AStrings) {
    const TKelvaneTablePtr t = Table();
    // A missing table is only logged, and AStrings stays as the caller passed it. A missing
    // connection still raises, from within Table().
    if (!t) {
        GetLog().LogError("Could not locate source table to retrieve fields " + TableName());
        return;
    }
    // The scan is skipped when the table is already marked as scanned, so repeated calls don't
    // repeat it.
    if (!t->Scanned) t->Scan();
    t->FillNumericFields(AStrings, true);
}

bool TKelvaneNetwork::CheckProjection(TKelvaneTable& ATable) {
    // A database table, or one without a file parser, has nothing to compare here and is accepted.
    if (ATable.TableType == ttSQLTable) return true;
    TKelvaneFileParser* parser = ATable.FileParser();
    if (!parser) return true;
    // The scan comes before the comparison, which uses the parser's projection values.
    parser->Scan();
    if (ATable.TableType == ttSHPFile) {
        const auto* shp = dynamic_cast<TKelvaneFileParserSHP*>(parser);
        // Shape files are compared by their PRJ value and other files by their Coordsys. A parser
        // that isn't the SHP one makes the check fail rather than pass.
        return shp && Network().PRJ() == shp->PRJ();
    }
    return Network().Coordsys() == parser->CoordSys();
}

}  // namespace kelvane
