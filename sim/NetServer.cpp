/*
 * Serves the simulated logger to one TCP client at a time, as raw bytes or, when Rfc2217() holds,
 * inside Telnet with the COM-PORT option. The call order is Open, then Start, then repeated Step
 * calls with the events of the pollfd that WaitFor gives, then Finish. Bytes move through
 * time-stamped queues: reads go to inbox_, Deliver paces data into rx_ for the logger, and the
 * logger's replies wait in tx_. ReleaseOutput moves the bytes the line has clocked out into wire_,
 * which also holds control replies, and FlushToClient sends wire_ through pending_.
 */
#include "sim/NetServer.h"

#include "sim/SerialPacing.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace klx::sim {

using namespace telnet;

namespace {

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change errno.
std::string SystemReason() {
    return std::strerror(errno);
}

void SetOption(int fd, int level, int name, int value) {
    // Best effort: a kernel without one of them still serves, only less tidily.
    setsockopt(fd, level, name, &value, sizeof value);
}

// Puts the most significant byte first, as SET-BAUDRATE carries a rate: 9600 gives 00 00 25 80.
std::vector<uint8_t> BigEndian(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Indexed by the client-side command number, 0 to 12; any larger number is reported as "unknown".
const char* ComPortName(uint8_t command) {
    static const char* const kNames[] = {
        "SIGNATURE",           "SET-BAUDRATE",       "SET-DATASIZE",       "SET-PARITY",
        "SET-STOPSIZE",        "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
        "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
        "PURGE-DATA"};
    return command < std::size(kNames) ? kNames[command] : "unknown";
}

// Malformed Telnet for a client to survive: commands that mean nothing here, an SE without
// its SB, a subnegotiation of an option nobody offered, and one that never ends because the
// next begins; after it, a proper modem state.
std::vector<uint8_t> TelnetGarbage() {
    // A server's notification or reply uses the command number plus kServerOffset, which is also
    // how Ack numbers its replies.
    const uint8_t notify = kNotifyModemState + kServerOffset;
    std::vector<uint8_t> garbage = {kIac, kNop, kIac, kGa, kIac, kSe, kIac, kDm};
    garbage.insert(garbage.end(), {kIac, kSb, 99, 1, 2, kIac, kSe});
    garbage.insert(garbage.end(), {kIac, kSb, kOptionComPort, notify, kModemState});
    garbage.insert(garbage.end(), {kIac, kSb, kOptionComPort, notify, kModemState, kIac, kSe});
    return garbage;
}

} // namespace

NetServer::NetServer(const SimConfig& cfg) : config_(cfg) {}

NetServer::~NetServer() {
    Close();
}

// Accepts only numeric addresses, plus "localhost" and bracketed IPv6. It rewrites bindAddress as
// canonical text and records the port actually bound, so a configured port of 0 reports the port
// the system chose.
bool NetServer::Open(std::string& error) {
    std::string host = config_.net.bindAddress;
    if (host == "localhost")
        host = "127.0.0.1";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The storage is large enough for either address family; only the member of the family that
    // parsed is filled, and length tells bind which one it is.
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(config_.net.port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(config_.net.port));
        length = sizeof *v6;
        ipv6_ = true;
    } else {
        error = "--bind " + config_.net.bindAddress + ": not a numeric IPv4 or IPv6 address";
        return false;
    }
    const std::string where =
        (ipv6_ ? "[" + host + "]" : host) + ":" + std::to_string(config_.net.port);
    // The socket is non-blocking, so if a client vanishes between poll and accept4, the call fails
    // with EAGAIN instead of blocking the loop.
    listener_ = socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) {
        error = "socket: " + SystemReason();
        return false;
    }
    SetOption(listener_, SOL_SOCKET, SO_REUSEADDR, 1);
    // Makes an IPv6 listener take IPv6 connections only, not IPv4-mapped ones as well.
    if (ipv6_)
        SetOption(listener_, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0) {
        error = "listen on " + where + ": " + SystemReason();
        // Closes the listener so that a failed Open leaves no descriptor behind.
        Close();
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        error = "getsockname: " + SystemReason();
        Close();
        return false;
    }
    boundPort_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(ipv6_ ? AF_INET6 : AF_INET,
              ipv6_ ? static_cast<const void*>(&v6->sin6_addr) : &v4->sin_addr, text, sizeof text);
    config_.net.bindAddress = text;
    return true;
}

