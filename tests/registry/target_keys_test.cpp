// Target keys: lookup, root choice, creation with the lowest free number,
// cleanup of stale keys, and the rebuild through the model's printer library.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <functional>
#include <thread>

#include "frame/identity.h"
#include "install_fixture.h"
#include "registry/target_keys.h"
#include "registry_fixture.h"
#include "test_support.h"

using namespace regtest;
using pnx::kLocalTargetBase;
using pnx::kNetworkTargetBase;

namespace {

// Held as std::string so that EXPECT_EQ against a char buffer compares the text. With two char
// pointers it would compare addresses and fail for equal paths.
const std::string kLocal = kLocalTargetBase;
const std::string kNetwork = kNetworkTargetBase;

// Printer opener for the cleanup: names starting with "Gone" do not exist;
// every other name cannot be checked, with the error given here.
DWORD g_uncheckableError = ERROR_ACCESS_DENIED;
// Refuses to open whatever name it gets, so the cleanup has to judge a printer by the last error.
// The test of the first four characters is case-sensitive: "Gone One" yields
// ERROR_INVALID_PRINTER_NAME, while "Office Printer" yields whatever g_uncheckableError holds at
// that moment.
BOOL FakeOpen(const char* name, HANDLE* handle, PRINTER_DEFAULTSA*) {
    *handle = nullptr;
    // Set as the last call before the return, so that no other API call can replace the error the
    // caller reads.
    SetLastError(std::strncmp(name, "Gone", 4) == 0 ? ERROR_INVALID_PRINTER_NAME : g_uncheckableError);
    return FALSE;
}

// Target keys below a private HKEY_CURRENT_USER; the platform reads as the
// Windows 9x family, where the current user's hive is always the root.
class TargetKeyTest : public ::testing::Test {
protected:
    // A member, so the redirection stands before SetUp runs and lasts until the fixture is
    // destroyed. The tests count on starting without a target base key: LookupByExactName, for
    // one, expects 4 before it makes a key.
    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "targets_hkcu"};
    FakeVersion version{VER_PLATFORM_WIN32_WINDOWS, 4, 10};
    void SetUp() override {
        // Checked first because a fatal failure here keeps the test body from running. Otherwise
        // the tests would create and delete target keys in the hive of the user running them.
        ASSERT_TRUE(hkcu.ok());
        // UncheckablePrinterKeepsItsKey leaves its last row's error in this global, so it is put
        // back before each test.
        g_uncheckableError = ERROR_ACCESS_DENIED;
        pnx::SetPrinterOpener(&FakeOpen);
    }
    // The opener is global to the library. Left in place, it would also answer the OpenPrinterAny
    // calls of KeyFollowsThePrinter, which needs the real spooler.
    void TearDown() override { pnx::SetPrinterOpener(nullptr); }
};

// Pins down the result codes the other tests rely on: 0 for a match, 1 when the base key has no
// key of that name, 4 when the base key itself is missing, and 5 for the target kind 2. Results 1
// and 4 still hand back the base path, and 5 leaves both outputs alone.
TEST_F(TargetKeyTest, LookupByExactName) {
    char path[pnx::kTargetPathBuf];
    HKEY root = HKEY_CLASSES_ROOT;
    // The fill and the odd starting root are markers. If the call with kind 2 wrote to either
    // output, the next checks would show it.
    memset(path, 'x', sizeof(path));
    EXPECT_EQ(5, pnx::GetCurrentTargetPrnKey("Printer A", 2, path, &root));
    EXPECT_EQ('x', path[0]);
    EXPECT_EQ(HKEY_CLASSES_ROOT, root);

    // Kind 0 selects the local base and kind 1 the network base. Although neither base exists yet,
    // root and path already say where a key would belong.
    EXPECT_EQ(4, pnx::GetCurrentTargetPrnKey("Printer A", 0, path, &root));
    EXPECT_EQ(kLocal, path);
    EXPECT_EQ(HKEY_CURRENT_USER, root);
    EXPECT_EQ(4, pnx::GetCurrentTargetPrnKey("LPT1:", 1, path, &root));
    EXPECT_EQ(kNetwork, path);

    // Two names that differ only in case live under separate numbers, so a comparison that ignored
    // case would give one of the first two rows the wrong path.
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 0, "Printer A"));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 1, "printer a"));
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, TargetPath(kLocal, 2), "Setting", 0));  // no "Name"
    struct Row {
        const char* name;
        int result;
        std::string path;
    } rows[] = {
        {"printer a", 0, TargetPath(kLocal, 1)},
        {"Printer A", 0, TargetPath(kLocal, 0)},
        {"Printer B", 1, kLocal},
        {"", 1, kLocal},
    };
    // The path buffer is shared by the rows on purpose: "Printer B" must overwrite the path of key
    // 0 left by the row before with the bare base path. The empty name must not match key 2, which
    // has no "Name" at all.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        EXPECT_EQ(rows[i].result, pnx::GetCurrentTargetPrnKey(rows[i].name, 0, path, &root)) << "row " << i;
        EXPECT_EQ(rows[i].path, path) << "row " << i;
    }
}

