// The pure part of interpreting a reply: parse + status-number row + record
// search, per call, as a ratio to a memchr scan of the same bytes for the
// terminator, both measured in this run. Built for Windows with the rest and
// natively with tools/native-bench, so the two ratios can be compared.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "status/status_reply.h"
#include "status/status_tables.h"

namespace {

volatile unsigned g_sink = 0;

template <typename Fn>
double NanosPerCall(int n, Fn fn) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) fn();
        std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - start;
        if (t.count() / n < best) best = t.count() / n;
    }
    return best;
}

}  // namespace

int main() {
    // A reply as printers of this class send it, with fields the library skips.
    const std::string reply = std::string("@BDC ST\r\n") + "ST:04;ER:00;PP:01;IQ:50,NA;CD:12;TEC:0A;WR:1A,1B;\x0C";
    pnx::StatusTables tables;
    tables.BuildLoadedEntries();
    const int n = 200000;
    const double scan = NanosPerCall(n, [&] {
        const void* end = memchr(reply.data(), 0x0C, reply.size());
        g_sink += static_cast<unsigned>(reinterpret_cast<const char*>(end) - reply.data());
    });
    const double interpret = NanosPerCall(n, [&] {
        pnx::StatusReplyData data;
        if (pnx::ParseStatusReply(reply.data(), reply.size(), data)) {
            int row = tables.FindStatusNoRow(data);
            int statusNo = row >= 0 ? tables.Row(static_cast<size_t>(row))->statusNo : 0;
            g_sink += static_cast<unsigned>(tables.FindStatusRecord(1, statusNo));
        }
    });
#if defined(_WIN32)
    const char* where = "Windows build (under Wine)";
#else
    const char* where = "native build";
#endif
    printf("%s, reply of %u bytes, best of 5 rounds of %d calls\n", where, static_cast<unsigned>(reply.size()), n);
    printf("  memchr scan:                       %8.1f ns per call\n", scan);
    printf("  parse + status number + record:    %8.1f ns per call\n", interpret);
    printf("  ratio to the scan:                 %8.1f\n", interpret / scan);
    return 0;
}
