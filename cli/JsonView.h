#pragma once
// Several runs (or one) as JSON Lines on standard output: progress, identity and one result per
// port. Nothing else goes to standard output; remarks go to standard error.

#include "app/Lane.h"
#include "cli/RunOutput.h"

#include <cstdio>
#include <map>

namespace klx::cli {

class JsonView : public LaneObserver {
public:
    explicit JsonView(RunOutput& out) : out_(out) {}

    void Notified(size_t lane, const Notification& n, const RunRecord& record) override;
    void Finished(size_t lane, const RunRecord& record) override;
    void Line(const std::string& json);

private:
    RunOutput& out_;
    std::map<size_t, int32_t> lastPercent_;
};

} // namespace klx::cli
