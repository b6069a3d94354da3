#pragma once
// Writes firmware files for the window tests: the eight header lines, then record lines.

#include "firmware/Catalogue.h"

#include <fstream>
#include <string>
#include <vector>

namespace klx::test {

inline void WriteFirmwareFile(const std::string& path, const FirmwareHeader& h,
                              const std::vector<std::string>& records) {
    std::ofstream file(path, std::ios::binary);
    file << "bootloader=" << h.bootloader << "\r\n"
         << "bootloader version=" << h.bootloaderVersion << "\r\n"
         << "class=" << h.loggerClass << "\r\n"
         << "versionH=" << h.versionHigh << "\r\n"
         << "versionL=" << h.versionLow << "\r\n"
         << "platform=" << h.platform << "\r\n"
         << "print=" << h.print << "\r\n"
         << "date=" << h.date << "\r\n";
    for (const std::string& line : records)
        file << line << "\r\n";
}

// The lines of a built-in image.
inline std::vector<std::string> BuiltInLines(int32_t slot) {
    const Catalogue catalogue;
    std::vector<std::string> lines;
    const int32_t last = catalogue.LastLine(slot);
    for (int32_t i = 0; i <= last; ++i)
        lines.push_back(catalogue.Line(slot, i));
    return lines;
}

} // namespace klx::test
