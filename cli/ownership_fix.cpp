/*
 * Words the fix for a path another user owns, or gives an empty string when ForeignOwnerOf finds
 * none.
 */
#include "cli/ownership_fix.h"

#include "cli/cli_texts.h"
#include "platform/file_owner.h"

namespace korvi {

std::string OwnershipFix(const std::string& path) {
    const ForeignOwner foreign = ForeignOwnerOf(path);
    if (foreign.path.empty()) return {};
    return FormatCliText(CliTextId::OwnedByOtherFix, {foreign.path, foreign.owner, ThisUserName()});
}

} // namespace korvi
