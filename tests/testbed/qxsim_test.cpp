// The simulated communication library as its callers meet it: loaded from
// the bin directory and driven through its exports.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qxsim_control.h"

namespace {

const char kPrinter[] = "LQ-TEST Printer";
const char kPort[] = "LPT1:";
// Fill byte for output buffers. A position that still holds it after a call was not written, which
// is how the tests prove that a refused call left the buffer alone and that a successful one
// stopped at its length.
const char kCanary = '\x5A';

// The cut keeps the last separator, so callers append a file name directly. Without a separator,
// npos + 1 wraps to 0 and the result is empty.
std::string BinDir() {
    char path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

// The process id keeps test processes running at the same time apart, and the stem separates the
// files within one process. GetTempPathA ends its result with a backslash, so the format adds
// none.
std::string TempFile(const char* stem) {
    char dir[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, dir);
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%sqxsim_test_%lu_%s", dir, GetCurrentProcessId(), stem);
    return name;
}

void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode keeps "\n" a single byte, so the scenario parser sees exactly the text given
    // here.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// A file that cannot be opened reads as an empty string. Binary mode keeps line ends as stored, so
// a comparison with the log text is byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class QxSim : public ::testing::Test {
protected:
    void SetUp() override {
        // A null value deletes the variable. This comes before Load so that a setting inherited
        // from the shell cannot bring a scenario or a log file into a test.
        SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
        SetEnvironmentVariableA("QXSIM_LOG", nullptr);
        ASSERT_TRUE(api.Load((BinDir() + "QXAPI.DLL").c_str()));
        // Both calls go through exports, so they must follow a successful Load. They drop state
        // and log lines that an earlier test may have left in the library.
        api.reset();
        api.clearLog();
    }
    // The environment belongs to the whole process. Clearing it here also covers tests that leave
    // early through a failed ASSERT, since TearDown still runs then.
    void TearDown() override {
        SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
        SetEnvironmentVariableA("QXSIM_LOG", nullptr);
    }

    // A printer with a status channel and a data channel, reached by name and port.
    void AddPrinter() {
        // A failed ASSERT returns from this helper only; the calling test carries on with a
        // printer that is not fully set up.
        ASSERT_EQ(0, api.addPrinter(1, kPrinter));
        ASSERT_EQ(0, api.addAlias(1, kPrinter, 0, kPort));
        // Each entry takes 8 bytes in the channel list: a 4-byte channel number, 2 bytes of mode
        // and 2 zero bytes. The tests' size of 16 is these two entries.
        const QxSimChannel channels[] = {{0x10010003u, 0x0004, 0}, {0x10000003u, 0x8001, 0}};
        ASSERT_EQ(0, api.setChannels(1, kPrinter, channels, 2));
    }

    // Returns the raw result, so callers must check that it is above 0 before using it as a
    // handle.
    int Open() { return api.openChannel(1, kPrinter, 0x10010003u); }

    qxsim::Api api;
};

TEST_F(QxSim, ChannelListFollowsSizeThenData) {
    AddPrinter();
    int size = 0;
    // A null buffer makes this a size query: the answer is -4 and size receives the bytes needed,
    // 2 * 8 = 16.
    EXPECT_EQ(-4, api.getAvailableChannel(1, kPrinter, nullptr, &size));
    EXPECT_EQ(16, size);

    char buf[17];
    std::memset(buf, kCanary, sizeof buf);
    // One byte short is treated like a size query: -4, the full size written back, and no partial
    // list in the buffer.
    size = 15;
    EXPECT_EQ(-4, api.getAvailableChannel(1, kPrinter, buf, &size));
    EXPECT_EQ(16, size);
    EXPECT_EQ(kCanary, buf[0]);

    // size still holds the 16 from the refused call. On success the result is the number of
    // entries, 2, and not the number of bytes.
    EXPECT_EQ(2, api.getAvailableChannel(1, kPrinter, buf, &size));
    // Numbers are stored low byte first: 0x10010003 becomes 03 00 01 10 and mode 0x8001 becomes 01
    // 80. The order is that of setChannels.
    const unsigned char expected[16] = {0x03, 0x00, 0x01, 0x10, 0x04, 0x00, 0, 0,
                                        0x03, 0x00, 0x00, 0x10, 0x01, 0x80, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, buf, 16));
    EXPECT_EQ(kCanary, buf[16]);

