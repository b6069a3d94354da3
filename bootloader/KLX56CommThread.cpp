/*
 * Runs the firmware update as a fixed chain of steps: reach the bootloader, ask the board what it
 * is, pick a matching image, check it, send its data records, restart the logger and confirm its
 * new class. Each step posts what it learned and stops the whole run by throwing EKlx with a
 * failure code. The steps share the FHex record buffer, whose requests and decoded replies
 * overwrite each other, and SelectedFirmware, which carries the chosen slot from one run to the
 * next.
 */
#include "bootloader/KLX56CommThread.h"

#include "bootloader/GuardBytes.h"
#include "bootloader/Options.h"
#include "bootloader/Protocol.h"
#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"
#include "firmware/MemoryMap.h"
#include "link/Failure.h"
#include "link/Notifications.h"

#include <memory>
#include <utility>

namespace klx {

namespace {

// The chosen image must end with this record, but it is never sent: ProgramImage stops before the
// last index.
constexpr const char* END_OF_FILE_LINE = ":00000001FF";

constexpr int32_t PAUSE_AFTER_BOOTLOADER_ENTRY_MS = 1;
constexpr int32_t PAUSE_AFTER_PROGRAMMING_MS = 500;
constexpr int32_t PAUSE_FOR_RESTART_MS = 2000;

bool IsBootloaderClass(uint16_t classWord) {
    // The unsigned wrap admits only CLASS_BL and the next two words; CLASS_BL - 1 becomes 65535.
    return static_cast<uint16_t>(classWord - CLASS_BL) < 3;
}

} // namespace

CommThreadFactory TKLX56CommThread::Factory(LinkEnvironment env) {
    // env is captured by value, so every worker the factory makes gets the same copy.
    return [env](std::shared_ptr<NotificationSink> hWindow, int32_t cmd, std::string sPort) {
        return std::unique_ptr<TCommThread>(
            std::make_unique<TKLX56CommThread>(std::move(hWindow), cmd, std::move(sPort), env));
    };
}

// Each step fills or reads id for the later ones, and a throw skips the rest, so the format runs
// only after a confirmed restart.
void TKLX56CommThread::Process() {
    TBoardIdentity id;
    ReachBootloader(id);
    IdentifyBoard(id);
    const TBl3FileHeader header = ChooseFirmware(id);
    const int32_t last = CheckChosenImage();
    ProgramImage(id, last);
    RestartAndConfirm(id, header);
    if (OptFormat)
        FormatMeasurementMemory();
}

uint16_t TKLX56CommThread::QueryIdentity(uint16_t* version) {
    SendCommand(true, CMD_IDENTITY);
    // FRxBuffer holds the reply that SendCommand just read.
    if (version)
        *version = MakeWord(FRxBuffer[4], FRxBuffer[5]);
    return MakeWord(FRxBuffer[2], FRxBuffer[3]);
}

bool TKLX56CommThread::BootloaderRequest(uint16_t address, uint8_t data, uint8_t n, bool strict) {
    FHex.SetRequest(address, RECORD_TYPE_REQUEST, data);
    FHex.EncodeHexRecord();
    // A non-strict exchange that fails returns false here; n is the data count the reply must
    // carry.
    if (!SendLine(FHex.HexLine, n, strict))
        return false;
    // With n of 0 nothing is read back, as when the logger restarts on the end request.
    if (n == 0)
        return true;
    GetRxLine(FHex.HexLine);
    return FHex.DecodeHexLine();
}

void TKLX56CommThread::ReachBootloader(TBoardIdentity& id) {
    // Only the first pass may send the mode command; a second pass that still finds no bootloader
    // class fails.
    for (int pass = 1;; ++pass) {
        id.classWord = QueryIdentity(&id.versionWord);
        Post(NOTIFY_CLASS, id.classWord);
        Post(NOTIFY_VERSION, id.versionWord);
        if (IsBootloaderClass(id.classWord))
            return;
        // A logger of another model is only sent into its bootloader when a technician has
        // switched the firmware check off.
        if (pass == 1 && (!OptCheckFirmware || id.classWord == CLASS_KLX56)) {
            SendCommand(false, CMD_MODE, SUB_ENTER_BOOTLOADER, GuardByteA, GuardByteB);
            // The bootloader's start-up time is covered by the tries of the next identity query.
            Pause(PAUSE_AFTER_BOOTLOADER_ENTRY_MS);
            continue;
        }
        throw EKlx(FAIL_NO_UPDATE);
    }
}

void TKLX56CommThread::IdentifyBoard(TBoardIdentity& id) {
    id.updateClass = CODE_UNKNOWN;
    id.info = 0;
    if (id.classWord == CLASS_BL) {
        // The first generation cannot be asked; its boards are all of one kind.
        id.platform = 0;
        id.print = 0;
        id.updateClass = CLASS_KLX51;
    } else {
        if (!BootloaderRequest(0x0000, REQ_PLATFORM, 6, false))
            throw EKlx(FAIL_BOOTLOADER_ANSWER);
        // The data starts after the count, the two address bytes and the type: platform, print and
        // info, each as a high-first word.
        const uint8_t* d = FHex.HexRecord + 4;
        id.platform = CheckPlatform(MakeWord(d[0], d[1]));
        id.print = CheckPrint(MakeWord(d[2], d[3]));
        id.info = MakeWord(d[4], d[5]);
        // With an unknown platform, updateClass stays CODE_UNKNOWN.
        if (id.platform != CODE_UNKNOWN) {
            TMemoryMap map;
            GetMemoryMap(id.platform, map);
            // The region start is a byte address; on BL3, 0x1000 becomes block 0x40.
            int32_t address = map.Regions[0].First;
            // The third generation addresses its flash in 64-byte blocks.
            if (id.classWord == CLASS_BL3)
                address /= 64;
            if (!BootloaderRequest(static_cast<uint16_t>(address & 0xFFFF), REQ_CLASS_READ, 64,
                                   false))
                throw EKlx(FAIL_BOOTLOADER_ANSWER);
            // The class word is stored low byte first.
            id.updateClass = CheckClass(MakeWord(FHex.HexRecord[5], FHex.HexRecord[4]));
        }
    }
    // All four are posted even for the first generation, with zeros.
    Post(NOTIFY_PLATFORM, id.platform);
    Post(NOTIFY_PRINT, id.print);
    Post(NOTIFY_INFO, id.info);
    Post(NOTIFY_UPDATE_CLASS, id.updateClass);
}

TBl3FileHeader TKLX56CommThread::ChooseFirmware(const TBoardIdentity& id) {
    // A loaded file is the only candidate; otherwise every built-in image, also on a repeat
    // that still holds the previous run's match.
    const bool fileOnly = SelectedFirmware == 0;
    // Slot 0 is the loaded file; built-in slots run from 1 to BuiltInFirmwareCount.
    const int32_t firstSlot = fileOnly ? 0 : 1;
    const int32_t lastSlot = fileOnly ? 0 : BuiltInFirmwareCount();
    // The reset to -1 lets a search without a match be told apart.
    SelectedFirmware = -1;
    TBl3FileHeader header;
    for (int32_t slot = firstSlot; slot <= lastSlot; ++slot) {
        Post(NOTIFY_CANDIDATE, slot);
        header = GetFirmwareHeader(slot);
        // Print, bootloader version and the bootloader generation (2 or 3) are always checked;
        // class and platform only when their options are on.
        const bool matches = (!OptCheckClass || id.updateClass == header.klx_class) &&
                             (!OptCheckPlatform || id.platform == header.klx_platform) &&
                             id.print == header.klx_print && id.versionWord == header.klx_bl_ver &&
                             (header.klx_bl == 2 || header.klx_bl == 3);
        if (matches) {
            SelectedFirmware = slot;
            break;
        }
    }
    if (SelectedFirmware == -1)
        throw EKlx(FAIL_NO_MATCH);
    // A match with ReadInfoOnly set ends the run before anything is written.
    if (ReadInfoOnly)
        throw EKlx(FAIL_READ_INFO_ONLY);
    return header;
}

int32_t TKLX56CommThread::CheckChosenImage() {
    const int32_t last = GetSelectedLastLine();
    // last is the index of the final line, so at least one line must come before it.
    if (last < 1 || GetSelectedLine(last) != END_OF_FILE_LINE)
        throw EKlx(FAIL_LAST_LINE);
    Post(NOTIFY_PROGRAMMING_START, FCmd);
    return last;
}

void TKLX56CommThread::ProgramImage(const TBoardIdentity& id, int32_t last) {
    const bool firstGeneration = id.classWord == CLASS_BL;
    BootloaderRequest(0x0000, firstGeneration ? REQ_START_BL : REQ_START, 1, true);

    // With the format the programming takes the first half of the bar.
    const int32_t total = OptFormat ? 2 * last : last;
    std::string sent;
    for (int32_t i = 0; i < last; ++i) {
        FHex.HexLine = GetSelectedLine(i);
        // GetRxLine overwrites HexLine, so the sent text is kept to compare with the echo.
        sent = FHex.HexLine;
        if (!FHex.DecodeHexLine()) {
            Post(NOTIFY_LINE_CONVERSION, i);
            throw EKlx(FAIL_CONVERSION);
        }
        // The bootloader takes only full data records; address and other records are not its.
        if (FHex.HexRecord[0] == DATA_RECORD_COUNT && FHex.HexRecord[3] == RECORD_TYPE_DATA) {
            SendLine(FHex.HexLine, DATA_RECORD_COUNT, true);
            GetRxLine(FHex.HexLine);
            if (FHex.HexLine != sent) {
                Post(NOTIFY_ECHO_MISMATCH, i);
                throw EKlx(FAIL_PROGRAMMING);
            }
        }
        SetProgress(i, total);
    }
    Pause(PAUSE_AFTER_PROGRAMMING_MS);
}

void TKLX56CommThread::RestartAndConfirm(const TBoardIdentity& id, const TBl3FileHeader& header) {
    const bool firstGeneration = id.classWord == CLASS_BL;
    BootloaderRequest(0x0000, firstGeneration ? REQ_END_BL : REQ_END, 0, true);
    Pause(PAUSE_FOR_RESTART_MS);
    // The class must now equal the chosen header's class, showing the new firmware runs.
    const uint16_t classWord = QueryIdentity(nullptr);
    Post(NOTIFY_CLASS, classWord);
    if (classWord != header.klx_class)
        throw EKlx(FAIL_CLASS_AFTER_RESTART);
}

} // namespace klx
