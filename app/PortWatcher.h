#pragma once
// Ports of the logger's adapter as they come and go, found by reading the port list again and
// comparing (the window's port monitor needs Qt and udev; this one runs anywhere the port list
// can be read). The source is a seam, so a test can make ports appear and disappear.

#include <string>
#include <vector>

namespace klx {

class PortSource {
public:
    virtual ~PortSource() = default;
    virtual std::vector<std::string> Ports() = 0;
};

// The system's port list (ListVcpPorts).
class AdapterPortSource : public PortSource {
public:
    std::vector<std::string> Ports() override;
};

struct PortChanges {
    std::vector<std::string> appeared;    // in the order of the list
    std::vector<std::string> disappeared; // in the order of the list before
};

class PortWatcher {
public:
    explicit PortWatcher(PortSource& source) : source_(source) {}

    // Reads the list and tells what changed since the last call (the first call: every port
    // present appeared).
    PortChanges Poll();
    const std::vector<std::string>& Present() const { return present_; }
    bool IsPresent(const std::string& port) const;

private:
    PortSource& source_;
    std::vector<std::string> present_;
};

} // namespace klx
