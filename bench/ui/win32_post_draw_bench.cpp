// How long a notification takes from its post in a worker thread to its tile drawn, in the Win32
// station window's own way (the mailbox, one wake per batch, window texts, the tiles' painting),
// without any serial port: LANES threads post a progress notification every PERIOD ms each.
// With --busy, each thread also makes the calls a run makes on its port between notifications
// (an event waited on with a time-out, as overlapped port I/O does), which under Wine all go
// through the one Wine server. Comparing the two runs shows what the server's queue adds.
//
// --no-draw takes the notifications without changing a tile: what the window's queue alone
// costs. The time each batch's drawing took is reported as well.
//
// Usage: win32_post_draw_bench.exe [--lanes N] [--period MS] [--seconds S] [--busy] [--no-draw]

#include "ui/win32/Mailbox.h"
#include "ui/win32/StationGrid.h"
#include "ui/win32/StationTile.h"
#include "ui/win32/WindowBasics.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace klx;
using namespace klx::win32;

namespace {

constexpr UINT kWake = WM_APP + 1;

struct Bench {
    std::shared_ptr<StationMailbox> mailbox;
    std::vector<HWND> tiles;
    std::vector<int64_t> taken;
    std::vector<int64_t> drawn;
    std::vector<int64_t> drawing; // each batch's RedrawWindow
    bool draw = true;
    HWND window = nullptr;
};

Bench* bench = nullptr;

void Take() {
    const ULONGLONG until = GetTickCount64() + 25;
    while (GetTickCount64() < until) {
        const auto next = bench->mailbox->Take();
        if (!next)
            break;
        bench->taken.push_back(MonotonicMicroseconds() - next->postedAt);
        if (!bench->draw)
            continue;
        HWND tile = bench->tiles[next->lane];
        SlotTile slot;
        slot.name = "Socket " + std::to_string(next->lane + 1);
        slot.state = SlotState::Updating;
        slot.word = SlotStateWord(slot.state);
        slot.step = "Programming";
        slot.percent = next->notification.value % 101;
        const TileContent content = TileContentOf(slot);
        if (SetTileContent(tile, content))
            StampTile(tile, next->postedAt);
    }
    const int64_t before = MonotonicMicroseconds();
    RedrawWindow(bench->window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    bench->drawing.push_back(MonotonicMicroseconds() - before);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kWake:
    case WM_TIMER:
        if (bench != nullptr)
            Take();
        return 0;
    case kTileDrawnMessage:
        if (bench != nullptr && lParam != 0)
            bench->drawn.push_back(MonotonicMicroseconds() - static_cast<int64_t>(lParam));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void Report(const char* what, std::vector<int64_t> values) {
    if (values.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
    };
    std::printf("%s: %zu samples, median %.2f ms, 99th %.2f ms, worst %.2f ms, over 1 s: %zu\n",
                what, values.size(), at(0.5) / 1000.0, at(0.99) / 1000.0, values.back() / 1000.0,
                static_cast<size_t>(std::count_if(values.begin(), values.end(),
                                                  [](int64_t v) { return v > 1000000; })));
}

} // namespace

int main(int argc, char** argv) {
    int lanes = 64;
    int period = 100;
    int seconds = 30;
    bool busy = false;
    bool draw = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lanes" && i + 1 < argc)
            lanes = std::clamp(std::atoi(argv[++i]), 1, kMaxStationSlots);
        else if (arg == "--period" && i + 1 < argc)
            period = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--busy")
            busy = true;
        else if (arg == "--no-draw")
            draw = false;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, L"Klx56PostDrawBench", Proc, WindowKind::TopLevel);
    RegisterStationTileClass(instance);
    Bench state;
    state.draw = draw;
    bench = &state;
    state.window = CreateWindowExW(0, L"Klx56PostDrawBench", L"post and draw",
                                   WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1366, 728, nullptr,
                                   nullptr, instance, nullptr);
    const StationGridLayout grid = LayOutStationGrid(lanes, {0, 0, 1350, 680}, 8);
    for (int i = 0; i < lanes; ++i) {
        HWND tile = CreateWindowExW(0, kStationTileClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                    state.window, nullptr, instance, nullptr);
        SetTileFontHeight(tile, grid.fontHeight);
        MoveTo(tile, grid.tiles[static_cast<size_t>(i)]);
        state.tiles.push_back(tile);
    }
    ShowWindow(state.window, SW_SHOW);
    UpdateWindow(state.window);
    HWND window = state.window;
    state.mailbox = std::make_shared<StationMailbox>(
        [window] { return PostMessageW(window, kWake, 0, 0) != FALSE; }, MonotonicMicroseconds);
    SetTimer(window, 1, 100, nullptr);

    std::atomic<bool> stop{false};
    std::vector<std::thread> runs;
    for (int lane = 0; lane < lanes; ++lane) {
        runs.emplace_back([&, lane] {
            const auto sink = MakeLaneSink(state.mailbox, static_cast<size_t>(lane));
            HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            for (int32_t value = 0; !stop.load(); ++value) {
                sink->Post(NotifyCode::Progress, value);
                const ULONGLONG next = GetTickCount64() + static_cast<ULONGLONG>(period);
                // A run between two notifications: a port read that waits for its bytes.
                while (busy && !stop.load() && GetTickCount64() < next) {
                    ResetEvent(event);
                    WaitForSingleObject(event, 1);
                }
                if (!busy)
                    Sleep(static_cast<DWORD>(period));
            }
            CloseHandle(event);
        });
    }
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    MSG message;
    while (GetTickCount64() < end) {
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    stop = true;
    for (std::thread& run : runs)
        run.join();
    state.mailbox->Detach();
    std::printf("%d lanes, a notification every %d ms each, %d s%s\n", lanes, period, seconds,
                busy ? ", with port-like waits between" : "");
    if (!draw)
        std::printf("no tile changed\n");
    Report("post to taken on the window's thread", state.taken);
    Report("post to tile drawn", state.drawn);
    Report("a batch's drawing", state.drawing);
    DestroyWindow(window);
    return 0;
}
