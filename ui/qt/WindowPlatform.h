#pragma once
// What the windows need from the desktop and the machine beyond their own controls: dialogs,
// the beep and the port list. Tests replace each of them, so that questions are answered without
// modal loops and no real port list is needed.

#include "app/MainWindowModel.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace klx {

struct WindowPlatform {
    // A question with the buttons Yes and No under the title "Confirm"; true only for Yes.
    // Enter presses the default answer, the one the question names; Escape always answers No.
    std::function<bool(QWidget* parent, const Question& question)> confirm;
    // A plain modal message box with an OK button and no icon.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> message;
    // The desktop's alert sound.
    std::function<void()> beep;
    // The file-open dialog, started in folder with no file chosen, so that Enter loads nothing
    // the user did not pick; filter lists the choices of file type, the first one in force.
    // An empty result means cancelled.
    std::function<QString(QWidget* parent, const QString& folder, const QString& filter)> openFile;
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
