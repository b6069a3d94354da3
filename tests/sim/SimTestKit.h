#pragma once
// Builds what the updater sends and drives the simulated logger in-process on a virtual clock.

#include "bootloader/GuardBytes.h"
#include "bootloader/HexRecord.h"
#include "link/Crc8.h"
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

inline const Bytes WakeFrame(8, 0);
inline const Bytes IdentityFrame = Frame(1);
inline const Bytes EntryFrame = Frame(5, 3, GuardByteA, GuardByteB);
inline const Bytes FormatStartFrame = Frame(10, 1);
inline const Bytes PollFrame = Frame(10, 3);
inline const Bytes FormatEndFrame = Frame(10, 2);
inline const Bytes ClosingFrame = Frame(5, 2, 0, GuardByteA, GuardByteB);
inline Bytes EraseFrame(uint16_t block) {
    return Frame(10, 6, 0, static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8),
                 GuardByteB, GuardByteA);
}

inline std::string Record(uint8_t count, uint16_t address, uint8_t type, const Bytes& data) {
    THexCodec codec;
    codec.HexRecord[0] = count;
    codec.HexRecord[1] = static_cast<uint8_t>(address >> 8);
    codec.HexRecord[2] = static_cast<uint8_t>(address & 0xFF);
    codec.HexRecord[3] = type;
    for (size_t i = 0; i < data.size(); ++i)
        codec.HexRecord[4 + i] = data[i];
    codec.EncodeHexRecord();
    return codec.HexLine;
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
inline bool DecodeReply(const Bytes& bytes, THexCodec& codec) {
    codec.HexLine.assign(bytes.begin(), bytes.end());
    return codec.DecodeHexLine();
}

inline std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// The logger on a virtual clock: every Send arrives 1 ms after the previous event.
class Harness {
public:
    explicit Harness(const TSimConfig& cfg) : Logger(cfg, &Transcript, 0) {}

    std::vector<TSimOutput> Send(const Bytes& bytes) {
        Now += 1000;
        Logger.Receive(bytes.data(), bytes.size(), Now);
        return Logger.TakeOutput();
    }
    std::vector<TSimOutput> Send(const std::string& line) {
        return Send(Bytes(line.begin(), line.end()));
    }
    // The one reply expected; empty when there was none.
    Bytes Ask(const Bytes& bytes) { return Only(Send(bytes)); }
    Bytes Ask(const std::string& line) { return Only(Send(line)); }
    void Wait(int ms) {
        Now += static_cast<SimMicros>(ms) * 1000;
        Logger.Advance(Now);
    }

    // Application mode to bootloader, identity of the bootloader answered.
    void EnterBootloader() {
        Send(EntryFrame);
        Wait(1);
    }
    void StartProgramming(uint8_t code = 0x31) { Ask(Request(code)); }

    static Bytes Only(const std::vector<TSimOutput>& out) {
        return out.size() == 1 ? out[0].Bytes : Bytes();
    }

    TSimTranscript Transcript;
    TSimLogger Logger;
    SimMicros Now = 0;
};

inline TSimConfig Preset(int n) {
    TSimConfig cfg;
    ApplyPreset(n, cfg);
    return cfg;
}

} // namespace klx::sim::test
