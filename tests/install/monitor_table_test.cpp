// The shared monitor table through its named mappings: registration and
// hand-over with real windows, the record layout another process sees,
// mappings that exist with the wrong size or contents, and several processes
// registering at the same moment. Each test closes every handle it opened,
// so the mappings are gone again when it ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/handles.h"
#include "install/monitor_table.h"
#include "install/monitor_table_records.h"

namespace {

// Spelled out instead of taken from the layouts, so the tests open the literal names that other
// processes use. They are 20 and 21 characters long, the results MapFileName expects.
const char kSmall[] = "PnxV3MapFile_SIDM_02";
const char kLarge[] = "PnxV3MapFile2_SIDM_02";

// A small window that is not shown. STATIC is a system class, so nothing has to be registered
// first. The window belongs to the calling thread and ends with it.
HWND NewWindow() {
    return CreateWindowExA(0, "STATIC", "monitor table test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

// A real window for a registration. Its end does not unregister it, so a test can leave a record
// that names a dead window.
struct Window {
    Window() : hwnd(NewWindow()) {}
    ~Window() { Destroy(); }
    // Clears the handle, so the destructor does not destroy the window a second time.
    void Destroy() {
        if (hwnd) DestroyWindow(hwnd);
        hwnd = nullptr;
    }
    HWND hwnd;
};

// Table handles of one test, closed at its end.
struct Handles {
    // A named mapping exists as long as a handle or view of it is open. A handle left open here
    // would make the next test's SetUp fail.
    ~Handles() {
        for (HANDLE h : list)
            if (h) CloseHandle(h);
    }
    // Ends the tables in the middle of a test. The slots stay in the list as null, so indexes keep
    // counting from the start of the test and the destructor skips them.
    void CloseAll() {
        for (HANDLE& h : list) {
            if (h) CloseHandle(h);
            h = nullptr;
        }
    }
    // Gives a registration the place to store its table handle. The slot starts as null, so a call
    // that stores nothing leaves nothing to close.
    HANDLE* Next() {
        list.push_back(nullptr);
        return &list.back();
    }
    std::deque<HANDLE> list;  // push_back keeps the slots handed out valid
};

// The records of an existing mapping as another process sees them.
struct Raw {
    // A length of 0 maps the whole object. The mapping is opened, not created, so a missing table
    // shows as ok() being false. While a Raw is in scope, it keeps the table alive as well.
    explicit Raw(const char* name) : mapping(OpenFileMappingA(FILE_MAP_READ, FALSE, name)) {
        if (mapping) view.reset(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    }
    bool ok() const { return static_cast<bool>(view); }
    // The index is not checked. The caller makes sure that ok() holds and passes the record size
    // of the table it opened, 274 or 534.
    const unsigned char* Record(int i, std::size_t size) const {
        return static_cast<const unsigned char*>(view.get()) + i * size;
    }
    // The search for the terminator stops at the record's end, so a damaged name cannot lead the
    // test into the next record.
    std::string Name(int i, std::size_t size = 274) const {
        const char* p = reinterpret_cast<const char*>(Record(i, size));
        return std::string(p, strnlen(p, size));
    }
    // Copies the bytes because a window field need not be aligned: field 262 of record 0 is not a
    // multiple of 4.
    DWORD Field(int i, std::size_t offset, std::size_t size = 274) const {
        DWORD v;
        std::memcpy(&v, Record(i, size) + offset, 4);
        return v;
    }
    pnx::unique_handle mapping;
    // Declared after the mapping, so it is destroyed before it.
    pnx::unique_view view;
};

class MonitorTable : public ::testing::Test {
protected:
    // The temporary handles are closed again at once, so the check itself keeps no table alive.
    void SetUp() override {
        // No table is left from another test of this program.
        ASSERT_FALSE(pnx::unique_handle(OpenFileMappingA(FILE_MAP_READ, FALSE, kSmall)));
        ASSERT_FALSE(pnx::unique_handle(OpenFileMappingA(FILE_MAP_READ, FALSE, kLarge)));
    }
    Handles handles;
};

TEST_F(MonitorTable, MapFileName) {
    // Starts with other text to show that the call replaces it, and empties it when it fails.
    std::string out = "stale";
    std::string p260(260, 'p'), p261(261, 'p');
    EXPECT_EQ(20, pnx::GetMapFileName(out, "LQ", "LPT1:", 0));
    EXPECT_EQ(kSmall, out);
    EXPECT_EQ(20, pnx::GetMapFileName(out, p260.c_str(), "LPT1:", 0));
    EXPECT_EQ(21, pnx::GetMapFileName(out, p261.c_str(), "LPT1:", 0));
    EXPECT_EQ(kLarge, out);
    EXPECT_EQ(21, pnx::GetMapFileName(out, "", p261.c_str(), 1)) << "port mode keys by the port name";
    // Without port mode the long port name does not count: the key is the empty printer name, and
    // length 0 selects the small table.
    EXPECT_EQ(20, pnx::GetMapFileName(out, "", p261.c_str(), 0));
    EXPECT_EQ(0, pnx::GetMapFileName(out, nullptr, "LPT1:", 0));
    EXPECT_EQ("", out);
    EXPECT_EQ(0, pnx::GetMapFileName(out, "LQ", nullptr, 0));
}

TEST_F(MonitorTable, SecondWindowHandsOverUntilTheFirstDies) {
    Window first, second;
    // A value that is not null, so the check below proves that a successful registration clears
    // it.
    HWND other = reinterpret_cast<HWND>(1);
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow("LQ Printer", "LPT1:", 1)) << "no table yet";
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("LQ Printer", "LPT1:", 1, first.hwnd, &other, handles.Next()));
    EXPECT_EQ(nullptr, other);
    ASSERT_NE(nullptr, handles.list[0]);
    EXPECT_EQ(first.hwnd, pnx::FindMonitorWindow("LQ Printer", "LPT1:", 1));
    // Kinds 1 and 2 are both slot 0. The empty port makes no difference, as a printer name is
    // given and is the key.
    EXPECT_EQ(first.hwnd, pnx::FindMonitorWindow("lq printer", "", 2)) << "kinds 1 and 2 share a field";
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow("LQ Printer", "LPT1:", 0));

    // Result 1 means that a window is there already; it comes back in other, and the record keeps
    // it.
    EXPECT_EQ(1, pnx::RegisterMonitorWindow("LQ PRINTER", "LPT1:", 1, second.hwnd, &other, handles.Next()));
    EXPECT_EQ(first.hwnd, other);

    // The record still holds the handle of the dead window. Find must not return it, and the next
    // registration takes the field over.
    first.Destroy();  // without unregistering
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow("LQ Printer", "LPT1:", 1));
    EXPECT_EQ(0, pnx::RegisterMonitorWindow("LQ Printer", "LPT1:", 1, second.hwnd, &other, handles.Next()));
    EXPECT_EQ(second.hwnd, pnx::FindMonitorWindow("LQ Printer", "LPT1:", 1));
    // The registered window itself asking again is told that it is there.
    other = nullptr;
    EXPECT_EQ(1, pnx::RegisterMonitorWindow("LQ Printer", "LPT1:", 1, second.hwnd, &other, handles.Next()));
    EXPECT_EQ(second.hwnd, other);

