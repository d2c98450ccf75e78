// The auth token in the user's Secret Service (GNOME Keyring, KWallet...),
// never in a file. Items are keyed by the data folder they belong to, so two
// data folders of one user keep separate sessions.
#pragma once

#include <optional>
#include <string>

namespace korvi {

// Locked: the folder's item exists, but the keyring holding it is locked
// (autologin, a keyring password other than the login's); it is left locked.
enum class SecretResult { Ok, NotFound, Unavailable, Locked };

// Stores the secret; Unavailable when no Secret Service answers.
SecretResult StoreSecret(const std::string& folder, const std::string& secret);
// The stored secret; NotFound when there is none, Locked when its keyring
// is locked. Never unlocks anything, so no prompt shows.
SecretResult LookupSecret(const std::string& folder, std::string& secret);
// Asks the Secret Service to unlock the folder's item: the service shows its
// own unlock prompt, and this waits for the user. True when the item is
// unlocked now (it was already, or the user unlocked it).
bool UnlockSecret(const std::string& folder);
SecretResult ClearSecret(const std::string& folder);

struct SecretServiceState {
    bool reachable = false;    // the service answered and opened a session
    bool secretStored = false; // an item for the folder exists (it is not read)
    bool locked = false;       // it exists, but only in a locked keyring
    std::string error;         // why the service could not be reached
};
// Asks the Secret Service for a session and whether it holds the folder's
// item, without unlocking, reading or creating anything.
SecretServiceState ProbeSecretService(const std::string& folder);

} // namespace korvi
