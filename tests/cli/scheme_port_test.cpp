// Network names beside local ports in an update on several ports: each goes to its own
// transport (a PortFactory with the test's scheme), keeps its name as given in the results and
// the summary, gets no hint about this computer's serial ports, and is told apart from another
// spelling of itself.

#include "cli/Commands.h"
#include "cli/MultiUpdate.h"
#include "link/PortFactory.h"

#include "tests/bootloader/UpdateFixture.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace klx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kUrl = "socket://127.0.0.1:4001";
constexpr const char* kRefusedUrl = "socket://127.0.0.1:4002";

class SchemePortTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        UseShortUpdateInBootloader();
    }

    // The logger behind kUrl answers; kRefusedUrl is refused as a firewall would; a serial
    // port is not there.
    PortOpenerMaker Transports() {
        return [this] {
            PortScheme socket{"socket", [this](const std::string& name, int32_t baud,
                                               std::stop_token stop, std::error_code& why) {
                                  if (name == kUrl)
                                      return port.Open(name, baud, std::move(stop), why);
                                  why = std::make_error_code(std::errc::permission_denied);
                                  return std::unique_ptr<Port>();
                              }};
            PortOpenFunction serial = [](const std::string&, int32_t, std::stop_token,
                                         std::error_code& why) {
                why = std::make_error_code(std::errc::no_such_file_or_directory);
                return std::unique_ptr<Port>();
            };
            return std::make_unique<PortFactory>(serial, std::vector<PortScheme>{socket});
        };
    }
};

struct Captured {
    Captured() : file(open_memstream(&text, &size)) {}
    ~Captured() {
        if (file)
            std::fclose(file);
        std::free(text);
    }
    std::string Text() {
        std::fflush(file);
        return std::string(text, size);
    }
    char* text = nullptr;
    size_t size = 0;
    std::FILE* file;
};

TEST_F(SchemePortTest, NetworkAndLocalPortsRunSideBySideUnderTheirOwnNames) {
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "json" : "summary");
        cli::MultiUpdateSettings multi;
        multi.ports = {kUrl, "/dev/klx-test-absent", kRefusedUrl};
        multi.update = settings;
        multi.catalogue = std::make_shared<const Catalogue>(catalogue);
        multi.maxRestarts = 0;
        multi.json = json;
        multi.makePortOpener = Transports();
        Captured out;
        Captured err;
        const int status = [&] {
            cli::RunOutput lines(out.file);
            const cli::MultiUpdateOutput output{lines, err.file, false, false, {}};
            const std::atomic<bool> interrupted{false};
            return cli::RunMultiUpdate(multi, output, clock, interrupted);
        }();
        // The first failure in the order given: the missing serial port.
        EXPECT_EQ(status, ToInt(FailureCode::PortOpen));
        const std::string text = out.Text();
        if (json) {
            EXPECT_THAT(text,
                        HasSubstr("{\"event\":\"result\",\"port\":\"socket://127.0.0.1:4001\","
                                  "\"code\":0,"));
            EXPECT_THAT(text, HasSubstr("{\"event\":\"result\",\"port\":\"/dev/klx-test-absent\","
                                        "\"code\":10,"));
            EXPECT_THAT(text,
                        HasSubstr("{\"event\":\"result\",\"port\":\"socket://127.0.0.1:4002\","
                                  "\"code\":10,"));
        } else {
            EXPECT_THAT(text, HasSubstr("\nsocket://127.0.0.1:4001 "));
            EXPECT_THAT(text, HasSubstr("\nsocket://127.0.0.1:4002 "));
        }
        // The local port gets the adapter's hint; the network port the system's reason only.
        EXPECT_THAT(text, HasSubstr("is the logger's adapter plugged in?"));
        if (json) {
            EXPECT_THAT(text,
                        HasSubstr("cannot open network port \\\"socket://127.0.0.1:4002\\\": " +
                                  std::make_error_code(std::errc::permission_denied).message() +
                                  "\","));
        }
        EXPECT_THAT(text, Not(HasSubstr("udev")));
        EXPECT_THAT(text, Not(HasSubstr("dialout")));
    }
}

TEST(SchemePortNames, ANetworkPortGivenTwiceIsFoundInAnySpelling) {
    const struct {
        std::vector<std::string> ports;
        std::optional<std::string> repeated;
    } cases[] = {
        {{"socket://h:1", "socket://h:2"}, std::nullopt},
        // One device server port, whichever way it is spoken to: two updates would fight over
        // the one logger behind it.
        {{"socket://h:1", "socket://h:2", "rfc2217://h:1"}, "rfc2217://h:1"},
        {{"socket://Bench-3:4001", "SOCKET://bench-3:4001"}, "SOCKET://bench-3:4001"},
        {{"socket://127.0.0.1:4001", "socket://127.0.0.1:04001"}, "socket://127.0.0.1:04001"},
        // Looked up: localhost is the one name a test may look up.
        {{"socket://127.0.0.1:4001", "socket://LOCALHOST:4001"}, "socket://LOCALHOST:4001"},
        {{"socket://127.0.0.1:4001", "socket://localhost:4002"}, std::nullopt},
        {{"socket://h:1", "/dev/ttyS0", "socket://h:1"}, "socket://h:1"},
        // A by-path name holds colons but no scheme: still a path.
        {{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0", "socket://h:1"},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RepeatedPort(c.ports), c.repeated) << c.ports.front();
}

} // namespace
} // namespace klx::test
