/*
 * Turns the client's Telnet bytes into items using a byte-at-a-time state machine whose state
 * persists between Feed calls, so a command split across reads resumes where it stopped. Data,
 * COM-PORT subnegotiations and negotiation answers come out in arrival order, and adjacent items
 * of the same kind are merged into one. Per-option flags mean that only changes of agreement get
 * answered. Escape and Subnegotiation build the bytes that go back out.
 */
#include "sim/TelnetServer.h"

namespace klx::sim {

using namespace telnet;

namespace {

// Extends the last item when it is already an Answer, so answers with no data between them share
// one item.
void AddAnswer(std::vector<TelnetItem>& out, uint8_t verb, uint8_t option) {
    if (out.empty() || out.back().kind != TelnetItem::Kind::Answer)
        out.push_back({TelnetItem::Kind::Answer, 0, {}});
    out.back().bytes.insert(out.back().bytes.end(), {kIac, verb, option});
}

} // namespace

void TelnetServer::AddData(uint8_t byte, std::vector<TelnetItem>& out) {
    if (out.empty() || out.back().kind != TelnetItem::Kind::Data)
        out.push_back({TelnetItem::Kind::Data, 0, {}});
    out.back().bytes.push_back(byte);
}

std::vector<TelnetItem> TelnetServer::Feed(const uint8_t* data, size_t count) {
    std::vector<TelnetItem> out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                AddData(b, out);
            break;
        // After IAC, a second IAC is a literal 0xFF data byte, a verb waits for its option byte,
        // and SB starts a subnegotiation with a fresh buffer and a cleared overflow flag.
        case State::Iac:
            if (b == kIac) {
                AddData(kIac, out);
                state_ = State::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                subOverflow_ = false;
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, GA, a stray SE and the like carry nothing here
            }
            break;
        case State::Option:
            Negotiate(verb_, b, out);
            state_ = State::Data;
            break;
        case State::Sub:
            // Bytes past kMaxSubnegotiation are discarded but flagged, so at SE the whole
            // subnegotiation is dropped instead of being delivered truncated.
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < kMaxSubnegotiation)
                sub_.push_back(b);
            else
                subOverflow_ = true;
            break;
        case State::SubIac:
            // IAC IAC inside a subnegotiation is one literal 0xFF of the value, under the same
            // size cap.
            if (b == kIac) {
                if (sub_.size() < kMaxSubnegotiation)
                    sub_.push_back(kIac);
                else
                    subOverflow_ = true;
                state_ = State::Sub;
            } else if (b == kSe) {
                EndSubnegotiation(out);
                state_ = State::Data;
            } else if (b == kSb) {
                // The previous one was never ended: it is dropped and this one read.
                sub_.clear();
                subOverflow_ = false;
                state_ = State::Sub;
            } else {
                // Any other command ends a broken subnegotiation, which is dropped.
                state_ = State::Data;
            }
            break;
        }
    }
    return out;
}

// Picks the flag for the client's side and the one for ours; any option other than binary, SGA and
// COM-PORT gets null on both.
void TelnetServer::Negotiate(uint8_t verb, uint8_t option, std::vector<TelnetItem>& out) {
    bool* his = option == kOptionBinary    ? &hisBinary_
                : option == kOptionSga     ? &hisSga_
                : option == kOptionComPort ? &comPort_
                                           : nullptr;
    bool* mine = option == kOptionBinary    ? &myBinary_
                 : option == kOptionSga     ? &mySga_
                 : option == kOptionComPort ? &myComPort_
                                            : nullptr;
    switch (verb) {
    // An unknown option is refused with DONT; a known one is answered with DO only when its flag
    // changes, so a repeated WILL is not answered again.
    case kWill:
        if (!his)
            AddAnswer(out, kDont, option);
        else if (!*his) {
            *his = true;
            AddAnswer(out, kDo, option);
        }
        break;
    // WONT is acknowledged only if the option was on; for an unknown option or one already off, it
    // is ignored.
    case kWont:
        if (his && *his) {
            *his = false;
            AddAnswer(out, kDont, option);
        }
        break;
    case kDo:
        if (!mine)
            AddAnswer(out, kWont, option);
        else if (!*mine) {
            *mine = true;
            AddAnswer(out, kWill, option);
        }
        break;
    case kDont:
        if (mine && *mine) {
            *mine = false;
            AddAnswer(out, kWont, option);
        }
        break;
    default:
        break;
    }
}

void TelnetServer::EndSubnegotiation(std::vector<TelnetItem>& out) {
    // Only a COM-PORT subnegotiation that did not overflow and has at least the option and command
    // bytes becomes an item; for example, buffer {44, 5, 1} yields command 5 with value {1}.
    if (subOverflow_ || sub_.size() < 2 || sub_[0] != kOptionComPort)
        return;
    out.push_back(
        {TelnetItem::Kind::ComPort, sub_[1], std::vector<uint8_t>(sub_.begin() + 2, sub_.end())});
}

// Doubles each 0xFF, so {0x41, 0xFF} becomes {0x41, 0xFF, 0xFF}.
std::vector<uint8_t> TelnetServer::Escape(const uint8_t* data, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count + 4);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac)
            out.push_back(kIac);
    }
    return out;
}

std::vector<uint8_t> TelnetServer::Subnegotiation(uint8_t command,
                                                  const std::vector<uint8_t>& value) {
    std::vector<uint8_t> out = {kIac, kSb, kOptionComPort};
    // The command byte is escaped too, so a command of 255 cannot be read as IAC.
    const std::vector<uint8_t> escaped = Escape(&command, 1);
    out.insert(out.end(), escaped.begin(), escaped.end());
    const std::vector<uint8_t> body = Escape(value.data(), value.size());
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), {kIac, kSe});
    return out;
}

} // namespace klx::sim