    // An unknown name, an unknown kind and a null size pointer all give -1, distinct from the -4
    // that means "found, but more room needed".
    size = 0;
    EXPECT_EQ(-1, api.getAvailableChannel(1, "no such printer", nullptr, &size));
    EXPECT_EQ(-1, api.getAvailableChannel(2, kPrinter, nullptr, &size));
    EXPECT_EQ(-1, api.getAvailableChannel(1, kPrinter, nullptr, nullptr));

    // A forced result replaces the normal answer even though the buffer and size would do, and
    // holds until it is cleared.
    ASSERT_EQ(0, api.setCallResult(1, kPrinter, "QXGetAvailableChannel", -5));
    EXPECT_EQ(-5, api.getAvailableChannel(1, kPrinter, buf, &size));
    ASSERT_EQ(0, api.clearCallResult(1, kPrinter, "QXGetAvailableChannel"));
    size = 16;
    EXPECT_EQ(2, api.getAvailableChannel(1, kPrinter, buf, &size));
    EXPECT_EQ(-1, api.setCallResult(1, kPrinter, "QXGetStatus", -5));  // the queue does that
}

TEST_F(QxSim, DeviceIdFollowsSizeThenData) {
    AddPrinter();
    const std::string id = "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;";
    ASSERT_EQ(0, api.setDeviceID(1, kPrinter, id.c_str()));

    int size = 0;
    EXPECT_EQ(-4, api.getDeviceID(1, kPrinter, nullptr, &size));
    // The size counts the terminator but the successful result below does not: this id has 49
    // characters, so size is 50 and the call returns 49.
    ASSERT_EQ(static_cast<int>(id.size() + 1), size);

    // Room for the text, its terminator and one canary byte behind them, at index id.size() + 1.
    std::vector<char> buf(id.size() + 2, kCanary);
    size = static_cast<int>(id.size());  // one short: no room for the terminator
    EXPECT_EQ(-4, api.getDeviceID(1, kPrinter, buf.data(), &size));
    EXPECT_EQ(kCanary, buf[0]);

    // This works only if the refused call put the full size back into size, because the 49 set
    // above would be too short again.
    EXPECT_EQ(static_cast<int>(id.size()), api.getDeviceID(1, kPrinter, buf.data(), &size));
    EXPECT_EQ(id, std::string(buf.data()));
    EXPECT_EQ(kCanary, buf[id.size() + 1]);

    // The forced code also takes precedence over a size query, which would otherwise answer -4.
    ASSERT_EQ(0, api.setCallResult(1, kPrinter, "QXGetDeviceID", -17));
    EXPECT_EQ(-17, api.getDeviceID(1, kPrinter, nullptr, &size));
}

TEST_F(QxSim, NamesIgnoreCaseAndKindSelectsTheNameSpace) {
    AddPrinter();
    int size = 0;
    // These are size queries, so -4 means the name was found and -1 that it was not. Kind 1 finds
    // the printer name and kind 0 the port; swapping the two fails although both names exist.
    EXPECT_EQ(-4, api.getAvailableChannel(1, "lq-test PRINTER", nullptr, &size));
    EXPECT_EQ(-4, api.getAvailableChannel(0, "lpt1:", nullptr, &size));
    EXPECT_EQ(-1, api.getAvailableChannel(0, kPrinter, nullptr, &size));
    EXPECT_EQ(-1, api.getAvailableChannel(1, kPort, nullptr, &size));
    EXPECT_EQ(0, api.addPrinter(1, "LQ-TEST PRINTER"));  // the same printer
    EXPECT_EQ(-1, api.addAlias(1, "Other", 0, kPort));     // not added
    // Once "Other" exists, the alias fails for a different reason than before: the port already
    // belongs to the first printer, and the comparison ignores case here too.
    ASSERT_EQ(0, api.addPrinter(1, "Other"));
    EXPECT_EQ(-1, api.addAlias(1, "Other", 0, "lpt1:"));  // reaches LQ-TEST already
}

