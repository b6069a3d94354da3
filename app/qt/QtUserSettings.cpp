// The per-user store as Qt keeps it: the registry on Windows, an INI file elsewhere.

#include "app/UserSettings.h"

#include <QSettings>

namespace klx {

namespace {

class QtUserSettings : public UserSettings {
public:
    std::optional<std::string> Value(const std::string& key) const override {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
        const QVariant value = settings.value(QString::fromStdString(key));
        if (!value.isValid())
            return std::nullopt;
        return value.toString().toStdString();
    }
};

} // namespace

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<QtUserSettings>();
}

} // namespace klx
