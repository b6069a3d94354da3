/*
 * Each WinsockUse starts Winsock 2.2 when built and cleans up once on destruction, only if that
 * start succeeded.
 */
#include "link/net/windows/Winsock.h"

#include "link/windows/WinError.h"

#include <winsock2.h>

namespace klx {

WinsockUse::WinsockUse() {
    WSADATA data;
    if (const int r = ::WSAStartup(MAKEWORD(2, 2), &data); r != 0)
        error_ = WindowsError(static_cast<uint32_t>(r));
}

WinsockUse::~WinsockUse() {
    if (!error_)
        ::WSACleanup();
}

} // namespace klx
