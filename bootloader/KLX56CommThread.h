#pragma once
// The KLX56 worker: its Process is the firmware update, followed by the measurement-memory
// format when OptFormat is on.

#include "bootloader/HexRecord.h"
#include "link/CommThread.h"

namespace klx {

class TKLX56CommThread : public TCommThread {
public:
    using TCommThread::TCommThread;

    // Factory for CommThreadClass; env is handed to every worker it creates.
    static CommThreadFactory Factory(LinkEnvironment env = {});

protected:
    void Process() override;

private:
    THexCodec FHex;
};

} // namespace klx
