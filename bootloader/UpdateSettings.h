#pragma once
// What the front end decides for one update run.

namespace klx {

struct UpdateSettings {
    bool format = false;        // format the measurement memory after the update
    bool checkClass = true;     // the match compares the update class with the image's class
    bool checkFirmware = true;  // the bootloader is entered only from the KLX56 application
    bool checkPlatform = true;  // the match compares the platform with the image's platform
    bool readInfoOnly = false;  // stop after the firmware choice (failure 70)
    bool useLoadedFile = false; // the loaded file (slot 0) is the only candidate
    bool operator==(const UpdateSettings&) const = default;
};

} // namespace klx
