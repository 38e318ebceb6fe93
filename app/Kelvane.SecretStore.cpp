/*
 * Keeps passwords in the desktop keyring by talking to the Secret Service over D-Bus, and falls
 * back to a scrambled text for the settings file when that fails. ReadSecretValue and
 * WriteSecretValue hold the choice between the two places and work with any TSecretStore. The
 * D-Bus store connects lazily: its public operations go through Connect, which leaves a session
 * path that Lookup and Store then pass along with the secret. Items are found by their attributes,
 * so reading, storing and removing must describe a secret in the same way. One shared store,
 * guarded by a mutex, serves the program until it is replaced or shut down.
 */
#include "Kelvane.SecretStore.h"

#include <gio/gio.h>

#include <mutex>

#include "Kelvane.Config.h"
#include "Kelvane.Log.h"

namespace kelvane {

namespace {

constexpr const char* SecretsName = "org.freedesktop.secrets";
constexpr const char* ServicePath = "/org/freedesktop/secrets";
constexpr const char* ServiceInterface = "org.freedesktop.Secret.Service";
// Part of the attributes used both to store and to search, so changing it would make secrets
// already in the keyring impossible to find.
constexpr const char* SchemaName = "org.kelvane.Kelvane2.Setting";
// Milliseconds for one call, and calls block: Store, trying two collections, can wait 2 x 10000
// ms, or 20 seconds, after connecting.
constexpr int CallTimeout = 10000;

struct TUnref {
    void operator()(gpointer P) const {
        if (P) g_object_unref(P);
    }
};
struct TVariantUnref {
    void operator()(GVariant* V) const {
        if (V) g_variant_unref(V);
    }
};
using TVariant = std::unique_ptr<GVariant, TVariantUnref>;

// Takes ownership of E and frees it, so a caller that goes on using its pointer must reset it to
// null. E may be null. Exceptions from the log are swallowed so that a failed log entry never
// turns into a failed password operation.
void LogFailure(const char* What, GError* E) {
    try {
        GetLog().LogWarning(std::string("Secret Service: ") + What + ": " + (E && E->message ? E->message : "failed"));
    } catch (...) {
    }
    if (E) g_error_free(E);
}

// The item attributes of one secret (a{ss}), floating.
GVariant* Attributes(const TSecretName& N) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&b, "{ss}", "xdg:schema", SchemaName);
    g_variant_builder_add(&b, "{ss}", "file", N.File.c_str());
    g_variant_builder_add(&b, "{ss}", "section", N.Section.c_str());
    g_variant_builder_add(&b, "{ss}", "key", N.Key.c_str());
    // Being floating, the result is taken over by the g_variant_new or builder call it is passed
    // to; a caller must not unref it as well.
    return g_variant_builder_end(&b);
}

// The Secret Service's D-Bus interface spoken over a bus connection of the
// store's own: libsecret's service object always takes the process's shared
// session bus, which ends the program when that bus goes away, and cannot
// be pointed at another bus. Secrets travel in a "plain" session, as the
// service offers it on the local bus.
class TSecretServiceStore final : public TSecretStore {
public:
    explicit TSecretServiceStore(std::string Address) : fAddress(std::move(Address)) {}
    ~TSecretServiceStore() override {
        // Null when no connection was ever made. The close comes before the member's own unref,
        // while the object is still held.
        if (fBus) g_dbus_connection_close_sync(fBus.get(), nullptr, nullptr);
    }

    bool Available() override { return Connect(); }

    std::optional<std::string> Lookup(const TSecretName& N) override {
        if (!Connect()) return std::nullopt;
        TVariant unlocked = Search(N, "reading a password failed");
        if (!unlocked || g_variant_n_children(unlocked.get()) == 0) return std::nullopt;
        GError* e = nullptr;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
        // Several items may match; the first one is used. The builder takes its own reference, so
        // this one is still released at the end of the scope.
        TVariant first(g_variant_get_child_value(unlocked.get(), 0));
        g_variant_builder_add_value(&b, first.get());
        TVariant secrets(Call(ServicePath, ServiceInterface, "GetSecrets",
                              g_variant_new("(ao@o)", &b, g_variant_new_object_path(fSession.c_str())),
                              "(a{o(oayays)})", &e));
        if (!secrets) {
            LogFailure("reading a password failed", e);
            return std::nullopt;
        }
        // The reply is unpacked from outside in: the dictionary, its first entry, the entry's
        // value (child 1), then the secret's bytes (child 2, after the session and the
        // parameters).
        TVariant dict(g_variant_get_child_value(secrets.get(), 0));
        if (g_variant_n_children(dict.get()) == 0) return std::nullopt;
        TVariant entry(g_variant_get_child_value(dict.get(), 0));
        TVariant secret(g_variant_get_child_value(entry.get(), 1));
        TVariant value(g_variant_get_child_value(secret.get(), 2));
        gsize n = 0;
        const void* bytes = g_variant_get_fixed_array(value.get(), &n, 1);
        // Copies the bytes while the variant that owns them is alive. The explicit length keeps
        // zero bytes inside a password.
        return std::string(static_cast<const char*>(bytes), n);
    }

