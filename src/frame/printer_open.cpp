#include "frame/printer_open.h"

#include <vector>

#include "frame/os_version.h"
#include "frame/system_calls.h"

namespace pnx {

namespace {
const DWORD kNoMappingForChar = 1113;  // ERROR_NO_UNICODE_TRANSLATION
}  // namespace

BOOL OpenPrinterAny(const char* printerName, HANDLE* handle, PRINTER_DEFAULTSA* defaults) {
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE h = nullptr;
    BOOL ok = sys::OpenPrinterA(const_cast<char*>(printerName), &h, defaults);
    if (ok && h) {
        *handle = h;
        return ok;
    }
    const DWORD ansiError = GetLastError();
    if (printerName && IsNtPlatform()) {
        SetLastError(0);
        int chars = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, printerName, -1, nullptr, 0);
        if (chars > 0 && GetLastError() != kNoMappingForChar) {
            std::vector<wchar_t> wide(static_cast<size_t>(chars), L'\0');
            if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, printerName, -1, wide.data(),
                                    chars) > 0) {
                PRINTER_DEFAULTSW wideDefaults = {nullptr, nullptr, defaults ? defaults->DesiredAccess : 0};
                HANDLE hw = nullptr;
                BOOL okWide = sys::OpenPrinterW(wide.data(), &hw, defaults ? &wideDefaults : nullptr);
                *handle = okWide ? hw : nullptr;
                return okWide;
            }
        }
    }
    *handle = ok ? h : nullptr;
    SetLastError(ansiError);
    return ok;
}

}  // namespace pnx
