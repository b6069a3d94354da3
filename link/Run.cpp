/*
 * Runs one device procedure from port open to final notification. ExecuteRun takes the opener and
 * clock from the environment, or the system's when they are null. It wraps the opener in
 * RemarkedOpener so the port's remarks can be posted once it is open, then wakes the logger, calls
 * the procedure and closes the link. Every exception is turned into one final Notification, which
 * is posted to the sink and returned.
 */
#include "link/Run.h"

#include "link/Failure.h"
#include "link/PortError.h"
#include "link/PortFactory.h"

#include <utility>

namespace klx {

namespace {

// Follows each wake frame, so WakeLogger spends two pauses of 100 ms, 200 ms in all, before the
// procedure starts.
constexpr int32_t kWakePauseMs = 100;

void PostTo(const std::shared_ptr<NotificationSink>& sink, const Notification& n) noexcept {
    if (sink)
        sink->Post(n.code, n.value);
}

// Keeps what the port it opens says about itself, for the report; the link owns the port.
class RemarkedOpener : public PortOpener {
public:
    // Holds a reference only: the inner opener must outlive this wrapper.
    explicit RemarkedOpener(PortOpener& inner) : inner_(inner) {}

    std::unique_ptr<Port> Open(const std::string& name, int32_t baud, std::stop_token stop,
                               std::error_code& why) override {
        std::unique_ptr<Port> port = inner_.Open(name, baud, std::move(stop), why);
        // Replaced on every open and cleared on failure, so only the last open's remarks are kept.
        remarks_ = port ? port->Remarks() : std::vector<PortRemark>{};
        return port;
    }

    std::unique_ptr<Port> OpenReporting(const std::string& name, int32_t baud, std::stop_token stop,
                                        const PortEvents& events, std::error_code& why) override {
        std::unique_ptr<Port> port = inner_.OpenReporting(name, baud, std::move(stop), events, why);
        remarks_ = port ? port->Remarks() : std::vector<PortRemark>{};
        return port;
    }

    const std::vector<PortRemark>& Remarks() const { return remarks_; }

private:
    PortOpener& inner_;
    std::vector<PortRemark> remarks_;
};

// RoundTripMs becomes NetworkRoundTrip; every other kind, including a value outside the enum,
// becomes PortSettingUnconfirmed. The remark's value is passed through unchanged.
Notification RemarkNotification(const PortRemark& remark) {
    switch (remark.kind) {
    case PortRemarkKind::RoundTripMs:
        return {NotifyCode::NetworkRoundTrip, remark.value};
    case PortRemarkKind::SettingUnconfirmed:
        break;
    }
    return {NotifyCode::PortSettingUnconfirmed, remark.value};
}

} // namespace

void WakeLogger(Link& link) {
    link.Send(kWakeCommand);
    link.Pause(kWakePauseMs);
    link.Send(kWakeCommand);
    link.Pause(kWakePauseMs);
}

Notification ExecuteRun(const std::string& port, const std::shared_ptr<NotificationSink>& sink,
                        const LinkEnvironment& env, std::stop_token stop,
                        const DeviceProcedure& procedure) noexcept {
    Notification final{NotifyCode::Success, 0};
    try {
        // Made only when the environment gives no opener. It is declared before the link, so it
        // outlives the link that uses it.
        std::unique_ptr<PortFactory> systemPorts;
        PortOpener* ports = env.ports;
        if (!ports) {
            systemPorts = std::make_unique<PortFactory>();
            ports = systemPorts.get();
        }
        RemarkedOpener remarked(*ports);
        // SystemClock returns a function-local static, so this reference stays valid for the whole
        // run.
        Clock& clock = env.clock ? *env.clock : SystemClock();
        // PortEvents takes its origin here, so event times count from before the port is opened.
        Link link(remarked, clock, env.tap, std::move(stop), PortEvents(env.control, clock));
        std::error_code why;
        // A run cancelled before its port was open ends as any cancelled run does.
        if (!link.Open(port, &why))
            throw RunFailure(why == PortError::Cancelled ? FailureCode::Cancelled
                                                         : FailureCode::PortOpen);
        // Posted after a successful open and before the wake, in the order the port gave them.
        for (const PortRemark& remark : remarked.Remarks())
            PostTo(sink, RemarkNotification(remark));
        Progress progress(sink.get());
        try {
            WakeLogger(link);
            procedure(link, progress);
        } catch (const RunFailure& e) {
            // Said before the run ends, so that the report names why nothing answered.
            if (e.code == FailureCode::Communication && link.HeardEcho())
                PostTo(sink, {NotifyCode::LineEchoes, 0});
            // Rethrown so the outer handler still picks the final notification.
            throw;
        }
        // Reached only when the procedure returned; on a failure, the link just goes out of scope
        // with this try block.
        link.Close();
    } catch (const RunFailure& e) {
        // A communication failure asks for a restart instead of carrying a code. Other RunFailures
        // carry their code, and every other exception becomes Failure 0.
        if (e.code == FailureCode::Communication)
            final = {NotifyCode::CommRestart, 0};
        else
            final = {NotifyCode::Failure, ToInt(e.code)};
    } catch (...) {
        final = {NotifyCode::Failure, 0};
    }
    // The link is gone by now, and with it the open port.
    PostTo(sink, final);
    return final;
}

} // namespace klx
