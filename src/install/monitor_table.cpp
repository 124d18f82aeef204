#include "install/monitor_table.h"

#include <cstring>

#include "frame/handles.h"
#include "install/monitor_table_records.h"

namespace pnx {

const char kMonitorTableMutexName[] = "PnxV3MapFileLock_SIDM_02";

namespace {

// No operation holds the lock for more than a walk over 500 records; a wait
// this long means that a holder hangs, and the table counts as unusable.
constexpr DWORD kLockTimeoutMs = 10000;

// The session-wide lock around each table operation. A mutex is re-entrant
// for its owning thread, so OpenMonitorTable takes it too.
class TableLock {
public:
    TableLock() : m_mutex(CreateMutexA(nullptr, FALSE, kMonitorTableMutexName)) {
        if (!m_mutex) return;
        DWORD r = WaitForSingleObject(m_mutex.get(), kLockTimeoutMs);
        // An owner that died while holding it left at worst a half-written
        // record, which the walks tolerate.
        m_owned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    ~TableLock() {
        if (m_owned) ReleaseMutex(m_mutex.get());
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    explicit operator bool() const { return m_owned; }

private:
    unique_handle m_mutex;
    bool m_owned = false;
};

// Folding of the process's ANSI code page: single-byte characters by
// CharUpperBuffA, lead bytes of double-byte characters marked.
MonitorNameFolding MakeSystemFolding() {
    MonitorNameFolding f{};
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        f.leadByte[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
        if (!f.leadByte[c] && c != 0) CharUpperBuffA(&ch, 1);
        f.upper[c] = static_cast<unsigned char>(ch);
    }
    return f;
}

const MonitorNameFolding& SystemFolding() {
    static const MonitorNameFolding folding = MakeSystemFolding();
    return folding;
}

// A view of the whole mapping and the number of bytes that can be read in
// it. A mapping that another process created smaller than the layout is
// mapped as it is; the walks then see fewer records.
struct TableMapping {
    unique_view view;
    std::size_t size = 0;
};

bool MapTable(HANDLE mapping, TableMapping& out) {
    out.view.reset(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!out.view) return false;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(out.view.get(), &info, sizeof(info)) != sizeof(info)) return false;
    out.size = info.RegionSize;
    return true;
}

std::uint32_t WindowValue(HWND hWnd) {
    return static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(hWnd));
}

HWND WindowFromValue(std::uint32_t value) {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
}

// A key the table can hold: 1 to 520 characters, not starting like the end marker.
bool UsableKey(const char* key, std::size_t* length) {
    if (key == nullptr) return false;
    *length = std::strlen(key);
    return MonitorKeyFits(*length) && static_cast<unsigned char>(key[0]) != kMonitorTableEnd;
}

}  // namespace

int GetMapFileName(std::string& out, const char* printerName, const char* portName, int portMode) {
    out.clear();
    if (printerName == nullptr || portName == nullptr) return 0;
    const char* key = portMode == 1 ? portName : printerName;
    out = MonitorTableForLength(std::strlen(key)).mappingName;
    return static_cast<int>(out.size());
}

namespace {

// OpenMonitorTable for a caller that holds the table's lock: the mapping,
// created and initialised when it is new, and its view in table.
HANDLE OpenTableLocked(const MonitorTableLayout& layout, const char* mappingName, TableMapping& table) {
    unique_handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                             static_cast<DWORD>(layout.TableSize()), mappingName));
    if (!mapping) return nullptr;
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!MapTable(mapping.get(), table)) return nullptr;
    if (!existed) MonitorTableView(static_cast<unsigned char*>(table.view.get()), table.size, layout).Initialise();
    return mapping.release();
}

}  // namespace

HANDLE OpenMonitorTable(const char* keyName, const char* mappingName) {
    if (keyName == nullptr || mappingName == nullptr) return nullptr;
    const MonitorTableLayout& layout = MonitorTableForLength(std::strlen(keyName));
    TableLock lock;
    if (!lock) return nullptr;
    TableMapping table;
    return OpenTableLocked(layout, mappingName, table);
}

