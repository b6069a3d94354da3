#pragma once
// klx56-cli against klx56-sim over a pseudo-terminal. Scenarios run side by side, since most
// of their time is the pauses the protocol prescribes.

#include "firmware/Catalogue.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace klx::test {

// The data records of a built-in image, in order: what a simulated logger holds after it has
// been programmed with it.
inline std::vector<std::string> ImageRecords(int32_t slot) {
    const Catalogue builtIn;
    std::vector<std::string> records;
    for (int32_t i = 0; i < builtIn.LastLine(slot); ++i)
        records.push_back(builtIn.Line(slot, i));
    return records;
}

struct Scenario {
    std::vector<std::string> simArgs;
    std::vector<std::string> cliArgs; // "--port <pty>" is added after them unless noPort
    bool internal = false;            // the technicians' internal mode switched on
    bool noPort = false;
    // More variables of the tool's environment, "NAME=value".
    std::vector<std::string> env;
    // Called once the tool runs (for example to press Ctrl+C); may look at the output so far.
    std::function<void(ChildProcess& cli, const std::string& outPath)> during;

    // Results.
    int exit = -1;
    std::string out, err;
    std::vector<std::string> records; // what the simulated logger was programmed with
    std::vector<std::string> trace;   // the tool's --trace, when asked for with traceFile
    std::string pty;
    bool traceFile = false;
    // The tool run under "ulimit -f" with this many 512-byte blocks; empty: no limit.
    std::string fileSizeLimit;

    int Count(const std::string& reportText) const {
        int n = 0;
        for (size_t at = 0; (at = out.find("-> " + reportText + "\n", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    }
    bool Has(const std::string& reportText) const { return Count(reportText) > 0; }
    // The last line of standard output: the final text.
    std::string Final() const {
        if (out.empty())
            return {};
        const size_t end = out.back() == '\n' ? out.size() - 1 : out.size();
        const size_t start = out.rfind('\n', end - 1);
        return out.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
    }
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/klx-cli-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/internal/Orvanta");
        std::filesystem::create_directories(dir_ + "/normal");
        std::ofstream(dir_ + "/internal/Orvanta/Klx.conf") << "[General]\nintern=9071\n";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs the scenarios side by side and fills in their results.
    void RunAll(std::vector<Scenario*> scenarios, int timeoutMs = 60000) {
        struct Running {
            std::unique_ptr<ChildProcess> sim, cli;
            std::string prefix;
        };
        std::vector<Running> running(scenarios.size());
        for (size_t i = 0; i < scenarios.size(); ++i) {
            auto& s = *scenarios[i];
            auto& r = running[i];
            r.prefix = Path("s" + std::to_string(counter_++));
            auto simArgs = s.simArgs;
            simArgs.insert(simArgs.end(), {"--records-out", r.prefix + ".records"});
            r.sim = std::make_unique<ChildProcess>(
                KLX_SIM_PATH, simArgs, std::vector<std::string>{}, "", r.prefix + ".sim.err", true);
            s.pty = r.sim->FirstLine();
            ASSERT_FALSE(s.pty.empty()) << ReadFileText(r.prefix + ".sim.err");
        }
        for (size_t i = 0; i < scenarios.size(); ++i) {
            auto& s = *scenarios[i];
            auto& r = running[i];
            auto args = s.cliArgs;
            if (!s.noPort)
                args.insert(args.end(), {"--port", s.pty});
            if (s.traceFile)
                args.insert(args.end(), {"--trace", r.prefix + ".trace"});
            const std::string config = Path(s.internal ? "internal" : "normal");
            std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config};
            env.insert(env.end(), s.env.begin(), s.env.end());
            std::string program = KLX_CLI_PATH;
            if (!s.fileSizeLimit.empty()) {
                // As a user types it: the limit set by the shell, the tool started in its place.
                args.insert(args.begin(),
                            {"-c", "ulimit -f " + s.fileSizeLimit + " && exec \"$0\" \"$@\"",
                             KLX_CLI_PATH});
                program = "/bin/sh";
            }
            r.cli = std::make_unique<ChildProcess>(program, args, env, r.prefix + ".out",
                                                   r.prefix + ".err");
        }
        for (size_t i = 0; i < scenarios.size(); ++i)
            if (scenarios[i]->during)
                scenarios[i]->during(*running[i].cli, running[i].prefix + ".out");
        for (size_t i = 0; i < scenarios.size(); ++i) {
            auto& s = *scenarios[i];
            auto& r = running[i];
            s.exit = r.cli->Wait(timeoutMs);
            EXPECT_NE(s.exit, -1) << "klx56-cli did not end in time";
            r.sim->Signal(SIGTERM);
            EXPECT_NE(r.sim->Wait(5000), -1) << "klx56-sim did not end";
            s.out = ReadFileText(r.prefix + ".out");
            s.err = ReadFileText(r.prefix + ".err");
            s.records = ReadLines(r.prefix + ".records");
            if (s.traceFile)
                s.trace = ReadLines(r.prefix + ".trace");
        }
    }

    void Run(Scenario& s, int timeoutMs = 60000) { RunAll({&s}, timeoutMs); }

    // Runs the tool alone (no simulated logger).
    Scenario RunCli(std::vector<std::string> args, bool internal = false) {
        Scenario s;
        const std::string prefix = Path("c" + std::to_string(counter_++));
        ChildProcess cli(KLX_CLI_PATH, args,
                         {"XDG_CONFIG_HOME=" + Path(internal ? "internal" : "normal")},
                         prefix + ".out", prefix + ".err");
        s.exit = cli.Wait(20000);
        s.out = ReadFileText(prefix + ".out");
        s.err = ReadFileText(prefix + ".err");
        return s;
    }

    std::string dir_;
    int counter_ = 0;
};

} // namespace klx::test
