// What is kept from data files between status queries (lookups made for a
// data file, the profile path) and within one query (the files' stamps).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "install/data_file_cache.h"
#include "install/install_paths.h"
#include "test_support.h"

namespace {

const char kDriver[] = "KIRVA LQ-TEST";
const char kModel[] = "LQ-TEST";
const std::string kDriverKey = std::string("software\\KIRVA\\PNX3\\Driver\\") + kDriver;
const char kProfileKey[] = "software\\KIRVA\\PNX3\\Profile";

// RegCreateKeyExA opens a key that exists already, so the same helper creates a value and later
// changes it. It returns false rather than asserting, so that a step can join it to a file write
// with &&.
bool SetSz(const std::string& key, const char* name, const std::string& value) {
    HKEY h;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

// What the cache remembers outlives a single test, so it is forgotten both before and after. The
// redirected HKEY_LOCAL_MACHINE and the directory are members: they are set up anew for each test
// and last until after TearDown.
class DataFileCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, which would otherwise write to the real
        // HKEY_LOCAL_MACHINE.
        ASSERT_TRUE(hklm.ok());
        pnx::ForgetDataFiles();
    }
    void TearDown() override { pnx::ForgetDataFiles(); }
    pnxtest::RegistryOverride hklm{HKEY_LOCAL_MACHINE, "data_file_cache_test"};
    pnxtest::TempDir dir;
};

TEST_F(DataFileCacheTest, OneStampPerFileAndQuery) {
    const std::string a = dir.file("A.DAT"), b = dir.file("B.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(a, "one"));
    ASSERT_TRUE(pnxtest::WriteTextFile(b, "two"));
    const pnx::FileStamp before = pnx::StampOfFile(a.c_str());
    ASSERT_TRUE(before.valid);
    {
        pnx::FileStampScope query;
        EXPECT_TRUE(pnx::StampOfFile(a.c_str()) == before);
        EXPECT_TRUE(pnx::StampOfFile(b.c_str()).valid);
        // The file changes in the middle of the query, yet the query must go on answering with the
        // stamp it took first.
        ASSERT_TRUE(pnxtest::WriteTextFile(a, "longer"));
        {
            pnx::FileStampScope nested;  // part of the same query
            EXPECT_TRUE(pnx::StampOfFile(a.c_str()) == before) << "taken once in the query";
        }
        EXPECT_TRUE(pnx::StampOfFile(a.c_str()) == before);
        EXPECT_FALSE(pnx::StampOfFile(dir.file("none.dat").c_str()).valid);
        // The two reuses are the nested and the repeated request for A.DAT. The first requests for
        // A.DAT and B.DAT took stamps, and the missing file has none to reuse.
        EXPECT_EQ(2, query.StampsReused());
    }
    EXPECT_FALSE(pnx::StampOfFile(a.c_str()) == before) << "the next query sees the change";
}

// A lookup that counts its calls.
int g_lookups = 0;
// Changes the result without touching the data file, so an answer that still holds the old text
// must have been remembered.
std::string g_answer;
std::string Counted(const std::string& key) {
    ++g_lookups;
    return key + ":" + g_answer;
}

TEST_F(DataFileCacheTest, LookupsFollowTheDataFile) {
    const std::string dat = dir.file("M.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(dat, "[M]\r\n"));
    g_lookups = 0;
    g_answer = "first";
    // The steps build on each other and lookups is a running total. A new answer alone is not
    // noticed, so the second step still gives "k:first" with the count at 1. Another key or a
    // rewritten file causes a new lookup. While the file is missing nothing is reused: both of the
    // last two steps call Counted, giving 4 and then 5.
    const struct {
        const char* what;
        std::function<void()> change;
        const char* key;
        std::string answer;
        int lookups;  // made so far
    } steps[] = {
        {"first", [] {}, "k", "k:first", 1},
        {"unchanged", [] { g_answer = "second"; }, "k", "k:first", 1},
        {"another key", [] {}, "j", "j:second", 2},
        {"file rewritten", [&] { ASSERT_TRUE(pnxtest::WriteTextFile(dat, "[M]\r\nX=1\r\n")); }, "k", "k:second",
         3},
        {"file gone", [&] { ASSERT_TRUE(DeleteFileA(dat.c_str())); }, "k", "k:second", 4},
        {"still gone", [] { g_answer = "third"; }, "k", "k:third", 5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(step.answer, pnx::CachedLookup("test", step.key, dat.c_str(), &Counted));
        EXPECT_EQ(step.lookups, g_lookups);
    }
}

// The profile path gives what GetProfilePath gives, while the file it found
// is unchanged from the remembered one.
TEST_F(DataFileCacheTest, ProfilePathFollowsTheFileItFound) {
    const std::string a = dir.file("A.DAT"), b = dir.file("B.DAT"), key = dir.file("KEY.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(a, "a"));
    ASSERT_TRUE(pnxtest::WriteTextFile(b, "b"));
    ASSERT_TRUE(pnxtest::WriteTextFile(key, "key"));
    ASSERT_TRUE(SetSz(kDriverKey, "Profile", a));
    ASSERT_TRUE(SetSz(kProfileKey, kModel, key));
    // The stamp of the file found last decides whether its path is reused. The third step
    // therefore rewrites A.DAT along with changing the registry value, and the new lookup gives
    // B.DAT. With B.DAT deleted, the lookup falls through to KEY.DAT from the Profile key, which
    // the last step reuses.
    const struct {
        const char* what;
        std::function<void()> change;
        std::string path;
        bool reused;
    } steps[] = {
        {"first", [] {}, a, false},
        {"unchanged", [] {}, a, true},
        {"the file found rewritten, the driver key names another",
         [&] { ASSERT_TRUE(pnxtest::WriteTextFile(a, "aa") && SetSz(kDriverKey, "Profile", b)); }, b, false},
        {"the file found deleted", [&] { ASSERT_TRUE(DeleteFileA(b.c_str())); }, key, false},
        {"the Profile key's file", [] {}, key, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Each step is a query of its own; one scope around the whole loop would keep the old
        // stamps and hide the changes.
        pnx::FileStampScope query;
        char out[pnx::kPathBuf] = "x";
        EXPECT_EQ(1, pnx::CachedProfilePath(out, kDriver, kModel));
        EXPECT_EQ(step.path, out);
        // LookupsReused names what was taken from memory, and is empty when the path was looked up
        // afresh.
        EXPECT_EQ(step.reused ? "Profile" : "", query.LookupsReused());
        char direct[pnx::kPathBuf] = "x";
        EXPECT_EQ(1, pnx::GetProfilePath(direct, kDriver, kModel));
        EXPECT_STREQ(direct, out);
    }
    // Filled with "x" beforehand, so the empty string below shows that a refused call clears the
    // buffer.
    char out[pnx::kPathBuf] = "x";
    EXPECT_EQ(0, pnx::CachedProfilePath(out, "", kModel));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0, pnx::CachedProfilePath(nullptr, kDriver, kModel));
}

}  // namespace
