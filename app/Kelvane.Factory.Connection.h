// The connection factory: makes a connection from the key of its kind (the
// value stored under "provider"), and keeps per key the title and class
// offered when the user adds a connection. RegisterConnectionKinds is called
// once by the program at start-up (and by test fixtures on their own
// factory and registry), so nothing depends on static initialisation order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Kelvane.Connection.h"
#include "Kelvane.Factory.h"

namespace kelvane {

class TKelvaneConfig;

// The kinds' keys and titles.
inline constexpr const char* FolderKindName = "folder";
inline constexpr const char* FolderKindTitle = "GIS Files (SHP, TAB)";
inline constexpr const char* OracleKindName = "oracle";
inline constexpr const char* OracleKindTitle = "Oracle";
inline constexpr const char* MSSQLKindName = "mssql";
inline constexpr const char* MSSQLKindTitle = "Microsoft SQL Server";
inline constexpr const char* PostgreKindName = "postgre";
inline constexpr const char* PostgreKindTitle = "PostgreSQL";

struct TFactoryParam {
    std::string Title;
    TConnectionClass ConnectionClass = ccNone;
};

// The parameter the kinds are made with (the workspace passes itself); the
// kinds ignore it.
using TFactoryArg = void*;

class TKelvaneFactory : public TKelvaneFactoryBase<std::string, TKelvaneConnection, TFactoryArg> {
public:
    // Keeps the first title and class given for a key.
    void RegisterParam(const std::string& Key, const std::string& Title, TConnectionClass AConnectionClass);
    // The kind's title and class go with it: a kind that can no longer be
    // made is not offered.
    void UnregisterFactoryMethod(const std::string& Key) override;
    // An empty record for an unknown key.
    TFactoryParam GetParam(const std::string& AIndex) const;
    // "Title=key" per kind in registration order; only the kinds of
    // AConnectionClass when given.
    std::vector<std::string> KindList(std::optional<TConnectionClass> AConnectionClass = std::nullopt) const;

private:
    std::vector<std::pair<std::string, TFactoryParam>> FParam;
};

// The program's connection factory.
TKelvaneFactory& GetConnectionFactory();

// Registers the base settings keys and every connection kind (folder,
// oracle, mssql, postgre) on the factory and the settings registry.
void RegisterConnectionKinds(TKelvaneFactory& AFactory, TKelvaneConfig& AConfig);

}  // namespace kelvane