std::string NetServer::PortName() const {
    const std::string host = ipv6_ ? "[" + config_.net.bindAddress + "]" : config_.net.bindAddress;
    return std::string(Rfc2217() ? "rfc2217" : "socket") + "://" + host + ":" +
           std::to_string(boundPort_);
}

void NetServer::Close() {
    if (client_ >= 0)
        close(client_);
    if (listener_ >= 0)
        close(listener_);
    // Resetting both descriptors to -1 makes a second Close, such as the destructor after Finish,
    // do nothing.
    client_ = listener_ = -1;
}

void NetServer::Accept(SimMicros now) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return; // gone again before we took it, or EAGAIN: the next poll tells
    // With this option the connection is accepted, logged and closed, and client_ stays -1, so the
    // next poll watches the listener again.
    if (config_.net.closeAtOnce) {
        transcript_.Add(now, "--", "client connected: closed at once");
        close(fd);
        return;
    }
    // Replies are small and their timing is the point: no coalescing. A client that vanished
    // without a word is found out by the keep-alive probes, and data it never acknowledges
    // ends the connection, so the next client is never kept waiting for good.
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 5);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 2);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 10000);
    client_ = fd;
    // A new TelnetServer means no half-parsed sequence from the previous client carries over; the
    // data pacing and the split pattern also start over.
    telnet_ = TelnetServer{};
    lastDataAt_ = 0;
    replies_ = 0;
    transcript_.Add(now, "--",
                    config_.net.silent ? "client connected (silent)" : "client connected");
    // A silent client gets no garbage and no periodic notifications, and ReadClient discards what
    // it sends.
    if (config_.net.silent)
        return;
    if (Rfc2217() && config_.net.telnetGarbage)
        QueueControl(TelnetGarbage(), now + Half());
    // A value of -1 turns the periodic modem-state notification off.
    nextNotify_ = Rfc2217() && config_.net.notifyEveryMs > 0
                      ? now + static_cast<SimMicros>(config_.net.notifyEveryMs) * 1000
                      : -1;
}

void NetServer::DropClient(SimMicros now, const std::string& why) {
    if (client_ < 0)
        return;
    transcript_.Add(now, "--", why);
    close(client_);
    client_ = -1;
    // Nobody is there to take what was on its way: a serial server with no client drops it.
    inbox_.clear();
    rx_.clear();
    tx_.clear();
    txBegun_ = false;
    txPos_ = 0;
    wire_.clear();
    pending_.clear();
    nextNotify_ = -1;
}

// Drains the socket until EAGAIN and stamps each chunk a Half() after now. Every read counts as
// input for the idle exit, even on a silent client.
void NetServer::ReadClient(SimMicros now) {
    uint8_t buf[4096];
    // Tests client_ on each pass, since a read that fails or returns zero has already dropped the
    // client.
    while (client_ >= 0) {
        const ssize_t n = read(client_, buf, sizeof buf);
        if (n == 0) {
            DropClient(now, "client closed the connection");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                DropClient(now, "read from client: " + SystemReason());
            return;
        }
        lastInput_ = now;
        if (config_.net.silent)
            continue;
        const SimMicros at = now + Half();
        if (!Rfc2217()) {
            // A raw socket has no Telnet, so the whole chunk becomes one Data item.
            inbox_.push_back({at, {TelnetItem::Kind::Data, 0, {buf, buf + n}}});
            continue;
        }
        for (TelnetItem& item : telnet_.Feed(buf, static_cast<size_t>(n)))
            inbox_.push_back({at, std::move(item)});
    }
}

// Data bytes reach the logger one character time apart. Example: with 1000 µs per character, three
// bytes arriving at 5000 on an idle line get 6000, 7000 and 8000; a byte arriving at 6500 gets
// 9000. With a character time of 0, every byte keeps its arrival time.
void NetServer::Deliver(const Inbound& in) {
    switch (in.item.kind) {
    case TelnetItem::Kind::Data: {
        const SimMicros charTime = config_.CharMicros();
        for (const uint8_t byte : in.item.bytes) {
            const SimMicros at = charTime ? std::max(in.at, rxLineFree_) + charTime : in.at;
            rxLineFree_ = at;
            rx_.push_back({byte, at});
        }
        break;
    }
    case TelnetItem::Kind::Answer:
        QueueControl(in.item.bytes, in.at + Half());
        break;
    case TelnetItem::Kind::ComPort:
        HandleComPort(in.item.command, in.item.bytes, in.at);
        break;
    }
}

