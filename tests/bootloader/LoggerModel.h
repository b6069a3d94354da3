#pragma once
// LoggerModel: an in-process stand-in for the logger behind a ScriptedPortIo. It watches every
// frame and record line the updater writes, keeps the logger's mode (application, bootloader,
// format) and prepares the reply that the next read returns. Knobs make it misbehave in the ways
// the update procedure has to cope with; what it received is kept for the test to compare.

#include "firmware/DeviceTables.h"
#include "link/Port.h"
#include "protocol/Commands.h"
#include "protocol/Crc8.h"
#include "protocol/HexRecord.h"
#include "tests/support/ScriptedPortIo.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace klx::test {

struct LoggerModel {
    // --- identity of the board -----------------------------------------------------------
    uint16_t appClass = kClassKlx56;
    uint16_t appVersion = 0x0108;
    uint16_t blClass = kClassBl3;
    uint16_t blVersion = 0;
    uint16_t platform = 12;
    uint16_t print = 18;
    uint16_t info = 0x1234;
    uint16_t storedClass = kClassKlx56; // class word at the first region start
    uint16_t classAfterRestart = kClassKlx56;
    // The version the new firmware reports: that of the fixture's file image (V1.50).
    uint16_t versionAfterRestart = 0x0132;

    // --- behaviour -----------------------------------------------------------------------
    bool inBootloader = false;
    bool stayInApp = false;                // ignores the bootloader entry
    int silentBootIdentities = 0;          // identity frames in the bootloader left unanswered
    int silentPlatformQueries = 0;         // platform queries left unanswered
    bool undecodablePlatformReply = false; // a reply whose checksum is right but is no record
    int silentClassReads = 0;
    // Returns the echo for the k-th data record (0-based) as received; default: unchanged.
    std::function<std::string(int k, const std::string& line)> echo;
    int pollsUntilDone = 1;
    int neverDoneBlock = -1;

    // --- what it saw ---------------------------------------------------------------------
    std::vector<std::string> programmed; // data records, as received
    std::vector<uint16_t> classReadAddresses;
    std::vector<uint16_t> erasedBlocks;
    std::vector<int> pollsPerBlock;
    bool bootloaderEntered = false;
    bool programmingStarted = false;
    bool programmingEnded = false;
    bool formatStarted = false;
    bool formatEnded = false;
    bool formatClosed = false;

    std::vector<uint8_t> pending; // reply to the last request

    void OnWrite(const std::vector<uint8_t>& w) {
        pending.clear();
        if (w.size() == 8 && (w[0] & 0x80) && Crc8(w.data(), 7) == w[7])
            OnFrame(w);
        else if (!w.empty() && w[0] == ':')
            OnLine(std::string(w.begin(), w.end()));
        // Wake frames and anything else: no answer.
    }

    // Connects the model to a scripted port: the port's writes feed the model, its reads
    // return the model's reply.
    void Attach(ScriptedPortIo& port) {
        port.SetResponder([this](const std::vector<uint8_t>&, uint32_t) {
            auto reply = pending;
            pending.clear();
            return reply;
        });
    }

private:
    void Reply(std::array<uint8_t, 7> body) { pending = FrameWithCrc(body); }

    void ReplyRecord(const std::vector<uint8_t>& data) {
        HexCodec c;
        c.record[0] = static_cast<uint8_t>(data.size());
        c.record[1] = 0;
        c.record[2] = 0;
        c.record[3] = 5;
        for (size_t i = 0; i < data.size(); ++i)
            c.record[4 + i] = data[i];
        c.Encode();
        pending.assign(c.line.begin(), c.line.end());
    }