    Raw raw(kSmall);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ("LQ Printer", raw.Name(0)) << "the first registration's spelling stays";
    // A window handle has 32 significant bits also in a 64-bit process, so it fits the four-byte
    // field.
    EXPECT_EQ(HandleToULong(second.hwnd), raw.Field(0, 262));
    // Four registrations under one name, apart from case, used a single record, so the end marker
    // is in record 1.
    EXPECT_EQ(0xFF, raw.Record(1, 274)[0]);
}

TEST_F(MonitorTable, StatusAndPreferencesShareOneRecord) {
    Window status, prefs, next;
    HWND other;
    // Both slots are taken before either is filled. The first pointer stays valid because the
    // deque does not move its elements on push_back.
    HANDLE* tStatus = handles.Next();
    HANDLE* tPrefs = handles.Next();
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("LQ-1", "LPT1:", 1, status.hwnd, &other, tStatus));
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("lq-1", "LPT1:", 0, prefs.hwnd, &other, tPrefs));
    Raw raw(kSmall);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(HandleToULong(status.hwnd), raw.Field(0, 262));
    // Kind 0 uses slot 1, at 262 + 4 = 266, next to the status window in slot 0.
    EXPECT_EQ(HandleToULong(prefs.hwnd), raw.Field(0, 266));
    EXPECT_EQ(0xFF, raw.Record(1, 274)[0]) << "one record for both";

    // The final 0 selects the printer name as the key. One field is cleared and the record stays,
    // since the preferences window still holds it.
    pnx::UnregisterMonitorWindow(*tStatus, "LQ-1", "LPT1:", 1, 0);
    EXPECT_EQ("LQ-1", raw.Name(0)) << "still live";
    EXPECT_EQ(0u, raw.Field(0, 262));
    EXPECT_EQ(prefs.hwnd, pnx::FindMonitorWindow("LQ-1", "", 0));
    pnx::UnregisterMonitorWindow(*tPrefs, "LQ-1", "LPT1:", 0, 0);
    EXPECT_EQ(0, raw.Record(0, 274)[0]) << "freed";
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow("LQ-1", "", 0));

    // Kind 3 goes to slot 2 at offset 270. The %s in the name would show if the name were used as
    // a format string somewhere on its way into the table.
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("Another%sPrinter", "LPT2:", 3, next.hwnd, &other, handles.Next()));
    EXPECT_EQ("Another%sPrinter", raw.Name(0)) << "the freed record is reused, the name stored verbatim";
    EXPECT_EQ(HandleToULong(next.hwnd), raw.Field(0, 270));
    EXPECT_EQ(0u, raw.Field(0, 266));
    EXPECT_EQ(next.hwnd, pnx::FindMonitorWindow("ANOTHER%SPRINTER", "", 3));
}

