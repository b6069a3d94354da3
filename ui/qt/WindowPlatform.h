#pragma once
// What the windows need from the desktop and the machine beyond their own controls: dialogs,
// the beep and the port list. Tests replace each of them, so that questions are answered without
// modal loops and no real port list is needed.

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace klx {

struct WindowPlatform {
    // A question with the buttons Yes and No under the title "Confirm"; true only for Yes.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
    // A plain modal message box with an OK button and no icon.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> message;
    // The desktop's alert sound.
    std::function<void()> beep;
    // The file-open dialog without a filter; an empty result means cancelled.
    std::function<QString(QWidget* parent, const QString& initialPath)> openFile;
    // Shows a dialog modally and returns its result.
    std::function<int(QDialog& dialog)> runModal;
    // Whether this program is the active application of the desktop.
    std::function<bool()> isApplicationActive;
    // The serial ports of the VCP driver.
    std::function<std::vector<std::string>()> listPorts;

    // The real desktop and the system's port list.
    static WindowPlatform System();
};

} // namespace klx
