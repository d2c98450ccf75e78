// The account's picture, head.png in the data folder. Its address is
// whatever the service names, often another host, and it is only a picture:
// it is fetched on a thread of its own, with a wait of its own, so a host
// that never answers holds nothing but the picture. A picture asked for by
// an earlier session, or before a newer fetch, is never kept.
#pragma once

#include "platform/event.h"
#include "shell/task_queue.h"
#include "ui/ui_inbox.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace korvi {

// The longest the picture is waited for, connection included.
inline constexpr long kHeadImageWaitMs = 30000;

class HeadImage : public QObject {
    Q_OBJECT
public:
    // sessionGeneration: the session's generation now (a picture asked for
    // by an earlier session is dropped).
    explicit HeadImage(std::function<int()> sessionGeneration, QObject* parent = nullptr);
    // Stops, when that has not happened yet.
    ~HeadImage() override;

    // head.png goes, and url (when not empty) is fetched in its place:
    // arrived() once it is there, if no newer fetch or sign-out came since.
    void Fetch(const std::string& url);
    // The session ended: a fetch still waiting gives up at once, and nothing
    // asked for so far is kept.
    void Drop();
    // The window is closing: a fetch still waiting gives up, the thread ends
    // before this returns, and nothing is fetched any more.
    void Stop();

    // The picture's file.
    static std::string Path();

signals:
    void arrived(const QString& path);

private:
    // A fetch's end, on this thread: the file it stored, if any, becomes
    // head.png when the fetch is still the one wanted.
    void Arrived(int fetch, int generation, bool stored, const std::string& part,
                 const std::string& url);

    std::function<int()> generation_;
    UiInbox inbox_;
    TaskQueue pictures_;
    std::shared_ptr<Event> abort_ = std::make_shared<Event>(false, true);
    int latest_ = 0; // the fetch whose picture is wanted
    bool stopped_ = false;
};

} // namespace korvi
