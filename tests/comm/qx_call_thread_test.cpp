// The binding's thread with jobs of the test's own: a call handed over and
// waited for later (Begin, Call::Wait) keeps the rules of a call waited for
// at once (Run): the answer when it comes within the bound, the bound counted
// from the hand-over, a late answer that reaches nobody, a busy thread that
// refuses at once, and a call nobody waited for that still leaves the thread
// as a time-out would.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>

#include "comm/qx_call_thread.h"
#include "frame/handles.h"

namespace {

using pnx::QxCallThread;
using pnx::QxJob;

// Short bounds keep the program quick; what a stuck call is allowed beyond
// its bound is generous, so that a slow machine fails nothing.
const DWORD kBoundMs = 300;
const DWORD kSlackMs = 3000;
const int kCanary = -77;

DWORD Elapsed(DWORD start) { return GetTickCount() - start; }

// A job that answers `answer` once the gate is opened; it records that it
// ran and what its dropped handler was given. Its state is shared with the
// job, and the gate opens when the test is done with it, so that a test that
// fails early leaves no job behind that touches the test's frame.
class GatedJob {
public:
    GatedJob() : m_state(std::make_shared<State>()) {}
    ~GatedJob() { Open(); }

    QxJob Make(int answer) {
        std::shared_ptr<State> state = m_state;
        QxJob job;
        job.run = [state, answer] {
            state->entered = true;
            WaitForSingleObject(state->gate.get(), INFINITE);
            return answer;
        };
        job.dropped = [state](int result) { state->dropped = result; };
        return job;
    }
    void Open() { SetEvent(m_state->gate.get()); }
    bool WaitEntered() const {
        for (DWORD start = GetTickCount(); Elapsed(start) < kSlackMs; Sleep(5))
            if (m_state->entered) return true;
        return false;
    }
    // What the dropped handler was given. The thread runs the handler after
    // it is free again, so a test that saw it free waits for the handler.
    int Dropped() const {
        for (DWORD start = GetTickCount(); Elapsed(start) < kSlackMs; Sleep(5))
            if (m_state->dropped != kCanary) break;
        return m_state->dropped;
    }

private:
    struct State {
        pnx::unique_handle gate{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
        std::atomic<bool> entered{false};
        std::atomic<int> dropped{kCanary};
    };
    std::shared_ptr<State> m_state;
};

QxJob Answer(int value, std::atomic<int>* runs = nullptr) {
    QxJob job;
    job.run = [value, runs] {
        if (runs) ++*runs;
        return value;
    };
    return job;
}

// Waits until a job that was stuck has returned and the thread is free.
bool WaitNotBusy(QxCallThread& thread) {
    for (DWORD start = GetTickCount(); Elapsed(start) < kSlackMs; Sleep(5))
        if (!thread.Busy()) return true;
    return false;
}

class QxCallThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_thread = QxCallThread::Start()); }
    void TearDown() override {
        if (m_thread) {
            EXPECT_TRUE(m_thread->Stop(kSlackMs, nullptr));
        }
    }
    std::shared_ptr<QxCallThread> m_thread;
};

TEST_F(QxCallThreadTest, CallHandedOverIsAnsweredWhileTheCallerWorks) {
    std::atomic<int> runs{0};
    QxCallThread::Call call = QxCallThread::Begin(m_thread, Answer(42, &runs), kBoundMs);
    // The caller's own work: the job runs on the thread meanwhile.
    for (DWORD start = GetTickCount(); runs == 0 && Elapsed(start) < kSlackMs;) Sleep(1);
    EXPECT_EQ(1, runs.load());
    int result = kCanary;
    EXPECT_EQ(QxCallThread::kAnswered, call.Wait(&result));
    EXPECT_EQ(42, result);
    // Once only.
    result = kCanary;
    EXPECT_EQ(QxCallThread::kStopped, call.Wait(&result));
    EXPECT_EQ(kCanary, result);
}

// The bound counts from the hand-over: after caller's work longer than the
// bound, an answer that came meanwhile is still the answer, and a job that
// is still stuck is left at once, not after another bound.
TEST_F(QxCallThreadTest, CallersOwnWorkCountsAgainstTheBound) {
    QxCallThread::Call answered = QxCallThread::Begin(m_thread, Answer(7), kBoundMs);
    Sleep(kBoundMs + 50);
    int result = kCanary;
    EXPECT_EQ(QxCallThread::kAnswered, answered.Wait(&result));
    EXPECT_EQ(7, result);

    GatedJob stuck;
    QxCallThread::Call call = QxCallThread::Begin(m_thread, stuck.Make(8), kBoundMs);
    ASSERT_TRUE(stuck.WaitEntered());
    Sleep(kBoundMs + 50);
    const DWORD waitStart = GetTickCount();
    result = kCanary;
    EXPECT_EQ(QxCallThread::kTimedOut, call.Wait(&result));
    EXPECT_LT(Elapsed(waitStart), kBoundMs);  // at once: the bound had passed
    EXPECT_EQ(kCanary, result);
    stuck.Open();
    ASSERT_TRUE(WaitNotBusy(*m_thread));
    EXPECT_EQ(8, stuck.Dropped());
}

