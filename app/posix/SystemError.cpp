/*
 * Clears and reads errno as the last system error, generic category.
 */
#include "app/SystemError.h"

#include <cerrno>

namespace klx {

void ClearLastSystemError() {
    errno = 0;
}

std::error_code LastSystemError() {
    return {errno, std::generic_category()};
}

} // namespace klx
