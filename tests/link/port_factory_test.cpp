// The factory's choice of transport by the port's name, and Cancel before and while opening.

#include "link/PortError.h"
#include "link/PortFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace klx::test {
namespace {

// A port that only counts its close.
class CountingPort : public Port {
public:
    // Holds a reference to the caller's counter and bumps it in the destructor, so a test sees a
    // close as the count going up when the owning unique_ptr is destroyed.
    explicit CountingPort(int& closes) : closes_(closes) {}
    ~CountingPort() override { ++closes_; }
    std::error_code ClearErrors() override { return {}; }
    std::error_code Purge() override { return {}; }
    // Every write claims the whole count and every read returns nothing, so no call on this port
    // fails; only its destruction is observed.
    std::error_code Write(const uint8_t*, uint32_t count, uint32_t& written) override {
        written = count;
        return {};
    }
    std::error_code Read(uint8_t*, uint32_t, uint32_t& read) override {
        read = 0;
        return {};
    }

private:
    int& closes_;
};

// Transports that note which of them was asked, and for which name.
struct Transports {
    // Each opener records its own label in chosen and the name it was given in asked, then returns
    // a CountingPort tied to closes; the lambda captures this, so the Transports must outlive any
    // factory built from it.
    PortOpenFunction Opener(const std::string& which) {
        return [this, which](const std::string& name, int32_t, std::stop_token,
                             std::error_code&) -> std::unique_ptr<Port> {
            chosen = which;
            asked = name;
            return std::make_unique<CountingPort>(closes);
        };
    }
    // The serial opener is the fallback for names without a scheme, and "test" is the only
    // registered scheme, so any other scheme leaves chosen at "none".
    PortFactory Factory() { return PortFactory(Opener("serial"), {{"test", Opener("test")}}); }

