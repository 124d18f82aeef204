#include "window/picture_ctrl.h"

#include "window/shared_icons.h"

#include <cstdio>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "window/bitmap_decode.h"
#include "window/dpi.h"
#include "window/subclass.h"

namespace pnx {

namespace {

// Copies a name into a buffer of `size` characters; a name that does not fit
// leaves the buffer empty, so that no cut name is ever opened.
void CopyName(char* dest, size_t size, const char* source) {
    dest[0] = '\0';
    if (source == nullptr) return;
    const size_t length = std::strlen(source);
    if (length >= size) return;
    std::memcpy(dest, source, length + 1);
}

// GlobalLock for the span of a scope.
class GlobalLockScope {
public:
    explicit GlobalLockScope(HGLOBAL h) : m_h(h), m_p(h ? GlobalLock(h) : nullptr) {}
    ~GlobalLockScope() {
        if (m_p) GlobalUnlock(m_h);
    }
    GlobalLockScope(const GlobalLockScope&) = delete;
    GlobalLockScope& operator=(const GlobalLockScope&) = delete;
    const unsigned char* get() const { return static_cast<const unsigned char*>(m_p); }

private:
    HGLOBAL m_h;
    void* m_p;
};

// The picture to draw: the file read for it (its data locked by fileLock),
// else the bitmap resource of that number. Either is checked before a byte
// is used; dib is null when there is no picture that passes.
struct PictureSource {
    const unsigned char* dib = nullptr;
    size_t size = 0;
    bool fromFile = false;
    BitmapInfo info;
};

PictureSource FindPicture(const GlobalLockScope& fileLock, DWORD fileSize, DWORD pictureID, HMODULE module) {
    PictureSource source;
    if (fileLock.get() != nullptr) {
        source.fromFile = true;
        if (CheckBitmapFile(fileLock.get(), fileSize, &source.info) == BitmapError::None) {
            source.dib = fileLock.get() + kBitmapFileHeaderSize;
            source.size = fileSize - kBitmapFileHeaderSize;
        }
    } else if (pictureID != 0 && pictureID <= 0xFFFF && module != nullptr) {
        HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(pictureID), MAKEINTRESOURCEA(2));
        HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
        const void* p = loaded ? LockResource(loaded) : nullptr;
        const DWORD size = p != nullptr ? SizeofResource(module, resource) : 0;
        if (p != nullptr && CheckPackedDib(p, size, &source.info) == BitmapError::None) {
            source.dib = static_cast<const unsigned char*>(p);
            source.size = size;
        }
    }
    return source;
}

// The object and the window's procedure for a message that no longer has an
// object: the static control's class procedure.
LRESULT ForwardToClass(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrA(hWnd, GCLP_WNDPROC));
    if (classProc == nullptr) return DefWindowProcA(hWnd, message, wParam, lParam);
    return CallWindowProcA(classProc, hWnd, message, wParam, lParam);
}

// A device-dependent bitmap of a checked picture: the rows follow the header
// and the colour table. Run-length rows are expanded here first (with the
// checked bounds), so that only plain rows reach the platform.
HGDIOBJ MakeDeviceBitmap(HDC hdc, const unsigned char* dib, size_t size, const BitmapInfo& info) {
    if (info.compression != kCompressionNone) {
        std::vector<uint8_t> plain;
        BitmapInfo plainInfo;
        if (!DecodeRunLengthDib(dib, size, info, &plain) ||
            CheckPackedDib(plain.data(), plain.size(), &plainInfo) != BitmapError::None)
            return nullptr;
        return MakeDeviceBitmap(hdc, plain.data(), plain.size(), plainInfo);
    }
    return CreateDIBitmap(hdc, reinterpret_cast<const BITMAPINFOHEADER*>(dib), CBM_INIT, dib + info.bitsOffset,
                          reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS);
}

}  // namespace