void NetServer::HandleComPort(uint8_t command, const std::vector<uint8_t>& value, SimMicros at) {
    // Every command is written to the transcript, including malformed ones that are then ignored.
    transcript_.Add(at, "RX",
                    std::string("COM-PORT ") + ComPortName(command) + " " +
                        HexBytes(value.data(), value.size()));
    // The single value byte, or 0 when the value is not exactly one byte long; the size checks
    // below reject those cases.
    const uint8_t v = value.size() == 1 ? value[0] : 0;
    switch (command) {
    case kSignature:
        if (value.empty()) {
            const std::string signature = "klx56-sim";
            Ack(command, {signature.begin(), signature.end()}, at);
        }
        return;
    case kSetBaudRate:
        if (value.size() != 4)
            return;
        // A rate of 0 asks for the current rate and leaves it as it is; the reply always carries
        // the rate now in effect.
        if (const uint32_t rate =
                static_cast<uint32_t>(value[0]) << 24 | value[1] << 16 | value[2] << 8 | value[3])
            baudRate_ = rate;
        Ack(command, BigEndian(baudRate_), at);
        return;
    case kSetDataSize:
    case kSetParity:
    case kSetStopSize:
    case kSetLineStateMask:
    case kSetModemStateMask: {
        if (value.size() != 1)
            return;
        // A reference to the one setting this command reads or writes.
        uint8_t& setting = command == kSetDataSize        ? dataSize_
                           : command == kSetParity        ? parity_
                           : command == kSetStopSize      ? stopSize_
                           : command == kSetLineStateMask ? lineStateMask_
                                                          : modemStateMask_;
        // 0 asks for the current value, except for a mask, where it is one.
        if (v != 0 || command == kSetLineStateMask || command == kSetModemStateMask)
            setting = v;
        Ack(command, {setting}, at);
        return;
    }
    case kSetControl: {
        if (value.size() != 1)
            return;
        // The values 0, 4, 7, 10 and 13 are queries, answered with the current state; the others
        // set a state and are echoed back. Example: with DTR on, 7 is answered with 8, and 9 turns
        // DTR off and is answered with 9. Values above 19, and 14 to 16 when they fall through,
        // are also echoed.
        uint8_t answer = v;
        if (v == 0)
            answer = outboundFlow_;
        else if (v <= 3 || (v >= 17 && v <= 19))
            outboundFlow_ = v;
        else if (v == 4)
            answer = break_ ? 5 : 6;
        else if (v <= 6)
            break_ = v == 5;
        else if (v == 7)
            answer = dtr_ ? 8 : 9;
        else if (v <= 9)
            dtr_ = v == 8;
        else if (v == 10)
            answer = rts_ ? 11 : 12;
        else if (v <= 12)
            rts_ = v == 11;
        else if (v == 13)
            answer = inboundFlow_;
        else if (v <= 16)
            inboundFlow_ = v;
        // This option suppresses both the acknowledgement and the modem-state notification that
        // would follow it.
        if (config_.net.noAckSetControl) {
            transcript_.Add(at, "--", "SET-CONTROL not acknowledged (--no-ack set-control)");
            return;
        }
        Ack(command, {answer}, at);
        NotifyModemState(at + Half());
        return;
    }
    case kPurgeData:
        // Only the values 1, 2 and 3 are valid purge requests; anything else is ignored without a
        // reply.
        if (value.size() != 1 || v < 1 || v > 3)
            return;
        if (v & 1) { // the access server's receive buffer: what the logger sent, not yet out
            tx_.clear();
            txBegun_ = false;
            txPos_ = 0;
        }
        if (v & 2) // its transmit buffer: what the client sent, not yet at the logger
            rx_.clear();
        if (config_.net.noAckPurge) {
            transcript_.Add(at, "--", "PURGE-DATA not acknowledged (--no-ack purge)");
            return;
        }
        Ack(command, {v}, at);
        return;
    default:
        return; // the client's notifications and flow control suspend/resume ask for nothing
    }
}

void NetServer::Ack(uint8_t command, const std::vector<uint8_t>& value, SimMicros at) {
    QueueControl(TelnetServer::Subnegotiation(static_cast<uint8_t>(command + kServerOffset), value),
                 at + Half());
}

void NetServer::NotifyModemState(SimMicros at) {
    // A mask of 0 reports an empty modem state.
    const uint8_t state = kModemState & modemStateMask_;
    QueueControl(TelnetServer::Subnegotiation(kNotifyModemState + kServerOffset, {state}), at);
}

