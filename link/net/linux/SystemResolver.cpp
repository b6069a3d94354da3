// Name lookup on Linux: glibc's asynchronous getaddrinfo_a, so that a Cancel ends a lookup that
// waits on a slow or silent name server.

#include "link/ErrorCategory.h"
#include "link/PortError.h"
#include "link/net/Resolver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <netdb.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <time.h>

namespace klx {

namespace {

// The resolver's reasons (EAI_*), in the words of gai_strerror.
std::string LookupText(int code) {
    return ::gai_strerror(code);
}

std::optional<std::errc> LookupCondition(int) {
    return std::errc::host_unreachable;
}

const std::error_category& LookupErrorCategory() {
    static const ErrorCategory category("name lookup", LookupText, LookupCondition);
    return category;
}

std::error_code LookupError(int code) {
    if (code == EAI_SYSTEM)
        return {errno, std::system_category()};
    return {code, LookupErrorCategory()};
}

void TakeAddresses(const addrinfo* list, std::vector<SocketAddress>& addresses) {
    for (const addrinfo* a = list; a; a = a->ai_next) {
        SocketAddress address;
        address.length = std::min<uint32_t>(a->ai_addrlen, address.bytes.size());
        std::memcpy(address.bytes.data(), a->ai_addr, address.length);
        addresses.push_back(address);
    }
}

// One lookup in flight. glibc's helper thread may still hold it after a Cancel that came too
// late to stop it, so it lives on the heap and goes with the last of its two holders: the
// caller and the completion notice glibc sends when the lookup is done.
struct Lookup {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb request{};
    std::atomic<int> holders{2};

    void Release() {
        if (holders.fetch_sub(1) == 1) {
            if (request.ar_result)
                ::freeaddrinfo(request.ar_result);
            delete this;
        }
    }
};

void LookupDone(sigval value) {
    static_cast<Lookup*>(value.sival_ptr)->Release();
}

class LinuxResolver : public Resolver {
public:
    std::error_code Resolve(const std::string& host, uint16_t port, std::stop_token stop,
                            std::vector<SocketAddress>& addresses) override {
        addresses.clear();
        const std::string service = std::to_string(port);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // A numeric address needs no name server.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo* numeric = nullptr;
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) {
            TakeAddresses(numeric, addresses);
            ::freeaddrinfo(numeric);
            return {};
        }

        auto* lookup = new Lookup;
        lookup->host = host;
        lookup->service = service;
        lookup->hints.ai_family = AF_UNSPEC;
        lookup->hints.ai_socktype = SOCK_STREAM;
        lookup->hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
        lookup->request.ar_name = lookup->host.c_str();
        lookup->request.ar_service = lookup->service.c_str();
        lookup->request.ar_request = &lookup->hints;
        sigevent notice{};
        notice.sigev_notify = SIGEV_THREAD;
        notice.sigev_notify_function = LookupDone;
        notice.sigev_value.sival_ptr = lookup;
        gaicb* list[1] = {&lookup->request};
        if (const int r = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &notice); r != 0) {
            delete lookup; // never queued: no notice will come
            return LookupError(r);
        }
        // Waited for in slices well inside the Cancel bound.
        const timespec slice{0, 20'000'000};
        while (::gai_error(&lookup->request) == EAI_INPROGRESS) {
            if (stop.stop_requested()) {
                // A lookup not yet started is dropped and sends no notice; one that is running
                // notices when it ends, and releases the Lookup then.
                if (::gai_cancel(&lookup->request) == EAI_CANCELED)
                    lookup->Release();
                lookup->Release();
                return PortError::Cancelled;
            }
            const gaicb* waiting[1] = {&lookup->request};
            ::gai_suspend(waiting, 1, &slice);
        }
        const int result = ::gai_error(&lookup->request);
        std::error_code why;
        if (result == 0)
            TakeAddresses(lookup->request.ar_result, addresses);
        else
            why = LookupError(result);
        lookup->Release();
        return why;
    }
};

} // namespace

std::unique_ptr<Resolver> MakeSystemResolver() {
    return std::make_unique<LinuxResolver>();
}

} // namespace klx
