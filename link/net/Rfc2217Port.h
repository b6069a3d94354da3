#pragma once
// "rfc2217://HOST:PORT": the logger's serial port on a device server that speaks Telnet with the
// COM-PORT-OPTION (RFC 2217). The port is set up as the logger needs it at open; the logger's
// bytes travel as Telnet data, and whatever else the server sends is kept out of them.

#include "link/Port.h"
#include "link/net/ComPortControl.h"
#include "link/net/Resolver.h"
#include "link/net/TcpStream.h"
#include "link/net/TelnetCodec.h"

#include <memory>
#include <string>
#include <vector>

namespace klx {

// The option negotiation must be over within this, or the open fails.
inline constexpr int32_t kNegotiationTimeoutMs = 3000;
// The set-up commands' acknowledgements are waited for this long at least, or four round trips
// when that is longer, but never more than the cap: a slow handshake must not make every open
// wait for acknowledgements that never come. One that has not come by then is remarked on, not
// a failure (servers on a port without modem lines never acknowledge SET-CONTROL, others
// acknowledge late).
inline constexpr int32_t kSetUpAckWaitMs = 300;
inline constexpr int32_t kSetUpAckRoundTrips = 4;
inline constexpr int32_t kMaxSetUpAckWaitMs = 1000;

// The longest set-up acknowledgement wait on a connection with this round trip.
int32_t SetUpAckWaitMs(int32_t roundTripMs);

class Rfc2217Port : public Port {
public:
    // stream is connected; roundTripMs is the connection's handshake. events hears of the Telnet
    // negotiation, the COM-PORT requests and their acknowledgements, and the purges.
    Rfc2217Port(std::unique_ptr<TcpStream> stream, int32_t roundTripMs,
                const PortEvents& events = {});

    // Negotiates the options and sets the port up at baud. stop is the run's Cancel: looked at
    // throughout the open, and kept for every call on the open port.
    std::error_code Negotiate(int32_t baud, std::stop_token stop);

    std::error_code ClearErrors() override;
    // Asks the server to drop what it holds from the logger and drops what has arrived here;
    // the server's acknowledgement is taken whenever it comes. NetError::DataFlood when the
    // server keeps sending beyond kMaxPurgeBytes or kMaxPurgeMs.
    std::error_code Purge() override;
    std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override;
    // Returns at once with what has arrived once Cancel is requested.
    std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override;
    std::vector<PortRemark> Remarks() const override;

    // Data bytes that came before the port was open: dropped, never an answer to us.
    uint64_t DroppedBeforeOpen() const { return droppedBeforeOpen_; }

private:
    // Takes what arrives within waitMs: data to data_ (or dropped while the port is not yet
    // open), the rest answered or noted; received is how many bytes came.
    std::error_code Pump(int32_t waitMs, uint32_t* received = nullptr);
    std::error_code SendRaw(const std::vector<uint8_t>& bytes);
    std::error_code Answer();
    std::error_code SetUp(int32_t baud);
    void ReportNegotiations(const std::vector<uint8_t>& bytes, bool sent) const;

    std::unique_ptr<TcpStream> stream_;
    int32_t roundTripMs_;
    std::stop_token stop_;
    PortEvents events_;
    bool open_ = false;
    uint64_t droppedBeforeOpen_ = 0;
    telnet::Decoder decoder_;
    telnet::Options options_;
    comport::PendingAcks acks_;
    std::vector<uint8_t> data_;   // received data not yet read
    std::vector<uint8_t> answer_; // negotiation answers not yet sent
    std::vector<uint8_t> unconfirmed_;
    std::vector<comport::SettingDifference> differences_;
};

// Opens "rfc2217://HOST:PORT" and sets the server's port to baud 8N1, DTR on, RTS off.
std::unique_ptr<Port> OpenRfc2217Port(const std::string& name, int32_t baud, std::stop_token stop,
                                      Resolver& resolver, std::error_code& why,
                                      const PortEvents& events = {});

} // namespace klx