// Reads a bitmap file whole into new global memory: opened for reading, not
// shared, existing files only, at most kMaxBitmapFileSize bytes. Null when the
// file does not open, is empty, too big or cannot be read whole.
static HGLOBAL ReadBitmapFile(const char* path, DWORD* size) {
    *size = 0;
    unique_hfile file(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    LARGE_INTEGER length = {};
    if (!GetFileSizeEx(file.get(), &length) || length.QuadPart <= 0 || length.QuadPart > kMaxBitmapFileSize)
        return nullptr;
    const DWORD bytes = static_cast<DWORD>(length.QuadPart);
    unique_hglobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) return nullptr;
    {
        void* p = GlobalLock(memory.get());
        if (p == nullptr) return nullptr;
        DWORD done = 0;
        bool ok = true;
        while (ok && done < bytes) {
            DWORD got = 0;
            ok = ReadFile(file.get(), static_cast<char*>(p) + done, bytes - done, &got, nullptr) && got != 0;
            done += got;
        }
        GlobalUnlock(memory.get());
        if (done != bytes) return nullptr;
    }
    *size = bytes;
    return memory.release();
}

// The file of a file picture: the driver's InstallPath (when the driver key
// opens and the value is set), a backslash and the file name. Empty when the
// picture has no file name, or when the value or the joined path would not
// fit into a path of 260 characters.
static std::string PictureFilePath(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') return std::string();
    char folder[MAX_PATH] = "";
    const std::string keyPath = CurrentDriverKeyPath();
    if (!keyPath.empty()) {
        RegKey key(HKEY_LOCAL_MACHINE, keyPath.c_str());
        if (key.IsOpen()) {
            const DWORD valueSize = key.QueryValueSize("InstallPath");
            if (valueSize > sizeof(folder)) return std::string();
            CopyName(folder, sizeof(folder), key.QueryString("InstallPath", "", sizeof(folder)).c_str());
        }
    }
    char path[MAX_PATH];
    const size_t folderLength = std::strlen(folder);
    const bool needsSeparator = folderLength != 0 && folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/';
    const int n = std::snprintf(path, sizeof(path), "%s%s%s", folder, needsSeparator ? "\\" : "", fileName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return std::string();
    return path;
}

CPictureCtrl::~CPictureCtrl() { Detach(); }

bool CPictureCtrl::Attach(HWND hWnd) {
    if (hWnd != nullptr && hWnd != m_hWnd) {
        Detach();
        m_hWnd = hWnd;
    }
    if (m_hWnd == nullptr || !IsWindow(m_hWnd)) return false;
    if (m_prevProc != nullptr) return true;  // already subclassed
    m_prevProc = SubclassControl(m_hWnd, this, &CPictureCtrl::WindowProc);
    return m_prevProc != nullptr;
}

// Gives the window its own procedure back and forgets it. When another
// procedure was installed over ours, ours stays in the chain and forwards to
// the class procedure from now on (the user data no longer names us).
void CPictureCtrl::Detach() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
        StopTimer();
        UnsubclassControl(m_hWnd, this, &CPictureCtrl::WindowProc, m_prevProc);
    }
    m_timer = 0;
    m_prevProc = nullptr;
    m_hWnd = nullptr;
}

void CPictureCtrl::SetFileNames(const char* blue, const char* red, const char* yellow) {
    CopyName(m_szBlueFile, sizeof(m_szBlueFile), blue);
    CopyName(m_szRedFile, sizeof(m_szRedFile), red);
    CopyName(m_szYellowFile, sizeof(m_szYellowFile), yellow);
}

HMODULE CPictureCtrl::Module() const { return m_hModule ? m_hModule : GetModuleState().m_hResInstance; }

void CPictureCtrl::StartTimer() {
    if (m_hWnd != nullptr) m_timer = SetTimer(m_hWnd, kTimerID, kTimerInterval, nullptr);
}

void CPictureCtrl::StopTimer() {
    if (m_timer != 0 && m_hWnd != nullptr) KillTimer(m_hWnd, kTimerID);
    m_timer = 0;
}

