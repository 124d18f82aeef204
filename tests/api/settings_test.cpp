// The per-printer settings: defaults written through the exports, the
// "Notify" switches, PrReleaseRegistry.
#include "api_fixture.h"
#include "frame/reg_key.h"
#include "test_support.h"

namespace apitest {
namespace {

// Adds nothing to ApiTest; the separate name gives these tests their own suite.
class SettingsTest : public ApiTest {};

TEST_F(SettingsTest, FirstUseCreatesTheTargetKeyWithTheModelDefaults) {
    // The registry must start without a printer key, or the checks below could pass on values that
    // were there before the export ran.
    ASSERT_TRUE(TargetKey().empty());
    // The model's printer library is this library itself.
    EXPECT_EQ(0, m_lib.PrReleaseRegistry(kPrinter, kDriver, kPort, kModel));
    const std::string key = TargetKey();
    ASSERT_FALSE(key.empty());
    // The second argument is the fallback for a missing value. 9 differs from the defaults
    // expected here, so a 1, 0 or 2 must come from a stored value.
    EXPECT_EQ(1u, TargetDword("SoundNotifyEnable", 9));
    EXPECT_EQ(0u, TargetDword("BeepBuzzerEnable", 9));
    EXPECT_EQ(0u, TargetDword("TrayIconEnable", 9));
    EXPECT_EQ(1u, TargetDword("PaperNearEnd", 9));
    EXPECT_EQ(2u, TargetDword("MaxCaset", 9));
    EXPECT_EQ(9u, TargetDword("SlipMax", 9)) << "not in the data file: not written";
    pnx::RegKey notify(HKEY_CURRENT_USER, (key + "\\Notify").c_str());
    EXPECT_EQ(1u, notify.QueryDword("012", 9));
    EXPECT_EQ(1u, notify.QueryDword("011", 9));
    // Used again: the same key.
    EXPECT_EQ(0, m_lib.PrReleaseRegistry(kPrinter, kDriver, kPort, kModel));
    EXPECT_EQ(key, TargetKey());
}

TEST_F(SettingsTest, SetRegDefaultValueResetsPreferencesAndKeepsNotifyValues) {
    ASSERT_EQ(0, m_lib.PrSetRegDefaultValue(kPrinter, kDriver, kPort, kModel, ""));
    const std::string key = TargetKey();
    ASSERT_FALSE(key.empty());
    // Both values are moved away from what the first call left: SoundNotifyEnable has a default
    // and must return to 1, SlipMax has none and must keep 77.
    SetTargetDword("SoundNotifyEnable", 0);
    SetTargetDword("SlipMax", 77);
    {
        pnx::RegKey notify(HKEY_CURRENT_USER, (key + "\\Notify").c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_EQ(1, notify.SetDword("012", 0));
    }
    EXPECT_EQ(0, m_lib.PrSetRegDefaultValue(kPrinter, kDriver, kPort, kModel, nullptr));
    EXPECT_EQ(1u, TargetDword("SoundNotifyEnable", 9)) << "defaults are written again";
    EXPECT_EQ(77u, TargetDword("SlipMax", 9)) << "a value the data file lacks stays";
    pnx::RegKey notify(HKEY_CURRENT_USER, (key + "\\Notify").c_str());
    EXPECT_EQ(0u, notify.QueryDword("012", 9)) << "existing Notify values stay";
}

TEST_F(SettingsTest, ItemLinesOfAnOwnDataFile) {
    pnxtest::TempDir dir;
    std::string text = pnxtest::ReadTextFile(pnxtest::BinDir() + "LQTEST.DAT");
    // Replace the model's item lines by a table of tricky ones.
    size_t at = text.find("ITEMNUM=");
    ASSERT_NE(std::string::npos, at);
    text.insert(at, "ITEM12=1\r\nITEM0099=1\r\nXITEM013= 5\r\nITEM014=-2\r\n");
    // The insertion moved the count line, so its position is searched again. The count rises from
    // 2 to 6 for the four added lines.
    at = text.find("ITEMNUM=2");
    text.replace(at, 9, "ITEMNUM=6");
    const std::string dat = dir.file("LQTEST.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(dat, text));
    ASSERT_EQ(0, m_lib.PrSetRegDefaultValue(kPrinter, kDriver, kPort, kModel, dat.c_str()));
    pnx::RegKey notify(HKEY_CURRENT_USER, (TargetKey() + "\\Notify").c_str());
    EXPECT_EQ(5u, notify.QueryDword("013", 9));
    // The sign is kept: -2 is stored as the DWORD 0xFFFFFFFE.
    EXPECT_EQ(static_cast<DWORD>(-2), notify.QueryDword("014", 9));
    EXPECT_EQ(9u, notify.QueryDword("12", 9)) << "two digits are no item";
    // 009 is what a parser would get by taking the first three digits of ITEM0099 and ignoring the
    // fourth.
    EXPECT_EQ(9u, notify.QueryDword("009", 9)) << "four digits are no item";
    EXPECT_EQ(1u, notify.QueryDword("012", 9));
}

TEST_F(SettingsTest, InvalidNamesFail) {
    EXPECT_EQ(1, m_lib.PrSetRegDefaultValue("", kDriver, "", kModel, ""));
    EXPECT_EQ(1, m_lib.PrSetRegDefaultValue(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, m_lib.PrReleaseRegistry(kPrinter, kDriver, "", kModel));
    // A refused call must not leave a half-made key behind.
    EXPECT_TRUE(TargetKey().empty());
}

}  // namespace
}  // namespace apitest