// A gap is filled before the numbering grows: with 0 and 2 taken the new key is 1, with 0, 1 and 2
// taken it is 3, and with 1 and 3 taken it is 0.
TEST_F(TargetKeyTest, CreateTakesLowestFreeNumber) {
    struct Row {
        std::vector<int> existing;
        int expected;
    } rows[] = {{{}, 0}, {{0, 2}, 1}, {{0, 1, 2}, 3}, {{1, 3}, 0}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Keys left by the previous row would occupy numbers and shift the expected one. The
        // deletion must also succeed in row 0, where there is nothing to delete yet.
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\KIRVA"));
        for (int n : rows[i].existing) ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, n, "other"));
        char path[pnx::kTargetPathBuf];
        // The path argument works both ways: it carries the base path in and the full path of the
        // new key out. A buffer without the base would give the function nothing to number below.
        snprintf(path, sizeof(path), "%s", kLocalTargetBase);
        ASSERT_EQ(0, pnx::CreateTargetPrnKey(HKEY_CURRENT_USER, "New Printer", 0, path)) << "row " << i;
        const std::string expected = TargetPath(kLocal, rows[i].expected);
        EXPECT_EQ(expected, path) << "row " << i;
        // Value gives its answer as text, so the numeric "Setting" and "Timer" defaults are
        // compared with strings too.
        EXPECT_EQ("New Printer", Value(HKEY_CURRENT_USER, expected, "Name")) << "row " << i;
        EXPECT_EQ("0", Value(HKEY_CURRENT_USER, expected, "Setting")) << "row " << i;
        EXPECT_EQ("10", Value(HKEY_CURRENT_USER, expected, "Timer")) << "row " << i;
        // The keys that were there before must keep their names, which shows that the new key did
        // not take over a number in use.
        for (int n : rows[i].existing)
            EXPECT_EQ("other", Value(HKEY_CURRENT_USER, TargetPath(kLocal, n), "Name")) << "row " << i;
    }
}

// Names as hosts pass them: long, with backslashes, format characters and
// quotes. The key path buffer is never overrun, and what is created is found.
TEST_F(TargetKeyTest, UnusualNamesAreStoredAndFoundWithinTheBuffer) {
    // The limit lies between the first and the fifth row: 259 characters and the terminating null
    // take 260 bytes and fit, while 260 characters need 261 and do not.
    struct Row {
        std::string name;
        bool fits;  // a target key can be made and found for it
    } rows[] = {
        {std::string(259, 'a'), true},
        {"Printer\\With\\Backslashes", true},
        {"100% %s%n%x printer", true},
        {"Quote \"printer\" 'one'", true},
        {std::string(260, 'b'), false},
        {std::string(300, 'c'), false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\KIRVA"));
        // Eight bytes more than the library is told about serve as a guard zone. The fill has to
        // come before snprintf, which writes just the base path and its null and leaves the guard
        // as '#'.
        char path[pnx::kTargetPathBuf + 8];
        memset(path, '#', sizeof(path));
        snprintf(path, pnx::kTargetPathBuf, "%s", kLocalTargetBase);
        int created = pnx::CreateTargetPrnKey(HKEY_CURRENT_USER, rows[i].name.c_str(), 0, path);
        // The first byte behind the permitted size is enough to look at, because a string written
        // too far passes through it before any later byte.
        EXPECT_EQ('#', path[pnx::kTargetPathBuf]) << "row " << i;
        HKEY root = HKEY_CLASSES_ROOT;
        char found[pnx::kTargetPathBuf + 8];
        memset(found, '#', sizeof(found));
        int rc = pnx::GetCurrentTargetPrnKey(rows[i].name.c_str(), 0, found, &root);
        EXPECT_EQ('#', found[pnx::kTargetPathBuf]) << "row " << i;
        // For a name that does not fit, the result of the creation is left open and just the
        // lookup is held to a failure. For one that fits, the stored text must equal the input, so
        // "%s%n%x" has to be treated as data and not as a format.
        if (rows[i].fits) {
            EXPECT_EQ(0, created) << "row " << i;
            EXPECT_EQ(0, rc) << "row " << i;
            EXPECT_EQ(TargetPath(kLocal, 0), found) << "row " << i;
            EXPECT_EQ(rows[i].name, Value(HKEY_CURRENT_USER, found, "Name")) << "row " << i;
        } else {
            EXPECT_NE(0, rc) << "row " << i << ": a name that no key can hold is never found";
        }
    }
}

// Unusable "Name" values beside the right one must neither match nor end the search: key 0 holds a
// DWORD, key 1 a string of 4000 characters, and "Printer A" is still found in key 2.
TEST_F(TargetKeyTest, NameValuesThatAreNoStringDoNotMatch) {
    const DWORD number = 0x41414141;  // "AAAA" as bytes
    ASSERT_TRUE(SetValue(HKEY_CURRENT_USER, TargetPath(kLocal, 0), "Name", REG_DWORD, &number, sizeof(number)));
    const std::string big(4000, 'P');
    ASSERT_TRUE(SetString(HKEY_CURRENT_USER, TargetPath(kLocal, 1), "Name", big));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 2, "Printer A"));
    char path[pnx::kTargetPathBuf];
    HKEY root;
    EXPECT_EQ(0, pnx::GetCurrentTargetPrnKey("Printer A", 0, path, &root));
    EXPECT_EQ(TargetPath(kLocal, 2), path);
    EXPECT_EQ(1, pnx::GetCurrentTargetPrnKey("AAAAA", 0, path, &root));
    // The name looked up is the first 259 characters of the stored one. A lookup that cut the long
    // value down to its buffer would take the two for equal and return 0.
    EXPECT_EQ(1, pnx::GetCurrentTargetPrnKey(big.substr(0, 259).c_str(), 0, path, &root))
        << "a Name too long for its buffer is no match";
}

