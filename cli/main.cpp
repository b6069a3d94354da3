// klx56-cli: the firmware update of the KLX56 logger for scripts, production lines and
// technicians without a display.

#include "app/RunLog.h"
#include "app/ShownText.h"
#include "cli/Check.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "klx/Version.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each note block opens and ends with a newline, so blocks joined into a footer are parted by one
// blank line. For example, "...the run's.\n" followed by "\nSeveral ports:" leaves an empty line
// between the two. This block goes into the footers of update and info.
constexpr const char* kOutputNotes = R"(
Output:
  Every step of a run is written to standard output as a report line "hh-nn-ss -> text",
  followed at the end by the final text. When standard error is a terminal it shows a
  progress bar instead of the "Progress n%" lines; otherwise (and on a terminal narrower
  than 40 columns or with TERM=dumb) every tenth percent is reported (every percent with
  --verbose). Remarks of the tool itself (for example why a
  port could not be opened, or that the logger was left waiting in its bootloader) go to
  standard error. A reader of standard output that goes away (a head, a closed tee) or a
  full disk does not stop an update: it goes on to its end, standard error says in one line
  that output was lost and why, and the exit status is the run's.
)";

// Only update and station carry this block. info leaves it out, since it has no --format or --yes
// and asks nothing.
constexpr const char* kConfirmationNotes = R"(
Confirmation:
  Like the Update button, update asks first: with --format whether all measurements may
  be cleared, otherwise (normal users) whether they were saved. An update from a file
  (--file) asks only with --format. Only "y" or "yes" goes on; any other answer ends with
  status 20 and nothing sent. Without a terminal, give --yes.
)";

// The default of 3 is written here as a literal, while the --max-restarts help builds it from
// kDefaultMaxRestarts. A change to one must be made to the other by hand.
constexpr const char* kRepeatNotes = R"(
Automatic repeats:
  As in the desktop program, a run that found no valid answer ("Repeat update because
  communication error!") starts again after 1500 ms, and a run with a programming error
  ("Repeat because programming error!") starts again at once, from the first record.
  --max-restarts bounds them (default 3; "unlimited" repeats without end, as the desktop
  program does). Once they are used up the run ends with status 30 or 44.
)";

// update and info carry this block. station describes its own Ctrl+C and hang-up handling inside
// kStationNotes instead.
constexpr const char* kCancelNotes = R"(
Cancel:
  Ctrl+C (or SIGTERM) is the Cancel button: the run ends at its next exchange with
  "Process cancelled!" and the port is closed (status 20). Ctrl+C at the confirmation
  question ends with "Cancelled." and nothing sent (status 20). A second Ctrl+C ends the
  program at once (status 20), saying that the logger may be left waiting in its bootloader
  or half-programmed; another update finishes it. A hang-up (the terminal or the ssh
  session closed) does not stop an update: it goes on to its end.
)";

// The footers of update, info, station and firmware carry this block; check, ports and log do not.
constexpr const char* kTechnicianNotes = R"(
Technician functions:
  update --file, update --read-info, info, --no-check-class, --no-check-firmware,
  --no-check-platform and firmware --file need the internal mode switched on for the user
  (value "intern" in the per-user settings Orvanta/Klx); otherwise they are refused with
  exit status 2. A firmware file is checked whole before the port is opened; a file that
  breaks a rule is refused with the line and the reason, and nothing is sent.
)";

// The footers of update, station and firmware carry this block, the three commands that accept
// --trusted-key.
constexpr const char* kSignatureNotes = R"(
Signed firmware files:
  A firmware file may have a minisign signature beside it (FILE.minisig, made with
  "minisign -S -m FILE"). It is verified against the trusted public keys: the *.pub files
  in /etc/klx56/trusted-keys (%ProgramData%\KLX56\trusted-keys on Windows) and each
  --trusted-key FILE. A signature that does not verify, is in the legacy form or names a
  key that is not trusted refuses the file with status 1, and nothing is sent. A file
  without a signature is taken and said to be unsigned, unless --require-signed is given
  or the machine setting requireSigned is set (in /etc/xdg/Orvanta/Klx.conf,
  HKLM\Software\Orvanta\Klx on Windows); with that setting only the machine's keys count
  and --trusted-key is refused with status 2. The built-in images need no signature. The
  report names the image's SHA-256 when it is chosen (docs/firmware-file.md says how to
  recompute it).
)";

