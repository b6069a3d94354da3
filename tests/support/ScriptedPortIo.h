#pragma once
// ScriptedPortIo: a klx::PortIo without a device, for driving the link and the procedures in
// tests.
//  - Records every call (Calls(), CountOf()) and every byte written (Writes()); with a Journal it
//    also logs "open", "close", "clear", "purge", "write <hex>", "read <got>/<asked>".
//  - Answers ReadFile from a queue of scripted replies: QueueReply (any bytes; longer than asked
//    is cut, shorter is a short reply), QueueFrame (7 bytes + valid CRC-8), QueueCorruptFrame
//    (wrong CRC byte), QueueSilence (nothing arrives). With the queue empty, a Responder (if set)
//    builds the reply from the last bytes written (it runs under the fake's lock and must not
//    call the fake); otherwise nothing arrives.
//  - Fault injection: FailOpen, FailCall(call, nth) makes the nth call of that kind (counted from
//    1 since construction) return false, ShortWrite(nth, bytes) makes the nth WriteFile write
//    only that many bytes.
//  - Closing: IsOpen(), Opens(), Closes(), BadCloses() (close of an unknown or closed handle).
// Thread-safe, so a worker may run on its own thread while the test inspects it afterwards.

#include "link/PortIo.h"
#include "protocol/Crc8.h"
#include "tests/support/Journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace klx::test {

enum class PortCall { Open, Close, ClearErrors, Purge, Write, Read };

inline const char* PortCallName(PortCall c) {
    switch (c) {
    case PortCall::Open:
        return "open";
    case PortCall::Close:
        return "close";
    case PortCall::ClearErrors:
        return "clear";
    case PortCall::Purge:
        return "purge";
    case PortCall::Write:
        return "write";
    case PortCall::Read:
        return "read";
    }
    return "?";
}

// A reply frame: the seven given bytes followed by their CRC-8.
inline std::vector<uint8_t> FrameWithCrc(const std::array<uint8_t, 7>& body) {
    std::vector<uint8_t> f(body.begin(), body.end());
    f.push_back(Crc8(body.data(), 7));
    return f;
}