TEST_F(QxSim, OpenChannelNeedsAListedChannel) {
    AddPrinter();
    // The printer exists but lists no channel 4, so the open is refused.
    EXPECT_EQ(-1, api.openChannel(1, kPrinter, 4));
    int h1 = Open();
    // The same printer is opened a second time, through its port and its other channel. Both
    // handles are open together and must differ.
    int h2 = api.openChannel(0, "LPT1:", 0x10000003u);
    EXPECT_GT(h1, 0);
    EXPECT_GT(h2, 0);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(0, api.receiveCancel(h1));
    EXPECT_EQ(0, api.closeChannel(h1));
    // A closed handle is dead: closing it again and asking it for status both give -1.
    EXPECT_EQ(-1, api.closeChannel(h1));
    int size = 0;
    EXPECT_EQ(-1, api.getStatus(h1, nullptr, &size));  // closed

    // The forced 0 comes back in place of a handle. h2 stays open through this, which the release
    // check below depends on.
    ASSERT_EQ(0, api.setCallResult(1, kPrinter, "QXOpenChannel", 0));
    EXPECT_EQ(0, Open());
    EXPECT_EQ(0, api.release());
    EXPECT_EQ(-1, api.closeChannel(h2));  // release closed it
}

// One QXGetStatus call and what it must answer.
struct StatusCall {
    bool withBuffer;
    // Passed in as size even when there is no buffer. It must not exceed the 64 bytes that
    // RunCalls provides.
    int bufferSize;
    int result;
    // After -4 this is the length needed, and after a delivered reply its length. A forced code or
    // "no status" leaves the value that was passed in.
    int sizeOut;
    // Null skips the byte comparison, as is needed for a reply with a zero byte inside, which a C
    // string cannot hold.
    const char* reply;  // expected bytes when result > 0
};

// Runs the calls in order on one handle. The queue keeps its position between them, so each
// expectation depends on what the calls before it consumed.
void RunCalls(qxsim::Api& api, int handle, const std::vector<StatusCall>& calls) {
    for (size_t i = 0; i < calls.size(); ++i) {
        const StatusCall& c = calls[i];
        SCOPED_TRACE("call " + std::to_string(i));
        char buf[64];
        std::memset(buf, kCanary, sizeof buf);
        int size = c.bufferSize;
        EXPECT_EQ(c.result, api.getStatus(handle, c.withBuffer ? buf : nullptr, &size));
        EXPECT_EQ(c.sizeOut, size);
        if (c.result > 0 && c.reply) {
            // Compared by length because a reply is not terminated. The canary check that follows
            // proves that no terminator was added behind it.
            EXPECT_EQ(std::string(c.reply), std::string(buf, static_cast<size_t>(c.result)));
            EXPECT_EQ(kCanary, buf[c.result]);
        }
    }
}

TEST_F(QxSim, StatusQueueDeliversStepsAndKeepsTheLast) {
    AddPrinter();
    int h = Open();
    ASSERT_GT(h, 0);
    int size = 0;
    EXPECT_EQ(0, api.getStatus(h, nullptr, &size));  // empty queue: no status

    ASSERT_EQ(0, api.pushReply(1, kPrinter, "AAAA", 4));
    ASSERT_EQ(0, api.pushResult(1, kPrinter, -17));
    ASSERT_EQ(0, api.pushResult(1, kPrinter, -5));
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "BBBBBB", 6));
    // Only a completed read takes a reply off the queue, while a forced code is used up by either
    // form of the call. Here call 3 takes "AAAA", call 4 takes -17 and call 5 takes -5, so from
    // call 6 on "BBBBBB" is the last step and remains.
    RunCalls(api, h,
             {
                 {false, 0, -4, 4, nullptr},   // size query leaves the reply in front
                 {false, 0, -4, 4, nullptr},
                 {true, 3, -4, 4, nullptr},    // too small: not consumed
                 {true, 4, 4, 4, "AAAA"},
                 {true, 32, -17, 32, nullptr}, // forced code, in the buffer form
                 {false, 0, -5, 0, nullptr},   // forced code, in the size form
                 {false, 0, -4, 6, nullptr},
                 {true, 6, 6, 6, "BBBBBB"},
                 {false, 0, -4, 6, nullptr},   // the last step stays
                 {true, 40, 6, 6, "BBBBBB"},
                 {true, 6, 6, 6, "BBBBBB"},
             });

    // A forced code as the last step sticks as well.
    ASSERT_EQ(0, api.clearSteps(1, kPrinter));
    // As the single step it is also the last: -9 answers both a size query and a read, leaving
    // size at 0 and 8.
    ASSERT_EQ(0, api.pushResult(1, kPrinter, -9));
    RunCalls(api, h, {{false, 0, -9, 0, nullptr}, {true, 8, -9, 8, nullptr}});
}