    void OnFrame(const std::vector<uint8_t>& f) {
        const uint8_t cmd = f[0] & 0x7F;
        if (cmd == 1) {
            if (inBootloader) {
                if (silentBootIdentities > 0) {
                    --silentBootIdentities;
                    return;
                }
                Reply({f[0], 0, uint8_t(blClass >> 8), uint8_t(blClass), uint8_t(blVersion >> 8),
                       uint8_t(blVersion), 0});
            } else {
                Reply({f[0], 0, uint8_t(appClass >> 8), uint8_t(appClass), uint8_t(appVersion >> 8),
                       uint8_t(appVersion), 0});
            }
            return;
        }
        if (inBootloader)
            return;
        if (cmd == 5 && f[1] == 3 && f[2] == kGuardByteA && f[3] == kGuardByteB) {
            bootloaderEntered = true;
            if (!stayInApp)
                inBootloader = true;
        } else if (cmd == 5 && f[1] == 2 && f[3] == kGuardByteA && f[4] == kGuardByteB) {
            formatClosed = true;
        } else if (cmd == 10) {
            uint8_t status = 0;
            if (f[1] == 1) {
                formatStarted = true;
            } else if (f[1] == 6 && f[5] == kGuardByteB && f[6] == kGuardByteA) {
                erasedBlocks.push_back(static_cast<uint16_t>(f[3] | (f[4] << 8)));
                pollsPerBlock.push_back(0);
            } else if (f[1] == 3 && !pollsPerBlock.empty()) {
                const int polls = ++pollsPerBlock.back();
                if (erasedBlocks.back() != neverDoneBlock && polls >= pollsUntilDone)
                    status = 0x80;
            } else if (f[1] == 2) {
                formatEnded = true;
            }
            Reply({f[0], status, 0, 0, 0, 0, 0});
        }
    }

    void OnLine(const std::string& line) {
        if (!inBootloader)
            return;
        HexCodec c;
        c.line = line;
        if (!c.Decode())
            return;
        const uint8_t count = c.record[0], type = c.record[3];
        if (count == 64 && type == 0) {
            const int k = static_cast<int>(programmed.size());
            programmed.push_back(line);
            const std::string back = echo ? echo(k, line) : line;
            pending.assign(back.begin(), back.end());
            return;
        }
        if (count != 1 || type != 5)
            return;
        const uint8_t req = c.record[4];
        const bool bl = blClass == kClassBl;
        if (req == 0x20 && !bl) {
            if (silentPlatformQueries > 0) {
                --silentPlatformQueries;
                return;
            }
            ReplyRecord({uint8_t(platform >> 8), uint8_t(platform), uint8_t(print >> 8),
                         uint8_t(print), uint8_t(info >> 8), uint8_t(info)});
            if (undecodablePlatformReply)
                pending[0] = ';'; // length and checksum still right
        } else if (req == 0x30 && !bl) {
            classReadAddresses.push_back(static_cast<uint16_t>(c.record[1] << 8 | c.record[2]));
            if (silentClassReads > 0) {
                --silentClassReads;
                return;
            }
            std::vector<uint8_t> data(64, 0xFF);
            data[0] = uint8_t(storedClass);
            data[1] = uint8_t(storedClass >> 8);
            ReplyRecord(data);
        } else if (req == (bl ? 0x11 : 0x31)) {
            programmingStarted = true;
            ReplyRecord({0});
        } else if (req == (bl ? 0x13 : 0x33)) {
            programmingEnded = true;
            inBootloader = false;
            appClass = classAfterRestart;
            appVersion = versionAfterRestart;
        }
    }
};

// A port whose far end is a LoggerModel; every call is also recorded by the scripted port.
class LoggerPort : public PortOpener {
public:
    LoggerPort(LoggerModel& model, Journal* journal) : port(journal), model_(model) {
        model_.Attach(port);
    }

    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        std::unique_ptr<Port> inner = port.Open(name, baud, std::move(stop), why);
        if (!inner)
            return nullptr;
        return std::make_unique<Heard>(std::move(inner), model_);
    }

    ScriptedPortIo port;

private:
    // The scripted port, with every write also heard by the model.
    class Heard : public Port {
    public:
        Heard(std::unique_ptr<Port> inner, LoggerModel& model)
            : inner_(std::move(inner)), model_(model) {}
        std::error_code ClearErrors() override { return inner_->ClearErrors(); }
        std::error_code Purge() override { return inner_->Purge(); }
        std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
            const std::error_code why = inner_->Write(data, count, written);
            if (!why)
                model_.OnWrite(std::vector<uint8_t>(data, data + written));
            return why;
        }
        std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override {
            return inner_->Read(data, count, read);
        }

    private:
        std::unique_ptr<Port> inner_;
        LoggerModel& model_;
    };

    LoggerModel& model_;
};

} // namespace klx::test
