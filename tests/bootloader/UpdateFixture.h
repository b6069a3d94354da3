#pragma once
// A KLX56 worker run synchronously against a LoggerModel, with a fake clock and one journal of
// every port call, pause and notification.

#include "bootloader/HexRecord.h"
#include "bootloader/KLX56CommThread.h"
#include "bootloader/Options.h"
#include "firmware/Catalogue.h"
#include "link/CommThread.h"
#include "tests/bootloader/LoggerModel.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Journal.h"
#include "tests/support/RecordingSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace klx::test {

// "write 3A 30 ..." for a record line as the journal shows it.
inline std::string WriteOf(const std::string& text) {
    return "write " + HexBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::string WriteOf(const std::vector<uint8_t>& bytes) {
    return "write " + HexBytes(bytes);
}

// A command frame as SendCommand builds it.
inline std::vector<uint8_t> Frame(uint8_t cmd, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0,
                                  uint8_t p4 = 0, uint8_t p5 = 0, uint8_t p6 = 0) {
    return FrameWithCrc({uint8_t(cmd | 0x80), p1, p2, p3, p4, p5, p6});
}

// A 64-byte data record at address whose data bytes count up from seed.
inline std::string DataRecord(uint16_t address, uint8_t seed) {
    THexCodec c;
    c.HexRecord[0] = 64;
    c.HexRecord[1] = uint8_t(address >> 8);
    c.HexRecord[2] = uint8_t(address);
    c.HexRecord[3] = 0;
    for (int i = 0; i < 64; ++i)
        c.HexRecord[4 + i] = uint8_t(seed + i);
    c.EncodeHexRecord();
    return c.HexLine;
}

inline std::vector<std::string> DataRecords(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back(DataRecord(uint16_t(0x0128 + i), uint8_t(i * 7)));
    return lines;
}

inline const std::string EOF_LINE = ":00000001FF";

class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOptions();
        ResetCatalogue();
        CancelRequested = false;
    }
    void TearDown() override {
        ResetOptions();
        ResetCatalogue();
        CancelRequested = false;
    }

    // The header of a file image made for the model's board.
    TBl3FileHeader BoardHeader() const {
        TBl3FileHeader h;
        h.klx_class = CLASS_KLX56;
        h.klx_verH = 1;
        h.klx_verL = 50;
        h.klx_platform = logger.platform;
        h.klx_print = logger.print;
        h.klx_date = "01.02.2020 10:11:12";
        h.klx_bl = 3;
        h.klx_bl_ver = logger.blVersion;
        return h;
    }

    // Puts an image into slot 0 and selects it, as a loaded firmware file would be.
    void UseFileImage(const TBl3FileHeader& header, std::vector<std::string> lines) {
        LoadedHeader = header;
        LoadedFirmware = std::move(lines);
        SelectedFirmware = 0;
    }
    void UseFileImage(std::vector<std::string> lines) { UseFileImage(BoardHeader(), lines); }

    std::vector<Notification> Run() {
        TKLX56CommThread worker(sink, 0, "ttyTEST", LinkEnvironment{&port, &clock, nullptr});
        worker.Execute();
        return sink->Posted();
    }

    // Writes and pauses in order.
    std::vector<std::string> Wire() const { return journal.Only({"write", "sleep"}); }

    Notification Last() const { return sink->Posted().back(); }

    std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        for (const auto& n : sink->Posted())
            codes.push_back(n.code);
        return codes;
    }

    // The values of one notification code, in order.
    std::vector<int32_t> ValuesOf(int32_t code) const {
        std::vector<int32_t> values;
        for (const auto& n : sink->Posted())
            if (n.code == code)
                values.push_back(n.value);
        return values;
    }

    Journal journal;
    FakeClock clock{&journal};
    LoggerModel logger;
    LoggerPort port{logger, &journal};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(&journal);
};

} // namespace klx::test
