#include "cloud/server_probe.h"

#include "cloud/http_client.h"
#include "cloud/server_api.h"
#include "platform/unicode.h"

namespace korvi {

ServerProbeResult ProbeServer(const std::string& base, long timeoutMs) {
    ServerProbeResult result;
    result.url = RomInfoUrl(base);
    HttpClient client;
    client.maxBodyBytes = 64 * 1024; // the answer itself is not wanted
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(timeoutMs);
    if (client.SendGet(Utf8ToWide(result.url))) WaitForRequest(client, timeoutMs);
    result.outcome = OutcomeOf(client);
    switch (result.outcome.failure) {
    case NetFailure::None:
    case NetFailure::UnusableReply: // an answer, whatever it holds, is the service there
        result.answered = true;
        break;
    case NetFailure::HttpStatus:
        // There, but not working at a server error: every request of a sync
        // would fail too.
        result.answered = result.outcome.status < 500;
        break;
    default:
        break;
    }
    return result;
}

} // namespace korvi
