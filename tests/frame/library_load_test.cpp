// Libraries loaded by full path only: a system library from the system
// directory, and no name that would be looked up along the search path,
// even when a file of that name lies in the current directory.
#include <gtest/gtest.h>

#include <string>

#include "frame/handles.h"
#include "frame/library_load.h"
#include "test_support.h"

namespace {

TEST(LibraryLoad, SystemLibraryComesFromTheSystemDirectory) {
    char system[MAX_PATH] = "";
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    EXPECT_EQ(std::string(system) + "\\wtsapi32.dll", pnx::SystemLibraryPath("wtsapi32.dll"));
    EXPECT_EQ("", pnx::SystemLibraryPath(""));
    EXPECT_EQ("", pnx::SystemLibraryPath(std::string(MAX_PATH, 'x').c_str()));
    pnx::unique_hmodule module(pnx::LoadSystemLibrary("wtsapi32.dll"));
    ASSERT_TRUE(module);
    char loaded[MAX_PATH] = "";
    ASSERT_GT(GetModuleFileNameA(module.get(), loaded, MAX_PATH), 0u);
    EXPECT_EQ(0, lstrcmpiA(pnx::SystemLibraryPath("wtsapi32.dll").c_str(), loaded)) << loaded;
}

TEST(LibraryLoad, OnlyFullPathsAreLoaded) {
    pnxtest::TempDir dir;
    ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
    const std::string plant = pnxtest::BinDir() + "QXPLANT.DLL";
    ASSERT_TRUE(CopyFileA(plant.c_str(), dir.file("PLANT.DLL").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(plant.c_str(), dir.file("sub\\PLANT.DLL").c_str(), FALSE));
    char here[MAX_PATH] = "";
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    SetEnvironmentVariableA("QXPLANT_LOADED", nullptr);
    for (int searchFlags : {1, 0}) {
        pnx::SetLoaderHasSearchFlagsForTest(searchFlags);
        EXPECT_EQ(searchFlags ? static_cast<DWORD>(0x900) : static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH),
                  pnx::FullPathLoadFlags());
        for (const char* name : {"PLANT.DLL", ".\\PLANT.DLL", "sub\\PLANT.DLL", "C:PLANT.DLL", "", "\\PLANT.DLL"}) {
            SetLastError(0);
            EXPECT_EQ(nullptr, pnx::LoadLibraryFromFullPath(name)) << name;
            EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError()) << name;
        }
        EXPECT_EQ(0u, GetEnvironmentVariableA("QXPLANT_LOADED", nullptr, 0));
        pnx::unique_hmodule full(pnx::LoadLibraryFromFullPath(dir.file("sub\\PLANT.DLL").c_str()));
        EXPECT_TRUE(full);
        EXPECT_NE(0u, GetEnvironmentVariableA("QXPLANT_LOADED", nullptr, 0));
        SetEnvironmentVariableA("QXPLANT_LOADED", nullptr);
    }
    pnx::SetLoaderHasSearchFlagsForTest(-1);
    EXPECT_NE(nullptr, GetProcAddress(GetModuleHandleA("kernel32.dll"), "AddDllDirectory"));
    EXPECT_TRUE(pnx::LoaderHasSearchFlags());
    SetCurrentDirectoryA(here);
}

}  // namespace