void CPictureCtrl::LoadFileData(DWORD id) {
    const char* name = id == kYellowPicture ? m_szYellowFile : id == kBluePicture ? m_szBlueFile : m_szRedFile;
    const std::string path = PictureFilePath(name);
    if (path.empty()) return;
    DWORD size = 0;
    unique_hglobal data(ReadBitmapFile(path.c_str(), &size));
    if (!data) return;
    // A file that fails the check is as good as missing: the resource of the
    // same number is drawn instead.
    {
        GlobalLockScope lock(data.get());
        if (lock.get() == nullptr || CheckBitmapFile(lock.get(), size, nullptr) != BitmapError::None) return;
    }
    m_fileData = std::move(data);
    m_dwFileSize = size;
    m_dwFileDataID = id;
}

bool CPictureCtrl::SetBitmap(DWORD id) {
    if (id == m_dwPictureID) return true;
    m_dwPictureID = id;
    DropBitmaps(true);
    m_fileData.reset();
    m_dwFileSize = 0;
    m_dwFileDataID = 0;
    if (id == kYellowPicture || id == kBluePicture || id == kRedPicture) LoadFileData(id);
    FitToPicture();
    if (m_hWnd != nullptr) InvalidateRect(m_hWnd, nullptr, TRUE);
    return true;
}

bool CPictureCtrl::SetFrames(DWORD count, const DWORD* ids) {
    if (count == 0 || ids == nullptr) return false;
    StopTimer();
    m_frames.reset();
    m_dwFrameCount = 0;
    m_dwFrameIndex = 0;
    if (count == 1) {
        SetBitmap(ids[0]);
        return true;
    }
    std::unique_ptr<DWORD[]> copy(new (std::nothrow) DWORD[count]);
    if (!copy) {
        SetBitmap(ids[count - 1]);
        return false;
    }
    std::memcpy(copy.get(), ids, count * sizeof(DWORD));
    m_frames = std::move(copy);
    m_dwFrameCount = count;
    SetBitmap(m_frames[0]);
    StartTimer();
    return true;
}

bool CPictureCtrl::SetBlinkIcon(DWORD iconID, bool restart) {
    if (iconID != m_dwBlinkIconID) {
        m_bBlinkPhase = true;
        m_dwBlinkIconID = iconID;
        StopTimer();
        if (iconID != 0) StartTimer();
        LoadBlinkIcon();
        if (m_hWnd != nullptr) InvalidateRect(m_hWnd, nullptr, TRUE);
    } else if (restart) {
        StopTimer();
        if (iconID != 0) {
            StartTimer();
            m_bBlinkPhase = true;
        }
    }
    return true;
}

// The blink icon at the drawing size, scaled to the DPI.
void CPictureCtrl::LoadBlinkIcon() {
    m_hBlinkIcon.reset();
    if (m_dwBlinkIconID == 0) return;
    m_hBlinkIcon = LoadSharedIcon(Module(), static_cast<WORD>(m_dwBlinkIconID), ScaleToDpi(m_nWidth, m_nDpi),
                                  ScaleToDpi(m_nHeight, m_nDpi));
}

