#pragma once
// The firmware images an update can choose from: slot 0 is a file loaded from disk, slots 1 to 6
// are built into the program. A catalogue is a value: the front end owns one and hands each run
// a copy, so loading another file never changes a run under way.

#include "firmware/FirmwareFile.h"
#include "firmware/Signature.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klx {

inline constexpr int32_t kLastSlot = 6;
// No image chosen.
inline constexpr int32_t kNoSlot = -1;

// A firmware file in memory: its header and its record lines in programming order, with the
// fingerprint of those lines (ImageSha256) and what its signature showed.
struct FirmwareImage {
    FirmwareHeader header;
    std::vector<std::string> lines;
    std::string sha256;
    SignatureInfo signature;
};

class Catalogue {
public:
    Catalogue() = default;
    explicit Catalogue(FirmwareImage loadedFile);

    // A slot outside 0..6 (kNoSlot among them) holds nothing: its header carries the
    // unknown-code marker in class, platform and print, so that the front ends name it "?".
    FirmwareHeader Header(int32_t slot) const;
    // Index of the image's last line (the end record); -1 for an empty slot 0, 0 for a slot
    // outside 0..6.
    int32_t LastLine(int32_t slot) const;
    // Empty for a slot outside 0..6 or an index outside the image.
    std::string Line(int32_t slot, int32_t index) const;
    static int32_t BuiltInCount();
    // ImageSha256 of the slot's record lines; empty for an empty slot or one outside 0..6.
    std::string Sha256(int32_t slot) const;
    // The loaded file's signature for slot 0; nothing for a built-in image, which is part of the
    // program and needs none, or a slot outside 0..6.
    std::optional<SignatureInfo> Signature(int32_t slot) const;

    // Slot 0.
    const FirmwareImage& LoadedFile() const { return loadedFile_; }
    FirmwareImage& LoadedFile() { return loadedFile_; }

private:
    FirmwareImage loadedFile_;
};

// Loads header and record lines of fileName into image once the whole file has passed the check
// of firmware/FirmwareCheck.h (so every record line will be sent) and its signature
// (fileName.minisig), when it has one, has verified against the keys of policy. The file is read
// once: the signature, the check and the fingerprint are of the very bytes loaded. Never throws:
// false when the file cannot be opened or read or is refused, with the reason in error when
// given (a refused file: "line N: what is wrong"; a refused signature: why, naming the signature
// file and the key ID); the record lines are then empty.
bool LoadFirmwareFile(const std::string& fileName, FirmwareImage& image,
                      std::string* error = nullptr, const SignaturePolicy& policy = {});

// Reads the header of fileName into header after the same whole-file check; raises ConvertError
// (a refused file or header) or FileReadError.
void LoadFirmwareHeader(const std::string& fileName, FirmwareHeader& header);

} // namespace klx
