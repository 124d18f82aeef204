// Fuzz target of the status reply: any bytes as the printer's answer, parsed,
// classified and looked up in the built-in status tables as a status read
// does.
// sources: status/status_reply.cpp status/status_tables.cpp
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "status/status_reply.h"
#include "status/status_tables.h"

namespace {

bool IsDefault(const pnx::StatusReplyData& d) {
    const pnx::StatusReplyData e;
    for (size_t i = 0; i < pnx::kMaxReplyLevels; ++i)
        if (d.levels[i] != e.levels[i]) return false;
    for (size_t i = 0; i < pnx::kMaxReplyWarnings; ++i)
        if (d.warnings[i] != e.warnings[i]) return false;
    return d.status == e.status && d.error == e.error && d.levelCount == e.levelCount &&
           d.levelFlags == e.levelFlags && d.warningCount == e.warningCount && d.revision == e.revision &&
           d.tc == e.tc;
}

bool IsLevelClass(uint16_t c) {
    return c == pnx::kLevelFirstLowest || c == pnx::kLevelOtherLowest || c == pnx::kLevelUndecided;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pnx::StatusReplyData reply;
    if (!pnx::ParseStatusReply(data, size, reply)) {
        FUZZ_CHECK(IsDefault(reply));
        return 0;
    }
    FUZZ_CHECK(reply.levelCount <= pnx::kMaxReplyLevels);
    FUZZ_CHECK(reply.warningCount <= pnx::kMaxReplyWarnings);
    FUZZ_CHECK(reply.revision <= 15);
    for (uint8_t level : reply.levels) FUZZ_CHECK(level <= 100 || level == 0xFF);
    FUZZ_CHECK(IsLevelClass(pnx::ClassifyLevels(reply)));

    // The built-in rows end with a catch-all, so every parsed reply has a
    // status number, and both reply kinds have a fallback record.
    const pnx::StatusTables tables;
    const int row = tables.FindStatusNoRow(reply);
    FUZZ_CHECK(row >= 0 && static_cast<size_t>(row) < tables.RowCount());
    const int statusNo = tables.Row(static_cast<size_t>(row))->statusNo;
    const uint16_t flags = pnx::GetLevelFlags(reply, statusNo);
    FUZZ_CHECK((flags & ~(pnx::kLevelWarning10 | pnx::kLevelWarning11To13 | pnx::kLevelUndecided)) == 0);
    for (const pnx::ChannelKind& channel : pnx::kChannelKinds) {
        const uint32_t kind = pnx::ReplyKindOfChannel(channel.channel);
        int record = tables.FindStatusRecord(kind, statusNo);
        if (record < 0) record = tables.FindStatusRecord(kind, -1);
        FUZZ_CHECK(record >= 0 && static_cast<size_t>(record) < tables.RecordCount());
        const pnx::DisplayRow& display = pnx::DisplayRowOfCategory(tables.Record(static_cast<size_t>(record))->category);
        FUZZ_CHECK(display.category != 0);
    }
    return 0;
}