// Guards against a limit on the number of subkeys looked at. The keys run from 0 to 2999, so
// "Printer 2999" has the highest number, "Printer 3000" is missing, and creating it must take
// number 3000.
TEST_F(TargetKeyTest, BaseKeyWithThousandsOfSubkeys) {
    const int kCount = 3000;
    for (int n = 0; n < kCount; ++n)
        ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, n, "Printer " + std::to_string(n)));
    char path[pnx::kTargetPathBuf];
    HKEY root;
    EXPECT_EQ(0, pnx::GetCurrentTargetPrnKey("Printer 2999", 0, path, &root));
    EXPECT_EQ(TargetPath(kLocal, 2999), path);
    EXPECT_EQ(1, pnx::GetCurrentTargetPrnKey("Printer 3000", 0, path, &root));
    // CreateTargetPrnKey reads the base from this buffer, so it is written out here and does not
    // depend on what the failed lookup left behind.
    snprintf(path, sizeof(path), "%s", kLocalTargetBase);
    ASSERT_EQ(0, pnx::CreateTargetPrnKey(HKEY_CURRENT_USER, "Printer 3000", 0, path));
    EXPECT_EQ(TargetPath(kLocal, kCount), path);
}

// A key found once is remembered. After each change below, the answer with
// the remembered key equals the answer of a search from scratch.
TEST_F(TargetKeyTest, RememberedKeyGivesTheAnswerOfAFreshSearch) {
    const std::string printer = "Printer A";
    // The steps build on each other, so their order matters. A remembered key whose name still
    // matches is not enough for an answer: once key 2 gets the same name, it must win over the
    // remembered key 5, whereas a new key 9 must not. After key 5 is deleted the answer moves on
    // to 9.
    struct Step {
        const char* what;
        std::function<bool()> change;
        int result;
        std::string path;
    } steps[] = {
        {"first search", [] { return true; }, 0, TargetPath(kLocal, 5)},
        {"unchanged", [] { return true; }, 0, TargetPath(kLocal, 5)},
        {"renamed", [] { return SetString(HKEY_CURRENT_USER, TargetPath(kLocal, 5), "Name", "Printer B"); }, 1,
         kLocal},
        {"renamed back", [] { return SetString(HKEY_CURRENT_USER, TargetPath(kLocal, 5), "Name", "Printer A"); }, 0,
         TargetPath(kLocal, 5)},
        {"same name under a lower number", [] { return MakeTarget(HKEY_CURRENT_USER, kLocal, 2, "Printer A"); }, 0,
         TargetPath(kLocal, 2)},
        {"that key deleted", [] { return pnx::DeleteUnusedKey(HKEY_CURRENT_USER, TargetPath(kLocal, 2).c_str()) == 0; },
         0, TargetPath(kLocal, 5)},
        {"same name under a higher number", [] { return MakeTarget(HKEY_CURRENT_USER, kLocal, 9, "Printer A"); }, 0,
         TargetPath(kLocal, 5)},
        {"deleted", [] { return pnx::DeleteTargetKey(HKEY_CURRENT_USER, TargetPath(kLocal, 5).c_str()) == 0; }, 0,
         TargetPath(kLocal, 9)},
        {"all deleted", [] { return pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kLocal); }, 4, kLocal},
        {"rebuilt under the old number", [] { return MakeTarget(HKEY_CURRENT_USER, kLocal, 5, "Printer A"); }, 0,
         TargetPath(kLocal, 5)},
    };
    // A key of another printer with a lower number than 5, so that a search from scratch has
    // something to pass over before its match.
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 3, "Printer C"));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 5, printer));
    // Three lookups per step: the first may use what the previous step left remembered, the second
    // runs after ForgetTargetKeys, and the third fills the memory again. Without the third, the
    // next step's change would not meet a remembered key from a plain lookup.
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const Step& step = steps[i];
        ASSERT_TRUE(step.change()) << step.what;
        char path[pnx::kTargetPathBuf] = {0};
        // Set to a root that no answer should name, so an output left unwritten cannot pass for
        // HKEY_CURRENT_USER.
        HKEY root = HKEY_CLASSES_ROOT;
        EXPECT_EQ(step.result, pnx::GetCurrentTargetPrnKey(printer.c_str(), 0, path, &root)) << step.what;
        EXPECT_EQ(step.path, path) << step.what;
        EXPECT_EQ(HKEY_CURRENT_USER, root) << step.what;
        // The same once more after forgetting: the search from scratch.
        pnx::ForgetTargetKeys();
        char fresh[pnx::kTargetPathBuf] = {0};
        EXPECT_EQ(step.result, pnx::GetCurrentTargetPrnKey(printer.c_str(), 0, fresh, &root)) << step.what;
        EXPECT_EQ(std::string(path), fresh) << step.what;
        // And remembered again for the next step.
        EXPECT_EQ(step.result, pnx::GetCurrentTargetPrnKey(printer.c_str(), 0, path, &root)) << step.what;
    }
}

