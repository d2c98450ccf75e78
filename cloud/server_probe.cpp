#include "cloud/server_probe.h"

#include "cloud/http_client.h"
#include "cloud/server_api.h"
#include "platform/unicode.h"

#include <curl/curl.h>

namespace korvi {

namespace {

ServerFault FaultOf(int code) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ServerFault::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ServerFault::Name;
    case CURLE_COULDNT_CONNECT:
        return ServerFault::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
        return ServerFault::Tls;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
        return ServerFault::NoAnswer;
    default:
        return ServerFault::Other;
    }
}

} // namespace

ServerProbeResult ProbeServer(const std::string& base, long timeoutMs) {
    ServerProbeResult result;
    result.url = RomInfoUrl(base);
    HttpClient client;
    client.maxBodyBytes = 64 * 1024; // the answer itself is not wanted
    client.OpenSession(SignalCompletion);
    client.SetConnectTimeout(timeoutMs);
    if (!client.SendGet(Utf8ToWide(result.url))) {
        result.fault = ServerFault::BadAddress;
        result.reason = WideToUtf8(client.message);
        return result;
    }
    if (WaitForRequest(client, timeoutMs) != 0) {
        result.fault = ServerFault::NoAnswer;
        result.reason = "no answer within " + std::to_string(timeoutMs / 1000) + " s";
        return result;
    }
    result.status = client.statusCode;
    if (client.statusCode >= 500) {
        // There, but not working: every request of a sync would fail too.
        result.fault = ServerFault::Failing;
        result.reason = "HTTP " + std::to_string(client.statusCode);
        return result;
    }
    if (client.statusCode > 0) {
        // An answer, even a cut or oversized one, means the service is there.
        result.fault = ServerFault::None;
        return result;
    }
    result.fault = FaultOf(client.transferError);
    result.reason = client.transferError
                        ? curl_easy_strerror(static_cast<CURLcode>(client.transferError))
                        : WideToUtf8(client.message);
    return result;
}

} // namespace korvi