    bool Store(const TSecretName& N, const std::string& Value) override {
        if (!Connect()) return false;
        const std::string label = "Kelvane 2: " + N.Section + " " + N.Key;
        // The default keyring; a fresh login keyring may only have its own alias.
        for (const char* collection :
             {"/org/freedesktop/secrets/aliases/default", "/org/freedesktop/secrets/aliases/login"}) {
            // Built anew for each collection, because the g_variant_new call below consumes both
            // the builder and the floating secret.
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Label",
                                  g_variant_new_string(label.c_str()));
            g_variant_builder_add(&props, "{sv}", "org.freedesktop.Secret.Item.Attributes", Attributes(N));
            GVariant* secret = g_variant_new(
                "(o@ay@ays)", fSession.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, Value.data(), Value.size(), 1), "text/plain");
            GError* e = nullptr;
            // The TRUE asks the service to replace an item with the same attributes, so saving a
            // changed password does not add a second item.
            TVariant r(Call(collection, "org.freedesktop.Secret.Collection", "CreateItem",
                            g_variant_new("(a{sv}@(oayays)b)", &props, secret, TRUE), "(oo)", &e));
            if (!r) {
                // A failure here is not logged, as the next alias may still work; the error must
                // be null again before another call.
                g_clear_error(&e);
                continue;
            }
            const gchar* prompt = nullptr;
            // Child 0 is the new item and child 1 a prompt; the path "/" means that no prompt is
            // needed and the item exists. With any other path the loop moves on, and after the
            // last alias the caller gets false.
            g_variant_get_child(r.get(), 1, "&o", &prompt);
            // A locked keyring asks the user through a prompt: the file keeps the value instead.
            if (prompt && std::string(prompt) == "/") return true;
        }
        LogFailure("storing a password failed", nullptr);
        return false;
    }

    void Clear(const TSecretName& N) override {
        if (!Connect()) return;
        TVariant unlocked = Search(N, "removing a password failed");
        if (!unlocked) return;
        GError* e = nullptr;
        // Removes every unlocked match, not just the first, and carries on after a failed
        // deletion.
        for (gsize i = 0; i < g_variant_n_children(unlocked.get()); ++i) {
            const gchar* path = nullptr;
            g_variant_get_child(unlocked.get(), i, "&o", &path);
            TVariant r(Call(path, "org.freedesktop.Secret.Item", "Delete", nullptr, "(o)", &e));
            if (!r) {
                LogFailure("removing a password failed", e);
                // LogFailure has freed the error, and GLib requires a null error pointer on the
                // next call.
                e = nullptr;
            }
        }
    }

private:
    // The unlocked items holding N's secret (ao); nothing, logged, on failure.
    TVariant Search(const TSecretName& N, const char* AFailure) {
        GError* e = nullptr;
        TVariant found(Call(ServicePath, ServiceInterface, "SearchItems", g_variant_new("(@a{ss})", Attributes(N)),
                            "(aoao)", &e));
        if (!found) {
            LogFailure(AFailure, e);
            return nullptr;
        }
        // The reply holds unlocked items in child 0 and locked ones in child 1. Only the former
        // are returned, so a secret in a locked keyring looks the same as one never stored.
        return TVariant(g_variant_get_child_value(found.get(), 0));
    }

    // Needs fBus, so Connect must have succeeded or be in progress. Floating Args are consumed,
    // and the caller owns the result. A reply of another type than Reply counts as an error, which
    // lets callers unpack children without checking. The flag keeps a call from starting a service
    // that is not running.
    GVariant* Call(const char* Path, const char* Interface, const char* Method, GVariant* Args, const char* Reply,
                   GError** E) {
        return g_dbus_connection_call_sync(fBus.get(), SecretsName, Path, Interface, Method, Args,
                                           G_VARIANT_TYPE(Reply), G_DBUS_CALL_FLAGS_NO_AUTO_START, CallTimeout,
                                           nullptr, E);
    }

    // Connects and opens a session on first use; false (asked once) when
    // no Secret Service answers.
    bool Connect() {
        // The first outcome is final for this object: a service that appears later is noticed only
        // by a new store. A non-empty fSession is the sole sign of success, since fBus stays set
        // when OpenSession fails.
        if (fTried) return !fSession.empty();
        fTried = true;
        GError* e = nullptr;
        std::string address = fAddress;
        if (address.empty()) {
            gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
            if (!a) {
                g_clear_error(&e);
                return false;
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
            return false;
        }
        fBus.reset(bus);
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        TVariant r(Call(ServicePath, ServiceInterface, "OpenSession",
                        g_variant_new("(s@v)", "plain", g_variant_new_variant(g_variant_new_string(""))), "(vo)", &e));
        if (!r) {
            g_clear_error(&e);
            return false;
        }
        const gchar* session = nullptr;
        g_variant_get_child(r.get(), 1, "&o", &session);
        fSession = session ? session : "";
        return !fSession.empty();
    }

    std::string fAddress;
    bool fTried = false;
    std::unique_ptr<GDBusConnection, TUnref> fBus;
    std::string fSession;
};

// Guards the pointer, not the work done through it. A reference from GetSecretStore must not be
// used after SetSecretStore or ShutdownSecretStore, which destroy the old store.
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
    // Text in the file wins and the store is not asked. A missing secret and an empty one both
    // come back as an empty string.
    if (!AFileText.empty()) return DecryptValue(AFileText);
    return AStore.Lookup(AName).value_or(std::string());
}

std::string WriteSecretValue(TSecretStore& AStore, const TSecretName& AName, const std::string& AValue) {
    if (AValue.empty()) {
        // Clearing a password also removes its keyring item; otherwise the empty text in the file
        // would make the next read bring the old password back.
        if (AStore.Available()) AStore.Clear(AName);
        return {};
    }
    if (AStore.Available() && AStore.Store(AName, AValue)) return {};
    if (!AStore.FallbackWarned) {
        // Set before logging, so a log that throws is not tried again on every later write.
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