// Only update and info end with this table. station keeps its own exit status section inside
// kStationNotes, so this table is not appended there.
constexpr const char* kRunExitStatus = R"(
Exit status:
  0   success
  1   an unexpected fault, or a firmware file that cannot be used (nothing was sent)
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

// In the update and info footers this block comes right after kOutputNotes, and its JSON section
// goes with it.
constexpr const char* kSeveralPortsNotes = R"(
Several ports:
  --port may be given more than once, and --all takes every port of the logger's USB
  adapter that "klx56-cli ports" lists. One run per port, all at once, each with its own
  repeats; Ctrl+C cancels all of them. When standard error is a terminal, one line per
  port (port, image chosen, percent, state), cut to the terminal's width, is redrawn in
  place there, with the tool's remarks above it; otherwise (and on a terminal narrower
  than 40 columns or with TERM=dumb) every report line and final text goes to standard
  output with the port in front ("PORT: "). A summary table follows: port, board
  (platform, print, bootloader), image, exit status, repeats, seconds and the final text.
  It fits 80 columns: final texts too long for it follow the table, one line per port,
  and when the ports' names are long the board's columns go there too. A port that cannot be opened does not stop the
  others; its result says why. The same port twice is refused and nothing is sent.
  Network ports (socket://HOST:PORT, rfc2217://HOST:PORT) may be mixed with local
  ones; --all never takes them.
  --trace goes with a single port only.
  Exit status: 0 when every port succeeded, otherwise the status (below) of the first
  port, in the order given, that did not.

JSON:
  With --json standard output carries JSON Lines only: progress, identity and one result
  object per port (see docs/json-output.md). Remarks stay on standard error. A run that
  would ask its confirmation question needs --yes.
)";

// This block opens the station footer and already holds the station's exit status section. For
// that reason kRunExitStatus is not appended after it.
constexpr const char* kStationNotes = R"(
Station:
  For a production bench: waits for loggers to appear on the ports of the logger's USB
  adapter (the port list is read again every 500 ms), updates each one as soon as it
  appears, writes its result line (its JSON result with --json) and rings the terminal
  bell on a failure. A logger that stays plugged in after its update is not updated again
  until it has been unplugged. Ctrl+C cancels the updates still going and ends with the
  day's tally; after a hang-up (the terminal or the ssh session closed) the updates going
  on finish, no new one starts, and the tally follows. A second Ctrl+C ends at once (status
  20). A reader of standard output that goes away does not stop the station.

Retries:
  A logger whose port could not be opened (10) or that gave no valid answer (30) before
  its programming began is tried again while it stays plugged in: 3 tries in all, 5 s
  apart ("retry 2 of 3 in 5 s"). Its result is the one of its last try; when the tries
  are used up the line says to unplug the logger and plug it in again. A logger that
  failed once its programming had begun is not tried again on its own.

Slots:
  Each result names where the logger sits: on Linux the port's /dev/serial/by-path link
  (its USB socket), on Windows the location path of its USB device. --slot NAME=PORT
  labels a socket (PORT as --port takes it, for example a by-path link, which stays the
  same whichever ttyUSB number the adapter gets); NAME is shown in the lines and the JSON
  result. With --slot the station watches the labelled ports only, and waits for each
  that is not there yet. A slot name or port given twice is a usage error.
  A network slot (socket://HOST:PORT, rfc2217://HOST:PORT) is in no port list: the
  station connects to it every 3 s and closes at once; it counts as plugged in while it
  accepts, is updated when it starts to accept and not again until it has stopped
  accepting and accepts again. It is never connected to while its update runs, nor in
  the 3 s after.

Exit status:
  0   no logger failed (cancelled by Ctrl+C at the end does not count)
  2   usage error, a technician function without the internal mode, or a confirmation
      needed without a terminal (or with --json), or a --log that cannot be opened
  1   a run log line could not be written (the station stopped)
  otherwise the status of the first logger that failed, as for update
)";

