// Prints, for the status interpretation:
//  1. parse + GetStatusNo + SearchStatusInfo of a typical reply, per call, as
//     a ratio to a memchr scan of the same bytes for the terminator;
//  2. CStatusInfo construction with a data file of 100 STATUS lines: the
//     first one (nothing kept) as a ratio to reading that file once with
//     fread, and one while the file is unchanged (tables kept) as a ratio to
//     its own floor, one stamp check of the file and a shared pointer taken
//     under a lock;
//  3. the choice of the language section with lists of 100 B to 40 KB (read,
//     parse, resource module check) against one read of the whole section.
// The baselines are measured in the same run. The reply's parse against
// memchr is best read natively (tools/native-bench): Wine's memchr is
// several times slower than the C library's.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "install/data_file_cache.h"
#include "install/language.h"
#include "status/status_info.h"
#include "status/status_reply.h"

namespace {

using bench::Now;

volatile unsigned g_sink = 0;

// Seconds per call of fn, the best of a few rounds of n calls.
template <typename Fn>
double PerCall(int n, Fn fn) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const double start = Now();
        for (int i = 0; i < n; ++i) fn();
        const double t = (Now() - start) / n;
        if (t < best) best = t;
    }
    return best;
}

std::string WriteDataFile(const std::string& dir, size_t languageBytes = 0) {
    std::string languages;
    for (int i = 0; languages.size() < languageBytes; ++i) {
        char line[32];
        snprintf(line, sizeof(line), "Unused%05d=7F,3F\r\n", i);
        languages += line;
    }
    std::string text = "[Language]\r\n" + languages + "English=09,01\r\n\r\n[English]\r\nResDll=BENCHRES.DLL\r\nSOUND=1\r\n";
    for (int i = 0; i < 100; ++i) {
        char line[200];
        snprintf(line, sizeof(line), "STATUS%02d=0,%d,-2,\"Status %d, title\",\"Message of status %d.\",%d,%d\r\n",
                 i % 100, 0x20 + i, i, i, i % 3, i % 2);
        text += line;
    }
    text += "[Model]\r\nComErrDisableNum=3\r\n";
    const std::string path = dir + "BENCH.DAT";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return std::string();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    FILE* res = fopen((dir + "BENCHRES.DLL").c_str(), "wb");
    if (res) fclose(res);
    return path;
}

}  // namespace

int main() {
    // 1. One reply.
    const std::string reply = std::string("@BDC ST\r\n") + "PP:01;ST:00;ER:00;IQ:3CNA4B50;WR:10,11;CD:0123;\x0C";
    const unsigned char* volatile bytes = reinterpret_cast<const unsigned char*>(reply.data());
    const size_t size = reply.size();
    pnx::CStatusInfo info{std::string()};

    const int n = 200000;
    const double interpret = PerCall(n, [&] {
        pnx::StatusReplyData d;
        if (pnx::ParseStatusReply(bytes, size, d)) {
            const uint16_t no = info.GetStatusNo(d);
            g_sink += static_cast<unsigned>(info.SearchStatusInfo(1, no));
        }
    });
    const double scan = PerCall(n, [&] {
        const void* end = memchr(bytes, 0x0C, size);
        g_sink += static_cast<unsigned>(static_cast<const unsigned char*>(end) - bytes);
    });
    printf("reply of %u bytes: parse+GetStatusNo+SearchStatusInfo %.1f ns/call, memchr %.1f ns/call, ratio %.1f\n",
           static_cast<unsigned>(size), interpret * 1e9, scan * 1e9, interpret / scan);

    // 2. CStatusInfo from a data file of 100 STATUS lines.
    char tempDir[MAX_PATH] = {0};
    GetTempPathA(MAX_PATH, tempDir);
    const std::string dir = std::string(tempDir);
    const std::string dat = WriteDataFile(dir);
    if (dat.empty()) {
        printf("cannot write the data file in %s\n", tempDir);
        return 1;
    }
    size_t loaded = 0;
    const int m = 100;
    const double construct = PerCall(m, [&] {
        pnx::ForgetStatusTables();
        pnx::ForgetDataFiles();
        pnx::CStatusInfo built(dat);
        loaded = built.Tables().LoadedCount();
    });
    const double kept = PerCall(m, [&] {
        pnx::CStatusInfo built(dat);
        g_sink += static_cast<unsigned>(built.Tables().LoadedCount());
    });
    const double readOnce = PerCall(m, [&] {
        FILE* f = fopen(dat.c_str(), "rb");
        if (!f) return;
        char buffer[16384];
        size_t total = 0, got;
        while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) total += got;
        fclose(f);
        g_sink += static_cast<unsigned>(total);
    });
    std::mutex floorLock;
    const std::shared_ptr<const int> kept_tables = std::make_shared<const int>(1);
    const double keptFloor = PerCall(m, [&] {
        const pnx::FileStamp stamp = pnx::StampOfFile(dat.c_str());
        std::lock_guard<std::mutex> lock(floorLock);
        const std::shared_ptr<const int> tables = kept_tables;
        g_sink += static_cast<unsigned>(stamp.valid) + static_cast<unsigned>(*tables);
    });
    printf("data file, %u entries loaded: CStatusInfo first construction %.1f us, ratio %.1f to an fread of the "
           "file (%.1f us);\n  while unchanged %.1f us, ratio %.2f to its floor (a stamp check and a shared "
           "pointer, %.1f us)\n",
           static_cast<unsigned>(loaded), construct * 1e6, construct / readOnce, readOnce * 1e6, kept * 1e6,
           kept / keptFloor, keptFloor * 1e6);

    // 3. The language choice (the library reads the list once, parses it and
    // checks the resource module), against one read of the whole section.
    printf("\nlanguage choice:  %16s %16s %8s\n", "whole choice us", "one read us", "ratio");
    for (size_t bytes : {100u, 2048u, 20480u, 40960u}) {
        const std::string big = WriteDataFile(dir, bytes);
        std::vector<char> buffer(65520);
        const double once = PerCall(5, [&] {
            g_sink += GetPrivateProfileSectionA("Language", buffer.data(), static_cast<DWORD>(buffer.size()),
                                                big.c_str());
        });
        std::string name;
        const double choice = PerCall(5, [&] {
            g_sink += static_cast<unsigned>(pnx::ChooseLanguageSection(big.c_str(), 0x0409, &name));
        });
        printf("%6u B list %20.1f %16.1f %8.2f\n", static_cast<unsigned>(bytes), choice * 1e6, once * 1e6,
               choice / once);
        if (name != "English") printf("  the choice gave \"%s\", not English\n", name.c_str());
    }
    DeleteFileA(dat.c_str());
    DeleteFileA((dir + "BENCHRES.DLL").c_str());
    return loaded == 99 ? 0 : 1;
}
