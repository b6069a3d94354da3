#pragma once
// Serves the simulated logger over TCP, one client at a time: raw bytes, or Telnet with the
// COM-PORT option (RFC 2217) as an access server in front of a serial line speaks it. The
// network's own faults (delay, split segments, a dropped connection, missing acknowledgements,
// silence, malformed Telnet) are played here; the logger behind it is the one of the
// pseudo-terminal, and keeps its state from one client to the next.

#include "sim/SimConfig.h"
#include "sim/SimLogger.h"
#include "sim/SimServer.h"
#include "sim/SimTranscript.h"
#include "sim/TelnetServer.h"

#include <deque>
#include <memory>
#include <string>

namespace klx::sim {

// The modem lines an access server reports with its logger attached: DCD, DSR and CTS.
inline constexpr uint8_t kModemState = 0xB0;
// Gap between the pieces of a reply split by --split-replies.
inline constexpr SimMicros kSplitGapMicros = 2000;
// A client that reads nothing while this much waits for it is dropped.
inline constexpr size_t kMaxClientBacklog = 1 << 20;

class NetServer : public SimServer {
public:
    explicit NetServer(const SimConfig& cfg);
    ~NetServer() override;
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Binds config.net.bindAddress:config.net.port and listens.
    bool Open(std::string& error) override;
    std::string PortName() const override;
    int BoundPort() const { return boundPort_; }
    void Start(SimMicros now) override;
    pollfd WaitFor(SimMicros now) const override;
    SimMicros Step(SimMicros now, short revents) override;
    bool Done() const override { return done_; }
    int Finish(SimMicros now, bool stopped) override;

private:
    // Something the client sent, due at the logger's side once half the round trip has passed.
    struct Inbound {
        SimMicros at;
        TelnetItem item;
    };
    // Something for the client, due on the wire at `at`. Data may be dropped by a purge before
    // it is due; control (answers, acknowledgements, notifications) never is.
    struct Outbound {
        SimMicros at;
        bool data;
        std::vector<uint8_t> bytes;
    };
    struct Arrival {
        uint8_t byte;
        SimMicros at;
    };

    void Accept(SimMicros now);
    void DropClient(SimMicros now, const std::string& why);
    void ReadClient(SimMicros now);
    void Deliver(const Inbound& in);
    void HandleComPort(uint8_t command, const std::vector<uint8_t>& value, SimMicros at);
    void Ack(uint8_t command, const std::vector<uint8_t>& value, SimMicros at);
    void NotifyModemState(SimMicros at);
    void ReleaseOutput(SimMicros now);
    void QueueData(const uint8_t* data, size_t count, SimMicros at);
    void QueueControl(std::vector<uint8_t> bytes, SimMicros at);
    void FlushToClient(SimMicros now);
    // Writes what the socket takes now; false when the client had to be dropped.
    bool WritePending(SimMicros now);
    SimMicros NextTxMicros() const;
    SimMicros Half() const { return static_cast<SimMicros>(config_.net.rttMs) * 500; }
    bool Rfc2217() const { return config_.net.kind == ServeKind::Rfc2217; }
    void Close();

    SimConfig config_;
    int listener_ = -1;
    int client_ = -1;
    int boundPort_ = 0;
    bool ipv6_ = false;
    SimTranscript transcript_;
    std::unique_ptr<SimLogger> logger_;
    TelnetServer telnet_;
    bool dropped_ = false; // --drop-after-records has dropped its connection

    std::deque<Inbound> inbox_;
    std::deque<Arrival> rx_;
    SimMicros rxLineFree_ = 0;
    std::deque<SimOutput> tx_;
    bool txBegun_ = false;
    size_t txPos_ = 0;
    SimMicros txStart_ = 0;
    SimMicros txLineFree_ = 0;
    std::deque<Outbound> wire_; // in the order it goes out
    SimMicros lastDataAt_ = 0;
    std::vector<uint8_t> pending_; // written to the socket as it takes it
    SimMicros nextNotify_ = -1;
    SimMicros lastInput_ = 0;
    int32_t replies_ = 0;
    bool done_ = false;

    // The serial line's settings as the client set them, reported back when asked.
    uint32_t baudRate_ = 115200;
    uint8_t dataSize_ = 8;
    uint8_t parity_ = 1;       // NONE
    uint8_t stopSize_ = 1;     // 1 bit
    uint8_t outboundFlow_ = 1; // none
    uint8_t inboundFlow_ = 14; // none
    bool dtr_ = true, rts_ = true, break_ = false;
    uint8_t lineStateMask_ = 0;
    uint8_t modemStateMask_ = 0xFF;
};

} // namespace klx::sim