// update and station carry this block, the two commands that get AddRunLogOptions; info has no
// --log.
constexpr const char* kRunLogNotes = R"(
Run log:
  --log FILE appends one JSON object per finished run to FILE (created when missing): one
  line per logger, after its automatic repeats, with the result, the start and end time,
  the program's version, the computer's name and --station and --operator where given
  (see docs/json-output.md, "Run log"). Keep one log per computer on a local disk: lines
  are appended whole by several runs and programs at once, but not across a network
  share. The log must be a regular file or a new one, and neither the firmware file of
  --file, its signature nor the --trace file (also through a link). A log that cannot be
  opened or is refused ends the command with status 2 before anything is asked or sent. A line that cannot be written is reported on standard error; an update
  keeps its exit status, a station starts no further logger, finishes the updates going
  and ends with its tally and status 1.
  "klx56-cli log summary FILE" gives the day's tally of a log.
)";

// This block starts with indented text and no heading, because it follows the help of "log
// summary" directly. Its first line therefore reads as part of that command's description.
constexpr const char* kLogSummaryNotes = R"(
  The runs of one day (the date their update started, in the local time of the computer
  that wrote them) counted per station, image and exit status, with the final text. Lines
  that are not runs of a log are named on standard error and counted; they do not stop
  the summary.

Exit status:
  0   the summary was written (also when lines could not be read)
  1   the log cannot be read
  2   usage error (a --date that is no day of the calendar as YYYY-MM-DD)
)";

// This block closes the firmware footer, after kTechnicianNotes and kSignatureNotes.
constexpr const char* kFirmwareExitStatus = R"(
Exit status:
  0   the table was written
  1   the firmware file cannot be read or is refused
  2   usage error, or --file without the internal mode
)";

// This is the whole footer of ports, which has no options of its own.
constexpr const char* kPortsNotes = R"(
  Ports of the logger's USB adapter, one per line. When there is none, standard error
  says so and the output is empty.

Exit status:
  0   the list was written (also when it is empty)
)";

// This is the whole footer of check. The finding names listed in it are only described here.
constexpr const char* kCheckNotes = R"(
  A read-only check of each port and the logger behind it: it opens the port, sends the
  wake frames and the identity request of an update's first step, and nothing else (it
  never enters the bootloader nor writes the logger's memory). Each finding is one line:
  ok, warning or failure, what was found with the measured value, and what to do:
    port, device       that the port is there and what it is (the USB adapter's vendor,
                       product, serial number and driver)
    permission         whether this user may open it, and if not why and the fix
    holder             whether another program holds it, and which
    connection         the open, for a network port the connect time and round trip
    latency timer      the USB adapter's latency timer and what it costs per exchange
    line setting       rfc2217://: each line setting the device server confirmed or not
    logger             whether the logger answers, its class and firmware version, or
                       that it waits in its bootloader
    round trip         the identity exchange measured 5 times, against the 17 ms the
                       wire needs at 9600 baud
    held reply         replies that come later than the wire allows, the likely cause
                       and the setting that removes it
    other ports        where else the logger may be when it does not answer
  With --json each finding is a JSON object of its own line: port, finding, status,
  value, ms (where a time was measured) and todo (see docs/json-output.md).
  Several ports are checked at once, about a second each.

Exit status:
  0   no finding is a failure (warnings may be)
  1   a finding is a failure
  2   usage error, or no port to check
)";

// This footer is shown under the top-level help, the help printed when no subcommand was parsed
// before --help.
constexpr const char* kTopNotes = R"(
Run "klx56-cli COMMAND --help" for the notes of a command (output, confirmation,
automatic repeats, Cancel, technician functions, exit status).
)";

