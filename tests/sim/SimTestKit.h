#pragma once
// Builds what the updater sends and drives the simulated logger in-process on a virtual clock.

#include "protocol/Commands.h"
#include "protocol/Crc8.h"
#include "protocol/HexRecord.h"
#include "sim/SimLogger.h"

#include <memory>
#include <string>
#include <vector>

namespace klx::sim::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Frame(uint8_t cmd, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0, uint8_t p4 = 0,
                   uint8_t p5 = 0, uint8_t p6 = 0) {
    Bytes f = {static_cast<uint8_t>(cmd | 0x80), p1, p2, p3, p4, p5, p6};
    f.push_back(Crc8(f.data(), 7));
    return f;
}

inline const Bytes kWakeFrame(8, 0);
inline const Bytes kIdentityFrame = Frame(1);
inline const Bytes kEntryFrame = Frame(5, 3, kGuardByteA, kGuardByteB);
inline const Bytes kFormatStartFrame = Frame(10, 1);
inline const Bytes kPollFrame = Frame(10, 3);
inline const Bytes kFormatEndFrame = Frame(10, 2);
inline const Bytes kClosingFrame = Frame(5, 2, 0, kGuardByteA, kGuardByteB);
inline Bytes EraseFrame(uint16_t block) {
    return Frame(10, 6, 0, static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8),
                 kGuardByteB, kGuardByteA);
}

inline std::string Record(uint8_t count, uint16_t address, uint8_t type, const Bytes& data) {
    HexCodec codec;
    codec.record[0] = count;
    codec.record[1] = static_cast<uint8_t>(address >> 8);
    codec.record[2] = static_cast<uint8_t>(address & 0xFF);
    codec.record[3] = type;
    for (size_t i = 0; i < data.size(); ++i)
        codec.record[4 + i] = data[i];
    codec.Encode();
    return codec.line;
}
inline std::string Request(uint8_t code, uint16_t address = 0) {
    return Record(1, address, 5, {code});
}
// A programmed data record: 64 bytes counting up from seed.
inline std::string DataRecord(uint16_t address, uint8_t seed = 0) {
    Bytes data(64);
    for (int i = 0; i < 64; ++i)
        data[i] = static_cast<uint8_t>(seed + i);
    return Record(64, address, 0, data);
}

inline bool CrcValid(const Bytes& f) {
    return f.size() == 8 && Crc8(f.data(), 7) == f[7];
}

// Decodes a reply line; false when it is not a valid record.
inline bool DecodeReply(const Bytes& bytes, HexCodec& codec) {
    codec.line.assign(bytes.begin(), bytes.end());
    return codec.Decode();
}

inline std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The logger on a virtual clock: every Send arrives 1 ms after the previous event.
class Harness {
public:
    explicit Harness(const SimConfig& cfg) : logger(cfg, &transcript, 0) {}

    std::vector<SimOutput> Send(const Bytes& bytes) {
        now += 1000;
        logger.Receive(bytes.data(), bytes.size(), now);
        return logger.TakeOutput();
    }
    std::vector<SimOutput> Send(const std::string& line) {
        return Send(Bytes(line.begin(), line.end()));
    }
    // The one reply expected; empty when there was none.
    Bytes Ask(const Bytes& bytes) { return Only(Send(bytes)); }
    Bytes Ask(const std::string& line) { return Only(Send(line)); }
    void Wait(int ms) {
        now += static_cast<SimMicros>(ms) * 1000;
        logger.Advance(now);
    }

    // Application mode to bootloader, identity of the bootloader answered.
    void EnterBootloader() {
        Send(kEntryFrame);
        Wait(1);
    }
    void StartProgramming(uint8_t code = 0x31) { Ask(Request(code)); }

    static Bytes Only(const std::vector<SimOutput>& out) {
        return out.size() == 1 ? out[0].bytes : Bytes();
    }

    SimTranscript transcript;
    SimLogger logger;
    SimMicros now = 0;
};

inline SimConfig Preset(int n) {
    SimConfig cfg;
    ApplyPreset(n, cfg);
    return cfg;
}

} // namespace klx::sim::test
