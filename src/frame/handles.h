// One-line owners for Win32 handles. An owner closes what it holds when it is
// destroyed, reset or moved over; GetLastError survives the close so that a
// caller can still read the error of the call that failed.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <utility>
#include "frame/system_calls.h"

namespace pnx {

// Traits: `static T invalid()` and `static void close(T)`.
template <typename T, typename Traits>
class unique_any {
public:
    unique_any() noexcept = default;
    explicit unique_any(T value) noexcept : m_value(value) {}
    ~unique_any() { reset(); }

    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : m_value(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    T get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != Traits::invalid(); }

    // Closes the held value (if any) and takes the new one.
    void reset(T value = Traits::invalid()) noexcept {
        if (m_value != Traits::invalid()) {
            DWORD err = GetLastError();
            Traits::close(m_value);
            SetLastError(err);
        }
        m_value = value;
    }
    T release() noexcept {
        T v = m_value;
        m_value = Traits::invalid();
        return v;
    }
    // For out-parameters of the API: closes what is held and hands out the slot.
    T* put() noexcept {
        reset();
        return &m_value;
    }

private:
    T m_value = Traits::invalid();
};

template <typename T, auto CloseFn>
struct null_traits {
    static T invalid() noexcept { return nullptr; }
    static void close(T h) noexcept { CloseFn(h); }
};
struct file_traits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
inline void unmap_view(void* p) noexcept { UnmapViewOfFile(p); }
inline void delete_gdi(HGDIOBJ h) noexcept { DeleteObject(h); }
inline void close_handle(HANDLE h) noexcept { CloseHandle(h); }
inline void close_hkey(HKEY h) noexcept { RegCloseKey(h); }
inline void free_library(HMODULE h) noexcept { FreeLibrary(h); }
inline void global_free(HGLOBAL h) noexcept { GlobalFree(h); }
inline void destroy_icon(HICON h) noexcept { DestroyIcon(h); }
inline void delete_font(HFONT h) noexcept { DeleteObject(h); }
inline void delete_bitmap(HBITMAP h) noexcept { DeleteObject(h); }
inline void close_printer(HANDLE h) noexcept { sys::ClosePrinter(h); }

using unique_hkey = unique_any<HKEY, null_traits<HKEY, close_hkey>>;
// A handle for which "empty" is NULL (threads, events, mutexes, mappings).
using unique_handle = unique_any<HANDLE, null_traits<HANDLE, close_handle>>;
// A file handle, for which "empty" is INVALID_HANDLE_VALUE.
using unique_hfile = unique_any<HANDLE, file_traits>;
using unique_hmodule = unique_any<HMODULE, null_traits<HMODULE, free_library>>;
using unique_view = unique_any<void*, null_traits<void*, unmap_view>>;
using unique_hglobal = unique_any<HGLOBAL, null_traits<HGLOBAL, global_free>>;
using unique_gdiobj = unique_any<HGDIOBJ, null_traits<HGDIOBJ, delete_gdi>>;
using unique_hicon = unique_any<HICON, null_traits<HICON, destroy_icon>>;
using unique_hfont = unique_any<HFONT, null_traits<HFONT, delete_font>>;
using unique_hbitmap = unique_any<HBITMAP, null_traits<HBITMAP, delete_bitmap>>;
// A printer handle of OpenPrinter.
using unique_hprinter = unique_any<HANDLE, null_traits<HANDLE, close_printer>>;

}  // namespace pnx