    std::string chosen = "none";
    std::string asked;
    int closes = 0;
};

struct NameCase {
    const char* name;
    const char* chosen; // "none": refused without asking a transport
};

TEST(PortFactory, ChoosesTheTransportByTheNamesScheme) {
    const NameCase cases[] = {
        {"ttyUSB0", "serial"},
        {"/dev/ttyACM1", "serial"},
        {"COM5", "serial"},
        // Device paths of USB adapters hold colons, but never "://".
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", "serial"},
        {"/dev/serial/by-path/platform-3f980000.usb-usb-0:1.3:1.0", "serial"},
        // An empty name is the system's to refuse with its own reason.
        {"", "serial"},
        {"test://127.0.0.1:4001", "test"},
        {"TEST://127.0.0.1:4001", "test"},
        // Not a scheme: a character a scheme cannot hold, or nothing before "://".
        {"/dev/x://y", "serial"},
        {"://127.0.0.1:4001", "serial"},
        {"rfc2217://127.0.0.1:2217", "none"},
        {"test+ssl://127.0.0.1:4001", "none"},
    };
    for (const NameCase& c : cases) {
        Transports transports;
        PortFactory factory = transports.Factory();
        std::error_code why;
        const std::unique_ptr<Port> port = factory.Open(c.name, 9600, {}, why);
        EXPECT_EQ(transports.chosen, c.chosen) << '"' << c.name << '"';
        if (transports.chosen == "none") {
            EXPECT_EQ(port, nullptr) << c.name;
            EXPECT_EQ(why, PortError::UnknownScheme) << c.name;
            // Comparing with std::errc goes through error_condition equivalence, so this holds
            // only if UnknownScheme maps onto invalid_argument in its category.
            EXPECT_EQ(why, std::errc::invalid_argument) << "finds the hint of a wrong name";
        } else {
            EXPECT_NE(port, nullptr) << c.name;
            EXPECT_FALSE(why) << c.name;
            EXPECT_EQ(transports.asked, c.name) << "the transport gets the whole name";
        }
    }
}

TEST(PortFactory, KnowsTheNetworkSchemesAndNoOther) {
    std::vector<std::string> schemes;
    for (const PortScheme& s : BuiltInPortSchemes())
        schemes.push_back(s.scheme);
    EXPECT_EQ(schemes, (std::vector<std::string>{"socket", "rfc2217"}));
    PortFactory factory;
    std::error_code why;
    EXPECT_EQ(factory.Open("telnet://127.0.0.1:4001", 9600, {}, why), nullptr);
    EXPECT_EQ(why, PortError::UnknownScheme);
}

// The scheme is matched regardless of case, as RFC2217 shows, and nothing is needed after "://"; a
// scheme no transport has, such as telnet, does not count.
TEST(PortFactory, ANameIsANetworkPortOnlyWhenItsTransportSaysSo) {
    const struct {
        const char* name;
        bool network;
    } cases[] = {
        {"socket://127.0.0.1:4001", true},
        {"RFC2217://bench-3:4001", true},
        {"socket://", true}, // a network port's name, if a bad one
        {"telnet://127.0.0.1:4001", false},
        {"ttyUSB0", false},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", false},
        {"COM5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNetworkPortName(c.name), c.network) << c.name;
}

// The opener returns null and leaves why unset; the factory still fills in a non-zero code, so a
// failed open never comes back with an empty reason.
TEST(PortFactory, FailureWithoutAReasonStillGivesOne) {
    PortFactory factory([](const std::string&, int32_t, std::stop_token,
                           std::error_code&) -> std::unique_ptr<Port> { return nullptr; },
                        {});
    std::error_code why;
    EXPECT_EQ(factory.Open("ttyUSB0", 9600, {}, why), nullptr);
    EXPECT_TRUE(why);
}

TEST(PortFactory, CancelBeforeTheOpenAsksNoTransport) {
    Transports transports;
    PortFactory factory = transports.Factory();
    std::stop_source cancel;
    cancel.request_stop();
    for (const char* name : {"ttyUSB0", "test://127.0.0.1:4001"}) {
        std::error_code why;
        // The token is already stopped, so both the fallback and the scheme route return Cancelled
        // before any opener runs, which leaves chosen at "none".
        EXPECT_EQ(factory.Open(name, 9600, cancel.get_token(), why), nullptr);
        EXPECT_EQ(why, PortError::Cancelled);
    }
    EXPECT_EQ(transports.chosen, "none");
}

// A transport that waits for its far end ends its wait on Cancel; a port it opened all the same
// is closed again.
TEST(PortFactory, CancelWhileOpeningEndsTheOpen) {
    int closes = 0;
    std::atomic<bool> started{false};
    auto slow = [&](const std::string&, int32_t, std::stop_token stop,
                    std::error_code&) -> std::unique_ptr<Port> {
        started = true;
        // Spins until the stop is requested and then returns a port anyway, so the factory itself
        // has to discard the late port and report Cancelled.
        while (!stop.stop_requested())
            std::this_thread::yield();
        return std::make_unique<CountingPort>(closes);
    };
    PortFactory factory(slow, {{"slow", slow}});
    for (const char* name : {"ttyUSB0", "slow://127.0.0.1:4001"}) {
        started = false;
        std::stop_source cancel;
        // Waits for started so that the stop arrives while the opener is running rather than
        // before Open; started is atomic because both threads touch it, and the jthread joins at
        // the end of each iteration.
        std::jthread canceller([&] {
            while (!started)
                std::this_thread::yield();
            cancel.request_stop();
        });
        std::error_code why;
        EXPECT_EQ(factory.Open(name, 9600, cancel.get_token(), why), nullptr) << name;
        EXPECT_EQ(why, PortError::Cancelled) << name;
    }
    // One destroyed port per name shows that both the fallback and the scheme route closed the
    // port opened after the cancel.
    EXPECT_EQ(closes, 2);
}

} // namespace
} // namespace klx::test
