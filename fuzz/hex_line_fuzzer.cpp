// Any text through the record decoder: it must never read outside the line or the record buffer,
// and a line it accepts must encode back to the very same text.

#include "protocol/HexRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    klx::HexCodec codec;
    codec.line.assign(reinterpret_cast<const char*>(data), size);
    const std::string line = codec.line;
    if (!codec.Decode())
        return 0;
    const uint8_t count = codec.record[0];
    if (count > 64 || line.size() != 2u * count + 11u)
        __builtin_trap();
    // The decoded checksum byte must be what the encoder computes.
    if (klx::HexTextChecksum(line.c_str() + 1, count + 5) != 0)
        __builtin_trap();
    if (!codec.Encode() || codec.line != line)
        __builtin_trap();
    return 0;
}