// Timed steps: reads within a step's time all get it; after more than its
// time the next one comes, and the last step stays.
TEST_F(QxSim, HeldStepsFollowTheClock) {
    AddPrinter();
    int h = Open();
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "AAAA", 4));
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "BBBB", 4));
    // Set after the pushes, so it must apply to steps already queued. The three reads that follow
    // have to finish within the first step's time.
    ASSERT_EQ(0, api.setHold(1, kPrinter, 1500));
    RunCalls(api, h, {{true, 8, 4, 4, "AAAA"}, {true, 8, 4, 4, "AAAA"}, {true, 8, 4, 4, "AAAA"}});
    // Longer than two holds of 1500 together (3000), so the second step's own time is over as well
    // and "BBBB" is seen to stay because it is last.
    Sleep(3200);
    RunCalls(api, h, {{true, 8, 4, 4, "BBBB"}, {true, 8, 4, 4, "BBBB"}});
    EXPECT_EQ(-1, api.setHold(1, kPrinter, -1));
}

TEST_F(QxSim, LoopingQueueStartsAgain) {
    AddPrinter();
    int h = Open();
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "AB", 2));
    ASSERT_EQ(0, api.pushResult(1, kPrinter, 0));
    // After the last step the queue returns to the first: "AB", 0, "AB", 0. Without the loop the 0
    // would stick and the third call would not see "AB" again. The final size query meets the 0
    // step and leaves size alone.
    ASSERT_EQ(0, api.setLoop(1, kPrinter, 1));
    RunCalls(api, h,
             {{true, 8, 2, 2, "AB"}, {true, 8, 0, 8, nullptr}, {true, 8, 2, 2, "AB"}, {false, 0, 0, 0, nullptr}});
}

TEST_F(QxSim, InitializeAnswersTheConfiguredResult) {
    EXPECT_EQ(0, api.initialize());
    // The configured result stays in force until reset, which brings back 0.
    api.setInitResult(-3);
    EXPECT_EQ(-3, api.initialize());
    api.reset();
    EXPECT_EQ(0, api.initialize());
}

TEST_F(QxSim, NoSendVariantLacksOnlyQXSend) {
    EXPECT_NE(nullptr, api.send);

    qxsim::Api nosend;
    // A second Api object with its own module handle, so both libraries are loaded side by side.
    ASSERT_TRUE(nosend.Load((BinDir() + "QXNOSEND.DLL").c_str()));
    EXPECT_EQ(nullptr, GetProcAddress(nosend.module, "QXSend"));
    // GetProcAddress matches names exactly, so this also fails for an export that exists only
    // under a decorated name.
    const char* eleven[] = {"QXInitialize",  "QXRelease",       "QXGetAvailableChannel", "QXOpenChannel",
                            "QXCloseChannel", "QXGetStatus",    "QXGetDeviceID",         "QXReceiveCancel",
                            "QXSetOption",    "QXGetOption",    "QXReceive"};
    for (const char* name : eleven) EXPECT_NE(nullptr, GetProcAddress(nosend.module, name)) << name;
    // Its own state: a printer added there is unknown to QXAPI.DLL.
    nosend.reset();
    ASSERT_EQ(0, nosend.addPrinter(1, "Only here"));
    int size = 0;
    EXPECT_EQ(-4, nosend.getAvailableChannel(1, "Only here", nullptr, &size));
    EXPECT_EQ(-1, api.getAvailableChannel(1, "Only here", nullptr, &size));
}

