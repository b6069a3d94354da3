#pragma once
// A real device server in front of a serial port: Debian's ser2net, started with a configuration
// of one connection written to the test's directory, listening on 127.0.0.1 only, on a port the
// test picks. Its accepter is either RFC 2217 over telnet (for rfc2217://) or plain TCP (for
// socket://); its connector opens the serial port at 9600 8N1 and ignores the modem lines, as a
// device server in front of a logger is set up.
//
// Forwarding: with ser2net's defaults every reply waits for 2 characters' time of silence
// (chardelay) and leaves in 64-byte pieces without TCP_NODELAY, so Nagle holds the second piece
// until the client's delayed acknowledgement (some 40 ms on Linux): a long reply costs ~45 ms.
// Set up as docs/network-ports.md advises (tcp(nodelay), chardelay off) it leaves at once;
// the defaults are kept for the benchmark that shows the difference.

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"

#include <fstream>
#include <memory>
#include <string>

namespace klx::test {

enum class Ser2NetAccepter { Rfc2217, Tcp };
enum class Ser2NetForwarding { AtOnce, Defaults };

class Ser2NetServer {
public:
    // Starts ser2net in front of serialPath; dir holds its configuration, pid file and output.
    // Started() says whether it listens; Log() has its output otherwise.
    Ser2NetServer(const std::string& program, const std::string& dir, const std::string& serialPath,
                  Ser2NetAccepter accepter,
                  Ser2NetForwarding forwarding = Ser2NetForwarding::AtOnce)
        : accepter_(accepter), forwarding_(forwarding) {
        // The port is free when picked but another program may take it before ser2net binds it:
        // then ser2net does not listen, and a second port is tried.
        for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
            const int port = FreeLoopbackPort();
            prefix_ = dir + "/ser2net-" + std::to_string(port);
            WriteConfiguration(port, serialPath);
            // -n: stay in the foreground, -d: debug output to standard output (kept in the log
            // file), -u: no UUCP lock files in the system's lock folder.
            process_ = std::make_unique<ChildProcess>(
                program,
                std::vector<std::string>{"-n", "-d", "-u", "-P", prefix_ + ".pid", "-c",
                                         prefix_ + ".yaml"},
                std::vector<std::string>{}, prefix_ + ".log", prefix_ + ".log.err");
            if (WaitForListener(port, 5000))
                port_ = port;
            else
                process_.reset();
        }
    }

    ~Ser2NetServer() {
        if (process_) {
            process_->Signal(SIGTERM);
            process_->Wait(2000);
        }
    }

    Ser2NetServer(const Ser2NetServer&) = delete;
    Ser2NetServer& operator=(const Ser2NetServer&) = delete;

    bool Started() const { return port_ != 0; }
    int Port() const { return port_; }
    // The updater's name for the port: rfc2217:// or socket:// on the loopback address.
    std::string Url() const {
        return std::string(accepter_ == Ser2NetAccepter::Rfc2217 ? "rfc2217" : "socket") +
               "://127.0.0.1:" + std::to_string(port_);
    }
    std::string Log() const {
        return ReadFileText(prefix_ + ".yaml") + ReadFileText(prefix_ + ".log") +
               ReadFileText(prefix_ + ".log.err");
    }

private:
    void WriteConfiguration(int port, const std::string& serialPath) const {
        std::ofstream yaml(prefix_ + ".yaml");
        const bool atOnce = forwarding_ == Ser2NetForwarding::AtOnce;
        yaml << "connection: &logger\n"
             << "  accepter: " << (accepter_ == Ser2NetAccepter::Rfc2217 ? "telnet(rfc2217)," : "")
             << (atOnce ? "tcp(nodelay)," : "tcp,") << "127.0.0.1," << port << "\n"
             << "  connector: serialdev," << serialPath << ",9600n81,local\n"
             << "  options:\n"
             // Debian's default kicks a running session off when a second client connects.
             << "    kickolduser: false\n"
             << "    mdns: false\n";
        if (atOnce)
            yaml << "    chardelay: false\n";
    }

    Ser2NetAccepter accepter_;
    Ser2NetForwarding forwarding_;
    std::string prefix_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace klx::test
