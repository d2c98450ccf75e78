// Whose a path is: after korvi ran under sudo, its data folder or a file in
// it may be root's, which this user can neither read nor fix by removing.
#pragma once

#include <string>

namespace korvi {

// The path itself, or the nearest folder above it that this user may look
// at, when another user owns it; both empty when it is this user's.
struct ForeignOwner {
    std::string path;
    std::string owner; // the owner's name (its number where it has none)
};
ForeignOwner ForeignOwnerOf(const std::string& path);

// The name of the user this program runs as (its number where it has none).
std::string ThisUserName();

} // namespace korvi
