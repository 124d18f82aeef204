// The handle owners: every way an owner lets go of a handle closes it exactly
// once, and the caller's last error survives the close.
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "frame/handles.h"

namespace {

// Makes an unnamed manual-reset event as a plain kernel handle that the caller owns. It uses
// EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function that
// returns one.
HANDLE NewEvent() {
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(nullptr, h);
    return h;
}

// Asks the system whether the value still names a handle of this process. Windows may give a
// closed value to the next handle opened, so each check for "closed" has to run before another
// handle is created.
bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

TEST(HandleOwners, EveryWayOfLettingGoClosesTheOldHandle) {
    HANDLE a = NewEvent();
    HANDLE b = NewEvent();
    {
        pnx::unique_handle owner(a);
        EXPECT_TRUE(owner);
        EXPECT_EQ(a, owner.get());
    }
    EXPECT_FALSE(IsOpen(a)) << "destruction";

    pnx::unique_handle owner(b);
    HANDLE c = NewEvent();
    // c was created while b was still open, so the two values differ and the checks below cannot
    // mistake one for the other.
    owner.reset(c);
    EXPECT_FALSE(IsOpen(b)) << "reset to another handle";
    EXPECT_TRUE(IsOpen(c));

    pnx::unique_handle moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(c, moved.get());
    EXPECT_TRUE(IsOpen(c)) << "a move hands the handle on without closing it";

    HANDLE d = NewEvent();
    pnx::unique_handle target(d);
    target = std::move(moved);
    EXPECT_FALSE(IsOpen(d)) << "move assignment closes what the target held";
    EXPECT_TRUE(IsOpen(c));

    // The slot is the owner's own storage: the event written through it comes back from get().
    HANDLE* slot = target.put();
    EXPECT_FALSE(IsOpen(c)) << "put() closes before it hands out the slot";
    EXPECT_EQ(nullptr, *slot);
    *slot = NewEvent();
    HANDLE e = target.get();
    EXPECT_TRUE(IsOpen(e));

    HANDLE released = target.release();
    EXPECT_FALSE(target);
    EXPECT_TRUE(IsOpen(released)) << "release gives the handle away";
    // After release() the owner is empty, so this reset has nothing to close, and the test must
    // close the handle itself.
    target.reset();
    EXPECT_TRUE(IsOpen(released));
    CloseHandle(released);

    pnx::unique_handle self(NewEvent());
    HANDLE kept = self.get();
    pnx::unique_handle& alias = self;
    // An assignment that closed the target's handle before taking the source's would close kept
    // here, since both are the same owner.
    self = std::move(alias);
    EXPECT_TRUE(IsOpen(kept)) << "self-move keeps the handle";
}

TEST(HandleOwners, TheLastErrorSurvivesTheClose) {
    pnx::unique_handle owner(NewEvent());
    // The error is planted just before the close and read right after it, with no other API call
    // between that could replace it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    owner.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    pnx::unique_hfile file(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    SetLastError(ERROR_ACCESS_DENIED);
    file.reset();
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

TEST(HandleOwners, FileOwnersTreatInvalidHandleValueAsEmpty) {
    pnx::unique_hfile none(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(none);
    pnx::unique_hfile file(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // The value is saved first because put() overwrites it in the owner.
    HANDLE h = file.get();
    ASSERT_TRUE(file);
    EXPECT_EQ(INVALID_HANDLE_VALUE, *file.put());
    EXPECT_FALSE(IsOpen(h));
    // A null handle is not empty for a file owner, and no handle is closed
    // for the default one.
    pnx::unique_hfile empty;
    EXPECT_EQ(INVALID_HANDLE_VALUE, empty.get());
}

TEST(HandleOwners, KeysAndGdiObjectsAreReleased) {
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &raw));
    {
        pnx::unique_hkey key(raw);
    }
    // With every output null the query serves only to probe the key: raw still holds the old
    // value, which must no longer be accepted.
    EXPECT_NE(ERROR_SUCCESS, RegQueryInfoKeyA(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr));

    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    ASSERT_NE(nullptr, font);
    {
        pnx::unique_hfont owner(font);
    }
    LOGFONTA lf;
    EXPECT_EQ(0, GetObjectA(font, sizeof(lf), &lf)) << "the font was deleted";
}

}  // namespace