// The --max-restarts value: a whole number within this range, or "unlimited".
constexpr int32_t kMaxRestartsLimit = 10000;
// This default is set into every UpdateRequest before parsing. The --max-restarts callback runs
// only when the option is given, so an absent option leaves 3.
constexpr int32_t kDefaultMaxRestarts = 3;

// Shared by update and info; station takes its ports through --slot instead. With
// allow_extra_args(false) each --port takes a single value, so several ports come from repeating
// the option.
void AddPortOptions(CLI::App& cmd, klx::cli::UpdateRequest& r) {
    cmd.add_option("--port,-p", r.ports,
                   "serial port of the logger (on Linux a name without \"/\" is taken under /dev/, "
                   "on Windows COM1, COM12, ...), or a logger on the network: "
                   "socket://HOST:PORT, rfc2217://HOST:PORT; "
                   "default: the only port of the logger's USB adapter; may be given more "
                   "than once")
        ->allow_extra_args(false)
        ->type_name("PORT");
    // Combining --all with --port is refused later, in ContradictionIn, not by the parser.
    cmd.add_flag("--all", r.all,
                 "every port of the logger's USB adapter, all at once (never a network port)");
}

// The options of every command that runs updates.
void AddRunOptions(CLI::App& cmd, klx::cli::UpdateRequest& r) {
    // An empty string here means no file was given. An explicit empty value such as --file "" is
    // refused in ContradictionIn, so it never reaches this meaning.
    cmd.add_option("--file,-f", r.file,
                   "technician: use this firmware file instead of the "
                   "built-in images");
    cmd.add_flag("--no-check-class", r.noCheckClass,
                 "technician: choose an image without comparing the logger's update class");
    cmd.add_flag("--no-check-firmware", r.noCheckFirmware,
                 "technician: enter the bootloader also from another application class");
    cmd.add_flag("--no-check-platform", r.noCheckPlatform,
                 "technician: choose an image without comparing the platform");
    // A callback is used instead of a plain integer option so that one option can take both a
    // number and the word "unlimited", with its own message on a bad value.
    cmd.add_option_function<std::string>(
           "--max-restarts",
           [&r](const std::string& text) {
               if (text == "unlimited") {
                   // -1 is the no-bound value: a negative maxRestarts means repeats without end.
                   r.maxRestarts = -1;
                   return;
               }
               int32_t value = 0;
               // from_chars takes no leading spaces or plus sign. Together with the end check, it
               // accepts only the whole text as digits, optionally with a leading minus.
               const auto [end, error] =
                   std::from_chars(text.data(), text.data() + text.size(), value);
               // Traced examples: "3x" stops at 'x', so end is short of the text's end and it is
               // refused. "-1" parses but fails value < 0. "99999999999" gives
               // result_out_of_range. "" gives invalid_argument. "10000" is the largest value
               // accepted.
               if (error != std::errc() || end != text.data() + text.size() || value < 0 ||
                   value > kMaxRestartsLimit)
                   throw CLI::ValidationError("--max-restarts",
                                              "takes a whole number from 0 to " +
                                                  std::to_string(kMaxRestartsLimit) +
                                                  ", or unlimited; \"" + text + "\" is neither");
               // This line is reached only after every check passed, so a refused value never
               // overwrites the default.
               r.maxRestarts = value;
           },
           "bound the automatic repeats: a number from 0 to " + std::to_string(kMaxRestartsLimit) +
               ", or unlimited (default " + std::to_string(kDefaultMaxRestarts) + ")")
        ->type_name("N|unlimited");
    // Turning on --json does not make the confirmation question go away; the notes require --yes
    // with it.
    cmd.add_flag("--json", r.json,
                 "JSON Lines on standard output: progress, identity and one result per port");
    // The same single-value rule as --port applies: each key file needs its own --trusted-key.
    cmd.add_option("--trusted-key", r.trustedKeys,
                   "trust this minisign public key file for the signature of --file, beside "
                   "the machine's keys; may be given more than once")
        ->allow_extra_args(false)
        ->type_name("FILE");
    cmd.add_flag("--require-signed", r.requireSigned,
                 "refuse a --file that has no signature (FILE.minisig) by a trusted key");
}

