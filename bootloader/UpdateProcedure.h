#pragma once
// The KLX56 firmware update on an open, woken link: reach the bootloader, identify the board,
// choose the image, program it with the echo check, restart and confirm the class, and format the
// measurement memory when asked to.

#include "bootloader/RunFindings.h"
#include "bootloader/UpdateSettings.h"
#include "firmware/Catalogue.h"
#include "link/Link.h"
#include "link/Notifications.h"
#include "link/Progress.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/HexRecord.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace klx {

class UpdateProcedure {
public:
    // Everything is borrowed for the time of Run. chosenSlot, when given, receives the chosen
    // slot before the notifications that speak of it are posted (-1 until then); findings, when
    // given, what the run learns about the logger as it learns it.
    UpdateProcedure(Link& link, Progress& progress, NotificationSink* sink,
                    const UpdateSettings& settings, const Catalogue& catalogue,
                    std::atomic<int32_t>* chosenSlot = nullptr, RunFindings* findings = nullptr);

    // Raises RunFailure on every way the update can fail.
    void Run();
    // The format alone (after a successful update).
    void FormatMeasurementMemory();

    int32_t ChosenSlot() const { return chosen_; }
    // Where the logger stands as far as this run has heard.
    LoggerState State() const { return state_; }
    // True from the moment the logger answers as a bootloader until its restart is requested: a
    // run that ends in between leaves it waiting in its bootloader.
    bool InBootloader() const { return state_ == LoggerState::Bootloader; }

private:
    // What the logger told about itself before programming.
    struct BoardIdentity {
        // The row of the bootloader's class word, once the logger answers as a bootloader.
        const BootloaderGeneration* generation = nullptr;
        uint16_t classWord = 0;
        uint16_t versionWord = 0;
        uint16_t platform = 0;
        uint16_t print = 0;
        uint16_t info = 0;
        uint16_t updateClass = 0;
    };

    // The steps of the update, in the order Run takes them.
    void ReachBootloader(BoardIdentity& id);
    void IdentifyBoard(BoardIdentity& id);
    FirmwareHeader ChooseFirmware(const BoardIdentity& id);
    int32_t CheckChosenImage();
    void ProgramImage(const BoardIdentity& id, int32_t last);
    void RestartAndConfirm(const BoardIdentity& id, const FirmwareHeader& header);

    // Identity exchange (command 1); returns the class word, the version word in *version.
    uint16_t QueryIdentity(uint16_t* version);
    // One bootloader request record with a one-byte payload; when replyCount > 0 and the reply
    // is valid, it is decoded into hex_. False when the exchange or the decode failed
    // (non-strict only).
    bool BootloaderRequest(uint16_t address, uint8_t data, uint8_t replyCount, bool strict);

    void Post(NotifyCode code, int32_t value);
    void Choose(int32_t slot);
    void SetState(LoggerState state);
    // The state an answered class word tells.
    void Heard(uint16_t classWord);

    Link& link_;
    Progress& progress_;
    NotificationSink* sink_;
    const UpdateSettings& settings_;
    const Catalogue& catalogue_;
    std::atomic<int32_t>* chosenSlot_;
    RunFindings* findings_;
    int32_t chosen_ = kNoSlot;
    LoggerState state_ = LoggerState::Unheard;
    HexCodec hex_;
};

} // namespace klx
