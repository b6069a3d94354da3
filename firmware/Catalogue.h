#pragma once
// The firmware images an update can choose from: slot 0 is a file loaded from disk, slots 1 to 6
// are built into the program.

#include "firmware/FirmwareFile.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace klx {

// -1 no image chosen, 0 the loaded file, 1..6 a built-in image.
extern std::atomic<int32_t> SelectedFirmware;
// Slot 0; changed only by LoadFirmwareFile and LoadFirmwareHeader, never while a run is active.
extern TBl3FileHeader LoadedHeader;
extern std::vector<std::string> LoadedFirmware;

enum FirmwareOperation : int32_t { FW_HEADER = 0, FW_LAST_LINE = 1, FW_LINE = 2 };

bool FirmwareAccess(int32_t slot, int32_t operation, int32_t index, TBl3FileHeader& header,
                    int32_t& lastLine, std::string& text);

TBl3FileHeader GetFirmwareHeader(int32_t slot);
int32_t GetFirmwareLastLine(int32_t slot);
int32_t GetSelectedLastLine();
std::string GetSelectedLine(int32_t index);
int32_t BuiltInFirmwareCount();

// Loads header and record lines into slot 0 and selects it. Never throws: false when the file
// cannot be opened or read or its header cannot be read, with the reason in error when given;
// slot 0 is then empty and SelectedFirmware -1.
bool LoadFirmwareFile(const std::string& fileName, std::string* error = nullptr);

// Reads only the header into slot 0 and selects it; raises EConvertError or EInOutError.
void LoadFirmwareHeader(const std::string& fileName);

// Back to the start-up state (tests).
void ResetCatalogue();

} // namespace klx
