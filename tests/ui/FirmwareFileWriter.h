#pragma once
// Writes firmware files for the window tests: the eight header lines, then record lines.

#include "firmware/Catalogue.h"

#include <fstream>
#include <string>
#include <vector>

namespace klx::test {

inline void WriteFirmwareFile(const std::string& path, const TBl3FileHeader& h,
                              const std::vector<std::string>& records) {
    std::ofstream file(path, std::ios::binary);
    file << "bootloader=" << h.klx_bl << "\r\n"
         << "bootloader version=" << h.klx_bl_ver << "\r\n"
         << "class=" << h.klx_class << "\r\n"
         << "versionH=" << h.klx_verH << "\r\n"
         << "versionL=" << h.klx_verL << "\r\n"
         << "platform=" << h.klx_platform << "\r\n"
         << "print=" << h.klx_print << "\r\n"
         << "date=" << h.klx_date << "\r\n";
    for (const std::string& line : records)
        file << line << "\r\n";
}

// The lines of a built-in image.
inline std::vector<std::string> BuiltInLines(int32_t slot) {
    std::vector<std::string> lines;
    const int32_t last = GetFirmwareLastLine(slot);
    for (int32_t i = 0; i <= last; ++i) {
        TBl3FileHeader header;
        int32_t lastLine = 0;
        std::string text;
        FirmwareAccess(slot, FW_LINE, i, header, lastLine, text);
        lines.push_back(text);
    }
    return lines;
}

} // namespace klx::test
