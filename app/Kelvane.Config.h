// TKelvaneConfig: the settings registry. Every setting is registered once
// with its section (or template), key, type, default and encrypt flag, and
// is then read and written by name over one ini file held in memory:
// "Kelvane2.ini" for the shared instance (connections, networks, options),
// "Kelvane2_Network.ini" for each network's own instance.
//
// Registry names are Section + "." + Key, compared exactly; inside the ini
// file sections and keys compare without case. Keys of numbered sections
// are registered once under a template: "connection" serves connection001,
// connection002 ... through GetValueTemplate / SetValueTemplate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tarnex {
class TMyinifile;
}

namespace kelvane {

inline constexpr const char* MainConfigFileName = "Kelvane2.ini";
inline constexpr const char* NetworkConfigFileName = "Kelvane2_Network.ini";

// AFolder/"Kelvane2_Network.ini" (the name alone for an empty folder).
std::string NetworkConfigFile(const std::string& AFolder);

enum TKelvaneConfigTypes { nctInteger, nctString, nctBoolean, nctSingle, nctDouble };

// A setting's value: empty, integer, text, Boolean or number.
using TKelvaneVariant = std::variant<std::monostate, int32_t, std::string, bool, double>;

// Conversions as the registry applies them. The To* forms raise EConvertError
// for a text that is no such value; numbers are read with "." or ",".
std::string VarToStr(const TKelvaneVariant& V);
int32_t VarToInt(const TKelvaneVariant& V);
bool VarToBool(const TKelvaneVariant& V);
double VarToFloat(const TKelvaneVariant& V);

struct TKelvaneConfigRec {
    std::string Section;
    std::string Key;
    TKelvaneConfigTypes DataType = nctString;
    TKelvaneVariant Default;
    TKelvaneVariant Value;  // not used by the registry
    bool Encrypt = false;
    void SetEncrypt(bool AValue) { Encrypt = AValue; }
};

// Registered keys by Section + "." + Key (hashed: a start looks up some
// sixty keys for every network).
using TKelvaneConfigKeys = std::unordered_map<std::string, TKelvaneConfigRec>;

class TKelvaneConfig {
public:
    TKelvaneConfig();
    // A registry that starts with a key table shared by registries of one
    // kind (every network's file has the same keys), so opening many files
    // does not register the same keys again for each.
    explicit TKelvaneConfig(std::shared_ptr<const TKelvaneConfigKeys> ASharedKeys);
    // Saves an attached file (a failure is logged, never raised).
    ~TKelvaneConfig();
    TKelvaneConfig(const TKelvaneConfig&) = delete;
    TKelvaneConfig& operator=(const TKelvaneConfig&) = delete;

    // Stores the key unless Section.Key is registered already (the first
    // registration wins); returns the record in force.
    TKelvaneConfigRec RegisterKey(const std::string& ASection, const std::string& AKey,
                                  TKelvaneConfigTypes ADataType, const TKelvaneVariant& ADefault, bool AEncrypt);

    // Raise tarnex::Exception "No Such Key Found " + AKey for an
    // unregistered key; reading or writing before a file is attached raises.
    TKelvaneVariant GetValue(const std::string& ASection, const std::string& AKey) const;
    void SetValue(const std::string& ASection, const std::string& AKey, const TKelvaneVariant& Value);
    TKelvaneVariant GetValueTemplate(const std::string& ASection, const std::string& AKey,
                                     const std::string& ATemplate) const;
    void SetValueTemplate(const std::string& ASection, const std::string& AKey, const std::string& ATemplate,
                          const TKelvaneVariant& Value);

    // The names of all sections of the file, in file order.
    void LoadSections(std::vector<std::string>& ASections) const;
    // Erases an existing section and saves at once; a missing one changes
    // nothing and writes nothing.
    void DeleteSection(const std::string& ASection);
    // Writes the image to the attached file unless the file holds it already
    // byte for byte; a failure is logged as an error "Problems saving to
    // <file> <message>" and the image stays.
    void Save();
    // Writes the image to AFileName (the attached file or another one);
    // failures raise.
    void SaveTo(const std::string& AFileName);

    // Attaches "Kelvane2.ini" in <local application data>/Kelvane 2 (made
    // when missing) unless a file is attached, and logs where it is.
    void CreateMainConfig();
    // Attaches APath/"Kelvane2_Network.ini" unless a file is attached.
    void CreateNetworkConfig(const std::string& APath);
    // Attaches a settings file by name unless one is attached.
    void Attach(const std::string& AFileName, bool APrivate);
    // Lets go of the attached file without saving it, so that a file found
    // missing is not made.
    void DetachWithoutSaving();

    tarnex::TMyinifile* IniFile() const { return FIniFile.get(); }
    bool IsRegistered(const std::string& AName) const { return Find(AName) != nullptr; }
    // A copy of the keys registered so far, to share with new registries.
    std::shared_ptr<const TKelvaneConfigKeys> Keys() const;

private:
    const TKelvaneConfigRec* Find(const std::string& AName) const;
    const TKelvaneConfigRec& Lookup(const std::string& APrefix, const std::string& AKey) const;
    tarnex::TMyinifile& Ini() const;
    TKelvaneVariant Read(const TKelvaneConfigRec& Rec, const std::string& ASection) const;
    void Write(const TKelvaneConfigRec& Rec, const std::string& ASection, const TKelvaneVariant& Value);

    std::shared_ptr<const TKelvaneConfigKeys> FSharedKeys;  // read-only, may be null
    TKelvaneConfigKeys FConfig;                              // keys of this registry alone
    std::unique_ptr<tarnex::TMyinifile> FIniFile;
};

// The shared registry, created without a file on first use.
TKelvaneConfig& GetConfig();
// Saves and frees the shared registry (at shutdown, before the log).
void ShutdownConfig();

// The digits of S in order: "connection007" gives "007".
std::string KeepDigits(const std::string& S);

// Numbered sections ("connection%.3d", "network%.3d" in the main file,
// "Vehicle%.3d" in a network's file). A number once given out is never given
// out again: a counter holds the highest number in use, only grows, and
// stops at the top of the 32-bit range instead of wrapping.
//
// The number formed by all digits of a section name, 0 without digits;
// false when the digits pass the 32-bit range.
bool SectionDigitsNumber(const std::string& ASection, int32_t& ANumber);
// Raises ACounter to the number of ASection; a number beyond the range puts
// the counter at its top, so nothing is given out that could meet it.
void RaiseSectionCounter(int32_t& ACounter, const std::string& ASection);
// Raises tarnex::Exception "Cannot add a new <AKind>: ..." when the counter
// is at its top, so a caller can refuse before asking the user anything.
void CheckSectionRoom(int32_t ACounter, const std::string& AKind);
// The counter's next section, AFormat filled with the new number; numbers
// whose section AIni (when given) holds already are passed over. At the top
// of the range raises as CheckSectionRoom and leaves the counter.
std::string NextSection(int32_t& ACounter, const char* AFormat, const std::string& AKind,
                        const tarnex::TMyinifile* AIni);

// The scramble of encrypted values: a rolling 16-bit key with ciphertext
// feedback over the UTF-8 bytes of the value, written as upper-case hex.
inline constexpr uint16_t ScrambleStartKey = 0x4B32;
std::string EncryptValue(const std::string& S);
// "" for a text that holds a pair of digits that is no hex byte; a final odd
// digit is ignored. Bytes that are no valid UTF-8 were scrambled from 8-bit
// characters and are read as such.
std::string DecryptValue(const std::string& H);

}  // namespace kelvane
