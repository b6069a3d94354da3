// klx56-cli: the firmware update of the KLX56 logger for scripts, production lines and
// technicians without a display.

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "klx/Version.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

constexpr const char* FOOTER = R"(
Output:
  Every step of a run is written to standard output as a report line "hh-nn-ss -> text",
  followed at the end by the final text. When standard error is a terminal it shows a
  progress bar. Remarks of the tool itself (for example why a port could not be opened)
  go to standard error.

Confirmation:
  Like the Update button, update asks first: with --format whether all measurements may
  be cleared, otherwise (normal users) whether they were saved. Only "y" or "yes" goes on;
  any other answer ends with status 20 and nothing sent. Without a terminal, give --yes.
  An update from a file (--file) asks nothing, as the File button.

Automatic repeats:
  As in the desktop program, a run that found no valid answer ("Repeat update because
  communication error!") starts again after 1500 ms, and a run with a programming error
  ("Repeat because programming error!") starts again at once, from the first record.
  Without --max-restarts they repeat without limit.

Cancel:
  Ctrl+C is the Cancel button: the run ends at its next exchange with "Process cancelled!"
  and the port is closed. A second Ctrl+C ends the program at once.

Technician functions:
  update --file, update --read-info, info, --no-check-class, --no-check-firmware,
  --no-check-platform and firmware --file need the internal mode switched on for the user
  (value "intern" in the per-user settings Orvanta/Klx); otherwise they are refused with
  exit status 2.

Exit status:
  0   success
  1   an unexpected fault, or a firmware file that cannot be read (nothing was sent)
  2   usage error, a technician function without the internal mode, or a confirmation
      needed without a terminal
  10  the serial port cannot be opened        11  a serial port call failed
  20  cancelled (Ctrl+C), or not confirmed    30  no valid answer, repeats exhausted
  40  no update is available for this logger  42  the image's last line is wrong
  43  a line of the image does not decode     44  programming error, repeats exhausted
  45  the update was not successful           46  invalid answer of the bootloader
  47  no image matches the logger             60  the format did not complete
  70  identity read only (info, --read-info)
)";

void AddRunOptions(CLI::App& cmd, klx::cli::UpdateRequest& r) {
    cmd.add_option("--port,-p", r.port,
                   "serial port of the logger (a name without \"/\" is taken under /dev/); "
                   "default: the only port of the logger's USB adapter");
    cmd.add_option("--file,-f", r.file,
                   "technician: use this firmware file instead of the "
                   "built-in images");
    cmd.add_flag("--no-check-class", r.noCheckClass,
                 "technician: choose an image without comparing the logger's update class");
    cmd.add_flag("--no-check-firmware", r.noCheckFirmware,
                 "technician: enter the bootloader also from another application class");
    cmd.add_flag("--no-check-platform", r.noCheckPlatform,
                 "technician: choose an image without comparing the platform");
    cmd.add_option("--max-restarts", r.maxRestarts,
                   "bound the automatic repeats (default: no bound)")
        ->check(CLI::NonNegativeNumber);
    cmd.add_option("--trace", r.trace,
                   "write a timestamped transcript of every frame (hex) and record line (text), "
                   "both directions, to this file");
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Firmware update of the KLX56 data logger over a serial port.", "klx56-cli"};
    app.footer(FOOTER);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("klx56-cli ") + klx::kVersion);

    klx::cli::UpdateRequest update;
    CLI::App* updateCmd = app.add_subcommand(
        "update", "update the logger with the matching built-in image (or a file)");
    AddRunOptions(*updateCmd, update);
    updateCmd->add_flag("--format", update.format,
                        "format the measurement memory after the update (clears all "
                        "measurements)");
    updateCmd->add_flag("--yes,-y", update.yes, "do not ask the confirmation question");
    updateCmd->add_flag("--read-info", update.readInfo,
                        "technician: read the logger's identity and choose the image, but "
                        "program nothing (ends with status 70)");

    klx::cli::UpdateRequest info;
    info.readInfo = true;
    CLI::App* infoCmd = app.add_subcommand(
        "info", "technician: read the logger's identity and the image it would get");
    AddRunOptions(*infoCmd, info);

    std::string firmwareFile;
    CLI::App* firmwareCmd =
        app.add_subcommand("firmware", "list the firmware images (newest built-in first)");
    firmwareCmd->add_option("--file,-f", firmwareFile,
                            "technician: list this firmware file's header first");

    CLI::App* portsCmd = app.add_subcommand("ports", "list the ports of the logger's USB adapter");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return klx::cli::EXIT_OK;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return klx::cli::EXIT_OK;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            app.exit(e);
            return klx::cli::EXIT_OK;
        }
        std::fprintf(stderr, "klx56-cli: %s\nRun with --help for more information.\n", e.what());
        return klx::cli::EXIT_USAGE;
    }

    if (updateCmd->parsed())
        return klx::cli::RunUpdateCommand(update);
    if (infoCmd->parsed())
        return klx::cli::RunUpdateCommand(info);
    if (firmwareCmd->parsed())
        return klx::cli::RunFirmwareCommand(firmwareFile);
    if (portsCmd->parsed())
        return klx::cli::RunPortsCommand();
    return klx::cli::EXIT_USAGE;
}
