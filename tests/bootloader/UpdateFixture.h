#pragma once
// A KLX56 update run on the test's thread against a LoggerModel, with a fake clock and one
// journal of every port call, pause and notification.

#include "bootloader/UpdateRun.h"
#include "bootloader/UpdateSettings.h"
#include "firmware/Catalogue.h"
#include "protocol/HexRecord.h"
#include "tests/bootloader/LoggerModel.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Journal.h"
#include "tests/support/RecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace klx::test {

// "write 3A 30 ..." for a record line as the journal shows it.
inline std::string WriteOf(const std::string& text) {
    return "write " + HexBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string WriteOf(const std::vector<uint8_t>& bytes) {
    return "write " + HexBytes(bytes);
}

// A command frame as the link builds it.
inline std::vector<uint8_t> FrameBytes(uint8_t cmd, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0,
                                       uint8_t p4 = 0, uint8_t p5 = 0, uint8_t p6 = 0) {
    return FrameWithCrc({uint8_t(cmd | 0x80), p1, p2, p3, p4, p5, p6});
}

// A 64-byte data record at address whose data bytes count up from seed.
inline std::string DataRecord(uint16_t address, uint8_t seed) {
    HexCodec c;
    c.record[0] = 64;
    c.record[1] = uint8_t(address >> 8);
    c.record[2] = uint8_t(address);
    c.record[3] = 0;
    for (int i = 0; i < 64; ++i)
        c.record[4 + i] = uint8_t(seed + i);
    c.Encode();
    return c.line;
}

inline std::vector<std::string> DataRecords(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(DataRecord(uint16_t(0x0128 + i), uint8_t(i * 7)));
    return lines;
}

inline const std::string kEofLine = ":00000001FF";

class UpdateFixture : public ::testing::Test {
protected:
    // The header of a file image made for the model's board.
    FirmwareHeader BoardHeader() const {
        FirmwareHeader h;
        h.loggerClass = kClassKlx56;
        h.versionHigh = 1;
        h.versionLow = 50;
        h.platform = logger.platform;
        h.print = logger.print;
        h.date = "01.02.2020 10:11:12";
        h.bootloader = 3;
        h.bootloaderVersion = logger.blVersion;
        return h;
    }

    // Puts an image into slot 0 and makes it the only candidate, as a loaded firmware file
    // would be.
    void UseFileImage(const FirmwareHeader& header, std::vector<std::string> lines) {
        catalogue.LoadedFile() = FirmwareImage{header, std::move(lines), {}, {}};
        settings.useLoadedFile = true;
    }
    void UseFileImage(std::vector<std::string> lines) { UseFileImage(BoardHeader(), lines); }

    // The logger waits in its bootloader and a loaded file of three data records is the image:
    // the shortest whole update, for the tests of what drives runs rather than of the procedure.
    void UseShortUpdateInBootloader() {
        logger.inBootloader = true;
        auto lines = DataRecords(3);
        lines.push_back(kEofLine);
        UseFileImage(lines);
    }

    // The logger echoes every third data record (counted over all runs) with its first two
    // data bytes swapped: with UseShortUpdateInBootloader each run meets one wrong echo.
    void EchoEveryThirdRecordWrong() {
        logger.echo = [](int k, const std::string& line) {
            std::string e = line;
            if (k % 3 == 0) {
                std::swap(e[9], e[11]);
                std::swap(e[10], e[12]);
            }
            return e;
        };
    }

    // One whole run with the fixture's catalogue and settings; Cancel is cancel.
    std::vector<Notification> Run() {
        UpdateRunContext context;
        context.port = "ttyTEST";
        context.settings = settings;
        context.catalogue = std::make_shared<const Catalogue>(catalogue);
        context.sink = sink;
        context.env = LinkEnvironment{&port, &clock, nullptr};
        outcome = RunUpdate(context, cancel.get_token(), &chosenSlot, &findings);
        return sink->Posted();
    }

    // Writes and pauses in order.
    std::vector<std::string> Wire() const { return journal.Only({"write", "sleep"}); }

    Notification Last() const { return sink->Posted().back(); }

    std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        for (const auto& n : sink->Posted())
            codes.push_back(ToInt(n.code));
        return codes;
    }

    // The values of one notification code, in order.
    std::vector<int32_t> ValuesOf(int32_t code) const {
        std::vector<int32_t> values;
        for (const auto& n : sink->Posted())
            if (ToInt(n.code) == code)
                values.push_back(n.value);
        return values;
    }
    std::vector<int32_t> ValuesOf(NotifyCode code) const { return ValuesOf(ToInt(code)); }

    Catalogue catalogue;
    UpdateSettings settings;
    std::stop_source cancel;
    // The slot as a front end follows it while the run goes on.
    std::atomic<int32_t> chosenSlot{kNoSlot};
    // What the run found out beside its notifications, as the run controller keeps it.
    RunFindings findings;
    UpdateOutcome outcome;

    Journal journal;
    FakeClock clock{&journal};
    LoggerModel logger;
    LoggerPort port{logger, &journal};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(&journal);
};

} // namespace klx::test
