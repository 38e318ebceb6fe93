#include "Kelvane.SecretStore.h"

#include <libsecret/secret.h>

#include <mutex>

#include "Kelvane.Config.h"
#include "Kelvane.Log.h"

namespace kelvane {

namespace {

const SecretSchema* KelvaneSchema() {
    static const SecretSchema schema = {"org.kelvane.Kelvane2.Setting",
                                        SECRET_SCHEMA_NONE,
                                        {{"file", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"section", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

struct TUnref {
    void operator()(gpointer P) const {
        if (P) g_object_unref(P);
    }
};

class TAttributes {
public:
    explicit TAttributes(const TSecretName& N)
        : fTable(g_hash_table_new(g_str_hash, g_str_equal)), fName(N) {
        g_hash_table_insert(fTable, const_cast<char*>("file"), const_cast<char*>(fName.File.c_str()));
        g_hash_table_insert(fTable, const_cast<char*>("section"), const_cast<char*>(fName.Section.c_str()));
        g_hash_table_insert(fTable, const_cast<char*>("key"), const_cast<char*>(fName.Key.c_str()));
    }
    ~TAttributes() { g_hash_table_unref(fTable); }
    TAttributes(const TAttributes&) = delete;
    TAttributes& operator=(const TAttributes&) = delete;
    GHashTable* Get() const { return fTable; }

private:
    GHashTable* fTable;
    TSecretName fName;
};

void LogFailure(const char* What, GError* E) {
    try {
        GetLog().LogWarning(std::string("Secret Service: ") + What + ": " + (E && E->message ? E->message : "failed"));
    } catch (...) {
    }
    if (E) g_error_free(E);
}

class TSecretServiceStore final : public TSecretStore {
public:
    explicit TSecretServiceStore(std::string Address) : fAddress(std::move(Address)) {}
    ~TSecretServiceStore() override {
        fService.reset();
        if (fBus) g_dbus_connection_close_sync(fBus.get(), nullptr, nullptr);
        fBus.reset();
    }

    bool Available() override { return Service() != nullptr; }

    std::optional<std::string> Lookup(const TSecretName& N) override {
        SecretService* s = Service();
        if (!s) return std::nullopt;
        TAttributes a(N);
        GError* e = nullptr;
        SecretValue* v = secret_service_lookup_sync(s, KelvaneSchema(), a.Get(), nullptr, &e);
        if (e) {
            LogFailure("reading a password failed", e);
            return std::nullopt;
        }
        if (!v) return std::nullopt;
        gsize n = 0;
        const gchar* t = secret_value_get(v, &n);
        std::string r(t ? t : "", t ? n : 0);
        secret_value_unref(v);
        return r;
    }

    bool Store(const TSecretName& N, const std::string& Value) override {
        SecretService* s = Service();
        if (!s) return false;
        TAttributes a(N);
        SecretValue* v = secret_value_new(Value.data(), static_cast<gssize>(Value.size()), "text/plain");
        const std::string label = "Kelvane 2: " + N.Section + " " + N.Key;
        GError* e = nullptr;
        // The default keyring first; a fresh login keyring may only have its own alias.
        bool ok = secret_service_store_sync(s, KelvaneSchema(), a.Get(), SECRET_COLLECTION_DEFAULT, label.c_str(), v,
                                            nullptr, &e);
        if (!ok) {
            g_clear_error(&e);
            ok = secret_service_store_sync(s, KelvaneSchema(), a.Get(), "/org/freedesktop/secrets/aliases/login",
                                           label.c_str(), v, nullptr, &e);
        }
        secret_value_unref(v);
        if (!ok) LogFailure("storing a password failed", e);
        return ok;
    }

    void Clear(const TSecretName& N) override {
        SecretService* s = Service();
        if (!s) return;
        TAttributes a(N);
        GError* e = nullptr;
        secret_service_clear_sync(s, KelvaneSchema(), a.Get(), nullptr, &e);
        if (e) LogFailure("removing a password failed", e);
    }

private:
    // Connects on first use; nullptr (asked once) when no Secret Service answers.
    SecretService* Service() {
        if (fTried) return fService.get();
        fTried = true;
        GError* e = nullptr;
        std::string address = fAddress;
        if (address.empty()) {
            gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
            if (!a) {
                g_clear_error(&e);
                return nullptr;
            }
            address = a;
            g_free(a);
        }
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &e);
        if (!bus) {
            g_clear_error(&e);
            return nullptr;
        }
        fBus.reset(bus);
        // Our own connection: the shared session bus would end the program
        // when the bus closes.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        GObject* service = static_cast<GObject*>(g_initable_new(
            SECRET_TYPE_SERVICE, nullptr, &e, "g-flags", G_DBUS_PROXY_FLAGS_NONE, "g-interface-info", nullptr,
            "g-name", "org.freedesktop.secrets", "g-connection", bus, "g-object-path", "/org/freedesktop/secrets",
            "g-interface-name", "org.freedesktop.Secret.Service", "flags", SECRET_SERVICE_OPEN_SESSION, nullptr));
        if (!service) {
            g_clear_error(&e);
            return nullptr;
        }
        fService.reset(SECRET_SERVICE(service));
        // An answer proves a service: a name nobody owns fails here.
        GError* pe = nullptr;
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &pe);
        gboolean owned = FALSE;
        if (r) {
            g_variant_get(r, "(b)", &owned);
            g_variant_unref(r);
        }
        g_clear_error(&pe);
        if (!owned) fService.reset();
        return fService.get();
    }

    std::string fAddress;
    bool fTried = false;
    std::unique_ptr<GDBusConnection, TUnref> fBus;
    std::unique_ptr<SecretService, TUnref> fService;
};

std::mutex SharedStoreLock;
std::unique_ptr<TSecretStore> SharedStore;

}  // namespace

std::unique_ptr<TSecretStore> MakeSecretServiceStore(const std::string& ABusAddress) {
    return std::make_unique<TSecretServiceStore>(ABusAddress);
}

TSecretStore& GetSecretStore() {
    std::lock_guard<std::mutex> lock(SharedStoreLock);
    if (!SharedStore) SharedStore = MakeSecretServiceStore();
    return *SharedStore;
}

void SetSecretStore(std::unique_ptr<TSecretStore> AStore) {
    std::lock_guard<std::mutex> lock(SharedStoreLock);
    SharedStore = std::move(AStore);
}

void ShutdownSecretStore() { SetSecretStore(nullptr); }

std::string ReadSecretValue(TSecretStore& AStore, const TSecretName& AName, const std::string& AFileText) {
    if (!AFileText.empty()) return DecryptValue(AFileText);
    return AStore.Lookup(AName).value_or(std::string());
}

std::string WriteSecretValue(TSecretStore& AStore, const TSecretName& AName, const std::string& AValue) {
    if (AValue.empty()) {
        if (AStore.Available()) AStore.Clear(AName);
        return {};
    }
    if (AStore.Available() && AStore.Store(AName, AValue)) return {};
    if (!AStore.FallbackWarned) {
        AStore.FallbackWarned = true;
        try {
            GetLog().LogWarning("No Secret Service answers: passwords are kept scrambled in " + AName.File +
                                ", readable by its owner only");
        } catch (...) {
        }
    }
    return EncryptValue(AValue);
}

}  // namespace kelvane