// The options of the commands that show runs on given ports line by line.
void AddReportOptions(CLI::App& cmd, klx::cli::UpdateRequest& r) {
    // Only update and info get this option. station has no per-percent reporting, and firmware
    // defines its own --verbose with a different meaning.
    cmd.add_flag("--verbose,-v", r.verbose, "report every percent of the progress");
    // An empty value is refused in ContradictionIn. Combining this option with --all or with more
    // than one --port is refused there too.
    cmd.add_option("--trace", r.trace,
                   "write a timestamped transcript of every frame (hex) and record line (text), "
                   "both directions, to this file; an existing file is appended to, behind a "
                   "line naming the run (date, time, tool version, port); the firmware file of "
                   "--file, its signature, the --log file and anything but a regular file are "
                   "refused (status 2)");
}

// The run log of the commands that program loggers.
void AddRunLogOptions(CLI::App& cmd, klx::cli::UpdateRequest& r) {
    // --station and --operator are refused in ContradictionIn unless --log is given as well.
    cmd.add_option("--log", r.log,
                   "append one JSON line per finished run to this file (the run log)")
        ->type_name("FILE");
    cmd.add_option("--station", r.station, "the bench's name, written to the run log")
        ->type_name("NAME");
    cmd.add_option("--operator", r.operatorName, "the operator's name, written to the run log")
        ->type_name("NAME");
}

// A refusal of the command line: the user's own words in it (a slot label, an argument CLI11
// did not expect) are shown as a terminal can take them.
void UsageError(const std::string& text) {
    // Every refusal of the command line goes through here. It prints two lines on standard error,
    // and the caller then returns kExitUsage.
    std::fprintf(stderr, "klx56-cli: %s\nRun with --help for more information.\n",
                 klx::TerminalText(text).c_str());
}

// A command line that could do something else than its writer meant is refused before anything
// happens: an empty value (an unset variable in a script) and options that contradict each
// other. The reason, or nothing.
std::optional<std::string> ContradictionIn(const CLI::App& cmd, const klx::cli::UpdateRequest& r) {
    // One list of names serves update, info and station. get_option_no_throw yields null for an
    // option the command lacks, such as --port on station. results() holds the raw texts as typed,
    // so --log "" shows up as an empty string.
    for (const char* name :
         {"--port", "--file", "--trace", "--log", "--station", "--operator", "--trusted-key"})
        if (const CLI::Option* option = cmd.get_option_no_throw(name))
            for (const std::string& value : option->results())
                if (value.empty())
                    return std::string(name) + " needs a value; an empty one is not taken";
    // info presets readInfo but has no --format option, so this refusal can only come from update.
    if (r.readInfo && r.format)
        return std::string("--read-info programs nothing, so --format cannot go with it");
    if (r.all && !r.ports.empty())
        return std::string("--all takes every port of the adapter, so --port cannot go with it");
    // r.ports.size() > 1 catches --port given twice. --all is refused even when the adapter turns
    // out to have a single port, since the count is not known at this point.
    if (!r.trace.empty() && (r.all || r.ports.size() > 1))
        return std::string("--trace writes the transcript of one port; give a single --port");
    // An explicit empty --log was already refused above. Here r.log.empty() therefore means --log
    // was not given at all, and count() > 0 means --station or --operator was.
    for (const char* name : {"--station", "--operator"})
        if (const CLI::Option* option = cmd.get_option_no_throw(name))
            if (option->count() > 0 && r.log.empty())
                return std::string(name) + " is written to the run log only; give --log";
    // nullopt means the command line may go on to its command.
    return std::nullopt;
}

