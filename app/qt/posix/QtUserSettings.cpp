// The per-user store as Qt keeps it, an INI file. The one key the window writes goes through the
// project's INI writer into the file QSettings reads, because QSettings rewrites a whole file
// (comments and layout gone) to change one key; and the machine's settings are read from the
// fixed folder, where QSettings' system scope would follow the user's environment.

#include "app/UserSettings.h"
#include "app/posix/IniUserSettings.h"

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
    std::error_code SetValue(const std::string& key, const std::string& value) override {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
        return IniUserSettings({settings.fileName().toStdString()}).SetValue(key, value);
    }
};

} // namespace

std::unique_ptr<UserSettings> OpenUserSettings() {
    return std::make_unique<QtUserSettings>();
}

std::unique_ptr<UserSettings> OpenMachineSettings() {
    return std::make_unique<IniUserSettings>(
        MachineSettingsFiles(MachineSettingsFolder(), "Orvanta", "Klx"));
}

} // namespace klx