void NetServer::QueueControl(std::vector<uint8_t> bytes, SimMicros at) {
    // Inserts after every entry due at or before at, so wire_ stays sorted by time and entries
    // with equal times keep their queue order.
    const auto after =
        std::find_if(wire_.begin(), wire_.end(), [&](const Outbound& o) { return o.at > at; });
    wire_.insert(after, Outbound{at, false, std::move(bytes)});
}

void NetServer::QueueData(const uint8_t* data, size_t count, SimMicros at) {
    // Clamping to lastDataAt_ keeps a reply's data behind earlier data, even when its own due time
    // is earlier.
    at = std::max(at, lastDataAt_);
    size_t pieces = 1;
    if (config_.net.splitReplies && count >= 2)
        pieces = std::min<size_t>(count, replies_ % 2 == 0 ? 2 : 3);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t from = count * i / pieces, to = count * (i + 1) / pieces;
        const SimMicros pieceAt = at + static_cast<SimMicros>(i) * kSplitGapMicros;
        const auto after = std::find_if(wire_.begin(), wire_.end(),
                                        [&](const Outbound& o) { return o.at > pieceAt; });
        wire_.insert(after, Outbound{pieceAt, true, {data + from, data + to}});
        lastDataAt_ = pieceAt;
    }
}

// Returns -1 when nothing is waiting. Before a reply starts, this is when both the line and the
// reply allow it; once started, it is when its next bytes are due.
SimMicros NetServer::NextTxMicros() const {
    if (tx_.empty())
        return -1;
    const SimOutput& out = tx_.front();
    return txBegun_ ? NextBytesDue(out, txStart_, txPos_, config_.CharMicros(), UsbAdapter(config_))
                    : std::max(out.notBefore, txLineFree_);
}

// Handles one reply at a time. A reply starts once the line is free and its notBefore has passed,
// and its TX entry is logged at that start time. The bytes clocked out since the last call go to
// QueueData, and a finished reply frees the line for the next one within the same call.
void NetServer::ReleaseOutput(SimMicros now) {
    const SimMicros charTime = config_.CharMicros();
    const UsbAdapter adapter(config_);
    while (!tx_.empty()) {
        SimOutput& out = tx_.front();
        if (!txBegun_) {
            txStart_ = std::max(out.notBefore, txLineFree_);
            if (now < txStart_)
                break;
            txBegun_ = true;
            transcript_.Add(txStart_, "TX", OutputText(out));
            if (Rfc2217() && config_.net.telnetGarbage) {
                static constexpr uint8_t kStray[] = {kNop, kGa, kDm};
                QueueControl({kIac, kStray[replies_ % 3]}, now + Half());
            }
            ++replies_;
        }
        const size_t size = out.bytes.size();
        const size_t due = BytesDue(out, txStart_, now, charTime, adapter);
        if (due > txPos_) {
            // A packing delay holds the reply's bytes at the server; the line's time is not
            // changed by it.
            QueueData(out.bytes.data() + txPos_, due - txPos_,
                      now + Half() + static_cast<SimMicros>(config_.net.holdMs) * 1000);
            txPos_ = due;
        }
        // A partly sent reply holds back every reply behind it.
        if (txPos_ < size)
            break;
        // Example: 10 bytes started at 2000 with 1000 µs per character free the line at 12000.
        txLineFree_ = txStart_ + static_cast<SimMicros>(size) * charTime;
        tx_.pop_front();
        txBegun_ = false;
        txPos_ = 0;
    }
}

// Sends until pending_ is empty or the socket would block, and removes only what was sent. Returns
// false once the client has been dropped, either by a send error or by an unread backlog above
// kMaxClientBacklog.
bool NetServer::WritePending(SimMicros now) {
    while (client_ >= 0 && !pending_.empty()) {
        const ssize_t n = send(client_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break; // the rest goes when the socket takes it
            DropClient(now, "write to client: " + SystemReason());
            return false;
        }
        pending_.erase(pending_.begin(), pending_.begin() + n);
    }
    if (pending_.size() > kMaxClientBacklog) {
        DropClient(now, "client reads nothing: dropped");
        return false;
    }
    return true;
}

