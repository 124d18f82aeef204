// The printer's status reply: a short ASCII text of tagged fields behind the
// header "@BDC ST\r\n", ended by 0x0C or 0xFF; its parsed form; and the level
// classification derived from it. Pure logic, no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pnx {

// Status numbers with a fixed meaning.
constexpr int STATUS_SEARCHING = 1000;          // status window before any reply
constexpr int STATUS_COMM_ERROR = 21;           // communication error, reporting off
constexpr int STATUS_COMM_ERROR_ENABLED = 22;   // communication error, reporting on
constexpr int STATUS_BUSY = 16;                 // transient read failure
constexpr int STATUS_FIRST_LOADED = 100;        // first number given to data-file entries

// A status object of these numbers counts as a communication error.
constexpr bool IsCommErrorStatus(int statusNo) {
    return statusNo == STATUS_COMM_ERROR || statusNo == STATUS_COMM_ERROR_ENABLED;
}

// Level flags of a reply. The warnings: the first is 0x10; one of them is 0x11
// to 0x13. The levels, with error 5: the first level is the lowest, another
// one is lower, or neither can be told.
constexpr uint16_t kLevelWarning10 = 0x0001;
constexpr uint16_t kLevelWarning11To13 = 0x0100;
constexpr uint16_t kLevelFirstLowest = 0x0010;
constexpr uint16_t kLevelOtherLowest = 0x1000;
constexpr uint16_t kLevelUndecided = kLevelFirstLowest | kLevelOtherLowest;

constexpr std::size_t kStatusReplyHeaderSize = 9;
constexpr std::size_t kMaxReplyLevels = 4;
constexpr std::size_t kMaxReplyWarnings = 10;

// The parsed reply. The defaults stand for "field absent".
struct StatusReplyData {
    uint8_t status = 0xFF;        // ST
    uint8_t error = 0xFF;         // ER
    uint8_t levelCount = 0;       // IQ items read
    uint8_t levels[kMaxReplyLevels] = {0, 0, 0, 0};  // NA is 0xFF, numbers capped at 100
    uint16_t levelFlags = 0;      // GetLevelFlags, once the status number is known
    uint8_t warningCount = 0;     // WR items read
    uint8_t warnings[kMaxReplyWarnings] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t revision = 0;         // RV, 0..15
    uint16_t tc = 0xFFFF;         // TC, first two digits the high byte
};

// Parses size bytes at reply. On success out holds the fields and true is
// returned; on failure out holds the defaults. Never reads outside
// [reply, reply + size).
[[nodiscard]] bool ParseStatusReply(const void* reply, std::size_t size, StatusReplyData& out) noexcept;

// kLevelFirstLowest, kLevelOtherLowest or kLevelUndecided from the four
// levels (0 and 0xFF are empty).
[[nodiscard]] uint16_t ClassifyLevels(const StatusReplyData& reply) noexcept;

// The level flags of a reply once its status number is known.
[[nodiscard]] uint16_t GetLevelFlags(const StatusReplyData& reply, int statusNo) noexcept;

}  // namespace pnx
