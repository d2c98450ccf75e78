// The "wkeWebkit" control: a live web page inside a layout. It reports two
// page events to its owner window: an address the page wants opened in a
// window of its own (WM_OPEN_WEB_PAGE), and the service's invalid-token
// marker "yoki://InvalidToken" in its address or title (WM_TOKEN_INVALID).
#pragma once

#include "shell/message_target.h"

#include <QString>
#include <QWebEngineView>

namespace korvi {

// True when text starts with "yoki://InvalidToken", case ignored.
bool HasInvalidTokenMarker(const QString& text);

class CWkeWebkitUI : public QWebEngineView {
    Q_OBJECT
public:
    CWkeWebkitUI(MessageTarget* owner, QWidget* parent = nullptr);

    void SetURL(const QString& address);
    void Reload();
    QString LastUrl() const { return url_; }

protected:
    // The layout's "URL" attribute (any case) loads the address.
    bool event(QEvent* event) override;

private:
    void CheckMarker(const QString& text);
    MessageTarget* owner_;
    QString url_;
};

} // namespace korvi
