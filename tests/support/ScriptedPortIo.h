#pragma once
// ScriptedPortIo: a klx::PortOpener whose one port has no device, for driving the link and the
// procedures in tests. Its port closes when the link lets it go.
//  - Records every call (Calls(), CountOf()) and every byte written (Writes()); with a Journal it
//    also logs "open", "close", "clear", "purge", "write <hex>", "read <got>/<asked>".
//  - Answers ReadFile from a queue of scripted replies: QueueReply (any bytes; longer than asked
//    is cut, shorter is a short reply), QueueFrame (7 bytes + valid CRC-8), QueueCorruptFrame
//    (wrong CRC byte), QueueSilence (nothing arrives). With the queue empty, a Responder (if set)
//    builds the reply from the last bytes written (it runs under the fake's lock and must not
//    call the fake); otherwise nothing arrives.
//  - Fault injection: FailOpen, FailCall(call, nth, why) makes the nth call of that kind (counted
//    from 1 since construction) fail with why (by default a hang-up), ShortWrite(nth, bytes)
//    makes the nth WriteFile write only that many bytes.
//  - Closing: IsOpen(), Opens(), Closes(), BadCloses() (close of a port already closed);
//    OpenedStop() is the stop token of the last open.
// Thread-safe, so a worker may run on its own thread while the test inspects it afterwards.

#include "link/Port.h"
#include "link/PortError.h"
#include "protocol/Crc8.h"
#include "tests/support/Journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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

class ScriptedPortIo : public PortOpener {
public:
    using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& lastWritten,
                                                         uint32_t count)>;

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
    void FailCall(PortCall call, int nth = 1, std::error_code why = PortError::HungUp) {
        std::lock_guard lock(mutex_);
        failures_[call].push_back({nth, why});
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
    std::stop_token OpenedStop() const {
        std::lock_guard lock(mutex_);
        return openedStop_;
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

    // --- PortOpener ----------------------------------------------------------------------
    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Open);
        openedName_ = name;
        openedBaud_ = baud;
        openedStop_ = stop;
        why.clear();
        if (openError_ || shouldFail(PortCall::Open, n)) {
            why = openError_ ? openError_ : std::make_error_code(std::errc::io_error);
            log("open failed");
            return nullptr;
        }
        if (open_) {
            why = std::make_error_code(std::errc::device_or_resource_busy);
            log("open busy");
            return nullptr;
        }
        open_ = true;
        log("open");
        return std::make_unique<ScriptedPort>(*this, ++generation_);
    }

private:
    class ScriptedPort : public Port {
    public:
        ScriptedPort(ScriptedPortIo& owner, int generation)
            : owner_(owner), generation_(generation) {}
        ~ScriptedPort() override { owner_.Close(generation_); }
        std::error_code ClearErrors() override { return owner_.ClearErrors(generation_); }
        std::error_code Purge() override { return owner_.Purge(generation_); }
        std::error_code Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
            return owner_.Write(generation_, data, count, written);
        }
        std::error_code Read(uint8_t* data, uint32_t count, uint32_t& read) override {
            return owner_.Read(generation_, data, count, read);
        }

    private:
        ScriptedPortIo& owner_;
        int generation_;
    };

    void Close(int generation) {
        std::lock_guard lock(mutex_);
        record(PortCall::Close);
        if (!usable(generation))
            ++badCloses_;
        open_ = false;
        log("close");
    }

    std::error_code ClearErrors(int generation) {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::ClearErrors);
        log("clear");
        return failure(generation, PortCall::ClearErrors, n);
    }

    std::error_code Purge(int generation) {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Purge);
        log("purge");
        return failure(generation, PortCall::Purge, n);
    }

    std::error_code Write(int generation, const uint8_t* data, uint32_t count, uint32_t& written) {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Write);
        written = 0;
        if (auto why = failure(generation, PortCall::Write, n)) {
            log("write failed");
            return why;
        }
        written = count;
        if (auto it = shortWrites_.find(n); it != shortWrites_.end())
            written = std::min(count, it->second);
        writes_.emplace_back(data, data + written);
        lastWritten_ = writes_.back();
        log("write " + HexBytes(data, written));
        return {};
    }

    std::error_code Read(int generation, uint8_t* data, uint32_t count, uint32_t& read) {
        std::lock_guard lock(mutex_);
        int n = record(PortCall::Read);
        read = 0;
        if (auto why = failure(generation, PortCall::Read, n)) {
            log("read failed");
            return why;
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
        return {};
    }

    int record(PortCall c) {
        calls_.push_back(c);
        return static_cast<int>(std::count(calls_.begin(), calls_.end(), c));
    }
    std::error_code scripted(PortCall c, int n) const {
        auto it = failures_.find(c);
        if (it == failures_.end())
            return {};
        for (const auto& [nth, why] : it->second)
            if (nth == n)
                return why;
        return {};
    }
    bool shouldFail(PortCall c, int n) const { return static_cast<bool>(scripted(c, n)); }
    // A call on a port that is no longer the open one fails as on a closed device.
    std::error_code failure(int generation, PortCall c, int n) const {
        if (!usable(generation))
            return std::make_error_code(std::errc::bad_file_descriptor);
        return scripted(c, n);
    }
    bool usable(int generation) const { return open_ && generation == generation_; }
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
    std::map<PortCall, std::vector<std::pair<int, std::error_code>>> failures_;
    std::map<int, uint32_t> shortWrites_;
    std::string openedName_;
    int32_t openedBaud_ = 0;
    std::stop_token openedStop_;
    bool open_ = false;
    int generation_ = 0;
    int badCloses_ = 0;
};

} // namespace klx::test
