/*
 * Reads the per-user setting "intern" and reports internal mode only when its trimmed text parses
 * as an integer equal to the build's access value.
 */
#include "ui/common/InternalMode.h"

#include <QSettings>

namespace klx {

int32_t InternalModeAccessValue() {
    return KLX_ACCESS_VALUE;
}

bool IsInternalMode() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
    const QVariant value = settings.value("intern");
    if (!value.isValid())
        return false;
    bool isInteger = false;
    const int number = value.toString().trimmed().toInt(&isInteger);
    return isInteger && number == InternalModeAccessValue();
}

} // namespace klx
