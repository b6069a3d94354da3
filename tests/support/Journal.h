#pragma once
// Journal: one ordered, thread-safe list of events that several fakes write into (port calls,
// clock sleeps, notifications), so a test can check the order in which different parts acted,
// for instance that the port was closed before the final notification was posted.
// Events are short texts: "open", "close", "clear", "purge", "write 81 00 ..", "read 8/8",
// "sleep 100", "post 10 20".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace klx::test {

// "81 00 AA" for the bytes 0x81, 0x00, 0xAA.
inline std::string HexBytes(const uint8_t* data, size_t count) {
    std::string s;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", data[i]);
        if (i)
            s += ' ';
        s += digits;
    }
    return s;
}

inline std::string HexBytes(const std::vector<uint8_t>& bytes) {
    return HexBytes(bytes.data(), bytes.size());
}

class Journal {
public:
    void Add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }

    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Position of the first event that begins with prefix, or -1.
    long IndexOf(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(events_.begin(), events_.end(),
                               [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        return it == events_.end() ? -1 : static_cast<long>(it - events_.begin());
    }

    // Position of the last event that begins with prefix, or -1.
    long LastIndexOf(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        for (size_t i = events_.size(); i-- > 0;)
            if (events_[i].rfind(prefix, 0) == 0)
                return static_cast<long>(i);
        return -1;
    }

    // The events that begin with one of the prefixes, in order (to look at one kind of traffic).
    std::vector<std::string> Only(const std::vector<std::string>& prefixes) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_)
            for (const auto& p : prefixes)
                if (e.rfind(p, 0) == 0) {
                    out.push_back(e);
                    break;
                }
        return out;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

} // namespace klx::test
