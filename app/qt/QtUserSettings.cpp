// The per-user store as Qt keeps it: the registry on Windows, an INI file elsewhere. Elsewhere
// the one key the window writes goes through the project's INI writer into the file QSettings
// reads, because QSettings rewrites a whole file (comments and layout gone) to change one key;
// and the machine's settings are read from the fixed folder, where QSettings' system scope
// would follow the user's environment.

#include "app/UserSettings.h"

#ifndef _WIN32
#include "app/posix/IniUserSettings.h"
#endif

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
#ifndef _WIN32
        return IniUserSettings({settings.fileName().toStdString()}).SetValue(key, value);
#else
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
#endif
    }

private:
    QSettings::Scope scope_;
};

} // namespace

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<QtUserSettings>(QSettings::UserScope);
}

std::unique_ptr<UserSettings> OpenMachineSettings() {
#ifndef _WIN32
    return std::make_unique<IniUserSettings>(
        MachineSettingsFiles(MachineSettingsFolder(), "Orvanta", "Klx"));
#else
    return std::make_unique<QtUserSettings>(QSettings::SystemScope);
#endif
}

} // namespace klx
