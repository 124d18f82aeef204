/*
 * Checks the registry wrapper against real keys under HKEY_CURRENT_USER. The fixture deletes the
 * whole test tree before and after each test, so a test starts with no keys and creates what it
 * reads. Values are written through the wrapper, or through the raw registry API on its handle
 * where a test needs a type or length of its own, and are then read back through the wrapper.
 * Failures show as the caller's default, an empty string, a null pointer or 0.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/reg_key.h"
#include "test_support.h"

using pnx::RegKey;

namespace {

const char kBase[] = "Software\\PnxTest\\RegKey";

class RegKeyTest : public ::testing::Test {
protected:
    // Deletes before the test too, because a run that was killed leaves its keys behind, and a key
    // that should be missing would then open.
    void SetUp() override { pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kBase); }
    void TearDown() override { pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kBase); }
    static std::string Path(const char* sub) { return std::string(kBase) + "\\" + sub; }
};

TEST_F(RegKeyTest, MissingKeyAnswersDefaults) {
    RegKey key(HKEY_CURRENT_USER, Path("Missing").c_str(), FALSE);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(7u, key.QueryDword("v", 7));
    // The all-ones value stands for "no value" here, so a stored 0xFFFFFFFF would read the same as
    // a missing one.
    EXPECT_EQ(0xFFFFFFFFu, key.QueryDwordOrNone("v"));
    EXPECT_EQ("dflt", key.QueryString("v", "dflt", 260));
    EXPECT_EQ("", key.EnumSubKey(0));
    EXPECT_EQ(0u, key.QueryValueSize("v"));
    EXPECT_EQ(nullptr, key.QueryBinary("v"));
    EXPECT_EQ(0, key.SetDword("v", 1));
    EXPECT_EQ(0, key.SetBinary("v", "x", 1));
    // Nothing was created by the failed open.
    RegKey again(HKEY_CURRENT_USER, Path("Missing").c_str());
    EXPECT_FALSE(again.IsOpen());
}

TEST_F(RegKeyTest, CreateFlagCreatesKeyAndWritesSucceed) {
    {
        // The block closes the writing key before the reader opens it, so the value is read back
        // through a separate open.
        RegKey key(HKEY_CURRENT_USER, Path("New").c_str(), TRUE);
        ASSERT_TRUE(key.IsOpen());
        EXPECT_EQ(1, key.SetDword("Count", 42));
    }
    RegKey reader(HKEY_CURRENT_USER, Path("New").c_str());
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(42u, reader.QueryDword("Count", 0));
    EXPECT_EQ(42u, reader.QueryDwordOrNone("Count"));
    EXPECT_EQ(4u, reader.QueryValueSize("Count"));
    // A read-only key refuses writes.
    EXPECT_EQ(0, reader.SetDword("Count", 1));
}

TEST_F(RegKeyTest, CreateTellsNewFromExisting) {
    RegKey key;
    // Create returns 1 for a key it made and 0 for one that was there already. The 0 is therefore
    // no failure; IsOpen tells whether the key can be used.
    EXPECT_EQ(1, key.Create(HKEY_CURRENT_USER, Path("Twice").c_str()));
    EXPECT_TRUE(key.IsOpen());
    RegKey second;
    EXPECT_EQ(0, second.Create(HKEY_CURRENT_USER, Path("Twice").c_str()));
    EXPECT_TRUE(second.IsOpen());
}

TEST_F(RegKeyTest, QueryStringHonoursBufferSize) {
    RegKey key(HKEY_CURRENT_USER, Path("Str").c_str(), TRUE);
    const std::string text = "C:\\Drivers\\LQ";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), "Path", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>(text.size() + 1)));
    // Data stored without its terminator still reads as the text.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), "Raw", 0, REG_BINARY,
                                            reinterpret_cast<const BYTE*>("abc"), 3));
    // The size must hold all stored bytes. The 13 characters of the text are stored with their
    // terminator as 14 bytes, so 14 reads them and 13 gives the default, not a cut-off text. "Raw"
    // holds 3 bytes without a terminator and fits in 3.
    struct Row {
        const char* value;
        DWORD size;
        std::string expected;
    } rows[] = {
        {"Path", 260, text},
        {"Path", static_cast<DWORD>(text.size() + 1), text},
        {"Path", static_cast<DWORD>(text.size()), "dflt"},  // one byte short: default
        {"Path", 1, "dflt"},
        {"Missing", 260, "dflt"},
        {"Raw", 3, "abc"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_EQ(rows[i].expected, key.QueryString(rows[i].value, "dflt", rows[i].size)) << "row " << i;
}

TEST_F(RegKeyTest, QueryDwordReadsAnyTypeUpToFourBytes) {
    RegKey key(HKEY_CURRENT_USER, Path("Dw").c_str(), TRUE);
    // Little-endian: the bytes 34 12 read as 0x1234, and the upper half keeps AAAA from the
    // default.
    const BYTE two[2] = {0x34, 0x12};
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    RegSetValueExA(key.Handle(), "Two", 0, REG_BINARY, two, 2);
    RegSetValueExA(key.Handle(), "Eight", 0, REG_BINARY, eight, 8);
    // Two bytes land in the low half of the default's variable.
    EXPECT_EQ(0xAAAA1234u, key.QueryDword("Two", 0xAAAAAAAA));
    // Too large for four bytes: the default.
    EXPECT_EQ(9u, key.QueryDword("Eight", 9));
}

TEST_F(RegKeyTest, BinaryRoundTripAndEmptyValue) {
    RegKey key(HKEY_CURRENT_USER, Path("Bin").c_str(), TRUE);
    // The data has a zero byte in its middle, so its length cannot come from a string function.
    // The sizeof less one leaves out the literal's own terminator and gives 18 bytes.
    const char data[] = "@BDC ST\r\n\x05\x00ST:04;\x0C";
    ASSERT_EQ(1, key.SetBinary("Status", data, sizeof(data) - 1));
    DWORD size = 0;
    std::unique_ptr<BYTE[]> read = key.QueryBinary("Status", &size);
    ASSERT_NE(nullptr, read);
    ASSERT_EQ(sizeof(data) - 1, size);
    EXPECT_EQ(0, memcmp(data, read.get(), size));
    ASSERT_EQ(1, key.SetBinary("Empty", "", 0));
    // A value of zero bytes is written successfully but reads as null, just like a missing one.
    EXPECT_EQ(nullptr, key.QueryBinary("Empty"));
}

TEST_F(RegKeyTest, EnumSubKeyStopsPastTheLast) {
    RegKey key(HKEY_CURRENT_USER, Path("Enum").c_str(), TRUE);
    { RegKey a(HKEY_CURRENT_USER, Path("Enum\\P0000000000000001").c_str(), TRUE); }
    { RegKey b(HKEY_CURRENT_USER, Path("Enum\\P0000000000000002").c_str(), TRUE); }
    RegKey reader(HKEY_CURRENT_USER, Path("Enum").c_str());
    std::string first = reader.EnumSubKey(0);
    std::string second = reader.EnumSubKey(1);
    // The test relies on no order of the subkeys, only on the two names being different.
    EXPECT_NE(first, second);
    EXPECT_EQ(16u + 1u, first.size());
    EXPECT_EQ("", reader.EnumSubKey(2));
    EXPECT_EQ("", reader.EnumSubKey(1000));
}

}  // namespace
