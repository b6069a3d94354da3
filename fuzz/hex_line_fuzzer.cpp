// Any text through the record decoder: it must never read outside the line or the record buffer,
// and a line it accepts must encode back to the very same text.

#include "bootloader/HexRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    klx::THexCodec codec;
    codec.HexLine.assign(reinterpret_cast<const char*>(data), size);
    const std::string line = codec.HexLine;
    if (!codec.DecodeHexLine())
        return 0;
    const uint8_t count = codec.HexRecord[0];
    if (count > 64 || line.size() != 2u * count + 11u)
        __builtin_trap();
    // The decoded checksum byte must be what the encoder computes.
    if (klx::HexTextChecksum(line.c_str() + 1, count + 5) != 0)
        __builtin_trap();
    if (!codec.EncodeHexRecord() || codec.HexLine != line)
        __builtin_trap();
    return 0;
}
