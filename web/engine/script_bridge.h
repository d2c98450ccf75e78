// The object a page's script calls through the web channel.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace korvi {

class ScriptBridge : public QObject {
    Q_OBJECT
public:
    ScriptBridge(std::function<void(const QString&)> handler, QObject* parent)
        : QObject(parent), handler_(std::move(handler)) {}

public slots:
    void call(const QString& text) {
        if (handler_) handler_(text);
    }

private:
    std::function<void(const QString&)> handler_;
};

} // namespace korvi
