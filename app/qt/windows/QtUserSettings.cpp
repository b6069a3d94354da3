// The per-user and the machine's store as Qt keeps them on Windows: the registry (HKCU and HKLM),
// where a value is written alone and no environment variable moves either key.

#include "app/UserSettings.h"

#include <QSettings>

namespace klx {

namespace {

class QtUserSettings : public UserSettings {
public:
    explicit QtUserSettings(QSettings::Scope scope) : scope_(scope) {}
    std::optional<std::string> Value(const std::string& key) const override {
        QSettings settings(QSettings::NativeFormat, scope_, "Orvanta", "Klx");
        const QVariant value = settings.value(QString::fromStdString(key));
        if (!value.isValid())
            return std::nullopt;
        return value.toString().toStdString();
    }
    std::error_code SetValue(const std::string& key, const std::string& value) override {
        QSettings settings(QSettings::NativeFormat, scope_, "Orvanta", "Klx");
        settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
        settings.sync();
        switch (settings.status()) {
        case QSettings::NoError:
            return {};
        case QSettings::AccessError:
            return std::make_error_code(std::errc::permission_denied);
        case QSettings::FormatError:
            break;
        }
        return std::make_error_code(std::errc::io_error);
    }

private:
    QSettings::Scope scope_;
};

} // namespace

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<QtUserSettings>(QSettings::UserScope);
}

std::unique_ptr<UserSettings> OpenMachineSettings() {
    return std::make_unique<QtUserSettings>(QSettings::SystemScope);
}

} // namespace klx
