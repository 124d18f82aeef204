// Dots per inch of a window and sizes scaled by them. A host that is aware of
// each monitor's DPI gets the DPI of the window's monitor; every other host
// the system DPI. The library only asks: it never changes the host's DPI
// awareness.
#pragma once

#include <windows.h>

#include "frame/handles.h"

// Sent to the windows of a host that is aware of each monitor's DPI; the
// headers of older targets do not name it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace pnx {

constexpr int kBaseDpi = 96;

// The window's DPI (GetDpiForWindow where the system has it, else LOGPIXELSY
// of its device context); kBaseDpi when neither answers.
int WindowDpi(HWND hWnd);
// value scaled from 96 DPI to dpi, rounded.
inline int ScaleToDpi(int value, int dpi) { return MulDiv(value, dpi, kBaseDpi); }
// A system metric (SM_CXICON, SM_CXSMICON, ...) at the given DPI:
// GetSystemMetricsForDpi where the system has it; otherwise the system's own
// value when dpi is the system DPI, else that value scaled.
int SystemMetricForDpi(int index, int dpi);
// True when the window scales its dialog layout itself on a DPI change (a
// dialog of a per-monitor version 2 host): then only the library's own
// fonts and pictures are remade.
bool SystemScalesDialog(HWND hWnd);

// For a dialog the system does not scale (see SystemScalesDialog): moves and
// sizes every control by newDpi / oldDpi and gives the dialog and its
// controls (all but keepFont, whose font is its own) the dialog font scaled
// likewise. The new font goes to fontOwner once the controls use it (the one
// it held before is deleted then). Nothing happens for equal DPIs.
void ScaleDialogLayout(HWND dialog, int oldDpi, int newDpi, HWND keepFont, unique_hfont& fontOwner);

// A copy of bitmap drawn at dpi / 96 of its size with a smooth stretch
// (each pixel the average of those it covers): the caller's to delete. Null
// at 96 DPI or when the copy cannot be made; the caller keeps the original.
HBITMAP ScaleBitmapToDpi(HBITMAP bitmap, int dpi);

}  // namespace pnx
