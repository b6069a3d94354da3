/*
 * Chooses the Update confirmation: the format warning first, else the save question below
 * Internal, else none.
 */
#include "app/Questions.h"

namespace klx {

std::optional<std::string> UpdateQuestion(bool format, UserLevel userLevel) {
    if (format)
        return "This update clears all measurements!\r\nDo you really continue ?";
    if (userLevel < UserLevel::Internal)
        return "Do you save your measurements ?\r\nDo you really continue without saving ?";
    return std::nullopt;
}

} // namespace klx
