#pragma once
// Device events and whether each one changes the port list: the port list's own rule and the
// window's port monitor are both held to this one table.

namespace klx {

struct PortEventCase {
    const char* action;
    const char* subsystem;
    bool portChange;
};

inline constexpr PortEventCase kPortEventCases[] = {
    {"add", "tty", true},     {"remove", "tty", true},
    {"change", "tty", false}, {"bind", "tty", false},
    {"unbind", "tty", false}, {"move", "tty", false},
    {"add", "usb", false},    {"remove", "usb-serial", false},
    {"add", "block", false},  {"remove", "ttyUSB", false},
    {"", "tty", false},       {"add", "", false},
};

} // namespace klx
