/*
 * Ties each connection kind's key to the function that makes it and to the title and class shown
 * for it. Functions sit in the base class and titles in FParam, two lists joined only by the key,
 * so a kind needs both registrations to be made and offered.
 */
#include "Kelvane.Factory.Connection.h"

#include "Kelvane.Config.h"
#include "Kelvane.Connection.Folder.h"
#include "Kelvane.Connection.MSSQL.h"
#include "Kelvane.Connection.Oracle.h"
#include "Kelvane.Connection.PostGre.h"

namespace kelvane {

void TKelvaneFactory::RegisterParam(const std::string& Key, const std::string& Title,
                                    TConnectionClass AConnectionClass) {
    for (const auto& p : FParam)
        if (p.first == Key) return;
    FParam.push_back({Key, TFactoryParam{Title, AConnectionClass}});
}

void TKelvaneFactory::UnregisterFactoryMethod(const std::string& Key) {
    // The base call comes first because it throws for an unknown key, and FParam then stays
    // untouched.
    TKelvaneFactoryBase::UnregisterFactoryMethod(Key);
    std::erase_if(FParam, [&](const auto& p) { return p.first == Key; });
}

TFactoryParam TKelvaneFactory::GetParam(const std::string& AIndex) const {
    for (const auto& p : FParam)
        if (p.first == AIndex) return p.second;
    // The class of this record is ccNone and its title is empty.
    return {};
}

std::vector<std::string> TKelvaneFactory::KindList(std::optional<TConnectionClass> AConnectionClass) const {
    std::vector<std::string> lines;
    // With ccSQL given, the Oracle kind yields "Oracle=oracle" and the folder kind is left out.
    for (const auto& [key, param] : FParam)
        if (!AConnectionClass || param.ConnectionClass == *AConnectionClass) lines.push_back(param.Title + "=" + key);
    return lines;
}

TKelvaneFactory& GetConnectionFactory() {
    // Built on the first call, so code running during static initialisation can use it too.
    static TKelvaneFactory factory;
    return factory;
}

// Call once per factory: a second call throws at the folder kind, whose key is then taken.
void RegisterConnectionKinds(TKelvaneFactory& AFactory, TKelvaneConfig& AConfig) {
    TKelvaneConnection::RegisterConfig(AConfig);
    AFactory.RegisterFactoryMethod(TKelvaneConnectionFolder::KindName(),
                                   [](TFactoryArg) { return std::make_unique<TKelvaneConnectionFolder>(); });
    AFactory.RegisterParam(TKelvaneConnectionFolder::KindName(), TKelvaneConnectionFolder::KindTitle(), ccFolder);
    TKelvaneConnectionFolder::RegisterConfig(AConfig);
    AFactory.RegisterFactoryMethod(OracleKindName, [](TFactoryArg) { return std::make_unique<TKelvaneConnectionOracle>(); });
    AFactory.RegisterParam(OracleKindName, OracleKindTitle, ccSQL);
    AFactory.RegisterFactoryMethod(MSSQLKindName, [](TFactoryArg) { return std::make_unique<TKelvaneConnectionMSSQL>(); });
    AFactory.RegisterParam(MSSQLKindName, MSSQLKindTitle, ccSQL);
    AFactory.RegisterFactoryMethod(PostgreKindName,
                                   [](TFactoryArg) { return std::make_unique<TKelvaneConnectionPostgre>(); });
    AFactory.RegisterParam(PostgreKindName, PostgreKindTitle, ccSQL);
    // One call covers the three database kinds.
    TKelvaneConnectionSQL::RegisterConfig(AConfig);
}

}  // namespace kelvane