// Lines after a "printer" line belong to that printer, so "Second" gets nothing but its device id.
// Doubled backslashes put the escape itself into the file, where the loader decodes it. The two
// strings of "reply" are joined into one reply of 9 + 10 = 19 bytes.
const char kScenario[] =
    "# comment line\n"
    "init 0\n"
    "printer 1 \"Scn #1\"   # '#' inside quotes is part of the name\n"
    "alias 0 \"COM2:\"\n"
    "channel 4 0x0004\n"
    "channel 0x02000001 0\n"
    "deviceid \"MDL:X;\\tQ\"\n"
    "reply \"@BDC ST\\r\\n\" \"ST:04;\\x0C\\xff\\0!\"\n"
    "result -17\n"
    "loop\n"
    "force QXOpenChannel 7\n"
    "printer 1 \"Second\"\n"
    "deviceid \"MDL:Y;\"\n";

TEST_F(QxSim, ScenarioFromEnvironmentIsLoadedAtInitialize) {
    AddPrinter();  // replaced by the scenario
    std::string path = TempFile("env.scn");
    WriteFile(path, kScenario);
    ASSERT_TRUE(SetEnvironmentVariableA("QXSIM_SCENARIO", path.c_str()));
    EXPECT_EQ(0, api.initialize());

    int size = 0;
    EXPECT_EQ(-1, api.getAvailableChannel(1, kPrinter, nullptr, &size));
    char buf[64];
    size = sizeof buf;
    EXPECT_EQ(2, api.getAvailableChannel(0, "com2:", buf, &size));
    // The first entry starts with channel 4. Index 11 is the high byte of the second entry's
    // channel, since 0x02000001 is stored as 01 00 00 02 at indexes 8 to 11.
    EXPECT_EQ(4u, static_cast<unsigned char>(buf[0]));
    EXPECT_EQ(0x02, static_cast<unsigned char>(buf[11]));
    size = sizeof buf;
    EXPECT_EQ(8, api.getDeviceID(1, "scn #1", buf, &size));
    EXPECT_STREQ("MDL:X;\tQ", buf);
    size = sizeof buf;
    EXPECT_EQ(6, api.getDeviceID(1, "Second", buf, &size));
    EXPECT_EQ(7, api.openChannel(1, "Scn #1", 4));  // forced; opens nothing

    // The reply bytes through a real channel of a scenario without force.
    std::string plain = kScenario;
    // While the force line is present, opening answers 7 without a real handle behind it, so the
    // status queue could not be reached.
    plain.erase(plain.find("force"), std::strlen("force QXOpenChannel 7\n"));
    WriteFile(path, plain);
    EXPECT_EQ(0, api.initialize());
    int h = api.openChannel(1, "Scn #1", 4);
    ASSERT_GT(h, 0);
    // The explicit length is needed because the text contains a zero byte, at which a plain C
    // string would end.
    const std::string reply("@BDC ST\r\nST:04;\x0C\xFF\0!", 19);
    // The third call is back at the reply because the scenario loops. As a size query it leaves
    // the reply in front, so the read below still gets it and can compare its bytes.
    RunCalls(api, h,
             {{true, 64, 19, 19, nullptr}, {true, 64, -17, 64, nullptr}, {false, 0, -4, 19, nullptr}});
    size = 64;
    ASSERT_EQ(19, api.getStatus(h, buf, &size));
    EXPECT_EQ(reply, std::string(buf, 19));

    // A scenario that does not parse fails QXInitialize and keeps the state.
    WriteFile(path, "printer 1 \"Broken\"\nbogus 1\n");
    EXPECT_EQ(-1, api.initialize());
    EXPECT_NE(std::string::npos, api.Log().find("line 2: unknown directive 'bogus'"));
    size = 0;
    EXPECT_EQ(-4, api.getDeviceID(1, "Second", nullptr, &size));
    std::remove(path.c_str());
}

