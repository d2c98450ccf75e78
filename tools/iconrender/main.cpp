// iconrender: draws an SVG file into a square PNG of the given size, for the
// icon theme sizes of the desktop entry.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

// Exit codes: 2 for a bad command line, 1 for a file that cannot be read or written, 0 once the
// PNG is saved.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: iconrender INPUT.svg OUTPUT.png SIZE\n", stderr);
        return 2;
    }
    char* end = nullptr;
    long size = std::strtol(argv[3], &end, 10);
    // strtol leaves end at the first character it could not use, so "48px" stops at the p and is
    // refused; an empty argument gives 0 and fails the lower bound.
    if (*end != '\0' || size < 1 || size > 4096) {
        std::fprintf(stderr, "iconrender: bad size %s\n", argv[3]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "iconrender: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(static_cast<int>(size), static_cast<int>(size),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, whatever the drawing leaves bare
    // would be garbage.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        svg.render(&painter, QRectF(0, 0, static_cast<qreal>(size), static_cast<qreal>(size)));
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "iconrender: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