TEST_F(MonitorTable, PortModeUsesThePortNameAndItsTable) {
    Window w, v;
    HWND other;
    // 300 characters are more than the 260 of the small table, so the port goes to the large one,
    // with 534-byte records and slot 0 at 522.
    std::string port(300, 'u');
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("", port.c_str(), 1, w.hwnd, &other, handles.Next()));
    // The registration must not create the small table on the side.
    EXPECT_FALSE(pnx::unique_handle(OpenFileMappingA(FILE_MAP_READ, FALSE, kSmall)));
    Raw raw(kLarge);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(port, raw.Name(0, 534));
    EXPECT_EQ(HandleToULong(w.hwnd), raw.Field(0, 522, 534));
    EXPECT_EQ(w.hwnd, pnx::FindMonitorWindow("", port.c_str(), 1));
    // Register and Find turn to the port when the printer name is empty; here the last argument 1
    // selects port mode.
    pnx::UnregisterMonitorWindow(handles.list[0], "", port.c_str(), 1, 1);
    EXPECT_EQ(0, raw.Record(0, 534)[0]);

    // The length of the key picks the table, not the mode: this port name of six characters lies
    // in the small one.
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("", "USB001", 1, v.hwnd, &other, handles.Next()));
    EXPECT_EQ(v.hwnd, pnx::FindMonitorWindow("", "usb001", 1));
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow("Some printer", "USB001", 1)) << "a printer name keys by itself";
}