// A stuck job: the wait ends within the bound counted from the hand-over,
// the thread refuses at once until the job is back, and the late answer
// goes to the job's dropped handler, never to the caller's result.
TEST_F(QxCallThreadTest, StuckCallIsLeftAfterItsBoundAndItsLateAnswerIsDropped) {
    GatedJob stuck;
    const DWORD start = GetTickCount();
    QxCallThread::Call call = QxCallThread::Begin(m_thread, stuck.Make(5), kBoundMs);
    ASSERT_TRUE(stuck.WaitEntered());
    int result = kCanary;
    EXPECT_EQ(QxCallThread::kTimedOut, call.Wait(&result));
    EXPECT_LT(Elapsed(start), kBoundMs + kSlackMs);
    EXPECT_EQ(kCanary, result);
    EXPECT_TRUE(m_thread->Busy());

    // Refused at once while it is stuck, both ways of calling.
    std::atomic<int> runs{0};
    EXPECT_EQ(QxCallThread::kBusy, m_thread->Run(Answer(1, &runs), kBoundMs, &result));
    QxCallThread::Call refused = QxCallThread::Begin(m_thread, Answer(2, &runs), kBoundMs);
    EXPECT_EQ(QxCallThread::kBusy, refused.Wait(&result));
    EXPECT_EQ(kCanary, result);

    stuck.Open();
    ASSERT_TRUE(WaitNotBusy(*m_thread));
    EXPECT_EQ(5, stuck.Dropped());
    EXPECT_EQ(kCanary, result);
    EXPECT_EQ(0, runs.load());  // nothing refused ran later
    EXPECT_EQ(QxCallThread::kAnswered, m_thread->Run(Answer(3), kBoundMs, &result));
    EXPECT_EQ(3, result);
}

// A call queued behind a stuck one that times out is taken out of the queue:
// it never runs for nobody, and it does not make the thread busy itself.
TEST_F(QxCallThreadTest, CallQueuedBehindAStuckOneIsTakenOutWhenItTimesOut) {
    GatedJob stuck;
    QxCallThread::Call first = QxCallThread::Begin(m_thread, stuck.Make(1), kSlackMs * 2);
    ASSERT_TRUE(stuck.WaitEntered());
    std::atomic<int> runs{0};
    QxCallThread::Call second = QxCallThread::Begin(m_thread, Answer(2, &runs), kBoundMs);
    int result = kCanary;
    EXPECT_EQ(QxCallThread::kTimedOut, second.Wait(&result));
    EXPECT_FALSE(m_thread->Busy());
    stuck.Open();
    EXPECT_EQ(QxCallThread::kAnswered, first.Wait(&result));
    EXPECT_EQ(1, result);
    EXPECT_EQ(QxCallThread::kAnswered, m_thread->Run(Answer(3), kBoundMs, &result));
    EXPECT_EQ(0, runs.load());
}

// A call dropped without a wait is waited for within its bound: a stuck one
// leaves the thread busy and its answer dropped, as a time-out does.
TEST_F(QxCallThreadTest, CallNobodyWaitedForIsGivenUpWithinItsBound) {
    GatedJob stuck;
    const DWORD start = GetTickCount();
    {
        QxCallThread::Call call = QxCallThread::Begin(m_thread, stuck.Make(9), kBoundMs);
        ASSERT_TRUE(stuck.WaitEntered());
    }
    EXPECT_LT(Elapsed(start), kBoundMs + kSlackMs);
    EXPECT_TRUE(m_thread->Busy());
    stuck.Open();
    ASSERT_TRUE(WaitNotBusy(*m_thread));
    EXPECT_EQ(9, stuck.Dropped());

    // A moved call is waited for once, by its new owner.
    std::atomic<int> runs{0};
    QxCallThread::Call moved;
    {
        QxCallThread::Call call = QxCallThread::Begin(m_thread, Answer(4, &runs), kBoundMs);
        moved = std::move(call);
    }
    int result = kCanary;
    EXPECT_EQ(QxCallThread::kAnswered, moved.Wait(&result));
    EXPECT_EQ(4, result);
    EXPECT_EQ(1, runs.load());
}

TEST_F(QxCallThreadTest, CallsAfterStopAreRefused) {
    ASSERT_TRUE(m_thread->Stop(kSlackMs, nullptr));
    std::atomic<int> runs{0};
    QxCallThread::Call call = QxCallThread::Begin(m_thread, Answer(1, &runs), kBoundMs);
    int result = kCanary;
    EXPECT_EQ(QxCallThread::kStopped, call.Wait(&result));
    QxCallThread::Call none = QxCallThread::Begin(nullptr, Answer(1, &runs), kBoundMs);
    EXPECT_EQ(QxCallThread::kStopped, none.Wait(&result));
    EXPECT_EQ(kCanary, result);
    EXPECT_EQ(0, runs.load());
    m_thread.reset();
}

}  // namespace
