// The client's completion callbacks, and the wait for a request: what every
// user of HttpClient does around Send.
#include "cloud/http_client.h"

#include "platform/unicode.h"
#include "shell/text.h"

#include <vector>

namespace korvi {

int SignalCompletion(HttpClient& client) {
    DebugTrace("%s",
               WideToUtf8(client.state == kHttpError ? client.message : client.rawHeaders).c_str());
    client.doneEvent.Set();
    return 0;
}

int SignalProgress(HttpClient& client) {
    DebugTrace("status:%d,size:%lld-%lld", client.state, client.contentLength.load(),
               client.received.load());
    if (client.state == kHttpData)
        client.progressEvent.Set();
    else
        client.doneEvent.Set();
    return 0;
}

bool ReplyComplete(const HttpClient& client) {
    if (client.state == kHttpError || client.statusCode != 200 || !client.statusOk || !client.body)
        return false;
    const long long announced = client.contentLength;
    return announced < 0 || announced == static_cast<long long>(client.body->size());
}

int WaitForRequest(HttpClient& client, long timeoutMs, Event* abort) {
    std::vector<Event*> events{&client.doneEvent};
    if (abort) events.push_back(abort);
    int which = WaitAny(events, timeoutMs);
    if (which < 0)
        client.GiveUp(timeoutMs);
    else if (which != 0)
        client.Cancel();
    return which;
}

} // namespace korvi