TEST_F(QxSim, ScenarioFromRegistryWhenNoEnvironment) {
    std::string path = TempFile("reg.scn");
    WriteFile(path, "init 5\nprinter 0 \"LPT9:\"\n");

    // HKEY_LOCAL_MACHINE of this process is redirected to a private key.
    char root[64];
    std::snprintf(root, sizeof root, "Software\\qxsim_test_%lu", GetCurrentProcessId());
    HKEY hklm = nullptr, key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, root, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &hklm, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(hklm, "Software\\KIRVA\\QXSim", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, "Scenario", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    // The override applies to the whole process, so it must be undone before the test ends.
    ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm));

    // Results are only stored here and checked after the cleanup. A failing ASSERT at this point
    // would leave the function with the registry still redirected and the keys in place.
    int initResult = api.initialize();
    int size = 0;
    int channelResult = api.getAvailableChannel(0, "lpt9:", nullptr, &size);

    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    // RegDeleteKeyA refuses a key that has subkeys, so deletion goes from the deepest key upwards,
    // and the root goes last.
    RegDeleteKeyA(hklm, "Software\\KIRVA\\QXSim");
    RegDeleteKeyA(hklm, "Software\\KIRVA");
    RegDeleteKeyA(hklm, "Software");
    RegCloseKey(hklm);
    RegDeleteKeyA(HKEY_CURRENT_USER, root);
    std::remove(path.c_str());

    EXPECT_EQ(5, initResult);
    // The printer was found but has no channels, so the size query still answers -4, with a needed
    // size of 0.
    EXPECT_EQ(-4, channelResult);
    EXPECT_EQ(0, size);
}

TEST_F(QxSim, InvalidScenarioLinesAreRejected) {
    // The last text relies on names ignoring case: "x" already names the first printer "X", so "Y"
    // cannot take it as an alias.
    const char* bad[] = {
        "channel 4 4\n",                             // before any printer
        "printer 2 \"X\"\n",                         // kind
        "printer 1 X\n",                             // name not quoted
        "printer 1 \"X\nreply \"\\q\"\n",            // unterminated string
        "printer 1 \"X\"\nreply \"\\q\"\n",          // unknown escape
        "printer 1 \"X\"\nreply \"\\x\"\n",          // incomplete escape
        "printer 1 \"X\"\nreply \"\"\n",             // empty reply
        "printer 1 \"X\"\nchannel 4 0x10000\n",      // mode bits beyond 16 bits
        "printer 1 \"X\"\nchannel 4\n",              // missing mode
        "printer 1 \"X\"\nresult 1x\n",              // not a number
        "printer 1 \"X\"\nforce QXGetStatus -5\n",   // not forcible
        "printer 1 \"X\"\nprinter 1 \"Y\"\nalias 1 \"x\"\n",  // alias of another printer
    };
    std::string path = TempFile("bad.scn");
    for (const char* text : bad) {
        WriteFile(path, text);
        EXPECT_EQ(-1, api.loadScenario(path.c_str())) << text;
    }
    // A file that does not exist gives the same -1 as one that does not parse.
    EXPECT_EQ(-1, api.loadScenario((path + ".missing").c_str()));
    std::remove(path.c_str());
}

TEST_F(QxSim, DemoScenarioWalksThroughTheStates) {
    ASSERT_EQ(0, api.loadScenario((BinDir() + "demo.scn").c_str()));
    int size = 0;
    ASSERT_EQ(-4, api.getAvailableChannel(0, "LPT1:", nullptr, &size));
    char buf[256];
    // size held the channel list's length after the query above, so it is set again to the real
    // buffer size.
    size = sizeof buf;
    ASSERT_GT(api.getDeviceID(1, "LQ-TEST Printer", buf, &size), 0);
    EXPECT_NE(nullptr, std::strstr(buf, "MDL:LQ-TEST;"));

    // The demo's steps last a few seconds each; read here one per call.
    ASSERT_EQ(0, api.setHold(1, "LQ-TEST Printer", 0));
    int h = api.openChannel(0, "LPT1:", 0x10010003u);
    ASSERT_GT(h, 0);
    // One entry per queue step, in order. Null marks the step that answers with a code instead of
    // a reply.
    const char* fields[] = {"ST:04;ER:00;", "ST:03;", "ST:00;ER:06;", "ST:00;ER:04;", "ST:05;", nullptr,
                            "ST:04;ER:00;", "ST:04;ER:00;"};
    for (const char* field : fields) {
        SCOPED_TRACE(field ? field : "transient");
        size = 0;
        // The size query leaves a reply in front, so the read below gets that same reply. A code
        // is consumed by the query itself, which is why that case continues without a read.
        int r = api.getStatus(h, nullptr, &size);
        if (!field) {
            EXPECT_EQ(-17, r);
            continue;
        }
        ASSERT_EQ(-4, r);
        ASSERT_LE(size, static_cast<int>(sizeof buf));
        ASSERT_EQ(size, api.getStatus(h, buf, &size));
        std::string reply(buf, static_cast<size_t>(size));
        EXPECT_EQ(0u, reply.find("@BDC ST\r\n"));
        EXPECT_NE(std::string::npos, reply.find(field));
        unsigned char last = static_cast<unsigned char>(reply.back());
        EXPECT_TRUE(last == 0x0C || last == 0xFF);
    }
}