// The command line, parsed and carried out; the exit status.
int RunCommandLine(int argc, char** argv) {
    CLI::App app{"Firmware update of the KLX56 data logger over a serial port.", "klx56-cli"};
    app.footer(kTopNotes);
    // Exactly one subcommand must be given. A missing one makes parse throw a ParseError with a
    // nonzero exit code, which ends below as a usage error. "log" holds its own nested
    // requirement.
    app.require_subcommand(1);
    // --version throws a ParseError whose exit code is 0, handled by the app.exit branch below.
    app.set_version_flag("--version", std::string("klx56-cli ") + klx::kVersion);

    klx::cli::UpdateRequest update;
    // This default is set before parsing so that the option callback can overwrite it.
    update.maxRestarts = kDefaultMaxRestarts;
    CLI::App* updateCmd = app.add_subcommand(
        "update", "update the logger with the matching built-in image (or a file)");
    // The footer order follows the reading path: output, several ports, confirmation, repeats,
    // Cancel, technician functions, signatures, run log, and last the exit statuses.
    updateCmd->footer(std::string(kOutputNotes) + kSeveralPortsNotes + kConfirmationNotes +
                      kRepeatNotes + kCancelNotes + kTechnicianNotes + kSignatureNotes +
                      kRunLogNotes + kRunExitStatus);
    AddPortOptions(*updateCmd, update);
    AddRunOptions(*updateCmd, update);
    AddReportOptions(*updateCmd, update);
    AddRunLogOptions(*updateCmd, update);
    updateCmd->add_flag("--format", update.format,
                        "format the measurement memory after the update (clears all "
                        "measurements)");
    updateCmd->add_flag("--yes,-y", update.yes, "do not ask the confirmation question");
    updateCmd->add_flag("--read-info", update.readInfo,
                        "technician: read the logger's identity and choose the image, but "
                        "program nothing (ends with status 70)");

    klx::cli::UpdateRequest info;
    // Presetting readInfo makes info run the same path as update --read-info. info has no
    // --format, --yes or run log options.
    info.readInfo = true;
    info.maxRestarts = kDefaultMaxRestarts;
    CLI::App* infoCmd = app.add_subcommand(
        "info", "technician: read the logger's identity and the image it would get");
    infoCmd->footer(std::string(kOutputNotes) + kSeveralPortsNotes + kRepeatNotes + kCancelNotes +
                    kTechnicianNotes + kRunExitStatus);
    AddPortOptions(*infoCmd, info);
    AddRunOptions(*infoCmd, info);
    AddReportOptions(*infoCmd, info);

    // station has neither port options nor report options. Its ports come from --slot or from
    // watching the adapter.
    klx::cli::UpdateRequest station;
    station.maxRestarts = kDefaultMaxRestarts;
    CLI::App* stationCmd = app.add_subcommand(
        "station", "production bench: update every logger as it is plugged in, until Ctrl+C");
    stationCmd->footer(std::string(kStationNotes) + kConfirmationNotes + kRepeatNotes +
                       kTechnicianNotes + kSignatureNotes + kRunLogNotes);
    AddRunOptions(*stationCmd, station);
    AddRunLogOptions(*stationCmd, station);
    stationCmd->add_flag("--format", station.format,
                         "format the measurement memory after each update (clears all "
                         "measurements)");
    stationCmd->add_flag("--yes,-y", station.yes, "do not ask the confirmation question");
    // The slot texts are kept raw here and turned into slots only after parsing, so each bad text
    // can be reported with its own reason.
    std::vector<std::string> slotTexts;
    stationCmd
        ->add_option("--slot", slotTexts,
                     "label a socket of the bench: NAME is shown in the lines and the JSON "
                     "result, PORT is a port as --port takes it (a device node, a "
                     "/dev/serial/by-path link or a network port); may be given more than "
                     "once; with it the station watches the labelled ports only")
        ->allow_extra_args(false)
        ->type_name("NAME=PORT");

    // The firmware command takes plain locals instead of a request struct, because it runs no
    // update.
    std::string firmwareFile;
    std::vector<std::string> firmwareKeys;
    bool firmwareVerbose = false;
    CLI::App* firmwareCmd =
        app.add_subcommand("firmware", "list the firmware images (newest built-in first)");
    firmwareCmd->footer(std::string(kTechnicianNotes) + kSignatureNotes + kFirmwareExitStatus);
    firmwareCmd->add_option("--file,-f", firmwareFile,
                            "technician: list this firmware file's header first, and its "
                            "fingerprint and signature below the table");
    firmwareCmd
        ->add_option("--trusted-key", firmwareKeys,
                     "trust this minisign public key file for the signature of --file, "
                     "beside the machine's keys")
        ->allow_extra_args(false)
        ->type_name("FILE");
    firmwareCmd->add_flag("--verbose,-v", firmwareVerbose,
                          "add the columns SHA-256 (the image's fingerprint) and Signature");

    // check has its own request type, so ContradictionIn, which takes an UpdateRequest, cannot be
    // used for it. Its checks are repeated below instead.
    klx::cli::CheckRequest check;
    CLI::App* checkCmd = app.add_subcommand(
        "check", "check a port and the logger behind it: what is wrong and what to do");
    checkCmd->footer(kCheckNotes);
    checkCmd
        ->add_option("--port,-p", check.ports,
                     "the port to check, as update takes it; may be given more than once; "
                     "default: the only port of the logger's USB adapter")
        ->allow_extra_args(false)
        ->type_name("PORT");
    checkCmd->add_flag("--all", check.all, "every port of the logger's USB adapter");
    checkCmd->add_flag("--json", check.json, "JSON Lines on standard output, one per finding");

    CLI::App* portsCmd = app.add_subcommand("ports", "list the ports of the logger's USB adapter");
    portsCmd->footer(kPortsNotes);

    CLI::App* logCmd = app.add_subcommand("log", "read a run log (--log of update and station)");
    // summary is the only nested command, so "klx56-cli log" on its own is a usage error.
    logCmd->require_subcommand(1);
    std::string logFile;
    std::string logDate;
    CLI::App* logSummaryCmd =
        logCmd->add_subcommand("summary", "the day's tally per station, image and outcome");
    logSummaryCmd->footer(kLogSummaryNotes);
    // The run log file is a required positional argument, not an option.
    logSummaryCmd->add_option("FILE", logFile, "the run log")->required();
    // An empty date means today. A non-empty one is checked after parsing.
    logSummaryCmd->add_option("--date", logDate, "the day to tally (default: today)")
        ->type_name("YYYY-MM-DD");

    try {
        // Any help, version or parse failure leaves this call as an exception. Nothing is run
        // until it returns normally.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help of the command it was asked for, with that command's notes only.
        const CLI::App* asked = &app;
        // The last parsed command in this list wins. logSummaryCmd comes after logCmd, so "log
        // summary --help" shows summary's help and its notes, not those of log. When no subcommand
        // was parsed, the top-level help is shown.
        for (const CLI::App* sub : {updateCmd, infoCmd, stationCmd, checkCmd, firmwareCmd, portsCmd,
                                    logCmd, logSummaryCmd})
            if (sub->parsed())
                asked = sub;
        // Help goes to standard output and ends with status 0.
        std::fputs(asked->help().c_str(), stdout);
        return klx::cli::kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        // A request for all help prints every command's help in one text.
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return klx::cli::kExitOk;
    } catch (const CLI::ParseError& e) {
        // The help exceptions are caught above because they are also ParseErrors. Were this branch
        // first, they would land here. An exit code of 0 here is, for example, --version, which
        // app.exit prints.
        if (e.get_exit_code() == 0) {
            app.exit(e);
            return klx::cli::kExitOk;
        }
        // Every other parse failure, such as an unknown option or a missing value, ends with the
        // usage status.
        UsageError(e.what());
        return klx::cli::kExitUsage;
    }

    // Only one of the three can be parsed, since exactly one subcommand is required, so at most
    // one pass of this loop reaches a return.
    for (const auto& [cmd, request] : {std::pair{updateCmd, &update}, std::pair{infoCmd, &info},
                                       std::pair{stationCmd, &station}}) {
        if (!cmd->parsed())
            continue;
        // Contradictions are refused before the slots are even parsed, so nothing runs on a
        // command line that says two things.
        if (const auto reason = ContradictionIn(*cmd, *request)) {
            UsageError(*reason);
            return klx::cli::kExitUsage;
        }
        if (cmd == stationCmd) {
            // Slots are parsed in the order given. The first text that does not parse stops the
            // command, and ParseSlotOption's reason is printed.
            for (const std::string& text : slotTexts) {
                std::string why;
                const auto slot = klx::ParseSlotOption(text, why);
                if (!slot) {
                    UsageError(why);
                    return klx::cli::kExitUsage;
                }
                request->slotList.push_back(*slot);
            }
            // The count and conflict checks look at the whole list at once, so they run only after
            // every slot has parsed.
            if (const auto tooMany = klx::SlotCountRefusal(request->slotList.size())) {
                UsageError(*tooMany);
                return klx::cli::kExitUsage;
            }
            if (const auto conflict = klx::SlotConflict(request->slotList)) {
                UsageError(*conflict);
                return klx::cli::kExitUsage;
            }
            return klx::cli::RunStationCommand(*request);
        }
        // update and info both end here and differ only in their requests, where info has readInfo
        // preset.
        return klx::cli::RunUpdateCommand(*request);
    }
    if (firmwareCmd->parsed())
        return klx::cli::RunFirmwareCommand(firmwareFile, firmwareKeys, firmwareVerbose);
    if (checkCmd->parsed()) {
        // These are the same refusals as in ContradictionIn, worded the same, since CheckRequest
        // cannot go through it.
        for (const std::string& port : check.ports)
            if (port.empty()) {
                UsageError("--port needs a value; an empty one is not taken");
                return klx::cli::kExitUsage;
            }
        if (check.all && !check.ports.empty()) {
            UsageError("--all takes every port of the adapter, so --port cannot go with it");
            return klx::cli::kExitUsage;
        }
        // check refuses a port given twice itself, before any port is opened.
        if (const auto repeated = klx::RepeatedPort(check.ports)) {
            UsageError("the port " + *repeated + " is given twice");
            return klx::cli::kExitUsage;
        }
        return klx::cli::RunCheckCommand(check);
    }
    if (portsCmd->parsed())
        return klx::cli::RunPortsCommand();
    if (logSummaryCmd->parsed()) {
        // An empty date is let through, meaning today. A non-empty one must be a real calendar
        // day.
        if (!logDate.empty() && !klx::IsCalendarDate(logDate)) {
            std::fprintf(stderr,
                         "klx56-cli: --date takes a day as YYYY-MM-DD; \"%s\" is not one\n"
                         "Run with --help for more information.\n",
                         klx::TerminalText(logDate).c_str());
            return klx::cli::kExitUsage;
        }
        return klx::cli::RunLogSummaryCommand(logFile, logDate);
    }
    // Reached only when none of the branches above was parsed. It is kept as a usage status rather
    // than success.
    return klx::cli::kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    // A file system call that throws (a folder that may not be entered on the way to a path)
    // ends the command with the path and the reason instead of terminate().
    try {
        // Any return value of RunCommandLine is the process's exit status unchanged.
        return RunCommandLine(argc, argv);
    } catch (const std::filesystem::filesystem_error& e) {
        // A filesystem_error may carry no path. Then the message shows empty quotes instead of
        // failing.
        const std::string path = e.path1().empty() ? std::string() : e.path1().string();
        std::fprintf(stderr, "klx56-cli: cannot examine \"%s\": %s\n",
                     klx::TerminalText(path).c_str(), e.code().message().c_str());
        // A path that cannot be examined ends with the usage status, the same as a refused command
        // line.
        return klx::cli::kExitUsage;
    }
}
