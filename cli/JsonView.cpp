#include "cli/JsonView.h"

#include "app/JsonLines.h"

namespace klx::cli {

void JsonView::Line(const std::string& json) {
    out_.Write(json + "\n");
}

void JsonView::Notified(size_t lane, const Notification& n, const RunRecord& record) {
    if (n.code == NotifyCode::Progress || n.code == NotifyCode::Success) {
        // One event per percent that changed (a repeat starts again from its own first one).
        const auto it = lastPercent_.find(lane);
        if (it == lastPercent_.end() || it->second != record.percent) {
            lastPercent_[lane] = record.percent;
            Line(ProgressJson(record.port, record.percent));
        }
        return;
    }
    if (auto json = IdentityJson(record.port, n, record.state))
        Line(*json);
}

void JsonView::Finished(size_t lane, const RunRecord& record) {
    lastPercent_.erase(lane);
    Line(ResultJson(record));
}

} // namespace klx::cli