TEST_F(MonitorTable, KindsAndKeysOutsideTheTable) {
    Window w;
    HWND other = reinterpret_cast<HWND>(1);
    HANDLE* table = handles.Next();
    // A kind without a slot gets result 1 although no window is there, so a caller has to look at
    // other as well. No table is opened either, and the handle stays null.
    for (int kind : {4, -1}) {
        EXPECT_EQ(1, pnx::RegisterMonitorWindow("LQ", "LPT1:", kind, w.hwnd, &other, table)) << kind;
        EXPECT_EQ(nullptr, other);
        EXPECT_EQ(nullptr, *table);
    }
    // 520 is the longest key that fits the large table; one character more is refused with 2.
    std::string tooLong(521, 'k'), largest(520, 'k');
    EXPECT_EQ(2, pnx::RegisterMonitorWindow(tooLong.c_str(), "LPT1:", 1, w.hwnd, &other, table));
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow(tooLong.c_str(), "", 1));
    EXPECT_EQ(2, pnx::RegisterMonitorWindow("", "", 1, w.hwnd, &other, table)) << "no name at all";
    EXPECT_EQ(2, pnx::RegisterMonitorWindow("\xFFLQ", "", 1, w.hwnd, &other, table));
    EXPECT_EQ(2, pnx::RegisterMonitorWindow("LQ", "", 1, w.hwnd, &other, nullptr));
    EXPECT_EQ(2, pnx::RegisterMonitorWindow(nullptr, "LPT1:", 1, w.hwnd, &other, table));

    ASSERT_EQ(0, pnx::RegisterMonitorWindow(largest.c_str(), "LPT1:", 1, w.hwnd, &other, handles.Next()));
    EXPECT_EQ(w.hwnd, pnx::FindMonitorWindow(largest.c_str(), "", 1));
    // Kind 7 has no slot, so nothing is found although the name is in the table.
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow(largest.c_str(), "", 7));
    pnx::UnregisterMonitorWindow(handles.list.back(), largest.c_str(), "", 5, 0);  // nothing
    EXPECT_EQ(w.hwnd, pnx::FindMonitorWindow(largest.c_str(), "", 1));
}

// Another process made the mapping: smaller than the layout, filled with
// garbage, or an object of another type under the mapping's name.
TEST_F(MonitorTable, MappingsMadeByOthers) {
    Window w;
    HWND other;
    {
        // A view covers whole pages, so 600 bytes appear as 4096, which hold 14 records of 274
        // bytes. By its own size the mapping holds two. The limits below allow for both.
        pnx::unique_handle small(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 600, kSmall));
        ASSERT_TRUE(small);
        int registered = 0, result = 0;
        // 40 attempts are more than a page has records, so the loop ends with a refusal and result
        // keeps its code. Each attempt gets its own handle slot.
        for (int i = 0; i < 40 && (result = pnx::RegisterMonitorWindow(("P" + std::to_string(i)).c_str(), "",
                                                                       1, w.hwnd, &other, handles.Next())) == 0;
             ++i)
            ++registered;
        EXPECT_EQ(2, result) << "the table ends where the mapping ends";
        EXPECT_GE(registered, 2);
        EXPECT_LE(registered, 15) << "no more records than one page holds";
        EXPECT_EQ(w.hwnd, pnx::FindMonitorWindow("p1", "", 1));
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow("P99", "", 1));
    }
    // The registrations hold handles to the 600-byte mapping. Without closing them, the next
    // CreateFileMapping would open that mapping instead of making a new one.
    handles.CloseAll();
    {
        pnx::unique_handle bad(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 137000, kSmall));
        ASSERT_TRUE(bad);
        pnx::unique_view view(MapViewOfFile(bad.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_TRUE(view);
        std::memset(view.get(), 'Q', 137000);
        // Equals a whole name field. It must not match, as no terminator follows, and with neither
        // a free record nor an end marker there is no room to add it.
        std::string name(260, 'Q');
        EXPECT_EQ(2, pnx::RegisterMonitorWindow(name.c_str(), "", 1, w.hwnd, &other, handles.Next()));
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow(name.c_str(), "", 1));
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow("Q", "", 1));
    }
    handles.CloseAll();
    {
        // Named kernel objects of different types share one namespace. While a mutex has this
        // name, a mapping can be neither created nor opened under it.
        pnx::unique_handle mutex(CreateMutexA(nullptr, FALSE, kSmall));
        ASSERT_TRUE(mutex);
        HANDLE* table = handles.Next();
        EXPECT_EQ(2, pnx::RegisterMonitorWindow("LQ", "", 1, w.hwnd, &other, table));
        EXPECT_EQ(nullptr, *table);
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow("LQ", "", 1));
    }
}

