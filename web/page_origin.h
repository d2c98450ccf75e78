// Whether two page addresses share an origin, as the pages' own security
// model has it.
#pragma once

#include <QUrl>

namespace korvi {

// Scheme, host and port are the same (a missing port is the scheme's own).
bool SameOrigin(const QUrl& a, const QUrl& b);

} // namespace korvi
