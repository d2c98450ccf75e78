// The auth token in the user's Secret Service (GNOME Keyring, KWallet...),
// never in a file. Items are keyed by the data folder they belong to, so two
// data folders of one user keep separate sessions.
#pragma once

#include <optional>
#include <string>

namespace korvi {

enum class SecretResult { Ok, NotFound, Unavailable };

// Stores the secret; Unavailable when no Secret Service answers.
SecretResult StoreSecret(const std::string& folder, const std::string& secret);
// The stored secret; NotFound when there is none.
SecretResult LookupSecret(const std::string& folder, std::string& secret);
SecretResult ClearSecret(const std::string& folder);

struct SecretServiceState {
    bool reachable = false;    // the service answered and opened a session
    bool secretStored = false; // an item for the folder exists (it is not read)
    std::string error;         // why the service could not be reached
};
// Asks the Secret Service for a session and whether it holds the folder's
// item, without unlocking, reading or creating anything.
SecretServiceState ProbeSecretService(const std::string& folder);

} // namespace korvi