// HKEY_CURRENT_USER redirected between two lookups: the next lookup answers
// from the hive it now names, as a search from scratch does.
TEST_F(TargetKeyTest, RedirectedCurrentUserIsFollowed) {
    // Number 5 here and number 2 in the second hive make the path alone tell which hive an answer
    // came from.
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 5, "Printer A"));
    char path[pnx::kTargetPathBuf] = {0};
    HKEY root = nullptr;
    // The first pass has to search, and the second can be served by the remembered key. Both must
    // agree, and the redirection below then meets a key that is already remembered.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, pnx::GetCurrentTargetPrnKey("Printer A", 0, path, &root));
        EXPECT_EQ(TargetPath(kLocal, 5), path);
    }
    // Placed on top of the fixture's redirection. As a local it is destroyed before the fixture's
    // member, so the two are undone in the reverse order of their set-up.
    pnxtest::RegistryOverride other(HKEY_CURRENT_USER, "targets_other");
    ASSERT_TRUE(other.ok());
    // An open handle into the first hive would remain usable and still show "Printer A" there. The
    // result must be 4 all the same, since the hive now named by the root has no base key.
    EXPECT_EQ(4, pnx::GetCurrentTargetPrnKey("Printer A", 0, path, &root)) << "no base key in that hive";
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 2, "Printer A"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0, pnx::GetCurrentTargetPrnKey("Printer A", 0, path, &root));
        EXPECT_EQ(TargetPath(kLocal, 2), path);
    }
}

// The host's thread and status windows' poll threads look keys up at the
// same time while other keys come and go: every answer is the printer's key.
TEST_F(TargetKeyTest, RememberedKeysSharedBetweenThreads) {
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 4, "Printer A"));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 6, "Printer B"));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, done{0};
    // Mismatches are counted and not asserted on the threads, and the counter is checked once
    // after the joins. With two threads and the test's own thread running it, this makes 450
    // lookups.
    auto lookUp = [&](const char* name, const std::string& expected) {
        for (int i = 0; i < 150; ++i) {
            char path[pnx::kTargetPathBuf] = {0};
            HKEY root = nullptr;
            if (pnx::GetCurrentTargetPrnKey(name, 0, path, &root) != 0 || expected != path) ++wrong;
        }
        ++done;
    };
    std::thread churn([&] {
        for (int i = 0; !stop; ++i) {
            // The numbers cycle through 10, 11 and 12 while even passes create and odd ones
            // delete: pass 0 makes 10, pass 1 deletes 11, pass 2 makes 12, pass 3 deletes 10. The
            // set of subkeys keeps changing, but keys 4 and 6 are left alone, so the expected
            // answers stay fixed.
            const std::string other = TargetPath(kLocal, 10 + i % 3);
            if (i % 2 == 0)
                (void)MakeTarget(HKEY_CURRENT_USER, kLocal, 10 + i % 3, "Other");
            else
                (void)pnxtest::DeleteRegTree(HKEY_CURRENT_USER, other);
            // Drops the remembered keys on every seventh pass, so that lookups also overlap with
            // the clearing and not just with changes in the registry.
            if (i % 7 == 0) pnx::ForgetTargetKeys();
        }
    });
    std::thread a(lookUp, "Printer A", TargetPath(kLocal, 4));
    std::thread b(lookUp, "Printer B", TargetPath(kLocal, 6));
    lookUp("Printer A", TargetPath(kLocal, 4));
    a.join();
    b.join();
    // Raised after the three lookup runs are finished, so the churn lasts as long as they do. The
    // join that follows is needed before the captured locals and the fixture's hive go away.
    stop = true;
    churn.join();
    EXPECT_EQ(3, done.load());
    EXPECT_EQ(0, wrong.load());
}

// Only the spooler's "no such printer" makes a key stale; a printer that
// cannot be opened for another reason keeps the user's settings.
TEST_F(TargetKeyTest, UncheckablePrinterKeepsItsKey) {
    struct Row {
        DWORD error;
        bool deleted;
    } rows[] = {
        {ERROR_INVALID_PRINTER_NAME, true},
        {ERROR_ACCESS_DENIED, false},
        {RPC_S_SERVER_UNAVAILABLE, false},  // spooler not running
        {ERROR_NOT_ENOUGH_MEMORY, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\KIRVA"));
        // "Office Printer" does not start with "Gone", so FakeOpen reports this row's error for
        // it, including the "no such printer" code of row 0.
        g_uncheckableError = rows[i].error;
        ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 0, "Office Printer"));
        // A subkey with a setting, to show that the key is removed together with what lies below
        // it or kept complete.
        ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, TargetPath(kLocal, 0) + "\\Notify", "012", 1));
        (void)pnx::DeleteNoneReg(HKEY_CURRENT_USER, kLocalTargetBase);
        EXPECT_EQ(!rows[i].deleted, KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 0))) << "row " << i;
        EXPECT_EQ(!rows[i].deleted, KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 0) + "\\Notify")) << "row " << i;
    }
}

