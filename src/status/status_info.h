// Status interpretation: CStatusInfo turns a channel's reply into a status
// object (CPrinterStatus) that carries the parsed reply, the status record,
// its display row and the action offered with it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "status/status_reply.h"
#include "status/status_tables.h"

namespace pnx {

// The action offered with a status.
struct StatusAction {
    enum Kind : int32_t {
        kNone = 0,
        kFile = 1,   // a help page: filePath
        kGuide = 2,  // a step-by-step guide: the RT_RCDATA resource hResource
    };
    int32_t kind = kNone;
    std::string filePath;
    HRSRC hResource = nullptr;  // in the resource instance of the module state
};

// The guide resource of action number n is RT_RCDATA 11010 + n.
constexpr unsigned kGuideResourceBase = 11010;

// A status as the callers see it. The creator owns it.
class CPrinterStatus {
public:
    CPrinterStatus();
    virtual ~CPrinterStatus() = default;

    // 0 without a parsed reply, 2 when the status byte is 3 (printing), else 1.
    int GetPrintingState() const;
    // The display row of the record's category; any pointer may be null. 1.
    int GetDisplayRow(int* category, int* firstImage, int* value, int* secondImage, int* thirdImage,
                      int* blink) const;
    // The action kind; the action is copied to out when out is not null.
    int GetAction(StatusAction* out) const;
    // The record's texts into buffer (size characters with the terminator):
    // inline texts are copied, otherwise the string resource is loaded from
    // module. Returns the number of characters stored.
    int GetFirstText(HINSTANCE module, char* buffer, int size) const;
    int GetSecondText(HINSTANCE module, char* buffer, int size) const;

    bool HasReply() const { return m_bHasReply != 0; }
    int StatusNo() const { return m_record.statusNo; }
    int SimpleStatusNo() const { return static_cast<int>(m_record.simpleStatusNo); }
    int NotificationNo() const { return static_cast<int>(m_record.notificationNo); }
    int SoundNo() const { return static_cast<int>(m_record.soundNo); }
    bool IsCommError() const { return IsCommErrorStatus(m_record.statusNo); }

    // The data, in the order the status object holds it.
    int32_t m_bHasReply = 0;
    StatusReplyData m_reply;    // all zero bytes when there is no parsed reply
    DisplayRow m_displayRow{};
    StatusAction m_action;
    StatusRecord m_record{};

private:
    int GetText(const char* text, HINSTANCE module, char* buffer, int size) const;
};

class CStatusInfo {
public:
    // Loads the STATUS entries of the module state's status data file; when
    // that gives nothing, only the built-in tables apply.
    CStatusInfo();
    // The same with the entries of the given data file. The tables built
    // from a data file are kept, and used again while the file's size and
    // time, its directory's time and the chosen language section are the
    // same.
    explicit CStatusInfo(const std::string& entriesDatFile);
    virtual ~CStatusInfo() = default;
    CStatusInfo(const CStatusInfo&) = delete;
    CStatusInfo& operator=(const CStatusInfo&) = delete;

    // Stores the data file of the action lookup (null empties it) and, for a
    // path, notes whether HKEY_CLASSES_ROOT ".HTM" exists (looked up again
    // when the data file changes, see CachedLookup). Returns 1.
    int SetDatFileName(const char* path);

    // A new status object for a channel's reply (reply may be null); a forced
    // number other than 0 replaces the reply's. Null when the reply of a
    // kind-1 channel does not parse or no record can be found.
    std::unique_ptr<CPrinterStatus> CreateStatusObject(uint32_t channel, const void* reply, uint32_t size,
                                                       int forcedStatusNo);

    // The status number of the first matching row, 0 when none matches.
    uint16_t GetStatusNo(const StatusReplyData& reply) const;
    // Index of the record of kind and number, -1 when none; (0, -1) gives the
    // terminator's index.
    int SearchStatusInfo(uint32_t replyKind, int32_t statusNo) const;
    // The action of action number n (the data file must be set).
    StatusAction LookupAction(uint32_t actionNo) const;

    const StatusTables& Tables() const { return *m_tables; }
    const std::string& DatFileName() const { return m_datFile; }
    bool HtmlAssociated() const { return m_bHtml; }
    // True when the tables are the ones built before from the unchanged file.
    bool ReusedTables() const { return m_bReusedTables; }

private:
    std::string ActionFilePath(uint32_t actionNo) const;

    // Never null; shared with the kept tables of an unchanged data file.
    std::shared_ptr<const StatusTables> m_tables;
    std::string m_datFile;  // of the action lookup
    bool m_bHtml = false;
    bool m_bReusedTables = false;
};

// Forgets the tables kept from data files (tests, benchmarks).
void ForgetStatusTables();

}  // namespace pnx
