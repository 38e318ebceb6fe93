// Where the settings registry keeps its encrypted values (connection
// passwords): the desktop's keyring through the Secret Service when one
// answers on the session bus, the settings file then holding an empty value;
// otherwise the scramble in the settings file, which only its owner may
// read, with one warning in the log. Values scrambled by older versions are
// still read.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kelvane {

// One secret is named by the settings file, its section and its key.
struct TSecretName {
    std::string File;
    std::string Section;
    std::string Key;
};

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // True when secrets are kept outside the settings file.
    virtual bool Available() = 0;
    // The stored secret; nothing when none is stored or the store is gone.
    virtual std::optional<std::string> Lookup(const TSecretName& AName) = 0;
    // False when the secret could not be kept (the caller falls back).
    virtual bool Store(const TSecretName& AName, const std::string& AValue) = 0;
    virtual void Clear(const TSecretName& AName) = 0;

    // Set once the log has been told that secrets stay in the settings file.
    bool FallbackWarned = false;
};

// The Secret Service (gnome-keyring, KWallet ...) over D-Bus on the bus
// at ABusAddress, or the session bus when empty. The bus connection is the
// store's own, so a bus that goes away never ends the program.
std::unique_ptr<TSecretStore> MakeSecretServiceStore(const std::string& ABusAddress = {});

// The program's store, made on first use; SetSecretStore replaces it (tests,
// or nullptr to make it again on next use).
TSecretStore& GetSecretStore();
void SetSecretStore(std::unique_ptr<TSecretStore> AStore);
// Frees the shared store (at shutdown).
void ShutdownSecretStore();

// The settings registry's side of an encrypted value. ReadSecretValue: the
// file's text when it holds one (an older scrambled value), else the
// store's secret. WriteSecretValue: the text the settings file gets: empty
// when the store kept the value, else the scramble (warning once per store
// that secrets stay in AName.File).
std::string ReadSecretValue(TSecretStore& AStore, const TSecretName& AName, const std::string& AFileText);
std::string WriteSecretValue(TSecretStore& AStore, const TSecretName& AName, const std::string& AValue);

}  // namespace kelvane
