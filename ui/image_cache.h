// Images by file name, read once; a file that changed on disk (the head
// image after a download) is dropped so the next use reads it again.
#pragma once

#include <QPixmap>
#include <QString>

namespace korvi {

QPixmap CachedImage(const QString& file);
void DropCachedImage(const QString& file);

} // namespace korvi
