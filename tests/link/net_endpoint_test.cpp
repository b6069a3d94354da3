// Network port names compared after parsing: the port as a number, the host case-folded as
// given, and as looked up when a resolver is at hand. No name server is asked.

#include "link/net/NetEndpoint.h"
#include "tests/link/FakeResolvers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace klx::test {
namespace {

// Builds an address told apart from the others only by its last set byte, so equal arguments give
// equal addresses.
SocketAddress Numbered(uint8_t last) {
    SocketAddress address;
    address.bytes[0] = 2; // a family
    address.bytes[7] = last;
    address.length = 16;
    return address;
}

// Answers each host from a table; a host not in it has no address.
class TableResolver : public Resolver {
public:
    // Records every host it is asked for, whether found or not. An unknown host gets
    // host_unreachable, and its address list is not written.
    explicit TableResolver(std::map<std::string, std::vector<SocketAddress>> table)
        : table_(std::move(table)) {}
    std::error_code Resolve(const std::string& host, uint16_t, std::stop_token,
                            std::vector<SocketAddress>& addresses) override {
        asked.push_back(host);
        const auto found = table_.find(host);
        if (found == table_.end())
            return std::make_error_code(std::errc::host_unreachable);
        addresses = found->second;
        return {};
    }
    std::vector<std::string> asked;

private:
    std::map<std::string, std::vector<SocketAddress>> table_;
};

TEST(NetEndpoint, SpellingsOfOnePortAreOnePortAndOthersAreNot) {
    TableResolver resolver({{"localhost", {Numbered(1), Numbered(2)}},
                            {"127.0.0.1", {Numbered(1)}},
                            {"bench-3", {Numbered(9)}}});
    struct Case {
        std::vector<std::string> names;
        std::optional<size_t> repeated;
    };
    const std::vector<Case> cases{
        {{"socket://127.0.0.1:4001", "socket://127.0.0.1:04001"}, 1},
        {{"socket://127.0.0.1:4001", "socket://LOCALHOST:4001"}, 1},
        {{"socket://Bench-3:4001", "rfc2217://bench-3:4001"}, 1},
        {{"socket://[::1]:4001", "socket://[::1]:4001"}, 1},
        {{"socket://127.0.0.1:4001", "socket://127.0.0.1:4002"}, std::nullopt},
        {{"socket://localhost:4001", "socket://bench-3:4001"}, std::nullopt},
        // A host without an address is still the same as itself as given.
        {{"socket://nowhere:1", "socket://NOWHERE:01", "socket://other:1"}, 1},
        {{"ttyUSB0", "socket://127.0.0.1:4001", "ttyUSB0"}, std::nullopt},
        {{"socket://127.0.0.1", "socket://127.0.0.1"}, std::nullopt},
        {{"socket://a:1", "socket://b:2", "socket://localhost:3", "socket://127.0.0.1:3"}, 3},
    };
    // The last name marks the case in failure output.
    for (const Case& c : cases)
        EXPECT_EQ(RepeatedNetEndpoint(c.names, &resolver, 100), c.repeated) << c.names.back();
}

TEST(NetEndpoint, WithoutAResolverOnlyTheParsedNamesAreCompared) {
    // Without a resolver, port numbers still compare as numbers, but different host names never
    // match.
    EXPECT_EQ(RepeatedNetEndpoint({"socket://127.0.0.1:4001", "socket://127.0.0.1:04001"}, nullptr),
              1u);
    EXPECT_EQ(RepeatedNetEndpoint({"socket://127.0.0.1:4001", "socket://localhost:4001"}, nullptr),
              std::nullopt);
}

TEST(NetEndpoint, OnlyHostsThatShareAPortNumberAreLookedUp) {
    TableResolver resolver({});
    RepeatedNetEndpoint({"socket://a:1", "socket://b:2", "socket://c:2", "socket://C:2"},
                        &resolver);
    // Sorted because the test does not fix the order of the lookups.
    std::sort(resolver.asked.begin(), resolver.asked.end());
    // Port 1 is used once, so a is not looked up. c and C are each looked up under the folded
    // name, once per name.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"b", "c", "c"}));
}

TEST(NetEndpoint, ALookupThatHangsIsGivenUpAndTheNamesCountAsGiven) {
    // When a lookup is given up, names compare as given after case folding: slow and other differ,
    // while slow and SLOW match.
    HangingResolver hanging;
    EXPECT_EQ(RepeatedNetEndpoint({"socket://slow:1", "socket://other:1"}, &hanging, 50),
              std::nullopt);
    EXPECT_EQ(RepeatedNetEndpoint({"socket://slow:1", "socket://SLOW:1"}, &hanging, 50), 1u);
}

} // namespace
} // namespace klx::test