void CPictureCtrl::SetDpi(int dpi) {
    if (dpi <= 0 || dpi == m_nDpi) return;
    m_nDpi = dpi;
    if (m_hBlinkIcon) LoadBlinkIcon();
    FitToPicture();
    if (m_hWnd != nullptr) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CPictureCtrl::Stop() {
    StopTimer();
    DropBitmaps(true);
    m_frames.reset();
    m_dwFrameCount = 0;
    m_dwFrameIndex = 0;
    m_fileData.reset();
    m_dwFileSize = 0;
    m_dwFileDataID = 0;
}

void CPictureCtrl::DropBitmaps(bool filesOnly) {
    if (!filesOnly) m_nPaletteDisplay = -1;
    for (size_t i = m_bitmaps.size(); i-- > 0;)
        if (!filesOnly || m_bitmaps[i].fromFile) m_bitmaps.erase(m_bitmaps.begin() + static_cast<std::ptrdiff_t>(i));
}

HGDIOBJ CPictureCtrl::CachedBitmap(HDC hdc, DWORD id, bool fromFile, const unsigned char* dib, size_t size,
                                   const BitmapInfo& info) {
    const HMODULE module = Module();
    for (const DeviceBitmap& entry : m_bitmaps)
        if (entry.id == id && entry.fromFile == fromFile && entry.module == module && entry.source == dib)
            return entry.bitmap.get();
    unique_gdiobj bitmap(MakeDeviceBitmap(hdc, dib, size, info));
    if (!bitmap) return nullptr;
    if (m_bitmaps.size() >= kCachedBitmaps) m_bitmaps.erase(m_bitmaps.begin());
    m_bitmaps.push_back(DeviceBitmap{id, fromFile, module, dib, std::move(bitmap)});
    return m_bitmaps.back().bitmap.get();
}

void CPictureCtrl::OnTimer() {
    bool changed = false;
    if (m_frames && m_dwFrameCount > 1) {
        m_dwFrameIndex = m_dwFrameIndex + 1 < m_dwFrameCount ? m_dwFrameIndex + 1 : 0;
        m_dwPictureID = m_frames[m_dwFrameIndex];
        changed = true;
    }
    if (m_dwBlinkIconID != 0) {
        m_bBlinkPhase = !m_bBlinkPhase;
        changed = true;
    }
    // A frame or blink phase covers the whole control: erasing first would
    // only let the background show between the erase and the paint (flicker).
    if (changed) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPictureCtrl::FitTo(int pictureWidth, int pictureHeight) {
    if (m_hWnd == nullptr) return;
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    const int width = ScaleToDpi(pictureWidth, m_nDpi);
    const int height = ScaleToDpi(pictureHeight, m_nDpi);
    if (client.right - client.left == width && client.bottom - client.top == height) return;
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrA(m_hWnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)));
    SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Resizing in the paint itself would paint the control twice: once at the
// old size, and again for what the new size uncovers.
void CPictureCtrl::FitToPicture() {
    if (m_hWnd == nullptr) return;
    GlobalLockScope fileLock(m_fileData && m_dwFileDataID == m_dwPictureID ? m_fileData.get() : nullptr);
    const PictureSource source = FindPicture(fileLock, m_dwFileSize, m_dwPictureID, Module());
    if (source.dib != nullptr) FitTo(static_cast<int>(source.info.width), static_cast<int>(source.info.height));
}

void CPictureCtrl::OnPaint() {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(m_hWnd, &ps);
    if (hdc == nullptr) return;
    struct EndPaintScope {
        HWND hWnd;
        PAINTSTRUCT* ps;
        ~EndPaintScope() { EndPaint(hWnd, ps); }
    } endPaint{m_hWnd, &ps};

    GlobalLockScope fileLock(m_fileData && m_dwFileDataID == m_dwPictureID ? m_fileData.get() : nullptr);
    const PictureSource source = FindPicture(fileLock, m_dwFileSize, m_dwPictureID, Module());
    if (source.dib == nullptr) return;
    const unsigned char* dib = source.dib;
    const size_t dibSize = source.size;
    const bool fromFile = source.fromFile;
    const BitmapInfo& info = source.info;

    // The size is normally taken when the picture is set; a control that
    // another hand resized since takes it back here.
    FitTo(static_cast<int>(info.width), static_cast<int>(info.height));

    // A 256-colour picture on a palette display brings its palette.
    unique_gdiobj palette;
    HPALETTE oldPalette = nullptr;
    if (info.colorCount == 256 && m_nPaletteDisplay < 0) {
        const int bits = GetDeviceCaps(hdc, BITSPIXEL);
        m_nPaletteDisplay = bits >= 5 && bits <= 8 && (GetDeviceCaps(hdc, RASTERCAPS) & RC_PALETTE) ? 1 : 0;
    }
    if (info.colorCount == 256 && m_nPaletteDisplay == 1) {
        std::unique_ptr<unsigned char[]> memory(
            new (std::nothrow) unsigned char[sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY)]);
        if (memory) {
            LOGPALETTE* logPalette = reinterpret_cast<LOGPALETTE*>(memory.get());
            logPalette->palVersion = 0x300;
            logPalette->palNumEntries = 256;
            const unsigned char* table = dib + info.colorTableOffset;
            for (int i = 0; i < 256; ++i, table += info.colorEntrySize) {
                logPalette->palPalEntry[i].peRed = table[2];
                logPalette->palPalEntry[i].peGreen = table[1];
                logPalette->palPalEntry[i].peBlue = table[0];
                logPalette->palPalEntry[i].peFlags = 0;
            }
            palette.reset(CreatePalette(logPalette));
            if (palette) {
                oldPalette = SelectPalette(hdc, static_cast<HPALETTE>(palette.get()), FALSE);
                RealizePalette(hdc);
            }
        }
    }

    // With a palette the device bitmap depends on it: made for this paint
    // only. Otherwise it is kept for the next paints of the same picture.
    unique_gdiobj ownBitmap;
    HGDIOBJ bitmap = nullptr;
    if (palette) {
        ownBitmap.reset(MakeDeviceBitmap(hdc, dib, dibSize, info));
        bitmap = ownBitmap.get();
    } else {
        bitmap = CachedBitmap(hdc, m_dwPictureID, fromFile, dib, dibSize, info);
    }
    if (!m_memoryDC) m_memoryDC.reset(CreateCompatibleDC(hdc));
    if (bitmap != nullptr && m_memoryDC) {
        HGDIOBJ old = SelectObject(m_memoryDC.get(), bitmap);
        if (m_nDpi == kBaseDpi) {
            BitBlt(hdc, 0, 0, m_nWidth, m_nHeight, m_memoryDC.get(), 0, 0, SRCCOPY);
        } else {
            // A smooth stretch: each target pixel averages the source pixels
            // it covers.
            const int oldMode = SetStretchBltMode(hdc, HALFTONE);
            POINT oldOrigin;
            SetBrushOrgEx(hdc, 0, 0, &oldOrigin);
            StretchBlt(hdc, 0, 0, ScaleToDpi(m_nWidth, m_nDpi), ScaleToDpi(m_nHeight, m_nDpi), m_memoryDC.get(), 0,
                       0, m_nWidth, m_nHeight, SRCCOPY);
            SetBrushOrgEx(hdc, oldOrigin.x, oldOrigin.y, nullptr);
            if (oldMode != 0) SetStretchBltMode(hdc, oldMode);
        }
        SelectObject(m_memoryDC.get(), old);
    }
    if (oldPalette != nullptr) SelectPalette(hdc, oldPalette, FALSE);

    if (m_bBlinkPhase && m_hBlinkIcon) DrawIconEx(hdc, 0, 0, m_hBlinkIcon->get(), 0, 0, 0, nullptr, DI_NORMAL);
}

LRESULT CALLBACK CPictureCtrl::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CPictureCtrl*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (self == nullptr || self->m_hWnd != hWnd || self->m_prevProc == nullptr)
        return ForwardToClass(hWnd, message, wParam, lParam);
    return self->OnMessage(hWnd, message, wParam, lParam);
}

LRESULT CPictureCtrl::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC prev = m_prevProc;
    if (message == WM_NCDESTROY) {
        // The window goes: nothing may reach this object afterwards.
        Detach();
        return CallWindowProcA(prev, hWnd, message, wParam, lParam);
    }
    if (message == WM_PAINT) {
        // Painting is ours alone: the static control's own painting would
        // cover the picture (it paints its client area even when the update
        // region is already empty).
        try {
            OnPaint();
        } catch (...) {
        }
        return 0;
    }
    try {
        if (message == WM_TIMER && wParam == kTimerID && m_timer != 0)
            OnTimer();
    } catch (...) {
        // Nothing thrown leaves a window procedure; the message is passed on.
    }
    return CallWindowProcA(prev, hWnd, message, wParam, lParam);
}

}  // namespace pnx
