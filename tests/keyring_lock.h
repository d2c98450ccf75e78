// Locks a collection of the test's Secret Service, as a keyring left locked
// at log-in (autologin, another password) is: GNOME Keyring locks without a
// prompt.
#pragma once

#include <libsecret/secret.h>

inline bool LockCollection(const char* alias) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return false;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, alias, SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection) {
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) > 0;
        g_list_free(objects);
        g_object_unref(collection);
    }
    if (error) g_error_free(error);
    g_object_unref(service);
    return locked;
}
