// The status channel: its worker thread (start, posts, join) and the choice
// and opening of the status channel, with a small poller of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "comm/qx_stat_channel.h"
#include "comm_fixture.h"

using namespace commtest;

namespace {

const UINT kMsg = WM_APP + 7;

class TestPoller : public pnx::CQxStatChannel {
public:
    TestPoller(int nameKind, const char* name, std::vector<DWORD> preferred = {})
        : CQxStatChannel(nameKind, name), m_preferred(std::move(preferred)) {}
    ~TestPoller() override { EndStatusThread(); }

    int GetPrinterStatus() override { return 1; }
    DWORD EnumChannel(int index) override {
        return index >= 0 && static_cast<size_t>(index) < m_preferred.size() ? m_preferred[index] : 0;
    }
    void QxStatusThreadMain() override {
        ++starts;
        while (IsRunning()) {
            if (PostToReceiver(kMsg, static_cast<WPARAM>(delivered + 1))) ++delivered;
            Sleep(2);
        }
        // The receiver is gone before the owner waits: this post must not happen.
        postAfterStop = PostToReceiver(kMsg, 0xDEAD);
        Sleep(100);  // still busy while the owner waits
        ++finishes;
        if (finishesOutside) ++*finishesOutside;
    }

    std::atomic<int> starts{0};
    std::atomic<int> finishes{0};
    std::atomic<int> delivered{0};
    std::atomic<BOOL> postAfterStop{TRUE};
    std::atomic<int>* finishesOutside = nullptr;  // outlives the poller

private:
    std::vector<DWORD> m_preferred;
};

// The window the poller posts to, and what it received.
struct Receiver {
    HWND hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ~Receiver() { DestroyWindow(hwnd); }
    int Drain() {
        int n = 0;
        MSG msg;
        while (PeekMessageA(&msg, hwnd, kMsg, kMsg, PM_REMOVE)) {
            EXPECT_NE(0xDEADu, msg.wParam);
            ++n;
        }
        return n;
    }
};

TEST_F(CommTest, StatusThreadStartsOnceAndIsJoinedWithoutLatePosts) {
    Receiver window;
    ASSERT_NE(nullptr, window.hwnd);
    TestPoller poller(1, kPrinter);
    poller.EndStatusThread();  // nothing started: returns at once
    EXPECT_EQ(0, poller.starts.load());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        poller.delivered = 0;
        ASSERT_EQ(1, poller.StartStatusThread(window.hwnd));
        EXPECT_EQ(0, poller.StartStatusThread(window.hwnd));  // running: nothing more started
        EXPECT_EQ(window.hwnd, poller.Receiver());
        for (int i = 0; i < 500 && poller.delivered < 3; ++i) Sleep(5);
        EXPECT_GE(poller.delivered.load(), 3);

        poller.EndStatusThread();
        EXPECT_EQ(round + 1, poller.finishes.load());  // joined: the thread has ended
        EXPECT_FALSE(poller.IsRunning());
        EXPECT_EQ(nullptr, poller.Receiver());
        EXPECT_FALSE(poller.postAfterStop.load());
        EXPECT_EQ(poller.delivered.load(), window.Drain());
        Sleep(20);
        EXPECT_EQ(0, window.Drain());
    }
    EXPECT_EQ(2, poller.starts.load());
}

TEST_F(CommTest, DestroyingARunningPollerEndsItsThread) {
    Receiver window;
    std::atomic<int> finishes{0};
    {
        TestPoller poller(1, kPrinter);
        poller.finishesOutside = &finishes;
        ASSERT_EQ(1, poller.StartStatusThread(window.hwnd));
        Sleep(20);
        EXPECT_EQ(0, finishes.load());
    }
    EXPECT_EQ(1, finishes.load());
    window.Drain();
}

TEST_F(CommTest, OpenStatusChannelTakesTheFirstPreferredStatusChannel) {
    const std::vector<DWORD> preferred = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001};
    struct Row {
        std::vector<pnx::QxChannelEntry> list;
        int result;
        DWORD channel;
    } rows[] = {
        {{{4, 0x0001}, {0x10010003, 0x0004}}, 1, 0x10010003},
        {{{0x02000001, 0x8004}, {0x10000005, 0x0005}}, 1, 0x10000005},
        {{{4, 0x0001}, {0x10010003, 0x8000}}, -1, 0},  // no channel with the status bit
        {{{0x20000000, 0x0004}}, -1, 0},               // none of the preferred channels
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.channel);
        SetChannels(row.list);
        TestPoller poller(1, kPrinter, preferred);
        EXPECT_EQ(row.result, poller.OpenStatusChannel());
        EXPECT_EQ(row.channel, poller.GetChannelNo());
        EXPECT_EQ(row.result == 1 ? 1 : 0, poller.IsChannelOpen());
        poller.CloseChannel();
    }

    // No list to be had, an inert poller, an empty preference list: no channel.
    SetChannels({{0x10010003, 0x0004}});
    sim.setCallResult(1, kPrinter, "QXGetAvailableChannel", -1);
    EXPECT_EQ(-1, TestPoller(1, kPrinter, preferred).OpenStatusChannel());
    sim.clearCallResult(1, kPrinter, "QXGetAvailableChannel");
    EXPECT_EQ(-1, TestPoller(7, kPrinter, preferred).OpenStatusChannel());
    EXPECT_EQ(-1, TestPoller(1, kPrinter).OpenStatusChannel());
}

// A failed open (0 included) is reported as such and tried again later.
TEST_F(CommTest, OpenStatusChannelRetriesAfterAFailedOpen) {
    TestPoller poller(1, kPrinter, {4, 0x10010003});
    sim.setCallResult(1, kPrinter, "QXOpenChannel", 0);
    EXPECT_EQ(0, poller.OpenStatusChannel());
    EXPECT_EQ(0, poller.IsChannelOpen());
    EXPECT_EQ(0x10010003u, poller.GetChannelNo());
    sim.clearCallResult(1, kPrinter, "QXOpenChannel");
    EXPECT_EQ(1, poller.OpenStatusChannel());
    EXPECT_EQ(1, poller.IsChannelOpen());
    poller.CloseChannel();
    EXPECT_EQ(2, Count(Log(), "QXOpenChannel"));
    EXPECT_EQ(1, Count(Log(), "QXCloseChannel"));
}

}  // namespace
