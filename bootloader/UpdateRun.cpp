/*
 * Wraps the update procedure in ExecuteRun, whose result becomes the final notification, and
 * copies the slot and logger state the procedure reached into the outcome whether it finished or
 * threw.
 */
#include "bootloader/UpdateRun.h"

#include "bootloader/UpdateProcedure.h"

#include <utility>

namespace klx {

UpdateOutcome RunUpdate(const UpdateRunContext& context, std::stop_token stop,
                        std::atomic<int32_t>* chosenSlot, RunFindings* findings) noexcept {
    // Without a catalogue in the context, one default-constructed catalogue, shared by every such
    // run, is used.
    static const Catalogue kBuiltInOnly;
    const Catalogue& catalogue = context.catalogue ? *context.catalogue : kBuiltInOnly;
    UpdateOutcome outcome;
    if (findings)
        findings->BeginRun();
    outcome.final =
        ExecuteRun(context.port, context.sink, context.env, std::move(stop),
                   [&](Link& link, Progress& progress) {
                       UpdateProcedure procedure(link, progress, context.sink.get(),
                                                 context.settings, catalogue, chosenSlot, findings);
                       const auto keepState = [&] {
                           outcome.chosenSlot = procedure.ChosenSlot();
                           outcome.leftInBootloader = procedure.InBootloader();
                           outcome.logger = procedure.State();
                       };
                       // keepState runs on both paths; the rethrow hands the failure to ExecuteRun
                       // after the outcome is filled in.
                       try {
                           procedure.Run();
                       } catch (...) {
                           keepState();
                           throw;
                       }
                       keepState();
                   });
    return outcome;
}

} // namespace klx