TEST_F(QxSim, EveryCallIsLoggedInMemoryAndToTheLogFile) {
    std::string logPath = TempFile("calls.log");
    std::remove(logPath.c_str());
    // Set after SetUp has loaded the library, so the variable has to be looked up later than at
    // load time.
    ASSERT_TRUE(SetEnvironmentVariableA("QXSIM_LOG", logPath.c_str()));
    AddPrinter();
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "0123456789", 10));
    int h = Open();
    // One size variable runs through the calls: the status query leaves 10 in it, which the
    // channel query then logs as its incoming size before writing 16.
    int size = 0;
    api.getStatus(h, nullptr, &size);
    api.getAvailableChannel(0, "LPT1:", nullptr, &size);
    api.closeChannel(h);
    if (api.send) api.send(h, nullptr, nullptr);

    char expected[512];
    // Setting up the printer and pushing the reply leave no lines; just the five QX calls appear,
    // in call order.
    std::snprintf(expected, sizeof expected,
                  "QXOpenChannel kind=1 name=\"LQ-TEST Printer\" channel=0x10010003 -> %d\n"
                  "QXGetStatus h=%d buf=0 size=0 -> -4 size=10\n"
                  "QXGetAvailableChannel kind=0 name=\"LPT1:\" buf=0 size=10 -> -4 size=16\n"
                  "QXCloseChannel h=%d -> 0\n"
                  "QXSend -> 0\n",
                  h, h, h);
    EXPECT_EQ(expected, api.Log());
    EXPECT_EQ(expected, ReadFile(logPath));

    // A short buffer gets a terminated prefix; the result is the full length.
    char small[8];
    // Eight bytes hold seven characters and the terminator, hence "QXOpenC".
    EXPECT_EQ(static_cast<int>(std::strlen(expected)), api.getLog(small, sizeof small));
    EXPECT_STREQ("QXOpenC", small);
    api.clearLog();
    EXPECT_EQ("", api.Log());
    std::remove(logPath.c_str());
}

TEST_F(QxSim, ConcurrentCallersShareOneConsistentQueue) {
    AddPrinter();
    // The replies differ in length, so a result from one delivery paired with the size of another
    // shows up as r != size.
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "R1", 2));
    ASSERT_EQ(0, api.pushReply(1, kPrinter, "R22", 3));
    ASSERT_EQ(0, api.setLoop(1, kPrinter, 1));
    int h = Open();
    const int perThread = 400;
    // One counter per thread, so the workers need no lock for counting.
    std::vector<int> bad(2, 0);
    auto worker = [&](int index) {
        for (int i = 0; i < perThread; ++i) {
            char buf[8];
            int size = sizeof buf;
            int r = api.getStatus(h, buf, &size);
            if (r != size || (r != 2 && r != 3)) ++bad[index];
        }
    };
    // Drops the line logged by Open, so that the count below covers the workers' calls alone.
    api.clearLog();
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(0, bad[0] + bad[1]);
    std::string log = api.Log();
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(static_cast<size_t>(2 * perThread), lines);
    // Each of the 800 deliveries advanced the loop once: both replies equally often.
    size_t twos = 0;
    // The trailing space ties the match to the complete result 2, which is followed by the size in
    // the log line.
    for (size_t p = log.find("-> 2 "); p != std::string::npos; p = log.find("-> 2 ", p + 1)) ++twos;
    EXPECT_EQ(static_cast<size_t>(perThread), twos);
}

}  // namespace
