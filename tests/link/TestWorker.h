#pragma once
// A worker whose Process is whatever the test gives it, with the link operations opened up so a
// test can drive single exchanges against a fake or a real port.

#include "link/CommThread.h"

#include <functional>
#include <string>
#include <utility>

namespace klx::test {

class TestWorker : public TCommThread {
public:
    using TCommThread::TCommThread;

    using TCommThread::FhPort;
    using TCommThread::FnProgres;
    using TCommThread::FRxBuffer;
    using TCommThread::FRxCnt;
    using TCommThread::FTxBuffer;
    using TCommThread::GetRxLine;
    using TCommThread::Pause;
    using TCommThread::Post;
    using TCommThread::ResetProgress;
    using TCommThread::SendCommand;
    using TCommThread::SendLine;
    using TCommThread::SetProgress;
    using TCommThread::TxRxFrame;
    using TCommThread::TxRxLine;

    std::function<void(TestWorker&)> body;

    std::string RxLine() const {
        std::string s;
        GetRxLine(s);
        return s;
    }

protected:
    void Process() override {
        if (body)
            body(*this);
    }
};

} // namespace klx::test
