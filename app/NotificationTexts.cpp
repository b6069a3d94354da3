#include "app/NotificationTexts.h"

#include "app/LocalTime.h"

#include "firmware/Catalogue.h"
#include "firmware/DeviceTables.h"
#include "link/Failure.h"
#include "link/Notifications.h"
#include "protocol/VersionText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace klx {

namespace {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0)
        std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

uint16_t LowWord(int32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}

// Report line, status and message box: the outputs of most final texts.
void ShowEverywhere(NotificationOutcome& out, const std::string& text) {
    out.report = text;
    out.status = text;
    out.message = text;
}

void DescribeFailure(NotificationOutcome& out, int32_t failure, const std::string& portText) {
    switch (failure) {
    case FAIL_PORT_OPEN:
        ShowEverywhere(
            out, Format("Aborted because serial port \"%s\" is not ready!", portText.c_str()));
        break;
    case FAIL_PORT_IO:
        ShowEverywhere(out, "Aborted because error when reading/writing to serial port!");
        break;
    case FAIL_CANCELLED:
        ShowEverywhere(out, "Process cancelled!");
        break;
    case FAIL_NO_UPDATE:
        ShowEverywhere(out, "Aborted because no update is available for this logger!");
        break;
    case FAIL_LAST_LINE:
        ShowEverywhere(out, "Aborted because last line is wrong !");
        break;
    case FAIL_CONVERSION:
        // The line number is already in the report, from the notification before this one.
        out.message = "Aborted because conversion error!";
        break;
    case FAIL_PROGRAMMING:
        out.report = "Repeat because programming error!";
        out.status = out.report;
        out.restart = RestartKind::Programming;
        break;
    case FAIL_CLASS_AFTER_RESTART:
        ShowEverywhere(out, "Update was not successfull!");
        break;
    case FAIL_BOOTLOADER_ANSWER:
        ShowEverywhere(out, "Aborted because the logger transmitted an invalid answer!");
        break;
    case FAIL_NO_MATCH:
        ShowEverywhere(out, "There is no update available or the logger has another update ID!");
        break;
    case FAIL_FORMAT:
        ShowEverywhere(out, "Format was not successfull!");
        break;
    case FAIL_READ_INFO_ONLY:
        ShowEverywhere(out, "Only read update info!");
        break;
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

} // namespace

NotificationOutcome DescribeNotification(int32_t code, int32_t value, const std::string& portText,
                                         const Catalogue& catalogue, int32_t chosenSlot) {
    NotificationOutcome out;
    out.known = true;
    switch (code) {
    case NOTIFY_SUCCESS: {
        out.progress = 100;
        out.setIdle = true;
        const FirmwareHeader h = catalogue.Header(chosenSlot);
        ShowEverywhere(out, "Update " + ImageName(h) + " succesfully completed.");
        break;
    }
    case NOTIFY_PROGRESS: {
        out.report = Format("Progress %d%%", value);
        // The bar holds 0 to 100; the title shows the position the bar then has.
        const int32_t position = std::clamp(value, 0, 100);
        out.progress = position;
        out.title = Format("%d%%", position);
        break;
    }
    case NOTIFY_FAILURE:
        out.setIdle = true;
        out.beep = true;
        DescribeFailure(out, value, portText);
        break;
    case NOTIFY_ECHO_MISMATCH:
        out.report = Format("Aborted because programming error at line %d !", value);
        out.status = out.report;
        break;
    case NOTIFY_LINE_CONVERSION:
        out.report = Format("Aborted because conversion error at line  %d !", value);
        break;
    case NOTIFY_COMM_RESTART:
        out.status = "Repeat update because communication error!";
        out.report = out.status;
        out.statusBeforeReport = true;
        out.restart = RestartKind::Communication;
        break;
    case NOTIFY_CLASS:
        out.report = Format("Class %d [%s]", value, ClassName(LowWord(value)).c_str());
        break;
    case NOTIFY_VERSION:
        out.report = "Version " + VersionWordText(LowWord(value));
        break;
    case NOTIFY_PLATFORM:
        out.report = Format("Platform %d [%s]", value, PlatformName(LowWord(value)).c_str());
        break;
    case NOTIFY_PRINT:
        out.report = Format("Print %d [%s]", value, PrintName(LowWord(value)).c_str());
        break;
    case NOTIFY_INFO:
        out.report = Format("Info %d", value);
        break;
    case NOTIFY_UPDATE_CLASS:
        out.report = Format("Update class %d [%s]", value, ClassName(LowWord(value)).c_str());
        break;
    case NOTIFY_PROGRAMMING_START:
        out.report = "Update " + ImageWithBootloader(catalogue.Header(chosenSlot));
        out.status = out.report;
        break;
    case NOTIFY_CANDIDATE:
        out.report = "Check " + ImageWithBootloader(catalogue.Header(value));
        break;
    case NOTIFY_FORMAT_BEGIN:
        out.report = "Format..";
        out.status = out.report;
        break;
    default:
        out.known = false;
        break;
    }
    return out;
}

std::string FormatReportLine(int hour, int minute, int second, const std::string& text) {
    return Format("%.2d-%.2d-%.2d -> ", hour, minute, second) + text;
}

std::string FormatReportLineNow(const std::string& text) {
    const TimeOfDay now = LocalTimeOfDay();
    return FormatReportLine(now.hour, now.minute, now.second, text);
}

} // namespace klx
