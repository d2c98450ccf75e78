/*
 * Compares two URLs as origins; an invalid or empty one matches nothing, not even itself.
 */
#include "web/page_origin.h"

namespace korvi {

namespace {

// Without a port, https gives 443 and any other scheme 80.
int PortOf(const QUrl& url) {
    return url.port(url.scheme().compare("https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && PortOf(a) == PortOf(b);
}

} // namespace korvi
