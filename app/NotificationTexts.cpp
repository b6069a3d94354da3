/*
 * Turns each notification code and value of a run into a NotificationOutcome, the texts and
 * actions a front end carries out, and builds the texts that stand alone: port remarks, refused
 * images, version checks and time-stamped report lines. DescribeNotification switches on the code,
 * and a failure goes on to DescribeFailure, which switches again on the failure code. Image names
 * come from the catalogue's headers. Texts that carry numbers are built through the printf-style
 * Format helper.
 */
#include "app/NotificationTexts.h"

#include "app/LocalTime.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"
#include "link/Failure.h"
#include "link/Link.h"
#include "link/Notifications.h"
#include "link/PortFactory.h"
#include "link/net/ComPortControl.h"
#include "protocol/BootloaderGenerations.h"
#include "protocol/VersionText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace klx {

namespace {

// The attribute lets the compiler check each call's arguments against its pattern, as it does for
// printf.
std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Measures, then writes: vsnprintf with a null buffer returns the length needed, for example 12
// for "Progress %d%%" with 42, and the second pass fills a string of exactly that length.
std::string Format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The first vsnprintf uses up a va_list, so it gets a copy and the original stays unread for
    // the second pass.
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    // A negative length (an encoding error) or a zero length gives an empty string, and the second
    // pass is skipped.
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

// Keeps only the low 16 bits: 65537 (0x10001) gives 1.
uint16_t LowWord(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// Report line, status and message box: the outputs of most final texts.
void ShowEverywhere(NotificationOutcome& out, const std::string& text) {
    out.report = text;
    out.status = text;
    out.message = text;
}

// Fills the outcome's texts for a failure code. Most failures put one text in all three places,
// but a few leave out the status or the message box, or add a restart.
void DescribeFailure(NotificationOutcome& out, FailureCode failure, const std::string& portText) {
    switch (failure) {
    case FailureCode::PortOpen:
        ShowEverywhere(
            out, Format("Aborted because serial port \"%s\" is not ready!", portText.c_str()));
        break;
    case FailureCode::PortIo:
        ShowEverywhere(out, "Aborted because error when reading/writing to serial port!");
        break;
    case FailureCode::Cancelled:
        ShowEverywhere(out, "Process cancelled!");
        break;
    case FailureCode::NoUpdate:
        ShowEverywhere(out, "Aborted because no update is available for this logger!");
        break;
    case FailureCode::LastLine:
        ShowEverywhere(out, "Aborted because last line is wrong !");
        break;
    case FailureCode::Conversion:
        // The line number is already in the report, from the notification before this one.
        out.message = "Aborted because conversion error!";
        break;
    case FailureCode::Programming:
        // No message box is set; the outcome asks for a programming restart instead.
        out.report = "Repeat because programming error!";
        out.status = out.report;
        out.restart = RestartKind::Programming;
        break;
    case FailureCode::ClassAfterRestart:
        ShowEverywhere(out, "Update was not successfull!");
        break;
    case FailureCode::BootloaderAnswer:
        ShowEverywhere(out, "Aborted because the logger transmitted an invalid answer!");
        break;
    case FailureCode::NoMatch:
        ShowEverywhere(out, "There is no update available or the logger has another update ID!");
        break;
    case FailureCode::Format:
        ShowEverywhere(out, "Format was not successfull!");
        break;
    case FailureCode::ReadInfoOnly:
        ShowEverywhere(out, "Only read update info!");
        break;
    // Every failure code not listed above gets the generic text.
    default:
        ShowEverywhere(out, "Fatal Exception has occurred!");
        break;
    }
}

// "KLX56 V1.08": the image as the report names it.
std::string ImageName(const FirmwareHeader& h) {
    return ClassName(h.loggerClass) + " V" + ImageVersionText(h);
}

// "KLX56 V1.08 BL2.0": the image with the bootloader it is for.
std::string ImageWithBootloader(const FirmwareHeader& h) {
    return ImageName(h) + " BL" + ImageBootloaderText(h);
}

// The COM-PORT-OPTION command a device server left unconfirmed, by its number.
std::string UnconfirmedSettingText(int32_t command) {
    // Numbers 1 to 5 name the five settings; any other number is shown as "setting N", so 9 gives
    // "setting 9".
    switch (command) {
    case 1:
        return "the baud rate (SET-BAUDRATE)";
    case 2:
        return "the data bits (SET-DATASIZE)";
    case 3:
        return "the parity (SET-PARITY)";
    case 4:
        return "the stop bits (SET-STOPSIZE)";
    case 5:
        return "DTR/RTS (SET-CONTROL)";
    }
    return Format("setting %d", command);
}

// The words of a COM-PORT-OPTION value; a number the option does not define is shown as one.
std::string ParityText(uint32_t value) {
    // Values 1 to 5 index names[value - 1], so 3 gives "even"; 0 and anything above 5 are printed
    // as the bare number.
    static const char* const names[] = {"none", "odd", "even", "mark", "space"};
    return value >= 1 && value <= 5 ? names[value - 1] : Format("%u", value);
}

std::string StopBitsText(uint32_t value) {
    // 3 stands for one and a half stop bits, so it prints "1.5"; values other than 1, 2 and 3
    // print as numbers.
    return value == 1 ? "1" : value == 2 ? "2" : value == 3 ? "1.5" : Format("%u", value);
}

// SET-CONTROL values that set a modem line: the line's name and its state.
bool ControlLine(uint32_t value, std::string& line, std::string& state) {
    // Only the four DTR/RTS on and off values are recognised. For any other value, line and state
    // are left untouched and false is returned.
    switch (value) {
    case comport::kControlDtrOn:
    case comport::kControlDtrOff:
        line = "DTR";
        break;
    case comport::kControlRtsOn:
    case comport::kControlRtsOff:
        line = "RTS";
        break;
    default:
        return false;
    }
    // Reached only for the four recognised values, so the state is "on" exactly for the two On
    // constants.
    state = value == comport::kControlDtrOn || value == comport::kControlRtsOn ? "on" : "off";
    return true;
}

// Words for a device server that applied a setting other than the one asked. Commands outside the
// five known ones fall through to the generic line at the end.
std::string SettingDifferenceText(const comport::SettingDifference& d) {
    switch (d.command) {
    case comport::kSetBaudRate:
        return Format("the device server set the baud rate to %u; asked for %d", d.got, kBaudRate);
    case comport::kSetDataSize:
        return Format("the device server set %u data bits; asked for %u", d.got, d.asked);
    case comport::kSetParity:
        return "the device server set parity " + ParityText(d.got) + "; asked for " +
               ParityText(d.asked);
    case comport::kSetStopSize:
        return "the device server set " + StopBitsText(d.got) + " stop bits; asked for " +
               StopBitsText(d.asked);
    case comport::kSetControl: {
        // Both values are decoded; when both name the same line, the line is said once, as in "set
        // DTR off; asked for on".
        std::string askedLine, askedState, gotLine, gotState;
        const bool asked = ControlLine(d.asked, askedLine, askedState);
        const bool got = ControlLine(d.got, gotLine, gotState);
        if (asked && got && askedLine == gotLine)
            return "the device server set " + gotLine + " " + gotState + "; asked for " +
                   askedState;
        // Otherwise each side is worded on its own, and a value that does not decode becomes
        // "control N", as in "set RTS on; asked for control 9".
        return "the device server set " +
               (got ? gotLine + " " + gotState : Format("control %u", d.got)) + "; asked for " +
               (asked ? askedLine + " " + askedState : Format("control %u", d.asked));
    }
    }
    return Format("the device server set %u for setting %u; asked for %u", d.got, d.command,
                  d.asked);
}

} // namespace

// A remark value either decodes into a setting difference, giving the "set X; asked for Y"
// wording, or is read as the bare number of a setting the server left unconfirmed.
std::string PortSettingRemarkText(int32_t value) {
    if (const auto difference = comport::DifferenceOfRemark(value))
        return SettingDifferenceText(*difference);
    return "the device server did not confirm " + UnconfirmedSettingText(value);
}

NotificationOutcome DescribeNotification(NotifyCode code, int32_t value,
                                         const std::string& portText, const Catalogue& catalogue,
                                         int32_t chosenSlot) {
    NotificationOutcome out;
    // Every handled code keeps known true. Only the default branch clears it, so for an unknown
    // code the front end changes nothing.
    out.known = true;
    switch (code) {
    case NotifyCode::Success: {
        out.progress = 100;
        out.setIdle = true;
        const FirmwareHeader h = catalogue.Header(chosenSlot);
        ShowEverywhere(out, "Update " + ImageName(h) + " succesfully completed.");
        break;
    }
    case NotifyCode::Progress: {
        // The report keeps the raw value: 130 reports "Progress 130%" while the bar and the title
        // show 100.
        out.report = Format("Progress %d%%", value);
        // The bar holds 0 to 100; the title shows the position the bar then has.
        const int32_t position = std::clamp(value, 0, 100);
        out.progress = position;
        out.title = Format("%d%%", position);
        break;
    }
    case NotifyCode::Failure:
        // Idle and beep are set for every failure; DescribeFailure then adds the texts and, for a
        // programming failure, a restart.
        out.setIdle = true;
        out.beep = true;
        DescribeFailure(out, FailureOf(value), portText);
        break;
    case NotifyCode::EchoMismatch:
        out.report = Format("Aborted because programming error at line %d !", value);
        out.status = out.report;
        break;
    case NotifyCode::LineConversion:
        // Report only: the message box of the later Conversion failure relies on this line already
        // having been reported.
        out.report = Format("Aborted because conversion error at line  %d !", value);
        break;
    case NotifyCode::CommRestart:
        out.status = "Repeat update because communication error!";
        out.report = out.status;
        // This is the only code whose status is shown before its report, and its restart is of the
        // communication kind.
        out.statusBeforeReport = true;
        out.restart = RestartKind::Communication;
        break;
    case NotifyCode::Class:
        // The report shows the full value, but the name is looked up from its low 16 bits only;
        // Platform, Print and UpdateClass do the same.
        out.report = Format("Class %d [%s]", value, ClassName(LowWord(value)).c_str());
        break;
    case NotifyCode::Version:
        out.report = "Version " + VersionWordText(LowWord(value));
        break;
    case NotifyCode::Platform:
        out.report = Format("Platform %d [%s]", value, PlatformName(LowWord(value)).c_str());
        break;
    case NotifyCode::Print:
        out.report = Format("Print %d [%s]", value, PrintName(LowWord(value)).c_str());
        break;
    case NotifyCode::Info:
        out.report = Format("Info %d", value);
        break;
    case NotifyCode::UpdateClass:
        out.report = Format("Update class %d [%s]", value, ClassName(LowWord(value)).c_str());
        break;
    case NotifyCode::ProgrammingStart:
        out.report = "Update " + ImageWithBootloader(catalogue.Header(chosenSlot));
        out.status = out.report;
        break;
    case NotifyCode::Candidate:
        // Here the value itself is the catalogue slot of the image being checked.
        out.report = "Check " + ImageWithBootloader(catalogue.Header(value));
        break;
    case NotifyCode::FormatBegin:
        out.report = "Format..";
        out.status = out.report;
        break;
    case NotifyCode::NetworkRoundTrip:
        out.report = Format("network port, round trip %d ms", value);
        break;
    case NotifyCode::PortSettingUnconfirmed:
        out.report = PortSettingRemarkText(value) + "; going on";
        break;
    case NotifyCode::LineEchoes:
        out.report = "the line echoes what is sent: no logger answered (a loopback plug, or a "
                     "device server that returns what it gets?)";
        break;
    default:
        out.known = false;
        break;
    }
    return out;
}

std::string NoAnswerHint(const std::string& port) {
    // A name without a scheme keeps the general hint; a name with a scheme gets the network
    // wording, which names the port.
    if (!PortNameScheme(port))
        return kNoAnswerHint;
    return "The logger does not answer on network port \"" + port +
           "\": is it connected and switched on behind the device server, is the device "
           "server's serial port set to 9600 8N1, or does the server hold back or garble what "
           "it gets?";
}

std::string RefusedGenerationText(uint16_t imageBootloader, uint16_t loggerBootloaderClass) {
    std::string fits;
    // Every generation whose image bootloader matches adds its name, separated by commas. With no
    // match, the parentheses are left out entirely.
    for (const BootloaderGeneration& generation : kBootloaderGenerations)
        if (generation.imageBootloader == imageBootloader)
            fits += (fits.empty() ? "" : ", ") + std::string(generation.name);
    return "The file is for bootloader " + std::to_string(imageBootloader) +
           (fits.empty() ? std::string() : " (" + fits + ")") +
           ", but this logger's bootloader is " + ClassName(loggerBootloaderClass) + ".";
}

std::string ConfirmedVersionText(uint16_t loggerClass, uint16_t versionWord) {
    return ClassName(loggerClass) + " now reports V" + FirmwareVersionWordText(versionWord);
}

std::string VersionMismatchText(uint16_t loggerClass, uint16_t versionWord,
                                uint16_t imageVersionWord) {
    return "Warning: " + ClassName(loggerClass) + " reports V" +
           FirmwareVersionWordText(versionWord) + ", but the image programmed is V" +
           FirmwareVersionWordText(imageVersionWord) + ".";
}

std::string FormatReportLine(int hour, int minute, int second, const std::string& text) {
    // %.2d pads each field to at least two digits: 7, 5 and 3 give "07-05-03 -> " before the text.
    return Format("%.2d-%.2d-%.2d -> ", hour, minute, second) + text;
}

std::string FormatReportLineNow(const std::string& text) {
    const TimeOfDay now = LocalTimeOfDay();
    return FormatReportLine(now.hour, now.minute, now.second, text);
}

} // namespace klx