int RegisterMonitorWindow(const char* printerName, const char* portName, int kind, HWND hWnd, HWND* otherWindow,
                          HANDLE* tableHandle) {
    if (otherWindow) *otherWindow = nullptr;
    if (tableHandle) *tableHandle = nullptr;
    int slot = MonitorWindowSlot(kind);
    if (slot < 0) return kMonitorAlreadyOpen;
    if (printerName == nullptr || portName == nullptr || tableHandle == nullptr || hWnd == nullptr)
        return kMonitorTableUnusable;

    int portMode = (printerName[0] == '\0' && portName[0] != '\0') ? 1 : 0;
    const char* key = portMode ? portName : printerName;
    std::size_t keyLength = 0;
    if (!UsableKey(key, &keyLength)) return kMonitorTableUnusable;
    std::string mappingName;
    GetMapFileName(mappingName, printerName, portName, portMode);
    const MonitorTableLayout& layout = MonitorTableForLength(keyLength);

    TableLock lock;
    if (!lock) return kMonitorTableUnusable;
    // Opened and mapped once, under the one lock.
    TableMapping mapping;
    *tableHandle = OpenTableLocked(layout, mappingName.c_str(), mapping);
    if (*tableHandle == nullptr) return kMonitorTableUnusable;
    MonitorTableView table(static_cast<unsigned char*>(mapping.view.get()), mapping.size, layout, SystemFolding());

    int record = table.Find(key, keyLength);
    if (record >= 0) {
        HWND registered = WindowFromValue(table.Window(record, slot));
        // A live window answers, also when it is the caller's own: a second
        // registration of one window is not a new one.
        if (registered != nullptr && IsWindow(registered)) {
            if (otherWindow) *otherWindow = registered;
            return kMonitorAlreadyOpen;
        }
    } else {
        record = table.Take(key, keyLength);
        if (record < 0) return kMonitorTableUnusable;
    }
    table.SetWindow(record, slot, WindowValue(hWnd));
    return kMonitorRegistered;
}

void UnregisterMonitorWindow(HANDLE tableHandle, const char* printerName, const char* portName, int kind,
                             int portMode) {
    int slot = MonitorWindowSlot(kind);
    if (tableHandle == nullptr || slot < 0) return;
    const char* key = portMode ? portName : printerName;
    std::size_t keyLength = 0;
    if (!UsableKey(key, &keyLength)) return;

    TableLock lock;
    if (!lock) return;
    TableMapping mapping;
    if (!MapTable(tableHandle, mapping)) return;
    MonitorTableView table(static_cast<unsigned char*>(mapping.view.get()), mapping.size,
                           MonitorTableForLength(keyLength), SystemFolding());
    int record = table.Find(key, keyLength);
    if (record >= 0) table.Release(record, slot);
}

HWND FindMonitorWindow(const char* printerName, const char* portName, int kind) {
    int slot = MonitorWindowSlot(kind);
    if (printerName == nullptr || portName == nullptr || slot < 0) return nullptr;
    const char* key = printerName[0] != '\0' ? printerName : portName;
    std::size_t keyLength = 0;
    if (!UsableKey(key, &keyLength)) return nullptr;
    const MonitorTableLayout& layout = MonitorTableForLength(keyLength);

    TableLock lock;
    if (!lock) return nullptr;
    unique_handle handle(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, layout.mappingName));
    if (!handle) return nullptr;
    TableMapping mapping;
    if (!MapTable(handle.get(), mapping)) return nullptr;
    MonitorTableView table(static_cast<unsigned char*>(mapping.view.get()), mapping.size, layout, SystemFolding());
    int record = table.Find(key, keyLength);
    if (record < 0) return nullptr;
    HWND registered = WindowFromValue(table.Window(record, slot));
    return registered != nullptr && IsWindow(registered) ? registered : nullptr;
}

}  // namespace pnx