// --- Several processes at once -------------------------------------------

const char kStartEvent[] = "PnxMonitorTableTest_Start";
const char kDoneSemaphore[] = "PnxMonitorTableTest_Done";
const char kFinishEvent[] = "PnxMonitorTableTest_Finish";
// Four children with 60 names each and the shared name make 241 live names at most, well below the
// 499 a table takes.
constexpr int kChildren = 4;
constexpr int kNamesPerChild = 60;
// A round replaces the 30 even names of a child, so the eight rounds make 240 replacements per
// child.
constexpr int kRounds = 8;

// One child: registers "Shared" (one of all children wins), then its own
// names; then, round after round, frees every second one and registers new
// names in their place, which compete for the freed records. Its windows
// live until the parent has looked. Exit code: 10 * result of "Shared" +
// number of failed registrations.
std::string ChildName(const std::string& prefix, int round, int i) {
    // Round 0 and odd numbers give the plain name, even numbers in later rounds carry the round:
    // for prefix "C1_" and round 3, number 5 is "C1_5" and number 4 is "C1_r3_4".
    return prefix + (round == 0 || i % 2 ? std::string() : "r" + std::to_string(round) + "_") + std::to_string(i);
}

// Runs in a process of its own and reports through the exit code alone, as the parent does not see
// its test output. The parent has created the three objects before, so a child that cannot open
// one gives up.
int ChildRegister(const std::string& prefix) {
    pnx::unique_handle start(OpenEventA(SYNCHRONIZE, FALSE, kStartEvent));
    pnx::unique_handle done(OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, kDoneSemaphore));
    pnx::unique_handle finish(OpenEventA(SYNCHRONIZE, FALSE, kFinishEvent));
    if (!start || !done || !finish) return 99;
    // Made before the wait, so that after the start signal the children go straight to
    // registering.
    HWND hwnd = NewWindow();
    if (!hwnd) return 98;
    // Handles in the order of registration: index 0 belongs to "Shared", index 1 to the first name
    // of this child, which the unregistering below uses.
    std::vector<HANDLE> tables;
    auto reg = [&](const std::string& name) {
        HWND other;
        HANDLE table = nullptr;
        int r = pnx::RegisterMonitorWindow(name.c_str(), "LPT1:", 1, hwnd, &other, &table);
        tables.push_back(table);
        return r;
    };
    // Holds the children back until the last one has been started; otherwise the first could
    // finish before the others compete.
    WaitForSingleObject(start.get(), 30000);
    int failures = 0;
    // 0 for the child that wins the name, 1 for the others, which find the winner's window.
    int shared = reg("Shared");
    for (int i = 0; i < kNamesPerChild; ++i) failures += reg(ChildName(prefix, 0, i)) != 0;
    for (int round = 1; round <= kRounds; ++round) {
        // The old name goes first, then the new one comes, so a child does not hold more than its
        // 60 names. Round 1 frees the plain names of round 0.
        for (int i = 0; i < kNamesPerChild; i += 2) {
            pnx::UnregisterMonitorWindow(tables[1], ChildName(prefix, round - 1, i).c_str(), "LPT1:", 1, 0);
            failures += reg(ChildName(prefix, round, i)) != 0;
        }
    }
    ReleaseSemaphore(done.get(), 1, nullptr);
    // Keeps the window and the table handles until the parent has read the table and asked for the
    // owner of the "Shared" window.
    WaitForSingleObject(finish.get(), 60000);
    for (HANDLE t : tables)
        if (t) CloseHandle(t);
    DestroyWindow(hwnd);
    // 0 for the winner and 10 for the others when no registration failed.
    return 10 * shared + failures;
}