// Stale keys stand next to each other on purpose. Deleting a subkey during an enumeration by index
// moves the later ones down: once key 0 is gone, key 1 has index 0, and a loop that went on to
// index 1 would miss it.
TEST_F(TargetKeyTest, CleanupRemovesEveryStaleKeyOnce) {
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 0, "Gone One"));
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, TargetPath(kLocal, 0) + "\\Notify", "012", 1));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 1, ""));
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, TargetPath(kLocal, 2), "Setting", 0));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 3, "Kept Printer"));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 4, "Gone Two"));
    // Network targets are named by ports: only a key without a name goes,
    // whichever base the cleanup was started for.
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kNetwork, 0, "Gone Port"));
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, TargetPath(kNetwork, 1), "Setting", 0));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kNetwork, 2, ""));

    EXPECT_EQ(0, pnx::DeleteNoneReg(HKEY_CURRENT_USER, kLocalTargetBase));
    // By number: a printer that is gone, an empty name, no name at all, a printer that cannot be
    // checked, and another that is gone. Just the fourth, key 3, stays.
    const bool expected[] = {false, false, false, true, false};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(expected[n], KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, n))) << n;
    // FakeOpen would call "Gone Port" a missing printer, so this key survives only if the opener's
    // verdict is not applied to network targets.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TargetPath(kNetwork, 0)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TargetPath(kNetwork, 1)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TargetPath(kNetwork, 2)));

    // The same cleanup started from the network base must spare the port's key as well.
    EXPECT_EQ(0, pnx::DeleteNoneReg(HKEY_CURRENT_USER, kNetworkTargetBase));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TargetPath(kNetwork, 0)));
}

// A missing base key and a missing target key both give -1, so a caller can tell them from a
// deletion that was carried out.
TEST_F(TargetKeyTest, DeleteMissingOrNestedKeys) {
    EXPECT_EQ(-1, pnx::DeleteNoneReg(HKEY_CURRENT_USER, kLocalTargetBase));
    EXPECT_EQ(-1, pnx::DeleteTargetKey(HKEY_CURRENT_USER, TargetPath(kLocal, 7).c_str()));
    EXPECT_EQ(-1, pnx::DeleteUnusedKey(HKEY_CURRENT_USER, TargetPath(kLocal, 7).c_str()));

    const std::string key = TargetPath(kLocal, 0);
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 0, "Printer"));
    // Builds one branch three levels deep and, with the next line, a second one beside it.
    // RegDeleteKey on the NT family refuses a key that still has subkeys, so the deletion must
    // work from the bottom up and through both branches.
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, key + "\\Notify\\Deeper\\Deepest", "x", 1));
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, key + "\\Other", "y", 1));
    EXPECT_EQ(0, pnx::DeleteUnusedKey(HKEY_CURRENT_USER, key.c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key));
    // The deletion ends at the key it was given. The base key stays, even though its last target
    // has gone.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kLocal));
}

// The real spooler: a printer that exists keeps its key, and once it has been
// deleted from the system its key goes with the next cleanup.
TEST(TargetKeySpooler, KeyFollowsThePrinter) {
    pnxfixture::InstallOptions options;
    options.printerName = "PNX Registry Test Printer";
    pnxfixture::TestInstallation installation(options);
    ASSERT_TRUE(installation.ok()) << installation.log();

    // Redirected after the installation has been made, and undone before the installation object
    // is destroyed, so the set-up and removal of the printer in those two places see the real user
    // hive.
    pnxtest::RegistryOverride hkcu(HKEY_CURRENT_USER, "spooler_hkcu");
    ASSERT_TRUE(hkcu.ok());
    FakeVersion version(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 0, options.printerName));
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 1, "PNX Registry Never Printer"));

    // Confirms the starting point: the spooler can open the printer. Without this, key 0 could
    // survive merely because the check failed with some other error.
    HANDLE printer = nullptr;
    ASSERT_TRUE(pnx::OpenPrinterAny(options.printerName.c_str(), &printer, nullptr));
    ASSERT_NE(nullptr, printer);
    ClosePrinter(printer);

    (void)pnx::DeleteNoneReg(HKEY_CURRENT_USER, kLocalTargetBase);  // the network base may not exist
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 0)));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 1)));

    ASSERT_TRUE(installation.remove()) << installation.log();
    // The second half rests on the spooler reporting this very code for a deleted printer, as it
    // is the one that makes a key stale. Another error would keep the key and make the last check
    // fail for a reason outside the cleanup.
    EXPECT_FALSE(pnx::OpenPrinterAny(options.printerName.c_str(), &printer, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME), GetLastError());
    (void)pnx::DeleteNoneReg(HKEY_CURRENT_USER, kLocalTargetBase);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 0)));
}

// The rebuild: the model's printer library, found through the data file's
// "PrnDll" entry in the installation directory, is called for the new key.
class RebuildTest : public TargetKeyTest {
protected:
    MachineOverride hklm{"targets_hklm"};
    pnxtest::TempDir dir;
    // Members are initialised in the order of their declaration: the path needs dir, and the
    // environment variable below needs the path. Moving one of them would use an object that is
    // not built yet.
    std::string log = dir.file("prndll.log");
    EnvVar logVar{"LQPRNDLL_LOG", log};

