// A test installation with its spooler printer, the simulated communication
// library holding that printer, and the library loaded afresh for each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_library.h"
#include "install_fixture.h"
#include "qxsim_control.h"
#include "test_support.h"

namespace apitest {

extern const char* const kPrinter;
extern const char* const kDriver;
extern const char* const kPort;
extern const char* const kModel;
const unsigned kParallelChannel = 0x10010003;

// A status reply as the printer sends it.
std::string Reply(const std::string& fields);

// Polls condition (every 20 ms) until it holds or timeoutMs have passed;
// its last answer.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// A flag file that blocks an entry point of the simulator while it exists.
class Block {
public:
    Block(qxsim::Api& sim, const char* entry);
    ~Block() { Release(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void Release();

private:
    qxsim::Api& m_sim;
    const char* m_entry;
    pnxtest::TempDir m_dir;
    std::string m_path;
};

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a session for the test printer (data file given or looked up).
    int Start(const char* datFile = "", const char* resDll = "");
    // Start + PrGetChannel, asserting both work.
    void StartWithChannels(const char* datFile = "");
    // The target key of the test printer below HKEY_CURRENT_USER ("" when none).
    std::string TargetKey() const;
    DWORD TargetDword(const char* name, DWORD defaultValue) const;
    std::vector<unsigned char> TargetBinary(const char* name) const;
    void SetTargetDword(const char* name, DWORD value) const;

    std::unique_ptr<pnxfixture::TestInstallation> m_install;
    qxsim::Api m_sim;
    host::Library m_lib;
};

}  // namespace apitest