TEST_F(MonitorTable, ConcurrentProcessesNeverShareARecord) {
    // A manual-reset event: one SetEvent releases all children, where an auto-reset event would
    // let a single one through. The same holds for finish.
    pnx::unique_handle start(CreateEventA(nullptr, TRUE, FALSE, kStartEvent));
    // Starts at 0 and is raised by one for a finished child, so the parent waits on it once per
    // child.
    pnx::unique_handle done(CreateSemaphoreA(nullptr, 0, kChildren, kDoneSemaphore));
    pnx::unique_handle finish(CreateEventA(nullptr, TRUE, FALSE, kFinishEvent));
    ASSERT_TRUE(start && done && finish);
    // Holding the table keeps it alive for the look at the end.
    pnx::unique_handle table(pnx::OpenMonitorTable("x", kSmall));
    ASSERT_TRUE(table);

    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof(exe)), 0u);
    std::vector<PROCESS_INFORMATION> children;
    for (int c = 0; c < kChildren; ++c) {
        char cmd[MAX_PATH + 64];
        // Starts this same program again; main sees the switch and runs the child instead of the
        // tests. The quotes keep a path with spaces together.
        std::snprintf(cmd, sizeof(cmd), "\"%s\" --child-register C%d_", exe, c);
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        // No handles are inherited; the children find the events, the semaphore and the table by
        // name.
        ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        children.push_back(pi);
    }
    SetEvent(start.get());
    for (int c = 0; c < kChildren; ++c) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done.get(), 60000));

    // Every name the children hold is in the table exactly once.
    std::multiset<std::string> names;
    Raw raw(kSmall);
    ASSERT_TRUE(raw.ok());
    int end = -1;
    std::map<std::string, DWORD> windows;
    // Stops after the 500 records of the small table even if no end marker is found.
    for (int i = 0; i < 500; ++i) {
        const unsigned char* rec = raw.Record(i, 274);
        if (rec[0] == 0xFF) {
            end = i;
            break;
        }
        if (rec[0] == 0) continue;
        names.insert(raw.Name(i));
        windows[raw.Name(i)] = raw.Field(i, 262);
    }
    std::multiset<std::string> expected = {"Shared"};
    for (int c = 0; c < kChildren; ++c) {
        std::string prefix = "C" + std::to_string(c) + "_";
        // After the last round the even names carry "r8_", while the odd ones are still those of
        // round 0.
        for (int i = 0; i < kNamesPerChild; ++i) expected.insert(ChildName(prefix, kRounds, i));
    }
    EXPECT_EQ(expected, names);
    EXPECT_GE(end, static_cast<int>(expected.size()));
    // No more than 1 + 4 * 60 = 241 names are live at a time, and the marker moves just when no
    // record is free. Together with the check above, it must stand at exactly 241.
    EXPECT_LE(end, 1 + kChildren * kNamesPerChild) << "freed records are reused";
    DWORD sharedOwner = 0;
    // Asked before the finish signal, because the winner destroys its window after it and the
    // handle would then name no process.
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<UINT_PTR>(windows["Shared"])), &sharedOwner);

    SetEvent(finish.get());
    int winners = 0;
    DWORD winnerPid = 0;
    for (PROCESS_INFORMATION& pi : children) {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 60000));
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // Other codes mean failed registrations or a child that could not start: 12, for instance,
        // is a child that lost "Shared" and failed twice.
        EXPECT_TRUE(code == 0 || code == 10) << "child exit code " << code;
        if (code == 0) {
            ++winners;
            winnerPid = pi.dwProcessId;
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    EXPECT_EQ(1, winners) << "one process registers \"Shared\", the others find its window";
    EXPECT_EQ(winnerPid, sharedOwner) << "\"Shared\" holds the winner's window";
}

// --- Another process writing into the table ------------------------------

