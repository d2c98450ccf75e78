/*
 * Keeps a secret for each folder in the desktop's Secret Service through libsecret, with the
 * folder's path as the attribute that finds it again. Looking up, unlocking and probing start from
 * the same search, which shows no prompt; storing and clearing use libsecret's password calls. A
 * lookup that answers Locked needs UnlockSecret and then a second lookup, since unlocking hands
 * out no secret. The calls are synchronous and block their thread, for as long as a prompt stays
 * open in the case of unlocking.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace korvi {

namespace {

// With SECRET_SCHEMA_NONE the schema's name is matched too, so a changed name or attribute would
// no longer find secrets stored before. The entry with the null name ends the attribute list.
const SecretSchema* Schema() {
    static const SecretSchema schema = {
        "org.korvi.AuthToken",
        SECRET_SCHEMA_NONE,
        {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Frees the GError on every return path. GLib wants the error empty when a call starts, so each
// function makes its own holder and goes no further with it once a call has set it.
struct ErrorHolder {
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    GError* error = nullptr;
};

// The folder's items, locked or not, as the service has them. A search with
// SECRET_SEARCH_ALL and no SECRET_SEARCH_UNLOCK: a locked keyring is not
// opened, no prompt shows, and no secret is loaded.
struct FolderItems {
    FolderItems(const std::string& folder, ErrorHolder& e) {
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
        if (!service) return;
        GHashTable* attributes =
            secret_attributes_build(Schema(), "folder", folder.c_str(), nullptr);
        items = secret_service_search_sync(service, Schema(), attributes, SECRET_SEARCH_ALL,
                                           nullptr, &e.error);
        g_hash_table_unref(attributes);
    }
    // Also right after a constructor that stopped early: a null list is GLib's empty list, and a
    // null service is skipped.
    ~FolderItems() {
        g_list_free_full(items, g_object_unref);
        if (service) g_object_unref(service);
    }
    FolderItems(const FolderItems&) = delete;
    FolderItems& operator=(const FolderItems&) = delete;

    // The item still belongs to the list: use it only while this FolderItems lives.
    SecretItem* FirstUnlocked() const {
        for (GList* i = items; i; i = i->next)
            if (!secret_item_get_locked(SECRET_ITEM(i->data))) return SECRET_ITEM(i->data);
        return nullptr;
    }

    SecretService* service = nullptr;
    GList* items = nullptr;
};

} // namespace

// A second store for the same folder replaces the item in the default collection instead of adding
// another.
SecretResult StoreSecret(const std::string& folder, const std::string& secret) {
    ErrorHolder e;
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "korvi sign-in",
                                             secret.c_str(), nullptr, &e.error, "folder",
                                             folder.c_str(), nullptr);
    return ok ? SecretResult::Ok : SecretResult::Unavailable;
}

// The secret parameter is changed only when the result is Ok.
SecretResult LookupSecret(const std::string& folder, std::string& secret) {
    ErrorHolder e;
    FolderItems found(folder, e);
    if (!found.service || e.error) return SecretResult::Unavailable;
    if (!found.items) return SecretResult::NotFound;
    SecretItem* item = found.FirstUnlocked();
    if (!item) return SecretResult::Locked;
    // The search loaded no secrets, so this one is fetched now.
    if (!secret_item_load_secret_sync(item, nullptr, &e.error)) return SecretResult::Unavailable;
    SecretValue* value = secret_item_get_secret(item);
    // Locked again between the search and the read.
    if (!value) return secret_item_get_locked(item) ? SecretResult::Locked : SecretResult::NotFound;
    const gchar* text = secret_value_get_text(value);
    // The text belongs to value, so it is copied before the unref. It is null when the stored
    // value is not plain text.
    if (text) secret.assign(text);
    secret_value_unref(value);
    return text ? SecretResult::Ok : SecretResult::NotFound;
}

bool UnlockSecret(const std::string& folder) {
    ErrorHolder e;
    FolderItems found(folder, e);
    if (!found.items) return false;
    if (found.FirstUnlocked()) return true;
    // The service's own prompt asks for the keyring's password.
    const gint unlocked =
        secret_service_unlock_sync(found.service, found.items, nullptr, nullptr, &e.error);
    // One unlocked item is enough, as the lookup takes the first unlocked one.
    return unlocked > 0 && !e.error;
}

SecretResult ClearSecret(const std::string& folder) {
    ErrorHolder e;
    secret_password_clear_sync(Schema(), nullptr, &e.error, "folder", folder.c_str(), nullptr);
    // The error decides, not the return value, which is also false when nothing was stored:
    // clearing an absent secret is Ok.
    return e.error ? SecretResult::Unavailable : SecretResult::Ok;
}

SecretServiceState ProbeSecretService(const std::string& folder) {
    SecretServiceState state;
    ErrorHolder e;
    FolderItems found(folder, e);
    if (!found.service) {
        state.error = e.error ? e.error->message : "no Secret Service";
        return state;
    }
    state.reachable = true;
    state.secretStored = found.items != nullptr;
    state.locked = state.secretStored && !found.FirstUnlocked();
    return state;
}

} // namespace korvi
