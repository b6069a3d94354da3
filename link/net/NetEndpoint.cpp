/*
 * Decides whether differently spelled network port names reach the same device server port. Each
 * name is parsed into an endpoint with a lower-cased host. Only a host that shares a port number
 * with a differently spelled host is resolved, each lookup under a time bound kept by a watcher
 * thread. Endpoints then match by host text or by any address they share.
 */
#include "link/net/NetEndpoint.h"

#include "link/net/NetAddress.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace klx {

namespace {

char Folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAddress(const SocketAddress& a, const SocketAddress& b) {
    // Equal only when the lengths and every byte agree, port bytes included, so an address of one
    // family never matches one of the other.
    return a.length == b.length && std::memcmp(a.bytes.data(), b.bytes.data(), a.length) == 0;
}

} // namespace

std::optional<NetEndpoint> NetEndpointOf(std::string_view name) {
    std::error_code why;
    const NetAddress address = ParseNetAddress(name, why);
    if (why)
        return std::nullopt;
    NetEndpoint endpoint;
    endpoint.host = address.host;
    std::transform(endpoint.host.begin(), endpoint.host.end(), endpoint.host.begin(), Folded);
    endpoint.port = address.port;
    return endpoint;
}

void LookUpEndpoint(NetEndpoint& endpoint, Resolver& resolver, int32_t lookupMs) {
    // The resolvers end on Cancel only; a watch of our own turns the bound into one.
    std::stop_source giveUp;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::jthread watch([&](std::stop_token done) {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, done, std::chrono::milliseconds(lookupMs), [] { return false; }))
            if (!done.stop_requested())
                giveUp.request_stop();
    });
    std::vector<SocketAddress> addresses;
    // An empty error code is success; on failure or give-up the addresses stay empty.
    if (!resolver.Resolve(endpoint.host, endpoint.port, giveUp.get_token(), addresses))
        endpoint.addresses = std::move(addresses);
    // Ends the watch once the lookup returned in time; the jthread joins when it leaves scope.
    watch.request_stop();
}

bool SameEndpoint(const NetEndpoint& a, const NetEndpoint& b) {
    if (a.port != b.port)
        return false;
    if (a.host == b.host)
        return true;
    for (const SocketAddress& x : a.addresses)
        for (const SocketAddress& y : b.addresses)
            if (SameAddress(x, y))
                return true;
    return false;
}

std::optional<size_t> RepeatedNetEndpoint(const std::vector<std::string>& names, Resolver* resolver,
                                          int32_t lookupMs) {
    std::vector<std::optional<NetEndpoint>> endpoints;
    for (const std::string& name : names)
        endpoints.push_back(NetEndpointOf(name));
    // Only hosts that a port number is shared with are asked for: a single network port is
    // never looked up here.
    if (resolver)
        for (size_t i = 0; i < endpoints.size(); ++i)
            for (size_t j = 0; j < endpoints.size() && endpoints[i]; ++j)
                if (i != j && endpoints[j] && endpoints[i]->port == endpoints[j]->port &&
                    endpoints[i]->host != endpoints[j]->host) {
                    LookUpEndpoint(*endpoints[i], *resolver, lookupMs);
                    break;
                }
    // j < i compares each endpoint only with earlier ones, so the later position of a pair is
    // returned: for names A, B, A' where A' matches A, the result is 2.
    for (size_t i = 0; i < endpoints.size(); ++i)
        for (size_t j = 0; j < i && endpoints[i]; ++j)
            if (endpoints[j] && SameEndpoint(*endpoints[i], *endpoints[j]))
                return i;
    return std::nullopt;
}

} // namespace klx
