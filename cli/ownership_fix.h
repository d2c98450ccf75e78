// The fix korvi-cli names for a file or folder of another user's.
#pragma once

#include <string>

namespace korvi {

// The fix for a path this user cannot read or write because another user
// (root, after korvi-cli ran under sudo) owns it, or the folder it is in;
// empty when it is this user's.
std::string OwnershipFix(const std::string& path);

} // namespace korvi