// One child: opens the small table and writes over it (ff: every byte 0xFF,
// zero: every byte 0, random: bytes of a fixed generator, names: the first
// eight records all 'N', names without an end and window fields of
// garbage), or takes the table's lock and ends without giving it back
// (abandon), or takes it and keeps it for a minute (hold). Exit code 0 when
// done.
int ChildScribble(const std::string& how) {
    if (how == "abandon" || how == "hold") {
        pnx::unique_handle lock(CreateMutexA(nullptr, FALSE, pnx::kMonitorTableMutexName));
        // An abandoned lock counts as a failure too, so the child goes on just when it took the
        // lock in the regular way.
        if (!lock || WaitForSingleObject(lock.get(), 5000) != WAIT_OBJECT_0) return 99;
        if (how == "hold") {
            // Set after the lock is taken, so the parent knows that its own registration will have
            // to wait.
            pnx::unique_handle held(OpenEventA(EVENT_MODIFY_STATE, FALSE, "PnxMonitorTableTest_Held"));
            if (held) SetEvent(held.get());
            Sleep(60000);
        }
        ExitProcess(0);  // still the owner: the lock is left abandoned
    }
    pnx::unique_handle mapping(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kSmall));
    if (!mapping) return 98;
    pnx::unique_view view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) return 97;
    MEMORY_BASIC_INFORMATION info;
    // Asks for the size of the view, which is in whole pages, so the memsets reach its end without
    // relying on the layout's size.
    if (VirtualQuery(view.get(), &info, sizeof(info)) != sizeof(info)) return 96;
    unsigned char* p = static_cast<unsigned char*>(view.get());
    const std::size_t size = info.RegionSize;
    if (how == "ff") {
        std::memset(p, 0xFF, size);
    } else if (how == "zero") {
        std::memset(p, 0, size);
    } else if (how == "random") {
        // A fixed start value gives the same bytes in each run. That matters because the next
        // registration needs a record whose first byte is 0 or 0xFF somewhere among them.
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            p[i] = static_cast<unsigned char>(x >> 16);
        }
    } else if (how == "names") {
        // Covers records 0 to 7, which include the three registered ones and the end marker in
        // record 3. The walk has to get past them to find room.
        std::memset(p, 'N', 8 * 274);
    } else {
        return 95;
    }
    return 0;
}

// The table overwritten by another process while windows of this process are
// registered: the walks survive what they find, nothing waits beyond the
// table's lock time, and the next registration works.
TEST_F(MonitorTable, OverwrittenByAnotherProcessWhileWindowsAreRegistered) {
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof(exe)), 0u);
    for (const char* how : {"ff", "zero", "random", "names", "abandon"}) {
        SCOPED_TRACE(how);
        {
            Window a, b, c, next;
            HWND other = nullptr;
            ASSERT_EQ(0, pnx::RegisterMonitorWindow("Printer A", "LPT1:", 1, a.hwnd, &other, handles.Next()));
            ASSERT_EQ(0, pnx::RegisterMonitorWindow("Printer B", "LPT1:", 2, b.hwnd, &other, handles.Next()));
            ASSERT_EQ(0, pnx::RegisterMonitorWindow("Printer C", "LPT1:", 1, c.hwnd, &other, handles.Next()));
            // A lock is left abandoned only while another process has it
            // open, as one does that waits for it at that moment.
            pnx::unique_handle lockOpen;
            if (std::strcmp(how, "abandon") == 0)
                lockOpen.reset(CreateMutexA(nullptr, FALSE, pnx::kMonitorTableMutexName));
            char cmd[MAX_PATH + 64];
            std::snprintf(cmd, sizeof(cmd), "\"%s\" --child-scribble %s", exe, how);
            STARTUPINFOA si = {};
            si.cb = sizeof(si);
            PROCESS_INFORMATION pi = {};
            ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
            pnx::unique_handle process(pi.hProcess), thread(pi.hThread);
            // The child has ended before the table is read, so the overwriting is complete and
            // does not run alongside the walks.
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 30000));
            DWORD code = 1;
            GetExitCodeProcess(pi.hProcess, &code);
            ASSERT_EQ(0u, code);

            const DWORD start = GetTickCount();
            for (const char* name : {"Printer A", "Printer B", "Printer C", "Nnnn"}) {
                HWND found = pnx::FindMonitorWindow(name, "LPT1:", 1);
                // The name may be gone or still there, depending on the case, but garbage from a
                // window field must not come back as a window.
                EXPECT_TRUE(found == nullptr || found == a.hwnd || found == b.hwnd || found == c.hwnd) << name;
            }
            pnx::UnregisterMonitorWindow(handles.list[0], "Printer A", "LPT1:", 1, 0);
            EXPECT_EQ(0, pnx::RegisterMonitorWindow("Printer Next", "LPT1:", 1, next.hwnd, &other, handles.Next()));
            EXPECT_EQ(next.hwnd, pnx::FindMonitorWindow("Printer Next", "LPT1:", 1));
            // In the abandon case this shows that the lock is taken over at once instead of being
            // waited for until the lock time ends.
            EXPECT_LT(GetTickCount() - start, 5000u);
            pnx::UnregisterMonitorWindow(handles.list.back(), "Printer Next", "LPT1:", 1, 0);
        }
        // Lets the damaged table go, so the next case starts with a new one.
        handles.CloseAll();
    }
}

