// The network config file "tarnex_config.ini": the header of a network folder
// with the format version, the scramble flag, the coordinate unit and system,
// the link count and the bounding rectangle, guarded by a checksum over its
// lines. In a scrambled folder every value but the flag is stored encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The text encoding of an ini file: the library's ANSI code page (network
// config files), or UTF-8 (the application's settings and speed files).
enum TIniEncoding : uint8_t { ieAnsi, ieUtf8 };

// A small ini file held in memory: sections of key=value lines in file
// order, section and key names compared without case, a rewritten key kept
// in its place, CR LF line ends. ieAnsi: 8-bit text in the library's ANSI
// code page (a UTF-8 byte-order mark selects UTF-8); ieUtf8: UTF-8 without
// byte-order mark, a file that is not valid UTF-8 read in the ANSI code page.
// While Encoded is set, every value read or written passes through the
// config-text encoding (integers and booleans too, as they are strings).
class TMyinifile {
public:
    // Reads the file when it exists; a missing file is an empty ini. A
    // section that appears twice is read as one. Temporary files that
    // killed saves of this file left stay until the next save removes them.
    explicit TMyinifile(std::string FileName, TIniEncoding Encoding = ieAnsi);
    virtual ~TMyinifile() = default;

    const std::string& FileName() const { return fFileName; }
    // Whether construction found a regular file and read it (a missing one
    // is an empty ini).
    bool FileRead() const { return fFileRead; }
    bool Encoded() const { return fEncoded; }
    void SetEncoded(bool Value) { fEncoded = Value; }
    // The file may hold secrets: UpdateFile makes it readable by its owner
    // only (0600).
    bool Private() const { return fPrivate; }
    void SetPrivate(bool Value) { fPrivate = Value; }

    virtual std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default);
    // A value, section or key that would break its line (CR or LF), or a key
    // holding "=", raises EInvalidParameter naming the key: it would add
    // keys or sections to the file.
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

    // The section names in file order.
    std::vector<std::string> ReadSections() const;
    // The key names of a section in file order (empty for a missing one).
    std::vector<std::string> ReadSection(std::string_view Section) const;
    bool SectionExists(std::string_view Section) const;
    // Removes the section with all its lines.
    void EraseSection(std::string_view Section);
    // Removes one key line; nothing happens when the key is absent.
    void DeleteKey(std::string_view Section, std::string_view Ident);
    bool ValueExists(std::string_view Section, std::string_view Ident) const;

    // Writes the file (creates or replaces it) through a temporary file
    // beside it that is renamed over it, so a failed write leaves the old
    // file whole (SaveFileAtomic: a symbolic link keeps its link and its
    // target is replaced). File errors raise EFCreateError naming the file.
    void UpdateFile() { WriteTo(fFileName); }
    // UpdateFile unless the file already holds exactly these bytes (and, for
    // a private file, no permission for others): an unchanged file is
    // neither rewritten nor synced. Returns whether it was written.
    bool UpdateFileWhenChanged();
    // The bytes UpdateFile writes.
    std::string Bytes() const;
    // The same for another file; this ini keeps its own file name.
    void WriteTo(const std::string& FileName) const;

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
    const TSection* FindSection(std::string_view Name) const;
    TLine* FindKey(std::string_view Section, std::string_view Ident);

    std::string fFileName;
    TIniEncoding fEncoding = ieAnsi;
    bool fEncoded = false;
    bool fPrivate = false;
    bool fFileRead = false;
    TSection& AddSection(std::string_view Name);

    std::vector<std::string> fPreamble;  // lines before the first section
    std::vector<TSection> fSections;
    // Position of each section in fSections by its lower-case name, so a
    // file of thousands of sections is not searched line by line.
    std::unordered_map<std::string, size_t> fSectionIndex;
};

// The lines of a text file as TStringList loads them (CR, LF or CR LF end a
// line; a UTF-8 byte-order mark selects UTF-8, otherwise the ANSI code page;
// ieUtf8: UTF-8 unless the bytes are not valid UTF-8).
// A missing file raises EFOpenError.
std::vector<std::string> LoadConfigLines(const std::string& FileName, TIniEncoding Encoding = ieAnsi);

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