class ScriptedPortIo : public PortIo {
public:
    using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& lastWritten,
                                                         uint32_t count)>;
    static constexpr PortHandle kHandle = 7;

    explicit ScriptedPortIo(Journal* journal = nullptr) : journal_(journal) {}

    // --- script --------------------------------------------------------------------------
    void QueueReply(std::vector<uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(bytes));
    }
    void QueueReply(const std::string& text) {
        QueueReply(std::vector<uint8_t>(text.begin(), text.end()));
    }
    void QueueFrame(const std::array<uint8_t, 7>& body) { QueueReply(FrameWithCrc(body)); }
    void QueueCorruptFrame(const std::array<uint8_t, 7>& body) {
        auto f = FrameWithCrc(body);
        f[7] ^= 0x01;
        QueueReply(std::move(f));
    }
    void QueueSilence(int times = 1) {
        for (int i = 0; i < times; ++i)
            QueueReply(std::vector<uint8_t>{});
    }
    void SetResponder(Responder r) {
        std::lock_guard lock(mutex_);
        responder_ = std::move(r);
    }

    void FailOpen(std::error_code why = std::make_error_code(std::errc::no_such_device)) {
        std::lock_guard lock(mutex_);
        openError_ = why;
    }
    void FailCall(PortCall call, int nth = 1) {
        std::lock_guard lock(mutex_);
        failures_[call].push_back(nth);
    }
    void ShortWrite(int nth, uint32_t bytes) {
        std::lock_guard lock(mutex_);
        shortWrites_[nth] = bytes;
    }

    // --- inspection ----------------------------------------------------------------------
    std::vector<PortCall> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int CountOf(PortCall c) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), c));
    }
    std::vector<std::vector<uint8_t>> Writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    std::string OpenedName() const {
        std::lock_guard lock(mutex_);
        return openedName_;
    }
    int32_t OpenedBaud() const {
        std::lock_guard lock(mutex_);
        return openedBaud_;
    }
    bool IsOpen() const {
        std::lock_guard lock(mutex_);
        return open_;
    }
    int Opens() const { return CountOf(PortCall::Open); }
    int Closes() const { return CountOf(PortCall::Close); }
    int BadCloses() const {
        std::lock_guard lock(mutex_);
        return badCloses_;
    }
    size_t PendingReplies() const {
        std::lock_guard lock(mutex_);
        return replies_.size();
    }

    // --- PortIo --------------------------------------------------------------------------
    PortHandle Open(const std::string& name, int32_t baud, std::error_code* why) override {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Open);
        openedName_ = name;
        openedBaud_ = baud;
        if (openError_ || shouldFail(PortCall::Open, n)) {
            if (why)
                *why = openError_ ? openError_ : std::make_error_code(std::errc::io_error);
            log("open failed");
            return kNoPort;
        }
        if (open_) {
            if (why)
                *why = std::make_error_code(std::errc::device_or_resource_busy);
            log("open busy");
            return kNoPort;
        }
        open_ = true;
        log("open");
        return kHandle;
    }

    void Close(PortHandle h) override {
        std::lock_guard lock(mutex_);
        record(PortCall::Close);
        if (!open_ || h != kHandle)
            ++badCloses_;
        open_ = false;
        log("close");
    }

    bool ClearErrors(PortHandle h) override {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::ClearErrors);
        log("clear");
        return usable(h) && !shouldFail(PortCall::ClearErrors, n);
    }

    bool Purge(PortHandle h) override {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Purge);
        log("purge");
        return usable(h) && !shouldFail(PortCall::Purge, n);
    }

    bool Write(PortHandle h, const uint8_t* data, uint32_t count, uint32_t& written) override {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Write);
        written = 0;
        if (!usable(h) || shouldFail(PortCall::Write, n)) {
            log("write failed");
            return false;
        }
        written = count;
        if (auto it = shortWrites_.find(n); it != shortWrites_.end())
            written = std::min(count, it->second);
        writes_.emplace_back(data, data + written);
        lastWritten_ = writes_.back();
        log("write " + HexBytes(data, written));
        return true;
    }

    bool Read(PortHandle h, uint8_t* data, uint32_t count, uint32_t& read) override {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Read);
        read = 0;
        if (!usable(h) || shouldFail(PortCall::Read, n)) {
            log("read failed");
            return false;
        }
        std::vector<uint8_t> reply;
        if (!replies_.empty()) {
            reply = std::move(replies_.front());
            replies_.pop_front();
        } else if (responder_) {
            reply = responder_(lastWritten_, count);
        }
        read = static_cast<uint32_t>(std::min<size_t>(count, reply.size()));
        if (read)
            std::memcpy(data, reply.data(), read);
        log("read " + std::to_string(read) + "/" + std::to_string(count));
        return true;
    }

private:
    int record(PortCall c) {
        calls_.push_back(c);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), c));
    }
    bool shouldFail(PortCall c, int n) const {
        auto it = failures_.find(c);
        return it != failures_.end() &&
               std::find(it->second.begin(), it->second.end(), n) != it->second.end();
    }
    bool usable(PortHandle h) const { return open_ && h == kHandle; }
    void log(const std::string& e) {
        if (journal_)
            journal_->Add(e);
    }

    mutable std::mutex mutex_;
    Journal* journal_;
    std::vector<PortCall> calls_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<uint8_t> lastWritten_;
    std::deque<std::vector<uint8_t>> replies_;
    Responder responder_;
    std::error_code openError_;
    std::map<PortCall, std::vector<int>> failures_;
    std::map<int, uint32_t> shortWrites_;
    std::string openedName_;
    int32_t openedBaud_ = 0;
    bool open_ = false;
    int badCloses_ = 0;
};

} // namespace klx::test
