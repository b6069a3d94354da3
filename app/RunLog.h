#pragma once
// The run log of a production line: one JSON object per finished run (one line per logger and
// command, after its automatic repeats), appended to a local file so that it can be said
// afterwards which unit got which image, when, on which bench and by whom. The object is the
// run's JSON result with the facts of the run around it; the layout is in docs/json-output.md
// ("Run log"). The same file is read back for the day's tally.

#include "app/Lane.h"
#include "app/LocalTime.h"
#include "app/RunRecord.h"
#include "app/UserSettings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace klx {

// Where the time stamps of the log come from; tests set their own.
using WallClock = std::function<LocalDateTime()>;

// "2026-12-17T13:05:02+01:00".
std::string IsoTimeText(const LocalDateTime& time);
// "2026-12-17".
std::string IsoDateText(const LocalDateTime& time);

// What the log says of every run besides its result.
struct RunLogFacts {
    std::string program; // "klx56-cli", "klx56-update"
    std::string version; // the program's version
    std::string computer;
    std::string station;      // empty: not given
    std::string operatorName; // empty: not given
};

// The object of one run, without the line end.
std::string RunLogLine(const RunRecord& record, const RunLogFacts& facts,
                       const LocalDateTime& started, const LocalDateTime& ended);

// Why a path that output goes to, or a log that is read, is not taken: anything but a regular
// file. A FIFO without a reader would block the open, a device would get (or give) bytes that
// are no log, and a directory cannot hold lines.
enum class FileKindError {
    Directory = 1,
    Fifo,
    Device,
    Socket,
    NotRegular,
};
// Named as the standard library looks it up.
std::error_code make_error_code(FileKindError error);

// Whether path is a regular file (links followed) or nothing there yet, as output may be appended
// to it; the reason when not, found without opening it, so that a FIFO cannot block.
std::error_code CheckRegularOrMissing(const std::string& path);

// The log file, opened for appending only: every line goes to the end of the file in one
// system call, so that lines of several lanes and several processes on one computer never mix.
// Appends on a network share are not atomic between computers: one log per station.
//
// A line is written whole or not at all: one that a full disk or a file-size limit cuts short
// is cut back to its start; where even that fails, the next line starts on a line of its own,
// so that only the torn line is lost and a reader names it.
//
// Before each line the log looks whether its path still names the file it holds open (device
// and inode, the file's ID on Windows). A log that was removed, or renamed away and replaced as
// log rotation does, is opened at its path again (created when missing), and that is said once
// (TakeNotice), so that no line goes into a file nobody can find any more.
class RunLogFile {
public:
    // Whether the file follows its path (the run log) or stays the file once opened (a trace,
    // whose runs each open it again).
    enum class Follow { Path, OpenedFile };

    explicit RunLogFile(std::string path, Follow follow = Follow::Path);
    ~RunLogFile();
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    // Opens (creating it when missing) for appending, as the firmware file is opened: without
    // blocking on a special file, not inherited by child processes, and only when it is a
    // regular file (links followed); the reason when it cannot.
    std::error_code Open();
    // Appends text and a line end at once; the system's reason when it could not be written
    // whole (then nothing of it stays in the file, or it stands on a line of its own).
    std::error_code Append(const std::string& text);
    // What became of the file since the last call, as one sentence for a header or standard
    // error ("the run log … was removed; …"); empty when nothing did.
    std::string TakeNotice() { return std::exchange(notice_, {}); }
    const std::string& Path() const { return path_; }

private:
    // Opens the path again when it no longer names the open file; the reason when it cannot.
    std::error_code FollowPath();
    // Opens the path and takes the new file in place of the one held (if any).
    std::error_code OpenPath();

    std::string path_;
    Follow follow_;
    // The descriptor, or the Windows handle; -1 while closed.
    intptr_t handle_ = -1;
    // A line was written in part and could not be cut back: the next one starts with a line end.
    bool torn_ = false;
    std::string notice_;
};

// Why a log was opened at its path again: nothing was there any more, or another file was.
enum class RunLogReopen { Gone, Replaced };
// The notice of a log opened again: "the run log "FILE" was removed or renamed while open; …".
std::string RunLogReopenText(const std::string& path, RunLogReopen why);

// The computer's name as the system gives it; "" when it cannot be had.
std::string ComputerName();

// "cannot write the run log "FILE": REASON".
std::string RunLogErrorText(const std::string& path, const std::error_code& error);

// Times the runs of lanes and writes each one's line when it ends.
class RunLog {
public:
    RunLog(RunLogFile& file, RunLogFacts facts, WallClock clock = LocalDateTimeNow);