    void SetUp() override {
        // This SetUp replaces the base fixture's, so it has to call it to get the printer opener
        // and the check of the user hive. TearDown is inherited and removes the opener again.
        TargetKeyTest::SetUp();
        ASSERT_TRUE(hklm.ok());
        const std::string dat = dir.file("PNXREG.DAT");
        // One data file serves four models. PNXREG names a library that can be called, PNXMISS one
        // that cannot be found, PNXNOEXP one that leads to a result of its own, and PNXNODLL has
        // no "PrnDll" entry.
        ASSERT_TRUE(pnxtest::WriteTextFile(dat,
                                           "[Install]\r\nDRVNAME=PNX Reg Driver\r\n"
                                           "[PNXREG]\r\nPrnDll=LQPRNDLL.DLL\r\n"
                                           "[PNXMISS]\r\nPrnDll=MISSING.DLL\r\n"
                                           "[PNXNOEXP]\r\nPrnDll=QXAPI.DLL\r\n"
                                           "[PNXNODLL]\r\nComErrDisableNum=3\r\n"));
        for (const char* model : {"PNXREG", "PNXMISS", "PNXNOEXP", "PNXNODLL"})
            ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, model, dat));
        // Last link of the chain: model to data file, its DRVNAME to this driver key, and
        // InstallPath to the directory where the printer library is looked for.
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath("PNX Reg Driver"), "InstallPath",
                              pnxtest::BinDir()));
    }
    // One entry for each call the printer library logged, with its arguments separated by '|'. The
    // size therefore counts the calls.
    std::vector<std::string> Calls() { return pnxtest::SplitLines(pnxtest::ReadTextFile(log)); }
};

TEST_F(RebuildTest, NewKeyGetsTheLibrarysDefaults) {
    // A stale key is cleaned up first and its number taken again.
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 0, "Gone Printer"));
    ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, TargetPath(kLocal, 0) + "\\Notify", "012", 1));
    int kind = -1;
    char path[pnx::kTargetPathBuf] = {0};
    EXPECT_EQ(0, pnx::CheckTargetRegKey("Office Printer", "LPT1:", "PNXREG", &kind, path));
    EXPECT_EQ(0, kind);
    EXPECT_EQ(TargetPath(kLocal, 0), path);
    EXPECT_EQ("Office Printer", Value(HKEY_CURRENT_USER, path, "Name"));
    // The new key has the number of the stale one but not its subkey, so the old key was really
    // deleted and not just given a new name.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 0) + "\\Notify"));
    // A library that reads seven arguments finds the last two null.
    EXPECT_EQ(std::vector<std::string>{"Office Printer|PNX Reg Driver|LPT1:|PNXREG|(null)|(null)|(null)"}, Calls());

    // Found the second time: no rebuild, no call.
    memset(path, 0, sizeof(path));
    // The path was cleared before, so the text compared next must come from this call and not from
    // the first one.
    EXPECT_EQ(0, pnx::CheckTargetRegKey("Office Printer", "LPT1:", "PNXREG", &kind, path));
    EXPECT_EQ(TargetPath(kLocal, 0), path);
    EXPECT_EQ(1u, Calls().size());

    // Without a printer name the port name names a network target.
    EXPECT_EQ(0, pnx::CheckTargetRegKey("", "10.0.0.5", "PNXREG", &kind, path));
    EXPECT_EQ(1, kind);
    EXPECT_EQ(TargetPath(kNetwork, 0), path);
    EXPECT_EQ("10.0.0.5", Value(HKEY_CURRENT_USER, path, "Name"));
    EXPECT_EQ("|PNX Reg Driver|10.0.0.5|PNXREG|(null)|(null)|(null)", Calls().back());

    // Neither name: nothing to key a target by.
    EXPECT_EQ(1, pnx::CheckTargetRegKey("", "", "PNXREG", &kind, path));
    // Still the two calls from before: result 1 comes back without the library having been asked.
    EXPECT_EQ(2u, Calls().size());
}

// The key is made before the library is loaded and stays when the library fails. The library's own
// result is passed on, as with 7. Result 4 covers both a missing library and a missing entry, and
// 5 the library that is there but cannot be called.
TEST_F(RebuildTest, LibraryFailuresAfterTheKeyIsCreated) {
    struct Row {
        const char* model;
        const char* libraryResult;
        int expected;
        bool called;
    } rows[] = {
        {"PNXREG", "7", 7, true},
        {"PNXMISS", "0", 4, false},
        {"PNXNODLL", "0", 4, false},
        {"PNXNOEXP", "0", 5, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // A key left by the row before would be found under "Printer", and then there would be no
        // rebuild and no call to judge.
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\KIRVA"));
        // Starts the call count of the row at zero, so that row 0's logged call is not counted
        // again in the later rows.
        DeleteFileA(log.c_str());
        EnvVar result("LQPRNDLL_RESULT", rows[i].libraryResult);
        int kind = -1;
        char path[pnx::kTargetPathBuf] = {0};
        EXPECT_EQ(rows[i].expected, pnx::CheckTargetRegKey("Printer", "LPT1:", rows[i].model, &kind, path))
            << "row " << i;
        EXPECT_EQ(TargetPath(kLocal, 0), path) << "row " << i;
        EXPECT_EQ("Printer", Value(HKEY_CURRENT_USER, path, "Name")) << "row " << i;
        EXPECT_EQ(rows[i].called ? 1u : 0u, Calls().size()) << "row " << i;
    }
}

// A printer library planted in the current directory is not loaded when the
// installation directory is missing.
TEST_F(RebuildTest, PlantedLibraryInTheCurrentDirectoryIsNotLoaded) {
    const std::string planted = dir.file("cwd\\");
    ASSERT_TRUE(CreateDirectoryA(planted.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "LQPRNDLL.DLL").c_str(), (planted + "LQPRNDLL.DLL").c_str(), FALSE));
    // Points InstallPath at a directory that does not exist. The copy in the current directory
    // could now be reached just through a load by bare file name, which lets Windows search that
    // directory.
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath("PNX Reg Driver"), "InstallPath",
                          dir.file("gone")));
    // Kept so that the directory can be set back. A process's current directory cannot be removed,
    // so the temporary directory could not be cleaned up, and later tests would start from the
    // wrong place.
    char here[MAX_PATH] = {0};
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(planted.c_str()));
    int kind = -1;
    char path[pnx::kTargetPathBuf] = {0};
    // EXPECT and not ASSERT, because a fatal failure would leave the function before the current
    // directory is restored.
    EXPECT_EQ(4, pnx::CheckTargetRegKey("Printer", "LPT1:", "PNXREG", &kind, path));
    SetCurrentDirectoryA(here);
    EXPECT_TRUE(Calls().empty());
    // An empty log shows that the export was not called. This check goes further: the module must
    // not be loaded at all, since loading alone would already run its DllMain.
    EXPECT_EQ(nullptr, GetModuleHandleA((planted + "LQPRNDLL.DLL").c_str()));
}

