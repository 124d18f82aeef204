// Fixture of the communication tests: private machine keys with a driver key,
// the simulated library loaded beside the binding (the same module, so the
// test drives the printers the binding talks to), and one test printer.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/qx_protocol.h"
#include "qxsim_control.h"
#include "test_support.h"

namespace commtest {

extern const char kDriver[];
extern const char kPrinter[];
extern const char kPort[];

// HKEY_LOCAL_MACHINE path of the test driver's key.
std::string DriverKey();
// How often text occurs in the log.
int Count(const std::string& log, const std::string& text);

class CommTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes (or with null deletes) the driver key's "QXAPI32" value.
    void SetQxApi32(const char* value);
    // Replaces the test printer's channel list.
    void SetChannels(const std::vector<pnx::QxChannelEntry>& entries, const char* name = kPrinter);
    std::string Log() const { return sim.Log(); }

    std::unique_ptr<pnxtest::RegistryOverride> machine;
    qxsim::Api sim;
};

// The scripting exports of QXHOSTILE.DLL, loaded by the test.
struct Hostile {
    HMODULE module = nullptr;
    void(__cdecl* script)(int which, int reportedSize, int dataResult, int dataSize) = nullptr;
    int(__cdecl* dataCalls)(int which) = nullptr;
    int(__cdecl* largestBuffer)(int which) = nullptr;
    void(__cdecl* gateChannels)(HANDLE gate) = nullptr;
    int(__cdecl* waitingAtGate)() = nullptr;
    bool Load();
    ~Hostile();
};

}  // namespace commtest
