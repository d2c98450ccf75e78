/*
 * Keeps each loaded pixmap under its file name until dropped; a file that fails to load is kept as
 * a null pixmap too.
 */
#include "ui/image_cache.h"

#include <QHash>

namespace korvi {

namespace {
QHash<QString, QPixmap>& Cache() {
    static QHash<QString, QPixmap> cache; // UI thread only
    return cache;
}
} // namespace

QPixmap CachedImage(const QString& file) {
    auto it = Cache().find(file);
    if (it == Cache().end())
        it = Cache().insert(file, QPixmap(file));
    return it.value();
}

void DropCachedImage(const QString& file) { Cache().remove(file); }

} // namespace korvi
