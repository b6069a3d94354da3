#pragma once
// The KLX56 worker: its Process is the firmware update, followed by the measurement-memory
// format when OptFormat is on.

#include "bootloader/HexRecord.h"
#include "firmware/FirmwareFile.h"
#include "link/CommThread.h"

#include <cstdint>
#include <string>

namespace klx {

class TKLX56CommThread : public TCommThread {
public:
    using TCommThread::TCommThread;

    // Factory for CommThreadClass; env is handed to every worker it creates.
    static CommThreadFactory Factory(LinkEnvironment env = {});

protected:
    void Process() override;

private:
    // What the logger told about itself before programming.
    struct TBoardIdentity {
        uint16_t classWord = 0;
        uint16_t versionWord = 0;
        uint16_t platform = 0;
        uint16_t print = 0;
        uint16_t info = 0;
        uint16_t updateClass = 0;
    };

    // The steps of the update, in the order Process runs them.
    void ReachBootloader(TBoardIdentity& id);
    void IdentifyBoard(TBoardIdentity& id);
    TBl3FileHeader ChooseFirmware(const TBoardIdentity& id);
    int32_t CheckChosenImage();
    void ProgramImage(const TBoardIdentity& id, int32_t last);
    void RestartAndConfirm(const TBoardIdentity& id, const TBl3FileHeader& header);
    // Clears the measurement memory of the freshly restarted logger.
    void FormatMeasurementMemory();

    // Identity exchange (command 1); returns the class word, version word in *version.
    uint16_t QueryIdentity(uint16_t* version);
    // One bootloader request record with a one-byte payload; the reply, when n > 0 and valid,
    // is decoded into FHex. False when the exchange or the decode failed (non-strict only).
    bool BootloaderRequest(uint16_t address, uint8_t data, uint8_t n, bool strict);

    THexCodec FHex;
};

} // namespace klx
