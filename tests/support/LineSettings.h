#pragma once
// Whether two line settings (termios) are the same for every program that uses the line: the
// flags, the control characters and both speeds.

#include <termios.h>

#include <cstring>

namespace klx::test {

inline bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

} // namespace klx::test
