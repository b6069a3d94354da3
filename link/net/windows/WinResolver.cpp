// Name lookup on Windows: GetAddrInfoExW with a completion routine, so that a Cancel ends a
// lookup that waits on a slow or silent name server (GetAddrInfoExCancel).

#include "link/PortError.h"
#include "link/net/Resolver.h"
#include "link/net/windows/Winsock.h"
#include "link/windows/WinError.h"
#include "link/windows/WinText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

// In ws2_32 since Windows 8; older mingw-w64 headers do not declare it.
extern "C" INT WSAAPI GetAddrInfoExCancel(LPHANDLE lpHandle);

namespace klx {

namespace {

template <class Info> void TakeAddresses(const Info* list, std::vector<SocketAddress>& addresses) {
    // Cast: mingw-w64's ADDRINFOEXW points to its next one by a misspelt struct name.
    for (const Info* a = list; a; a = reinterpret_cast<const Info*>(a->ai_next)) {
        SocketAddress address;
        address.length =
            static_cast<uint32_t>(std::min<size_t>(a->ai_addrlen, address.bytes.size()));
        std::memcpy(address.bytes.data(), a->ai_addr, address.length);
        addresses.push_back(address);
    }
}

// One lookup in flight. The system may still write to it after a Cancel that came too late, so
// it lives on the heap and goes with the last of its two holders: the caller and the completion
// routine, which the system calls once whatever happens.
struct Lookup {
    OVERLAPPED overlapped{}; // first, so that the completion routine finds the lookup
    std::wstring host;
    std::wstring service;
    ADDRINFOEXW hints{};
    PADDRINFOEXW result = nullptr;
    HANDLE cancel = nullptr;
    HANDLE done = nullptr;
    std::atomic<DWORD> error{0};
    std::atomic<int> holders{2};
    // Winsock stays up until the system is done with the lookup.
    WinsockUse winsock;

    void Release() {
        if (holders.fetch_sub(1) == 1) {
            if (result)
                ::FreeAddrInfoExW(result);
            if (done)
                ::CloseHandle(done);
            delete this;
        }
    }
};

void CALLBACK LookupDone(DWORD error, DWORD, LPWSAOVERLAPPED overlapped) {
    auto* lookup = reinterpret_cast<Lookup*>(overlapped);
    lookup->error = error;
    ::SetEvent(lookup->done);
    lookup->Release();
}

class WinResolver : public Resolver {
public:
    std::error_code Resolve(const std::string& host, uint16_t port, std::stop_token stop,
                            std::vector<SocketAddress>& addresses) override {
        addresses.clear();
        const WinsockUse winsock;
        if (winsock.Error())
            return winsock.Error();
        const std::string service = std::to_string(port);
        // A numeric address needs no name server.
        addrinfo numericHints{};
        numericHints.ai_family = AF_UNSPEC;
        numericHints.ai_socktype = SOCK_STREAM;
        numericHints.ai_flags = AI_NUMERICHOST;
        addrinfo* numeric = nullptr;
        if (::getaddrinfo(host.c_str(), service.c_str(), &numericHints, &numeric) == 0) {
            TakeAddresses(numeric, addresses);
            ::freeaddrinfo(numeric);
            return {};
        }

        auto* lookup = new Lookup;
        lookup->host = WideFromUtf8(host);
        lookup->service = WideFromUtf8(service);
        lookup->hints.ai_family = AF_UNSPEC;
        lookup->hints.ai_socktype = SOCK_STREAM;
        lookup->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!lookup->done) {
            const std::error_code why = LastWindowsError();
            delete lookup;
            return why;
        }
        const int r = ::GetAddrInfoExW(
            lookup->host.c_str(), lookup->service.c_str(), NS_DNS, nullptr, &lookup->hints,
            &lookup->result, nullptr, &lookup->overlapped,
            reinterpret_cast<LPLOOKUPSERVICE_COMPLETION_ROUTINE>(&LookupDone), &lookup->cancel);
        if (r != WSA_IO_PENDING) {
            // Answered at once: the completion routine is not called.
            std::error_code why;
            if (r == 0)
                TakeAddresses(lookup->result, addresses);
            else
                why = WindowsError(static_cast<uint32_t>(r));
            lookup->holders = 1;
            lookup->Release();
            return why;
        }
        // Waited for in slices well inside the Cancel bound.
        constexpr DWORD kSliceMs = 20;
        while (::WaitForSingleObject(lookup->done, kSliceMs) == WAIT_TIMEOUT) {
            if (stop.stop_requested()) {
                // The completion routine still comes, and releases the lookup then.
                ::GetAddrInfoExCancel(&lookup->cancel);
                lookup->Release();
                return PortError::Cancelled;
            }
        }
        std::error_code why;
        if (lookup->error == 0)
            TakeAddresses(lookup->result, addresses);
        else
            why = WindowsError(lookup->error);
        lookup->Release();
        return why;
    }
};

} // namespace

std::unique_ptr<Resolver> MakeSystemResolver() {
    return std::make_unique<WinResolver>();
}

} // namespace klx