    // A run of the lane starts; only its first start counts (the repeats belong to it).
    void Started(size_t lane);
    // The lane's record is final: its line is appended.
    std::error_code Finished(size_t lane, const RunRecord& record);
    const std::string& Path() const { return file_.Path(); }
    // What became of the log's file since the last call (RunLogFile::TakeNotice): a view shows
    // it once, beside the log's path.
    std::string TakeNotice() { return file_.TakeNotice(); }

private:
    RunLogFile& file_;
    RunLogFacts facts_;
    WallClock clock_;
    std::map<size_t, LocalDateTime> started_;
};

// A lane observer that hands everything on to next and writes the log line of every lane that
// finishes before next hears of it; onError hears of a line that could not be written, onNotice
// of what became of the file (RunLog::TakeNotice). Without a log it only hands on.
class RunLogObserver : public LaneObserver {
public:
    RunLogObserver(RunLog* log, LaneObserver& next,
                   std::function<void(const std::error_code&)> onError,
                   std::function<void(const std::string&)> onNotice = {});

    void Starting(size_t lane, const std::string& port) override;
    void Show(size_t lane, const Notification& n, const StepView& view) override;
    void Notified(size_t lane, const Notification& n, const RunRecord& record) override;
    void GaveUp(size_t lane) override;
    void Finished(size_t lane, const RunRecord& record) override;

private:
    RunLog* log_;
    LaneObserver& next_;
    std::function<void(const std::error_code&)> onError_;
    std::function<void(const std::string&)> onNotice_;
};

// The window's run log: the user setting "runLog", a file path; empty when not set.
std::string RunLogSetting(const UserSettings& settings);
// The same for the user running the program.
std::string RunLogSetting();

// The day's tally of a log: runs per station, image and outcome.
struct RunLogTally {
    struct Row {
        std::string station; // "-" when none was given
        std::string image;   // the image's version text, "-" when none was chosen
        int32_t code = 0;
        std::string text; // the final text of the first such run
        int32_t runs = 0;
    };
    // A line that is not a run of the log, by its number (counting from 1).
    struct Unread {
        size_t line = 0;
        std::string why;
    };
    std::vector<Row> rows; // by station, image and code
    // The lines not read, by number; filled by TallyRunLog only (a file's tally names them as
    // it reads, so that a log of nothing but broken lines is not held in memory).
    std::vector<Unread> unread;
    size_t unreadCount = 0;
    int32_t otherDays = 0;
};

// Whether text is a day of the calendar written as YYYY-MM-DD: "2026-02-30" is not, nor
// "2026-12-32", "2025-02-29" or "0000-01-01".
bool IsCalendarDate(std::string_view text);

// The longest line a tally reads; a longer one is not held but counted as not read.
inline constexpr size_t kRunLogLineLimit = 64 * 1024;

// Tallies a log given piece by piece (a line may be cut anywhere between two pieces), holding
// no more than one line and the rows: memory grows with the stations, images and outcomes, not
// with the log.
class RunLogTallier {
public:
    using UnreadSink = std::function<void(const RunLogTally::Unread&)>;
    // date: "YYYY-MM-DD", the writer's local date of the runs to count. onUnread hears of each
    // line that is not a run, as it is met.
    RunLogTallier(std::string date, UnreadSink onUnread);

    void Feed(std::string_view bytes);
    // The end of the log (a last line without its line end counts too) and the tally.
    RunLogTally Finish();

private:
    void Line(std::string_view line);

    std::string date_;
    UnreadSink onUnread_;
    std::map<std::tuple<std::string, std::string, int32_t>, RunLogTally::Row> rows_;
    RunLogTally tally_;
    std::string pending_;
    bool overlong_ = false;
    size_t number_ = 0;
};

// Tallies the runs of the log text that started on date ("YYYY-MM-DD", the writer's local
// date); lines that do not parse are counted and named in the tally.
RunLogTally TallyRunLog(const std::string& text, const std::string& date);

// The log file opened for reading, as the firmware file is opened: a FIFO or device never
// blocks the open, and anything but a regular file (links followed) is refused with its reason.
class RunLogInput {
public:
    explicit RunLogInput(std::string path);
    ~RunLogInput();
    RunLogInput(const RunLogInput&) = delete;
    RunLogInput& operator=(const RunLogInput&) = delete;

    std::error_code Open();
    // Up to size bytes; got is 0 at the end of the file.
    std::error_code Read(char* buffer, size_t size, size_t& got);

private:
    std::string path_;
    intptr_t handle_ = -1;
};

// Tallies the log file as TallyRunLog does, reading it piece by piece; the reason when it cannot
// be opened or read (then tally holds what was read before).
std::error_code TallyRunLogFile(const std::string& path, const std::string& date,
                                const RunLogTallier::UnreadSink& onUnread, RunLogTally& tally);

// The tally as a table, one row per station, image and outcome; the texts from the log shown
// as a terminal can take them, the columns padded to their width on the screen.
std::string RunLogTallyTable(const RunLogTally& tally);

} // namespace klx

template <> struct std::is_error_code_enum<klx::FileKindError> : std::true_type {};
