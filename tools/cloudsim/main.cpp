// cloudsim: a stand-in for the korvi cloud service on 127.0.0.1, for one test
// account. Prints its base URL on the first line of standard output, then
// serves until terminated.
#include "tools/cloudsim/options.h"
#include "tools/cloudsim/service.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>

namespace {

cloudsim::Service* g_service = nullptr;

void Stop(int) {
    g_service->stopping = true;
    g_service->server.stop();
}

} // namespace

int main(int argc, char** argv) {
    // A simulator lives no longer than the test or script that started it,
    // even when that one crashed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    cloudsim::Options o;
    if (!cloudsim::ParseOptions(argc, argv, o)) return 2;

    cloudsim::Service s(o);
    g_service = &s;
    cloudsim::AddServiceLog(s);
    cloudsim::AddAccountRoutes(s);
    cloudsim::AddFileRoutes(s);
    cloudsim::AddPageRoutes(s);
    cloudsim::AddTestRoutes(s);

    int port = o.port ? (s.server.bind_to_port(o.host, o.port) ? o.port : -1)
                      : s.server.bind_to_any_port(o.host);
    if (port <= 0) {
        std::fprintf(stderr, "cloudsim: cannot listen on %s:%d\n", o.host.c_str(), o.port);
        return 1;
    }
    s.base = "http://" + o.host + ":" + std::to_string(port);
    std::printf("%s\n", s.base.c_str());
    std::fflush(stdout);
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    s.server.listen_after_bind();
    return 0;
}
