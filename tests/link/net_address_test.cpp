// Network port names: what is an address, and the reason given for what is not.

#include "link/net/NetAddress.h"
#include "link/net/NetError.h"

#include <gtest/gtest.h>

namespace klx::test {
namespace {

// address is compared only when why is empty; otherwise why holds the expected reason.
struct AddressCase {
    const char* name;
    NetAddress address;  // when valid
    std::error_code why; // when not
};

TEST(NetAddress, ReadsHostAndPortOrSaysWhyNot) {
    // The scheme is read without regard to case. An IPv6 host is written in brackets, which the
    // result drops. Leading zeros in the port are ignored. A port of 0, above 65535 or too long
    // for any integer is out of range rather than malformed. Anything left over or unexpected is a
    // BadAddress.
    const AddressCase cases[] = {
        {"socket://192.168.1.20:4001", {"192.168.1.20", 4001}, {}},
        {"rfc2217://logger-7.lab:2217", {"logger-7.lab", 2217}, {}},
        {"SOCKET://localhost:1", {"localhost", 1}, {}},
        {"socket://[::1]:4001", {"::1", 4001}, {}},
        {"socket://[fe80::1%eth0]:65535", {"fe80::1%eth0", 65535}, {}},
        {"socket://host:004001", {"host", 4001}, {}},
        {"socket://host", {}, NetError::NoPortNumber},
        {"socket://host:", {}, NetError::NoPortNumber},
        {"socket://[::1]", {}, NetError::NoPortNumber},
        {"socket://[::1]:", {}, NetError::NoPortNumber},
        {"socket://:4001", {}, NetError::NoHost},
        {"socket://", {}, NetError::NoHost},
        {"socket://[]:4001", {}, NetError::NoHost},
        {"socket://host:0", {}, NetError::PortNumberOutOfRange},
        {"socket://host:65536", {}, NetError::PortNumberOutOfRange},
        {"socket://host:99999999999999999999", {}, NetError::PortNumberOutOfRange},
        {"socket://host:4001/", {}, NetError::BadAddress},
        {"socket://host:4001x", {}, NetError::BadAddress},
        {"socket://host:-1", {}, NetError::BadAddress},
        {"socket://host:4001:5", {}, NetError::BadAddress},
        {"socket://[::1:4001", {}, NetError::BadAddress},
        {"socket://[::1]4001", {}, NetError::BadAddress},
        {"socket://::1:4001", {}, NetError::BadAddress},
        {"socket://user@host:4001", {}, NetError::BadAddress},
        {"socket://ho st:4001", {}, NetError::BadAddress},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as an error, so a valid name shows that ParseNetAddress clears why rather than
        // leaving it untouched.
        std::error_code why = std::make_error_code(std::errc::io_error);
        const NetAddress address = ParseNetAddress(c.name, why);
        EXPECT_EQ(why, c.why) << why.message();
        // The address of an invalid name is not checked.
        if (!c.why) {
            EXPECT_EQ(address, c.address);
        }
    }
}

// The messages are compared word for word, so any change to their text breaks this test.
TEST(NetAddress, ReasonsReadAsTheUserNeedsThem) {
    EXPECT_EQ(std::error_code(NetError::NoPortNumber).message(),
              "no port number in the network address");
    EXPECT_EQ(std::error_code(NetError::PortNumberOutOfRange).message(),
              "port number out of range");
    EXPECT_EQ(std::error_code(NetError::NoHost).message(), "no host name in the network address");
}

} // namespace
} // namespace klx::test
