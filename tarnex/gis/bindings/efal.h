// Binding of the MapInfo EFAL library (writes TAB and NativeX TAB): its load
// status, records and calls. Status 0 means loaded. Nothing loads it at
// start-up; a caller that wants EFAL output calls EfalLoad
// (TGISWriter::EFAL_Load) first.
//
// The library exists only for Windows; here loading fails and the EFAL
// formats are written as MIF. The EFAL writers are written against
// TEfalLibrary, so a library (or a recording fake in the tests) can be
// handed in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnex {

inline constexpr uint8_t EfalStatusLoaded = 0;
inline constexpr uint8_t EfalStatusNotLoaded = 1;
inline constexpr uint8_t EfalStatusLoadFailed = 2;

using EfalHandle = uint64_t;  // session, table, metadata, statement; 0 = none

struct EFALDATE {
    int32_t year, month, day;
};
struct EFALTIME {
    int32_t hour, minute, second, millisecond;
};
struct EFALDATETIME {
    int32_t year, month, day, hour, minute, second, millisecond;
};

// GeoPackage binary geometry headers: magic "GP", version 0, flags (1 no
// envelope, 3 an XY envelope of four doubles follows; little-endian), SRS 0.
inline constexpr std::array<uint8_t, 8> GpkgHeaderNoEnvelope = {0x47, 0x50, 0x00, 0x01, 0, 0, 0, 0};
inline constexpr std::array<uint8_t, 8> GpkgHeaderXYEnvelope = {0x47, 0x50, 0x00, 0x03, 0, 0, 0, 0};

// Column types (Ellis::ALLTYPE_TYPE) beside those of the attribute fields.
inline constexpr int32_t EfalTypeGeometry = 13;
inline constexpr int32_t EfalTypeStyle = 36;

// The library's 28 calls (namespace EFAL); texts are UTF-16.
class TEfalLibrary {
public:
    virtual ~TEfalLibrary() = default;
    virtual bool BeginWriteAccess(EfalHandle Session, EfalHandle Table) = 0;
    virtual void CloseTable(EfalHandle Session, EfalHandle Table) = 0;
    virtual EfalHandle CreateTable(EfalHandle Session, EfalHandle Metadata) = 0;
    virtual void DestroySession(EfalHandle Session) = 0;
    virtual void DestroyTableMetadata(EfalHandle Session, EfalHandle Metadata) = 0;
    virtual void EndAccess(EfalHandle Session, EfalHandle Table) = 0;
    virtual void AddColumn(EfalHandle Session, EfalHandle Metadata, const std::u16string& Name, int32_t Type,
                           bool Indexed, uint32_t Width, uint32_t Decimals, const std::u16string& CoordSys) = 0;
    virtual EfalHandle CreateNativeTableMetadata(EfalHandle Session, const std::u16string& Alias,
                                                 const std::u16string& Path, int32_t Charset) = 0;
    virtual EfalHandle CreateNativeXTableMetadata(EfalHandle Session, const std::u16string& Alias,
                                                  const std::u16string& Path, int32_t Charset) = 0;
    virtual bool CreateVariable(EfalHandle Session, const std::u16string& Name) = 0;
    virtual void DropVariable(EfalHandle Session, const std::u16string& Name) = 0;
    // The resource-string callback; the system passes none.
    virtual EfalHandle InitializeSession(void* ResourceStringCallback) = 0;
    virtual int32_t Insert(EfalHandle Session, const std::u16string& Statement) = 0;
    virtual void SetMetadata(EfalHandle Session, EfalHandle Metadata, const std::u16string& Key,
                             const std::u16string& Value) = 0;
    virtual bool SetVariableValueBoolean(EfalHandle Session, const std::u16string& Name, bool Value) = 0;
    virtual bool SetVariableValueDate(EfalHandle Session, const std::u16string& Name, const EFALDATE& Value) = 0;
    virtual bool SetVariableValueDateTime(EfalHandle Session, const std::u16string& Name,
                                          const EFALDATETIME& Value) = 0;
    virtual bool SetVariableValueDouble(EfalHandle Session, const std::u16string& Name, double Value) = 0;
    virtual bool SetVariableValueGeometry(EfalHandle Session, const std::u16string& Name, uint32_t Size,
                                          const uint8_t* Bytes, const std::u16string& CoordSys) = 0;
    virtual bool SetVariableValueInt16(EfalHandle Session, const std::u16string& Name, int16_t Value) = 0;
    virtual bool SetVariableValueInt32(EfalHandle Session, const std::u16string& Name, int32_t Value) = 0;
    virtual bool SetVariableValueInt64(EfalHandle Session, const std::u16string& Name, int64_t Value) = 0;
    virtual bool SetVariableValueString(EfalHandle Session, const std::u16string& Name,
                                        const std::u16string& Value) = 0;
    virtual bool SetVariableValueStyle(EfalHandle Session, const std::u16string& Name,
                                       const std::u16string& Style) = 0;
    virtual bool SetVariableValueTime(EfalHandle Session, const std::u16string& Name, const EFALTIME& Value) = 0;
    virtual EfalHandle Prepare(EfalHandle Session, const std::u16string& Statement) = 0;
    virtual int32_t ExecuteInsert(EfalHandle Session, EfalHandle Statement) = 0;
    virtual void DisposeStmt(EfalHandle Session, EfalHandle Statement) = 0;
};

uint8_t EfalStatus();
// Loads the library from folder and sets the status. A missing library only
// sets the status.
void EfalLoad(const std::string& folder);
// The loader's outcome for a given library (nullptr: the file did not
// load): status 2 without one, else 0.
void EfalLoadLibrary(std::shared_ptr<TEfalLibrary> Library);
bool EfalLoaded();
// The loaded library's calls; nullptr when not loaded.
std::shared_ptr<TEfalLibrary> EfalLibrary();

// The MapInfo CoordSys clause as the coordinate-system text EFAL takes:
// lower case, "earth projection " removed, quoted unit names as their
// MapInfo numbers, "mapinfo:" in front, ", " as ",", cut before "bounds".
std::string CoordSysToEfal(const std::string& CoordSys);

}  // namespace tarnex
