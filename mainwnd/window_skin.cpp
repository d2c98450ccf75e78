// The window's skin from setting.ini: its colour or image, the lists'
// transparency and the window's own, and what dialogs copy of it.
#include "mainwnd/main_window.h"

#include "mainwnd/window_text.h"

#include <QFile>

#include <algorithm>

namespace korvi {

void MainWindow::ApplySkin() {
    const SkinSettings& skin = settings_.skin;
    const bool colourSkin = skin.skinKind == 0;
    const bool imageSkin = skin.skinKind == 1 || skin.skinKind == 2;
    // The layout's own colour unless the skin names one.
    const QColor colour = colourSkin  ? QColor::fromRgba(skin.skinColour)
                          : imageSkin ? QColor::fromRgba(0xFF01ECFD)
                                      : QColor::fromRgba(0xFFE9E9E9);
    QString imageFile;
    if (imageSkin) {
        // An image text: "file='path' ..." or a bare path of an image file.
        const QString text = Wide(skin.skinImage);
        const int at = text.indexOf(QLatin1String("file='"));
        imageFile = at >= 0 ? text.mid(at + 6, text.indexOf('\'', at + 6) - at - 6) : text;
        if (!QFile::exists(imageFile)) imageFile.clear();
    }
    if (QWidget* background = form_.Find("background")) {
        if (colourSkin || imageSkin) {
            QString style = QStringLiteral("\n#background { background: %1; }")
                                .arg(colour.name(QColor::HexArgb));
            if (!imageFile.isEmpty())
                style +=
                    QStringLiteral("\n#background { border-image: url(\"%1\"); }").arg(imageFile);
            background->setStyleSheet(background->styleSheet() + style);
        }
        // What dialogs copy of the skin.
        background->setProperty("skinColour", colour);
        background->setProperty("skinImage", imageFile);
        background->setProperty("listTransparency", skin.listTransparency);
    }
    // List transparency: the lists' white shows through with 255 - value.
    const int alpha = std::clamp(255 - skin.listTransparency, 0, 255);
    for (const char* name : {"LeftTabListBk", "LeftTabBk"})
        if (QWidget* list = form_.Find(name))
            list->setStyleSheet(QStringLiteral("#%1 { background: rgba(255, 255, 255, %2); }")
                                    .arg(name)
                                    .arg(alpha));
    setWindowOpacity((255 - skin.windowTransparency) / 255.0);
}

} // namespace korvi
