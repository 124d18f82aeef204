#include "window/dialog_base.h"

#include <cstring>
#include <vector>

#include "frame/module_state.h"
#include "frame/activation_context.h"
#include "window/dialog_rules.h"
#include "window/font_face.h"

namespace pnx {

namespace {

// The innermost DoModal loop running on this thread; each loop links to the
// one it runs inside.
thread_local CDialogBase* t_pInnermostLoop = nullptr;

// Moves the dialog to the middle of the primary screen without resizing,
// reordering or activating it.
void CentreOnPrimaryScreen(HWND hWnd) {
    RECT rc;
    if (!GetWindowRect(hWnd, &rc)) return;
    int x = CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), rc.right - rc.left);
    int y = CenteredOrigin(GetSystemMetrics(SM_CYSCREEN), rc.bottom - rc.top);
    SetWindowPos(hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ReadLogFont(HGDIOBJ font, LOGFONTA* lf) {
    std::memset(lf, 0, sizeof(*lf));
    if (GetObjectA(font, sizeof(*lf), lf) == 0) return false;
    lf->lfFaceName[LF_FACESIZE - 1] = '\0';
    return true;
}

// True when the font that lf gives draws with proportional widths (the
// TMPF_FIXED_PITCH bit of the text metrics is set for variable pitch).
bool IsProportional(const LOGFONTA& lf) {
    BYTE pitch = 0;
    return FontPitchAndFamily(lf, &pitch) && (pitch & TMPF_FIXED_PITCH) != 0;
}

// The proportional user-interface faces of the double-byte character sets,
// as their systems name them.
const char* const* UiFacesOf(BYTE charSet) {
    static const char* const japanese[] = {"MS UI Gothic", "MS PGothic", nullptr};
    static const char* const korean[] = {"Gulim", "Dotum", nullptr};
    static const char* const simplified[] = {"SimSun", "Microsoft YaHei", nullptr};
    static const char* const traditional[] = {"PMingLiU", "Microsoft JhengHei", nullptr};
    static const char* const none[] = {nullptr};
    switch (charSet) {
    case SHIFTJIS_CHARSET: return japanese;
    case HANGEUL_CHARSET: return korean;
    case GB2312_CHARSET: return simplified;
    case CHINESEBIG5_CHARSET: return traditional;
    default: return none;
    }
}

struct ProportionalSearch {
    LOGFONTA* lf;
    bool found;
};

int CALLBACK TakeProportionalFace(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM data) {
    auto* search = reinterpret_cast<ProportionalSearch*>(data);
    // Vertical faces ("@...") and fixed-pitch ones are passed over.
    if (font->lfFaceName[0] == '@' || (metrics->tmPitchAndFamily & TMPF_FIXED_PITCH) == 0) return 1;
    if ((type & TRUETYPE_FONTTYPE) == 0) return 1;
    SetFaceName(*search->lf, font->lfFaceName);
    search->found = true;
    return 0;
}

// The stock font of a double-byte system may name a face that the font
// mapper resolves to a fixed-pitch font, which makes dialog texts wide enough
// to be cut: a proportional face of the same character set is taken instead,
// the system's own UI faces first, then any proportional TrueType face of the
// character set. Without one the font stays as it is.
void PreferProportionalFace(LOGFONTA& lf) {
    if (IsProportional(lf)) return;
    for (const char* const* face = UiFacesOf(lf.lfCharSet); *face != nullptr; ++face) {
        LOGFONTA candidate = lf;
        SetFaceName(candidate, *face);
        if (IsProportional(candidate)) {
            lf = candidate;
            return;
        }
    }
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return;
    LOGFONTA query = {};
    query.lfCharSet = lf.lfCharSet;
    LOGFONTA candidate = lf;
    ProportionalSearch search{&candidate, false};
    EnumFontFamiliesExA(dc, &query, TakeProportionalFace, reinterpret_cast<LPARAM>(&search), 0);
    ReleaseDC(nullptr, dc);
    if (search.found && IsProportional(candidate)) lf = candidate;
}

}  // namespace

HFONT CreateCorrectedDialogFont(HWND hDlg) {
    HFONT current = reinterpret_cast<HFONT>(SendMessageA(hDlg, WM_GETFONT, 0, 0));
    if (current == nullptr) return nullptr;
    LOGFONTA lf;
    if (!ReadLogFont(current, &lf)) return nullptr;
    if (std::strcmp(lf.lfFaceName, "MS Sans Serif") != 0 && std::strcmp(lf.lfFaceName, "Helv") != 0) return nullptr;

    int logPixelsY = 96;
    if (HDC dc = GetDC(hDlg)) {
        logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(hDlg, dc);
    }
    if (logPixelsY <= 0) return nullptr;
    int size = lf.lfHeight < 0 ? -MulDiv(lf.lfHeight, 72, logPixelsY) : lf.lfHeight;
    bool eightPoint = size == 8;

    HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    if (stock == nullptr) stock = GetStockObject(SYSTEM_FONT);
    if (stock == nullptr) return nullptr;
    LOGFONTA corrected;
    if (!ReadLogFont(stock, &corrected)) return nullptr;
    if (!eightPoint) corrected.lfHeight = size >= 1 ? -MulDiv(size, logPixelsY, 72) : size;
    PreferProportionalFace(corrected);

    HFONT font = CreateFontIndirectA(&corrected);
    if (font == nullptr) return nullptr;
    SendMessageA(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return font;
}

std::string GetWindowTextString(HWND hWnd) {
    std::vector<char> buffer(64);
    int length = 0;
    for (;;) {
        length = GetWindowTextA(hWnd, buffer.data(), static_cast<int>(buffer.size()));
        if (length < 0) length = 0;
        if (length + 1 < static_cast<int>(buffer.size())) break;
        buffer.resize(buffer.size() + 64);
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

CDialogBase::CDialogBase(WORD templateID, HWND parent) : m_hParent(parent), m_nTemplateID(templateID) {}

// The font goes with its owner, also for a window destroyed in some other way.
CDialogBase::~CDialogBase() = default;

int CDialogBase::DoModal() {
    if (m_nTemplateID == 0) return -1;
    if (m_hInstance == nullptr) m_hInstance = GetModuleState().m_hResInstance;
    if (m_hInstance == nullptr) return -1;

    bool disabledParent = false;
    bool parentWasDisabled = false;
    if (m_hParent != nullptr) {
        if (IsWindowEnabled(m_hParent)) {
            EnableWindow(m_hParent, FALSE);
            disabledParent = true;
        } else {
            parentWasDisabled = true;
        }
    }

    m_bEnded = false;
    m_bEndCodeKnown = false;
    m_nEndCode = 0;
    // Linked before the window exists, so that a dialog that ends during
    // WM_INITDIALOG is already known as this loop's.
    m_pOuterLoop = t_pInnermostLoop;
    t_pInnermostLoop = this;

    int code = -1;
    HWND hDlg = nullptr;
    {
        // The dialog's controls are made from the library's common controls.
        CActivationScope controls;
        hDlg = CreateDialogParamA(m_hInstance, MAKEINTRESOURCEA(m_nTemplateID), m_hParent, SharedDialogProc,
                                  reinterpret_cast<LPARAM>(this));
    }
    if (hDlg != nullptr) {
        MSG msg;
        for (;;) {
            BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0) {
                code = TakeQuit(static_cast<int>(msg.wParam));
                break;
            }
            if (got == -1) break;
            // EndDialog wakes a modal loop with a WM_NULL posted to the
            // dialog; it marks a dialog that ended itself with EndDialog and
            // PostQuitMessage, whichever of the nested loops takes it.
            if (msg.message == WM_NULL && msg.hwnd != nullptr) {
                for (CDialogBase* loop = this; loop != nullptr; loop = loop->m_pOuterLoop)
                    if (loop->m_hWnd == msg.hwnd && !loop->m_bEnded) loop->MarkEnded(false, 0);
            }
            if (!PreTranslateMessage(&msg) && !(m_hWnd != nullptr && IsDialogMessageA(m_hWnd, &msg))) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            // Destroyed from elsewhere (its owner went, for example): no quit
            // message will come for it.
            if (m_hWnd == nullptr) {
                code = IDCANCEL;
                break;
            }
        }
    }
    t_pInnermostLoop = m_pOuterLoop;
    m_pOuterLoop = nullptr;
    // The parent is enabled before the dialog goes, so that activation
    // returns to it and not to another program's window.
    if (disabledParent) EnableWindow(m_hParent, TRUE);
    // EndDialog enables the owner of a modeless dialog; one that was disabled
    // before the dialog came stays disabled.
    if (parentWasDisabled && IsWindow(m_hParent) && IsWindowEnabled(m_hParent)) EnableWindow(m_hParent, FALSE);
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
    else if (hDlg != nullptr && IsWindow(hDlg)) DestroyWindow(hDlg);
    return code;
}

void CDialogBase::EndModal(int code) {
    if (m_hWnd == nullptr) return;
    MarkEnded(true, code);
    EndDialog(m_hWnd, code);
    PostQuitMessage(code);
}

void CDialogBase::MarkEnded(bool codeKnown, int code) {
    m_bEnded = true;
    m_bEndCodeKnown = codeKnown;
    m_nEndCode = code;
}

void CDialogBase::EndAsClosed() {
    if (m_hWnd != nullptr) EndDialog(m_hWnd, IDCANCEL);
    MarkEnded(true, IDCANCEL);
}

// The quit message ends this loop. When this dialog ended itself, the loop
// returns its code; otherwise the quit belongs to an outer dialog or to the
// host: this dialog ends as closed and the quit is posted again. It is also
// posted again when an outer dialog has ended as well, so that its loop,
// which has no quit of its own any more, ends too.
int CDialogBase::TakeQuit(int quitCode) {
    bool mine = m_bEnded;
    int code = IDCANCEL;
    if (mine) {
        code = m_bEndCodeKnown ? m_nEndCode : quitCode;
    } else {
        EndAsClosed();
    }
    int repost = quitCode;
    bool outerEnded = false;
    for (CDialogBase* loop = m_pOuterLoop; loop != nullptr && !outerEnded; loop = loop->m_pOuterLoop) {
        if (loop->m_bEnded) {
            outerEnded = true;
            if (loop->m_bEndCodeKnown) repost = loop->m_nEndCode;
        }
    }
    if (!mine || outerEnded) PostQuitMessage(repost);
    return code;
}

INT_PTR CDialogBase::DialogProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

void CDialogBase::OnAttach(HWND) {}

bool CDialogBase::PreTranslateMessage(MSG*) {
    return false;
}

std::string CDialogBase::GetWindowTextString() const {
    return m_hWnd != nullptr ? pnx::GetWindowTextString(m_hWnd) : std::string();
}

// The system calls this procedure; an exception cannot unwind through its
// frames and would end the host process. A dialog whose handler throws is
// ended with -1 when it is being set up; any other message gets FALSE.
INT_PTR CALLBACK CDialogBase::SharedDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return DispatchDialogMessage(hWnd, message, wParam, lParam);
    } catch (...) {
        if (message == WM_INITDIALOG) {
            if (CDialogBase* self = reinterpret_cast<CDialogBase*>(lParam)) self->MarkEnded(true, -1);
            EndDialog(hWnd, -1);
            PostQuitMessage(-1);
        }
        return FALSE;
    }
}

INT_PTR CDialogBase::DispatchDialogMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        CDialogBase* self = reinterpret_cast<CDialogBase*>(lParam);
        if (self == nullptr) return FALSE;
        self->m_hWnd = hWnd;
        self->OnAttach(hWnd);
        SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        if (GetSystemMetrics(SM_DBCSENABLED) != 0) {
            self->m_hFont.reset(CreateCorrectedDialogFont(hWnd));
            if (self->m_hFont) {
                for (HWND child = GetWindow(hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
                    SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(self->m_hFont.get()), TRUE);
            }
        }
        if (!self->PlacesItself()) CentreOnPrimaryScreen(hWnd);
        return self->DialogProc(hWnd, message, wParam, lParam);
    }

    // Messages before WM_INITDIALOG (WM_SETFONT among them) find no object
    // and get the default processing.
    CDialogBase* self = reinterpret_cast<CDialogBase*>(GetWindowLongPtrA(hWnd, DWLP_USER));
    if (self == nullptr) return FALSE;
    INT_PTR result = self->DialogProc(hWnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The last message of the window: its children, which used the
        // font, are gone.
        SetWindowLongPtrA(hWnd, DWLP_USER, 0);
        self->m_hFont.reset();
        self->m_hWnd = nullptr;
    }
    return result;
}

}  // namespace pnx
