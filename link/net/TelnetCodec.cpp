/*
 * Turns the server's Telnet bytes into plain data and events, and builds the bytes sent back.
 * Decoder is a state machine whose state and partly read subnegotiation last between Feed calls,
 * so a command split across two receives is still read whole. AppendEscaped doubles each IAC so
 * that data is never read as a command, and the framing helpers use it for payloads. Options
 * records where our side and the server's side stand for each listed option, writes the answers
 * each received verb needs, and tells when no request of ours is still awaited.
 */
#include "link/net/TelnetCodec.h"

#include <algorithm>

namespace klx::telnet {

// The tests follow the Telnet code values. After IAC itself, the four option verbs are the codes
// from WILL up, and SB lies just below them. The codes from SE up to just below SB are single-byte
// commands; anything lower is no command and is reported as Garbage.
void Decoder::AfterIac(uint8_t byte, std::vector<uint8_t>& data, std::vector<Event>& events) {
    if (byte == kIac) {
        data.push_back(kIac);
        state_ = State::Data;
    } else if (byte >= kWill) {
        verb_ = byte;
        state_ = State::Verb;
    } else if (byte == kSb) {
        sbPayload_.clear();
        state_ = State::SbOption;
    } else if (byte >= kSe) {
        events.push_back({Event::Kind::Command, byte, 0, {}});
        state_ = State::Data;
    } else {
        events.push_back({Event::Kind::Garbage, byte, 0, {}});
        state_ = State::Data;
    }
}

void Decoder::Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
                   std::vector<Event>& events) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        switch (state_) {
        case State::Data:
            if (byte == kIac)
                state_ = State::Iac;
            else
                data.push_back(byte);
            break;
        case State::Iac:
            AfterIac(byte, data, events);
            break;
        case State::Verb:
            events.push_back({Event::Kind::Negotiation, verb_, byte, {}});
            state_ = State::Data;
            break;
        case State::SbOption:
            sbOption_ = byte;
            state_ = State::SbData;
            break;
        case State::SbData:
            if (byte == kIac) {
                state_ = State::SbIac;
            } else if (sbPayload_.size() < kMaxSubnegotiation) {
                sbPayload_.push_back(byte);
            } else {
                // The payload is full: the subnegotiation ends as Garbage with what it held, and
                // the byte that came is handed on as data.
                events.push_back({Event::Kind::Garbage, kSb, sbOption_, std::move(sbPayload_)});
                sbPayload_.clear();
                state_ = State::Data;
                data.push_back(byte);
            }
            break;
        case State::SbIac:
            // Inside a subnegotiation, a doubled IAC is one payload byte.
            if (byte == kIac && sbPayload_.size() < kMaxSubnegotiation) {
                sbPayload_.push_back(kIac);
                state_ = State::SbData;
            } else if (byte == kIac) {
                // An escaped 0xFF past the limit ends the subnegotiation as any other byte
                // past it does: otherwise "IAC SB option" and endless "FF FF" would grow the
                // payload for as long as the server keeps sending.
                events.push_back({Event::Kind::Garbage, kSb, sbOption_, std::move(sbPayload_)});
                sbPayload_.clear();
                state_ = State::Data;
                data.push_back(kIac);
            } else if (byte == kSe) {
                events.push_back(
                    {Event::Kind::Subnegotiation, kSb, sbOption_, std::move(sbPayload_)});
                sbPayload_.clear();
                state_ = State::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; the command counts.
                events.push_back({Event::Kind::Garbage, kSb, sbOption_, std::move(sbPayload_)});
                sbPayload_.clear();
                AfterIac(byte, data, events);
            }
            break;
        }
    }
}

// Example: 01 FF 02 is appended as 01 FF FF 02.
void AppendEscaped(const uint8_t* data, size_t count, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < count; ++i) {
        out.push_back(data[i]);
        if (data[i] == kIac)
            out.push_back(kIac);
    }
}

void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
    out.insert(out.end(), {kIac, verb, option});
}

void AppendSubnegotiation(uint8_t option, const std::vector<uint8_t>& payload,
                          std::vector<uint8_t>& out) {
    out.insert(out.end(), {kIac, kSb, option});
    AppendEscaped(payload.data(), payload.size(), out);
    out.insert(out.end(), {kIac, kSe});
}

Options::Entry* Options::Find(uint8_t option) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.option == option; });
    return it == entries_.end() ? nullptr : &*it;
}

const Options::Entry* Options::Find(uint8_t option) const {
    return const_cast<Options*>(this)->Find(option);
}

// Requests each wanted option not yet under way and marks it WantYes, so Settled stays false until
// the server answers each request.
void Options::Start(std::vector<uint8_t>& out) {
    for (Entry& e : entries_) {
        if (e.localWanted && e.local == Side::No) {
            e.local = Side::WantYes;
            AppendNegotiation(kWill, e.option, out);
        }
        if (e.remoteWanted && e.remote == Side::No) {
            e.remote = Side::WantYes;
            AppendNegotiation(kDo, e.option, out);
        }
    }
}

void Options::Receive(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
    Entry* e = Find(option);
    switch (verb) {
    case kDo: // the server asks us to enable option, or agrees to our WILL
        if (!e || !e->localWanted) {
            // Each unwanted option is refused only once. A server that repeats its DO gets no
            // further WONT, so the two sides cannot keep answering each other.
            if (refusedLocal_.insert(option).second)
                AppendNegotiation(kWont, option, out);
        } else if (e->local == Side::No) {
            e->local = Side::Yes;
            AppendNegotiation(kWill, option, out);
        } else {
            // From WantYes the DO agrees to our WILL; from Yes the option is already on. Neither
            // gets an answer, which would start another round.
            e->local = Side::Yes;
        }
        break;
    case kDont:
        if (!e)
            break;
        // Only an option that was on gets a WONT. A DONT while our WILL awaits its answer is a
        // refusal, which LocalRefused reports afterwards.
        if (e->local == Side::Yes)
            AppendNegotiation(kWont, option, out);
        else if (e->local == Side::WantYes)
            e->localRefused = true;
        e->local = Side::No;
        break;
    case kWill: // the server offers option, or agrees to our DO
        if (!e || !e->remoteWanted) {
            if (refusedRemote_.insert(option).second)
                AppendNegotiation(kDont, option, out);
        } else if (e->remote == Side::No) {
            // Offered and wanted: the DO both accepts the option and records it as on.
            e->remote = Side::Yes;
            AppendNegotiation(kDo, option, out);
        } else {
            e->remote = Side::Yes;
        }
        break;
    case kWont:
        // A DONT or WONT for an unlisted option needs no answer, since it is already off here.
        if (!e)
            break;
        if (e->remote == Side::Yes)
            AppendNegotiation(kDont, option, out);
        e->remote = Side::No;
        break;
    default:
        break;
    }
}

// True once no request of ours awaits its answer. An option the server refused counts as settled,
// with its side set back to No.
bool Options::Settled() const {
    return std::none_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return e.local == Side::WantYes || e.remote == Side::WantYes;
    });
}

bool Options::LocalEnabled(uint8_t option) const {
    const Entry* e = Find(option);
    return e && e->local == Side::Yes;
}

bool Options::RemoteEnabled(uint8_t option) const {
    const Entry* e = Find(option);
    return e && e->remote == Side::Yes;
}

bool Options::LocalRefused(uint8_t option) const {
    const Entry* e = Find(option);
    return e && e->localRefused;
}

} // namespace klx::telnet
