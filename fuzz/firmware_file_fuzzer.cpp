// Any file as a firmware file: the header reader may only fail with its own two errors, and the
// loader must either select slot 0 with record lines free of "=", or leave slot 0 empty and
// nothing selected.

#include "firmware/Catalogue.h"
#include "firmware/FirmwareFile.h"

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
        klx::TBl3FileHeader header;
        try {
            klx::ReadFirmwareHeader(file, header);
        } catch (const klx::EConvertError&) {
        } catch (const klx::EInOutError&) {
        }
    }

    klx::ResetCatalogue();
    std::string error;
    if (klx::LoadFirmwareFile(path, &error)) {
        if (klx::SelectedFirmware != 0)
            __builtin_trap();
        const int32_t last = klx::GetSelectedLastLine();
        if (last != klx::GetFirmwareLastLine(0))
            __builtin_trap();
        for (int32_t i = 0; i <= last; ++i)
            if (klx::GetSelectedLine(i).find('=') != std::string::npos)
                __builtin_trap();
    } else if (klx::SelectedFirmware != -1 || klx::GetFirmwareLastLine(0) != -1) {
        __builtin_trap();
    }

    try {
        klx::LoadFirmwareHeader(path);
        if (klx::SelectedFirmware != 0)
            __builtin_trap();
    } catch (const klx::EConvertError&) {
    } catch (const klx::EInOutError&) {
    }
    klx::ResetCatalogue();
    std::remove(path.c_str());
    return 0;
}
