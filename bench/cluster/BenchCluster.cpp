// Gateways scaled out: two `tessival-cli serve` instances sharing a Redis store behind HAProxy
// in TCP mode, against one instance alone, at many kept-alive clients; and what the store adds
// to one request (a users-file user with a request limit costs one store round trip each).
// Run inside a private network namespace with only loopback, as root:
//   unshare --net sh -c 'ip link set lo up && build/bench/cluster/tessival-bench-cluster'

#include "serve/Base64.h"
#include "serve/KeptAliveLoad.h"
#include "support/TempDir.h"
#include "support/net/HaproxyServer.h"
#include "support/net/LoopbackServers.h"
#include "support/net/RedisServer.h"
#include "tests/serve/ClusterFixture.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace tessival;
using namespace tessival::test::net;
using bench::LoadFigures;
using bench::LoadKeptAlive;

namespace {

// Rate() is ok answers divided by the measured wall seconds. Failed answers are shown but take no
// part in the rate.
void Print(const char* what, const LoadFigures& figures)
{
    std::printf("  %-46s %8.0f req/s, median %7.2f ms, %llu failed\n", what, figures.Rate(),
                figures.medianMs, static_cast<unsigned long long>(figures.failed));
}

// Sets the soft open-file limit to the hard one, because every client thread in this process holds
// its own socket at once. The return values are not checked.
void RaiseOpenFiles()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char** argv)
{
    int clients = 200;
    double seconds = 5;
    int upstreamCount = 2;
    // Flags are read as name-value pairs. A flag left without a value at the end, or an unknown
    // name, is passed over silently.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--clients")
            clients = std::atoi(argv[i + 1]);
        else if (name == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (name == "--upstreams")
            upstreamCount = std::atoi(argv[i + 1]);
    }
    RaiseOpenFiles();
    // LoadKeptAlive counts an answer only when it holds this text, so the page served must be
    // exactly this body.
    const std::string body(1024, 'c');
    const NginxServer web(std::vector<WebPage>{{"/page.html", body, 200, false, "text/plain"}});
    std::vector<std::unique_ptr<SquidServer>> squids;
    std::vector<ProxyServer> list;
    // Each entry is listed as Working and points at the port of its own squid.
    for (int i = 0; i < upstreamCount; ++i) {
        squids.push_back(std::make_unique<SquidServer>());
        ProxyServer entry;
        entry.type = "HTTP";
        entry.address = 0x7F000001;
        entry.port = squids.back()->Port();
        entry.status = ProxyStatus::Working;
        list.push_back(entry);
    }
    const RedisServer redis;
    const test::TempDir files;
    const std::string users = (files / "users").string();
    // One user, bench with password pw, with a request limit. The header's note says this is what
    // makes each request cost one store round trip.
    std::ofstream(users) << "bench:pw requests-per-minute=100000000\n";
    // Four times the clients, for example "800" at 200, as the connection cap, so the gateways'
    // cap sits above the client count.
    const std::string big = std::to_string(clients * 4);
    const std::vector<std::string> shared = {"--cluster", redis.Url(),         "--users-file",
                                             users,       "--max-connections", big};

    // An absolute-form proxy request without credentials, for the instance that has no users file.
    const std::string request = "GET " + web.HttpUrl("/page.html") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.HttpPort()) +
                                "\r\n\r\n";
    // Carries the Basic credentials of the users-file line, so the store-backed instances count it
    // against that user.
    const std::string withUser = "GET " + web.HttpUrl("/page.html") +
                                 " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.HttpPort()) +
                                 "\r\nProxy-Authorization: Basic " +
                                 serve::Base64Encode("bench:pw") + "\r\n\r\n";

    LoadFigures alone;
    LoadFigures aloneOne;
    {
        // Each block ends its instances before the next starts, so no run shares the machine with
        // idle instances.
        const ServeInstance instance("serve alone", list, {"--max-connections", big});
        alone = LoadKeptAlive(instance.Front(), request, body, clients, seconds);
        aloneOne = LoadKeptAlive(instance.Front(), request, body, 1, seconds / 2);
    }
    LoadFigures storeOne;
    {
        const ServeInstance instance("serve with store", list, shared);
        storeOne = LoadKeptAlive(instance.Front(), withUser, body, 1, seconds / 2);
    }
    LoadFigures pair;
    LoadFigures pairOne;
    {
        const ServeInstance one("serve one", list, shared);
        const ServeInstance two("serve two", list, shared);
        // Clients connect to the balancer's port, which passes connections to both instances'
        // fronts.
        const HaproxyServer balancer({one.Front(), two.Front()});
        pair = LoadKeptAlive(balancer.Port(), withUser, body, clients, seconds);
        pairOne = LoadKeptAlive(balancer.Port(), withUser, body, 1, seconds / 2);
    }

    std::printf("%d kept-alive clients, %d squid upstreams, %.0f s each, one run:\n", clients,
                upstreamCount, seconds);
    Print("one instance alone", alone);
    Print("two instances + store behind haproxy", pair);
    // Guarded so a run with no successful answers prints 0 instead of dividing by zero. For
    // example, 18000 over 10000 req/s prints 1.80.
    std::printf("  throughput ratio (two behind haproxy / one alone): %.2f\n",
                alone.Rate() > 0 ? pair.Rate() / alone.Rate() : 0.0);
    std::printf("  median latency added at %d clients: %+.2f ms\n", clients,
                pair.medianMs - alone.medianMs);
    std::printf("one client at a time:\n");
    Print("one instance alone", aloneOne);
    Print("one instance, limited user counted in the store", storeOne);
    Print("two instances + store behind haproxy", pairOne);
    // Both are differences from the single-client run with no store: the first isolates the store,
    // the second the store together with haproxy.
    std::printf("  the store adds %+.3f ms, store and haproxy %+.3f ms\n",
                storeOne.medianMs - aloneOne.medianMs, pairOne.medianMs - aloneOne.medianMs);
    return 0;
}