// Root choice: the interactive user's hive below HKEY_USERS when this process
// runs as another account, else HKEY_CURRENT_USER.
class RootChoiceTest : public ::testing::Test {
protected:
    MachineOverride hklm{"root_hklm"};
    pnxtest::RegistryOverride hku{HKEY_USERS, "root_hku"};
    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "root_hkcu"};
    FakeVersion version{VER_PLATFORM_WIN32_NT, 5, 0, 0};  // no terminal services

    void SetUp() override {
        ASSERT_TRUE(hklm.ok() && hku.ok() && hkcu.ok());
        g_uncheckableError = ERROR_ACCESS_DENIED;
        pnx::SetPrinterOpener(&FakeOpen);
        // Gives the SYSTEM account a profile called "PnxTestProfile". The name of that entry
        // becomes the first part of the path below HKEY_USERS in the tests that log SYSTEM on.
        const std::vector<BYTE> system = SystemSid();
        ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, std::string(kProfileList) + "\\PnxTestProfile", "Sid", REG_BINARY,
                             system.data(), static_cast<DWORD>(system.size())));
        // No process has this name, so no shell owner can be found and the Winlogon defaults
        // written by LogOn decide who the interactive user is.
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", "no-such-shell.exe"));
    }
    void TearDown() override { pnx::SetPrinterOpener(nullptr); }
    void LogOn(const char* user, const char* domain) {
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultUserName", user));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultDomainName", domain));
    }
};

TEST_F(RootChoiceTest, OtherAccountUsesTheInteractiveUsersHive) {
    LogOn("SYSTEM", "NT AUTHORITY");
    const std::string base = "PnxTestProfile\\" + kLocal;
    char path[pnx::kTargetPathBuf] = {0};
    HKEY root = nullptr;
    // The profile is known but its hive has no key yet. The answer must still name HKEY_USERS and
    // the profile's path and not fall back to the current user.
    EXPECT_EQ(4, pnx::GetCurrentTargetPrnKey("Printer", 0, path, &root));  // hive not loaded
    EXPECT_EQ(HKEY_USERS, root);
    EXPECT_EQ(base, path);

    ASSERT_TRUE(MakeTarget(HKEY_USERS, base, 3, "Printer"));
    EXPECT_EQ(0, pnx::GetCurrentTargetPrnKey("Printer", 0, path, &root));
    EXPECT_EQ(HKEY_USERS, root);
    EXPECT_EQ(TargetPath(base, 3), path);

    // A new key goes to the same hive, and the cleanup before it works on
    // that hive's network base too.
    const std::string network = "PnxTestProfile\\" + kNetwork;
    // A network key without a name in the other user's hive. If it is gone afterwards, the cleanup
    // worked below the profile's path and not just below the plain base.
    ASSERT_TRUE(SetDword(HKEY_USERS, TargetPath(network, 0), "Setting", 0));
    int kind = -1;
    // Result 4 because "NOMODEL" leads to no printer library, yet the key has been created by
    // then. It takes number 0, as just 3 is in use in that hive.
    EXPECT_EQ(4, pnx::CheckTargetRegKey("Second Printer", "LPT2:", "NOMODEL", &kind, path));
    EXPECT_EQ(TargetPath(base, 0), path);
    EXPECT_EQ("Second Printer", Value(HKEY_USERS, path, "Name"));
    EXPECT_FALSE(KeyExists(HKEY_USERS, TargetPath(network, 0)));
    // The other half of the check: nothing was created in the hive of the account this process
    // runs as.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kLocal));
}

TEST_F(RootChoiceTest, CurrentUserOtherwise) {
    const Account me = ThisAccount();
    struct Row {
        std::string user, domain;  // the Winlogon defaults
    } rows[] = {
        {me.user, me.domain},        // this process runs as the interactive user
        {"alice", "OFFICE"},         // no profile of that user
        {"system", "NT AUTHORITY"},  // profile lookup is case-sensitive
        {"", ""},                    // nobody logged on
    };
    // The user hive is empty here, so 4 is the expected result throughout, and root and path carry
    // the decision: HKEY_CURRENT_USER and a base without a profile name in front. The null root
    // shows whether the call has set it.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        LogOn(rows[i].user.c_str(), rows[i].domain.c_str());
        char path[pnx::kTargetPathBuf] = {0};
        HKEY root = nullptr;
        EXPECT_EQ(4, pnx::GetCurrentTargetPrnKey("Printer", 0, path, &root)) << "row " << i;
        EXPECT_EQ(HKEY_CURRENT_USER, root) << "row " << i;
        EXPECT_EQ(kLocal, path) << "row " << i;
    }
}

