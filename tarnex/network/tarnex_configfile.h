// The network config file "tarnex_config.ini": the header of a network folder
// with the format version, the scramble flag, the coordinate unit and system,
// the link count and the bounding rectangle, guarded by a checksum over its
// lines. In a scrambled folder every value but the flag is stored encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

inline constexpr const char* ConfigFileName = "tarnex_config.ini";
inline constexpr const char* ConfigSection = "tarnex";
inline constexpr int32_t ConfigVersion = 400;

struct TConfig {
    int32_t VersionCode = 0;
    bool Encrypted = false;
    TCoordinateUnit Cu = cuUnknown;
    std::string CoordSys;
    std::string Prj;
    int32_t Epsg = 0;
    int32_t LinkCount = 0;
    TFloatRect Mbr;
    double CheckSum = 0;  // an integer 0..65535
};

// The word a config file names a unit by: "Meter", "Survey Feet" ...; empty
// for cuUnknown.
std::string CoordinateUnitToConfigText(TCoordinateUnit Unit);
// Compared without case; anything unknown is cuUnknown.
TCoordinateUnit ConfigTextToCoordinateUnit(std::string_view Text);

// A small ini file: sections of key=value lines, names compared without
// case, 8-bit text in the library's ANSI code page with CR LF line ends.
// While Encoded is set, every value read or written passes through the
// config-text encoding (integers and booleans too, as they are strings).
class TMyinifile {
public:
    // Reads the file when it exists; a missing file is an empty ini.
    explicit TMyinifile(std::string FileName);
    virtual ~TMyinifile() = default;

    bool Encoded() const { return fEncoded; }
    void SetEncoded(bool Value) { fEncoded = Value; }

    virtual std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default);
    virtual void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
    // The longest leading invariant number of the text; 0 when there is none,
    // Default when it is out of range.
    virtual double ReadFloat(std::string_view Section, std::string_view Ident, double Default);
    virtual void WriteFloat(std::string_view Section, std::string_view Ident, double Value);

    // Decimal, or hexadecimal with "0x" or "$"; Default for anything else.
    int32_t ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default);
    void WriteInteger(std::string_view Section, std::string_view Ident, int32_t Value);
    // Any non-zero integer is true.
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default);
    void WriteBool(std::string_view Section, std::string_view Ident, bool Value);

    // Writes the file (creates or replaces it). File errors raise.
    void UpdateFile();

private:
    struct TLine {
        std::string Key;    // empty for a line that is not key=value
        std::string Value;  // or the whole line
    };
    struct TSection {
        std::string Name;
        std::vector<TLine> Lines;
    };
    TSection* FindSection(std::string_view Name);
    TLine* FindKey(std::string_view Section, std::string_view Ident);

    std::string fFileName;
    bool fEncoded = false;
    std::vector<std::string> fPreamble;  // lines before the first section
    std::vector<TSection> fSections;
};

// The lines of a text file as TStringList loads them (CR, LF or CR LF end a
// line; a UTF-8 byte-order mark selects UTF-8, otherwise the ANSI code page).
// A missing file raises EFOpenError.
std::vector<std::string> LoadConfigLines(const std::string& FileName);

// (h * 17 + c) and 65535 over the UTF-16 code units of the first Count lines.
int32_t ConfigCheckSum(const std::vector<std::string>& Lines, size_t Count);

// Writes Directory + "tarnex_config.ini" (Directory ends with '/'); an
// existing file is replaced.
void WriteConfigFile(const std::string& Directory, bool Encrypted, TCoordinateUnit CoordinateUnit,
                     const std::string& CoordSys, const std::string& Prj, int32_t EPSG, int32_t LinkCount,
                     const TFloatRect& MBR);

// Reads the folder's config file; EConfigFileCheckSumError "The config file is
// corrupted" when its checksum does not match its lines.
TConfig ReadConfigFile(const std::string& Directory);

// What a network accepts of a header: version 400 (else EWrongVersion "This
// network is not compatible with the software"), and a key for a scrambled
// folder (else EEncryptedData "Network is encrypted, supply a key"). A plain
// folder sets EncryptionKey to 0.
void CheckNetworkHeader(const TConfig& Config, int64_t& EncryptionKey);

// The folder's config file, which must exist (EFileMissing "File is missing:
// %s" with the full path), read and checked as above.
TConfig ReadNetworkHeader(const std::string& Directory, int64_t& EncryptionKey);

}  // namespace tarnex
