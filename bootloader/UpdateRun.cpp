#include "bootloader/UpdateRun.h"

#include "bootloader/UpdateProcedure.h"

#include <utility>

namespace klx {

UpdateOutcome RunUpdate(const UpdateRunContext& context, std::stop_token stop,
                        std::atomic<int32_t>* chosenSlot,
                        std::atomic<bool>* leftInBootloader) noexcept {
    static const Catalogue kBuiltInOnly;
    const Catalogue& catalogue = context.catalogue ? *context.catalogue : kBuiltInOnly;
    UpdateOutcome outcome;
    if (leftInBootloader)
        leftInBootloader->store(false);
    outcome.final =
        ExecuteRun(context.port, context.sink, context.env, std::move(stop),
                   [&](Link& link, Progress& progress) {
                       UpdateProcedure procedure(link, progress, context.sink.get(),
                                                 context.settings, catalogue, chosenSlot);
                       const auto keepState = [&] {
                           outcome.chosenSlot = procedure.ChosenSlot();
                           outcome.leftInBootloader = procedure.InBootloader();
                           if (leftInBootloader)
                               leftInBootloader->store(outcome.leftInBootloader);
                       };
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
