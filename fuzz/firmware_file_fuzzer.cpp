// Any file as a firmware file: the header reader may only fail with its own two errors, and the
// loader must either leave slot 0 without lines, or fill it with a file whose every data record
// will be sent: a header of a known bootloader generation, then only 64-byte data records that
// decode as the procedure decodes them, and the end record last.

#include "firmware/Catalogue.h"
#include "firmware/FirmwareFile.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/Commands.h"
#include "protocol/HexRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& TempPath() {
    static const std::string path = "/tmp/klx-fuzz-firmware-" + std::to_string(getpid()) + ".klx";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = TempPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    {
        std::ifstream file(path);
        klx::FirmwareHeader header;
        try {
            klx::ReadFirmwareHeader(file, header);
        } catch (const klx::ConvertError&) {
        } catch (const klx::FileReadError&) {
        }
    }

    klx::Catalogue catalogue;
    std::string error;
    if (klx::LoadFirmwareFile(path, catalogue.LoadedFile(), &error)) {
        const int32_t last = catalogue.LastLine(0);
        if (last < 1 || last != static_cast<int32_t>(catalogue.LoadedFile().lines.size()) - 1)
            __builtin_trap();
        const uint16_t bootloader = catalogue.Header(0).bootloader;
        if (!klx::IsImageBootloader(bootloader))
            __builtin_trap();
        for (int32_t i = 0; i < last; ++i) {
            klx::HexCodec codec;
            codec.line = catalogue.Line(0, i);
            if (!codec.Decode() || codec.record[0] != klx::kDataRecordCount ||
                codec.record[3] != klx::kRecordTypeData)
                __builtin_trap();
        }
        if (catalogue.Line(0, last) != ":00000001FF")
            __builtin_trap();
    } else if (catalogue.LastLine(0) != -1) {
        __builtin_trap();
    }

    try {
        klx::FirmwareHeader header;
        klx::LoadFirmwareHeader(path, header);
    } catch (const klx::ConvertError&) {
    } catch (const klx::FileReadError&) {
    }
    std::remove(path.c_str());
    return 0;
}