// A shell process of this account, started suspended from a copy of this
// program under another name, so that it is the only process of that name.
class ShellProcess {
public:
    static const char* Name() { return "pnxshell.exe"; }
    // Starts the copy suspended: the process exists with its name and owner but does not execute,
    // so this test program does not run its tests a second time. Returns false when there is no
    // file to start or the process cannot be created.
    bool Start() {
        char self[MAX_PATH] = {0}, temp[MAX_PATH] = {0};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        GetTempPathA(MAX_PATH, temp);
        m_path = std::string(temp) + Name();
        // A failed copy is accepted when the file is already there, for example the one left by
        // another object of this class, which is deleted in the destructor and not in End.
        if (!CopyFileA(self, m_path.c_str(), FALSE) && GetFileAttributesA(m_path.c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
        STARTUPINFOA si;
        memset(&si, 0, sizeof(si));
        si.cb = sizeof(si);
        // Quoted because the temporary path may contain spaces. It is a string of its own because
        // CreateProcess takes the command line as a writable buffer.
        std::string command = "\"" + m_path + "\"";
        return CreateProcessA(m_path.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                              nullptr, &si, &m_info) != FALSE;
    }
    // Can be called repeatedly: without a process it returns at once, and clearing m_info at the
    // end brings it back to that state.
    void End() {
        if (!m_info.hProcess) return;
        TerminateProcess(m_info.hProcess, 0);
        // TerminateProcess returns before the process is gone. Without the wait, the next lookup
        // could still find the shell running and answer with its owner.
        WaitForSingleObject(m_info.hProcess, 5000);
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
        m_info = PROCESS_INFORMATION{};
    }
    ~ShellProcess() {
        // The process must end first, since Windows does not delete the file of a running program.
        End();
        if (!m_path.empty()) DeleteFileA(m_path.c_str());
    }

private:
    std::string m_path;
    PROCESS_INFORMATION m_info{};
};

// The interactive user is remembered between calls (the shell's owner while
// its process runs); a log-off, a new log-on and a changed Winlogon key are
// seen at the next call, which answers as a call without anything
// remembered.
TEST_F(RootChoiceTest, UserChangeIsSeenAtTheNextCall) {
    const Account me = ThisAccount();
    LogOn("SYSTEM", "NT AUTHORITY");  // who the Winlogon defaults name once no shell runs
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", ShellProcess::Name()));
    const std::string profileBase = "PnxTestProfile\\" + kLocal;
    // The same printer name in both hives, as key 1 for this account and key 3 for SYSTEM, so each
    // answer shows by root and path which user was taken.
    ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 1, "Printer"));
    ASSERT_TRUE(MakeTarget(HKEY_USERS, profileBase, 3, "Printer"));

    // Two objects, so that the new log-on is a different process from the one remembered before.
    // They are declared ahead of the steps because the lambdas refer to them.
    ShellProcess first, second;
    // The steps change the user in two ways. Ending or starting the shell changes the process,
    // while "another shell named" changes just the Winlogon value and the second shell keeps
    // running. Noticing that a remembered process is still alive is therefore not enough.
    struct Step {
        const char* what;
        std::function<bool()> change;
        std::string user;
        HKEY root;
        std::string path;
    } steps[] = {
        {"shell of this account runs", [&] { return first.Start(); }, me.user, HKEY_CURRENT_USER,
         TargetPath(kLocal, 1)},
        {"unchanged", [] { return true; }, me.user, HKEY_CURRENT_USER, TargetPath(kLocal, 1)},
        {"shell ended", [&] { first.End(); return true; }, "SYSTEM", HKEY_USERS, TargetPath(profileBase, 3)},
        {"new shell", [&] { return second.Start(); }, me.user, HKEY_CURRENT_USER, TargetPath(kLocal, 1)},
        {"another shell named",
         [] { return SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", "no-such-shell.exe"); }, "SYSTEM",
         HKEY_USERS, TargetPath(profileBase, 3)},
        {"this shell named again",
         [] { return SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", ShellProcess::Name()); }, me.user,
         HKEY_CURRENT_USER, TargetPath(kLocal, 1)},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(step.change()) << step.what;
        // Pass 0 asks with whatever earlier steps left remembered, and pass 1 repeats the
        // questions from scratch. Both are held to the same values, so an outdated memory fails in
        // pass 0 alone.
        for (int fresh = 0; fresh < 2; ++fresh) {
            if (fresh) {
                // Both memories are dropped, because the lookup below depends on the remembered
                // user for its root and on the remembered key for its path.
                pnx::ForgetLogonUser();
                pnx::ForgetTargetKeys();
            }
            std::string user, domain;
            EXPECT_EQ(1, pnx::GetLogonUser(user, domain)) << step.what << " fresh " << fresh;
            EXPECT_EQ(step.user, user) << step.what << " fresh " << fresh;
            char path[pnx::kTargetPathBuf] = {0};
            HKEY root = nullptr;
            EXPECT_EQ(0, pnx::GetCurrentTargetPrnKey("Printer", 0, path, &root)) << step.what << " fresh " << fresh;
            EXPECT_EQ(step.root, root) << step.what << " fresh " << fresh;
            EXPECT_EQ(step.path, path) << step.what << " fresh " << fresh;
        }
    }
}

}  // namespace
