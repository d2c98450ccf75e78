/*
 * Keeps one secret per folder through libsecret's blocking calls, with a shared schema whose
 * folder attribute is the search key. Store, lookup and clear report a GError as Unavailable,
 * while the probe holds the service object itself to tell a reachable service from a stored item.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace korvi {

namespace {

// With SECRET_SCHEMA_NONE the schema name is matched too, so changing it or the attribute name
// leaves stored items unfound. The null name ends the attribute list.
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

// Frees the error on every return path; it must still be null when handed to a call.
struct ErrorHolder {
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    GError* error = nullptr;
};

} // namespace

SecretResult StoreSecret(const std::string& folder, const std::string& secret) {
    ErrorHolder e;
    // An item already stored for the folder is replaced, not duplicated.
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "korvi sign-in",
                                             secret.c_str(), nullptr, &e.error, "folder",
                                             folder.c_str(), nullptr);
    return ok ? SecretResult::Ok : SecretResult::Unavailable;
}

SecretResult LookupSecret(const std::string& folder, std::string& secret) {
    ErrorHolder e;
    gchar* found =
        secret_password_lookup_sync(Schema(), nullptr, &e.error, "folder", folder.c_str(), nullptr);
    // A null result means either failure or no item, so the error is checked first; secret stays
    // untouched in both cases.
    if (e.error) return SecretResult::Unavailable;
    if (!found) return SecretResult::NotFound;
    secret.assign(found);
    secret_password_free(found); // wipes the memory
    return SecretResult::Ok;
}

SecretResult ClearSecret(const std::string& folder) {
    ErrorHolder e;
    // The call also returns false when nothing matched, so only the error decides: clearing an
    // absent item is Ok.
    secret_password_clear_sync(Schema(), nullptr, &e.error, "folder", folder.c_str(), nullptr);
    return e.error ? SecretResult::Unavailable : SecretResult::Ok;
}

SecretServiceState ProbeSecretService(const std::string& folder) {
    SecretServiceState state;
    ErrorHolder e;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
    if (!service) {
        state.error = e.error ? e.error->message : "no Secret Service";
        return state;
    }
    state.reachable = true;
    GHashTable* attributes = secret_attributes_build(Schema(), "folder", folder.c_str(), nullptr);
    // No SECRET_SEARCH_UNLOCK: a locked keyring is not opened, no prompt
    // shows, and no secret is loaded.
    GList* items = secret_service_search_sync(service, Schema(), attributes, SECRET_SEARCH_ALL,
                                              nullptr, &e.error);
    state.secretStored = items != nullptr;
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return state;
}

} // namespace korvi