void NetServer::FlushToClient(SimMicros now) {
    if (!WritePending(now))
        return;
    while (client_ >= 0 && !wire_.empty() && wire_.front().at <= now) {
        const Outbound& out = wire_.front();
        // Data is Telnet-escaped under RFC 2217; control entries are already Telnet and go out as
        // they are.
        if (out.data && Rfc2217()) {
            const std::vector<uint8_t> escaped =
                TelnetServer::Escape(out.bytes.data(), out.bytes.size());
            pending_.insert(pending_.end(), escaped.begin(), escaped.end());
        } else {
            pending_.insert(pending_.end(), out.bytes.begin(), out.bytes.end());
        }
        wire_.pop_front();
        // One write per piece, so that a split reply leaves in as many segments.
        if (!WritePending(now))
            return;
    }
}

// Must come before Step, which relies on the logger created here; the transcript's times count
// from now.
void NetServer::Start(SimMicros now) {
    transcript_.SetOrigin(now);
    logger_ = std::make_unique<SimLogger>(config_, &transcript_, now);
    lastInput_ = now;
}

pollfd NetServer::WaitFor(SimMicros) const {
    if (client_ >= 0)
        return {client_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
    return {listener_, POLLIN, 0}; // a second client waits in the backlog meanwhile
}

SimMicros NetServer::Step(SimMicros now, short revents) {
    // The wait's events are the client's when there was one, else the listener's. A client is
    // read only when the wait saw something: a read that finds nothing costs a system call per
    // logger and frame.
    if (client_ >= 0 && (revents & (POLLIN | POLLHUP | POLLERR)))
        ReadClient(now);
    else if (client_ < 0 && (revents & POLLIN))
        Accept(now);
    // The order matters: client input reaches the logger before it advances, and its output is
    // released before the flush, so a reply due now leaves in this same Step.
    while (!inbox_.empty() && inbox_.front().at <= now) {
        const Inbound in = std::move(inbox_.front());
        inbox_.pop_front();
        Deliver(in);
    }
    while (!rx_.empty() && rx_.front().at <= now) {
        logger_->Receive(rx_.front().byte, rx_.front().at);
        rx_.pop_front();
    }
    // Fires only once per run because of dropped_; the count is the logger's record attempts.
    if (config_.net.dropAfterRecords >= 0 && !dropped_ && client_ >= 0 &&
        logger_->Tries(RequestKind::Record) > config_.net.dropAfterRecords) {
        dropped_ = true;
        DropClient(now, "connection dropped after " + std::to_string(config_.net.dropAfterRecords) +
                            " records");
    }
    logger_->Advance(now);
    // Output produced while no client is connected is discarded.
    for (SimOutput& out : logger_->TakeOutput())
        if (client_ >= 0)
            tx_.push_back(std::move(out));
    // A hang-up ends the run, and the rest of this step is skipped.
    if (logger_->HangupRequested()) {
        DropClient(now, "connection closed");
        transcript_.Add(now, "--", "hung up");
        done_ = true;
        return now;
    }
    ReleaseOutput(now);
    if (nextNotify_ >= 0 && now >= nextNotify_) {
        NotifyModemState(now + Half());
        nextNotify_ = now + static_cast<SimMicros>(config_.net.notifyEveryMs) * 1000;
    }
    FlushToClient(now);

    if (config_.exitAfterUpdate && logger_->UpdateCompleted() && tx_.empty() && rx_.empty() &&
        inbox_.empty() && wire_.empty() && pending_.empty() &&
        now - lastInput_ >= static_cast<SimMicros>(config_.idleExitMs) * 1000) {
        transcript_.Add(now, "--", "update completed and line idle: exiting");
        done_ = true;
        return now;
    }

    // Wakes at the latest one second from now, or at the earliest pending time, ignoring -1
    // entries.
    SimMicros wake = now + 1000000;
    for (const SimMicros next :
         {inbox_.empty() ? -1 : inbox_.front().at, rx_.empty() ? -1 : rx_.front().at,
          NextTxMicros(), wire_.empty() ? -1 : wire_.front().at, logger_->NextEvent(), nextNotify_})
        if (next >= 0)
            wake = std::min(wake, next);
    // Wakes for the idle-exit deadline as well, so the exit is not held up until some later event.
    if (config_.exitAfterUpdate && logger_->UpdateCompleted())
        wake = std::min(wake, lastInput_ + static_cast<SimMicros>(config_.idleExitMs) * 1000);
    return wake;
}

// Returns 0 when the files are written and 1 when writing them fails, then closes every socket.
int NetServer::Finish(SimMicros now, bool stopped) {
    if (stopped)
        transcript_.Add(now, "--", "stopped");
    done_ = true;
    const int exitCode = WriteSimFiles(config_, logger_.get(), transcript_) ? 0 : 1;
    Close();
    return exitCode;
}

} // namespace klx::sim