// A process that takes the table's lock and hangs: a registration gives up
// after the lock time and says the table cannot be used; once that process
// is gone, the lock it abandoned is taken and registrations work again.
TEST_F(MonitorTable, LockHeldByAHangingProcess) {
    Window w;
    HWND other = nullptr;
    ASSERT_EQ(0, pnx::RegisterMonitorWindow("Printer A", "LPT1:", 1, w.hwnd, &other, handles.Next()));
    // Created before the child starts, as the child just opens it and goes on without a signal if
    // it is missing.
    pnx::unique_handle held(CreateEventA(nullptr, TRUE, FALSE, "PnxMonitorTableTest_Held"));
    ASSERT_TRUE(held);
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof(exe)), 0u);
    char cmd[MAX_PATH + 64];
    std::snprintf(cmd, sizeof(cmd), "\"%s\" --child-scribble hold", exe);
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    pnx::unique_handle process(pi.hProcess), thread(pi.hThread);
    // Without this wait the registration could get the lock before the child has it, and would
    // succeed.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.get(), 30000));

    DWORD start = GetTickCount();
    EXPECT_EQ(pnx::kMonitorTableUnusable,
              pnx::RegisterMonitorWindow("Printer B", "LPT1:", 1, w.hwnd, &other, handles.Next()));
    const DWORD waited = GetTickCount() - start;
    // The lower limit shows that the call waited for the lock instead of refusing at once, the
    // upper one that it gave up well before the child's minute was over.
    EXPECT_GE(waited, 9000u);
    EXPECT_LT(waited, 20000u);

    TerminateProcess(pi.hProcess, 1);
    // TerminateProcess returns before the process has ended; the lock counts as abandoned once its
    // owning thread is gone.
    WaitForSingleObject(pi.hProcess, 30000);
    start = GetTickCount();
    // The same window under a second name is accepted, as a record is found by name and not by
    // window.
    EXPECT_EQ(0, pnx::RegisterMonitorWindow("Printer B", "LPT1:", 1, w.hwnd, &other, handles.Next()));
    EXPECT_EQ(w.hwnd, pnx::FindMonitorWindow("Printer B", "LPT1:", 1));
    EXPECT_LT(GetTickCount() - start, 5000u);
}

}  // namespace


// The switches are looked at before the tests are set up, so a child runs no tests, and its result
// becomes the exit code the parent reads. The argument after the switch is the name prefix or the
// kind of damage.
int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child-register") == 0) return ChildRegister(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--child-scribble") == 0) return ChildScribble(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
