#pragma once
// The Console of one port among several when standard error is no terminal: each report line
// and final text on standard output with the port in front ("PORT: hh-nn-ss -> text"), so the
// lines of several runs can be told apart and sorted; nothing is redrawn. Progress is reported
// every tenth percent (every percent when verbose); remarks go to standard error.

#include "cli/Console.h"
#include "cli/RunOutput.h"

#include <cstdio>
#include <string>

namespace klx::cli {

class PrefixedConsole : public Console {
public:
    PrefixedConsole(RunOutput& out, std::FILE* err, std::string port, bool verbose = false);

    void Report(const std::string& text) override;
    void Progress(int32_t percent) override;
    void ProgressReport(int32_t percent, const std::string& text) override;
    void Final(const std::string& text) override;
    void Beep() override {}
    void Note(const std::string& text) override;

private:
    RunOutput& out_;
    std::FILE* err_;
    std::string port_;
    bool verbose_;
    int32_t lastReportedTenth_ = 0;
};

// A Console that shows nothing but the remarks of the tool (standard error, with the port in
// front): for the views that draw a port's state themselves.
class RemarksConsole : public Console {
public:
    RemarksConsole(std::FILE* err, std::string port) : err_(err), port_(std::move(port)) {}
    void Report(const std::string&) override {}
    void Progress(int32_t) override {}
    void Final(const std::string&) override {}
    void Beep() override {}
    void Note(const std::string& text) override;

private:
    std::FILE* err_;
    std::string port_;
};

} // namespace klx::cli
