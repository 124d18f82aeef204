#include "status/status_info.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/data_file_cache.h"
#include "status/status_language.h"
#include "frame/string_resource.h"

namespace pnx {

// ---------------------------------------------------------------------------
// CPrinterStatus

CPrinterStatus::CPrinterStatus() {
    // Without a parsed reply every field is 0, the "absent" defaults included.
    m_reply.status = 0;
    m_reply.error = 0;
    m_reply.tc = 0;
}

int CPrinterStatus::GetPrintingState() const {
    if (!m_bHasReply) return 0;
    return m_reply.status == 3 ? 2 : 1;
}

int CPrinterStatus::GetDisplayRow(int* category, int* firstImage, int* value, int* secondImage, int* thirdImage,
                                  int* blink) const {
    if (category) *category = m_displayRow.category;
    if (firstImage) *firstImage = m_displayRow.firstImage;
    if (value) *value = m_displayRow.value;
    if (secondImage) *secondImage = m_displayRow.secondImage;
    if (thirdImage) *thirdImage = m_displayRow.thirdImage;
    if (blink) *blink = m_displayRow.blink;
    return 1;
}

int CPrinterStatus::GetAction(StatusAction* out) const {
    if (out) *out = m_action;
    return m_action.kind;
}

int CPrinterStatus::GetText(const char* text, HINSTANCE module, char* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (m_record.inlineTexts) {
        size_t n = strnlen(text, kStatusTextSize);
        if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
        return static_cast<int>(n);
    }
    // A size of 0 would ask LoadString for a pointer; size is at least 1 here.
    int n = LoadStringAnsi(module, StatusRecord::TextId(text), buffer, size);
    if (n <= 0) buffer[0] = '\0';
    return n > 0 ? n : 0;
}

int CPrinterStatus::GetFirstText(HINSTANCE module, char* buffer, int size) const {
    return GetText(m_record.firstText, module, buffer, size);
}

int CPrinterStatus::GetSecondText(HINSTANCE module, char* buffer, int size) const {
    return GetText(m_record.secondText, module, buffer, size);
}

// ---------------------------------------------------------------------------
// CStatusInfo

namespace {

// Tables built from a data file's STATUS lines, kept while the file (and the
// language section they were read from) is unchanged: every status query
// makes a CStatusInfo of the session's data file.
struct BuiltTables {
    std::string datFile;
    FileStamp stamp;
    // Part of the key because the same unchanged file yields other lines once another language
    // section is chosen.
    std::string section;
    std::shared_ptr<const StatusTables> tables;
};
const size_t kMaxBuiltTables = 4;
// Guards g_builtTables, shared by the host's thread and the status windows'
// poll threads; never held while a file is read.
std::mutex g_builtTablesLock;
std::vector<BuiltTables> g_builtTables;

// The result shares ownership, so the tables stay alive for the caller after the lock is released,
// even if the entry is replaced or the list cleared meanwhile.
std::shared_ptr<const StatusTables> FindBuiltTables(const std::string& datFile, const FileStamp& stamp,
                                                    const std::string& section) {
    std::lock_guard<std::mutex> lock(g_builtTablesLock);
    for (const BuiltTables& b : g_builtTables)
        if (b.stamp == stamp && b.section == section && b.datFile == datFile) return b.tables;
    return nullptr;
}

void RememberBuiltTables(const std::string& datFile, const FileStamp& stamp, const std::string& section,
                         std::shared_ptr<const StatusTables> tables) {
    BuiltTables entry{datFile, stamp, section, std::move(tables)};
    std::lock_guard<std::mutex> lock(g_builtTablesLock);
    for (BuiltTables& b : g_builtTables)
        if (b.datFile == datFile) {
            b = std::move(entry);
            return;
        }
    if (g_builtTables.size() >= kMaxBuiltTables) g_builtTables.clear();
    g_builtTables.push_back(std::move(entry));
}

// The built-in tables without loaded entries, for a CStatusInfo that could
// not build its own: made once, when nothing else could be allocated either.
std::shared_ptr<const StatusTables> BuiltInTablesOnly() {
    static const std::shared_ptr<const StatusTables> tables = std::make_shared<const StatusTables>();
    return tables;
}

}  // namespace

// CStatusInfo objects already made are not affected, since each holds its own copy of the tables.
void ForgetStatusTables() {
    std::lock_guard<std::mutex> lock(g_builtTablesLock);
    g_builtTables.clear();
}

CStatusInfo::CStatusInfo() : CStatusInfo(GetModuleState().m_printerInfo.DatFileName) {}

CStatusInfo::CStatusInfo(const std::string& entriesDatFile) {
    // Any failure leaves no loaded entries: the built-in tables alone apply.
    try {
        // Stamped before anything is read: a change while it is read moves
        // the stamp on, and the next CStatusInfo reads the file again.
        const FileStamp stamp = StampOfFile(entriesDatFile.c_str());
        std::string section;
        const bool keep = stamp.valid && status_language::Section(entriesDatFile, &section);
        if (keep) {
            // The kept tables are shared, never copied: they do not change
            // once built.
            if (std::shared_ptr<const StatusTables> built = FindBuiltTables(entriesDatFile, stamp, section)) {
                m_tables = std::move(built);
                m_bReusedTables = true;
                return;
            }
        }
        std::shared_ptr<StatusTables> tables = std::make_shared<StatusTables>();
        tables->LoadStatusLines(entriesDatFile);
        tables->BuildLoadedEntries();
        m_tables = tables;
        if (keep) RememberBuiltTables(entriesDatFile, stamp, section, m_tables);
    } catch (const std::bad_alloc&) {
        m_tables = BuiltInTablesOnly();
        m_bReusedTables = false;
    }
}

int CStatusInfo::SetDatFileName(const char* path) {
    if (!path) {
        // m_bHtml keeps its value here; that has no effect on CreateStatusObject, which skips the
        // action lookup while m_datFile is empty.
        m_datFile.clear();
        return 1;
    }
    try {
        m_datFile = path;
    } catch (const std::bad_alloc&) {
        m_datFile.clear();
    }
    // The association is looked up again when the data file changes.
    auto associated = [](const std::string&) {
        RegKey htm(HKEY_CLASSES_ROOT, ".HTM", FALSE, KEY_READ);
        return std::string(htm.IsOpen() ? "1" : "");
    };
    try {
        m_bHtml = !CachedLookup(".HTM association", std::string(), path, associated).empty();
    } catch (const std::bad_alloc&) {
        m_bHtml = RegKey(HKEY_CLASSES_ROOT, ".HTM", FALSE, KEY_READ).IsOpen();
    }
    return 1;
}

uint16_t CStatusInfo::GetStatusNo(const StatusReplyData& reply) const {
    TraceScope scope("CStatusInfo::GetStatusNo");
    scope.Printf("Printer status : ST:0x%02X, ER:0x%02X, WR[0]:0x%02X (Num:%d)\n", reply.status, reply.error,
                 reply.warnings[0], reply.warningCount);
    const int index = m_tables->FindStatusNoRow(reply);
    if (index < 0) return 0;
    scope.Printf("Table index : %d\n", index);
    return m_tables->Row(static_cast<size_t>(index))->statusNo;
}

int CStatusInfo::SearchStatusInfo(uint32_t replyKind, int32_t statusNo) const {
    TraceScope scope("CStatusInfo::SearchStatusInfo");
    const int index = m_tables->FindStatusRecord(replyKind, statusNo);
    scope.Printf("Table index : %d\n", index);
    return index;
}

std::string CStatusInfo::ActionFilePath(uint32_t actionNo) const {
    char key[16];
    // Action 7 reads the key "TSF007"; the largest 32-bit number makes 13 characters, which still
    // fits.
    snprintf(key, sizeof(key), "TSF%03u", actionNo);
    const std::string file = status_language::ProfileString(key, MAX_PATH, m_datFile);
    if (file.empty()) return std::string();
    std::string dir;
    const std::string driverKey = CurrentDriverKeyPath();
    if (!driverKey.empty())
        dir = CachedLookup("InstallPath", driverKey, m_datFile.c_str(), [](const std::string& key) {
            return RegKey(HKEY_LOCAL_MACHINE, key.c_str()).QueryString("InstallPath", "", MAX_PATH);
        });
    // This also ensures that path is not empty when its last character is read below.
    if (dir.empty()) dir = ".\\";
    // One separator between directory and name, also when the directory
    // already ends with one.
    std::string path = dir;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    path += file;
    // Only an existing file counts; for a missing one or a directory the empty result makes
    // LookupAction go on to the guide resource.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string();
    return path;
}

StatusAction CStatusInfo::LookupAction(uint32_t actionNo) const {
    StatusAction action;
    char key[16];
    // This key switches the action on: 0, also the default for a missing key, leaves the kind at
    // kNone before either source is tried.
    snprintf(key, sizeof(key), "TSS%03u", actionNo);
    // No language section reads as -1, which offers the action as well.
    if (status_language::ProfileInt(key, 0, m_datFile) == 0) return action;
    // The help page takes precedence; the guide is tried only without an .HTM association or when
    // no file is found for the page.
    if (m_bHtml) {
        std::string path = ActionFilePath(actionNo);
        if (!path.empty()) {
            action.kind = StatusAction::kFile;
            action.filePath = std::move(path);
            return action;
        }
    }
    const HINSTANCE module = GetModuleState().m_hResInstance;
    if (!module) return action;
    // Action 5 gives identifier 11015. The cast keeps 16 bits, so action numbers up to 54525 map
    // without wrapping.
    const WORD id = static_cast<WORD>(kGuideResourceBase + actionNo);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (resource) {
        action.kind = StatusAction::kGuide;
        action.hResource = resource;
    }
    return action;
}

std::unique_ptr<CPrinterStatus> CStatusInfo::CreateStatusObject(uint32_t channel, const void* reply, uint32_t size,
                                                                int forcedStatusNo) {
    TraceScope scope("CStatusInfo::CreateStatusObject");
    try {
        scope.Printf("Channel : %08x\n", static_cast<unsigned>(channel));
        if (reply) {
            if (TraceOn()) {
                const std::string text(static_cast<const char*>(reply), size);
                scope.Printf("Received status : %s\n", text.c_str());
            }
            scope.Printf("Size : %d\n", static_cast<int>(size));
        }
        const uint32_t kind = ReplyKindOfChannel(channel);

        int statusNo = -1;
        bool parsed = false;
        StatusReplyData data;
        if (reply && kind == 1) {
            if (!ParseStatusReply(reply, size, data)) return nullptr;
            parsed = true;
            statusNo = GetStatusNo(data);
            data.levelFlags = GetLevelFlags(data, statusNo);
        }
        if (forcedStatusNo != 0) statusNo = forcedStatusNo;
        scope.Printf("StatusNo : %d\n", statusNo);

        int index = SearchStatusInfo(kind, statusNo);
        if (index == -1) {
            statusNo = -1;
            index = SearchStatusInfo(kind, -1);
            if (index == -1) return nullptr;
        }
        const StatusRecord* record = m_tables->Record(static_cast<size_t>(index));
        if (!record) return nullptr;

        std::unique_ptr<CPrinterStatus> status(new (std::nothrow) CPrinterStatus());
        if (!status) return nullptr;
        if (parsed) {
            status->m_bHasReply = 1;
            status->m_reply = data;
        }
        status->m_displayRow = DisplayRowOfCategory(record->category);
        if (!m_datFile.empty()) status->m_action = LookupAction(record->actionNo);
        status->m_record = *record;
        return status;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace pnx
