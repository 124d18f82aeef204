// Prints, for the status interpretation:
//  1. parse + GetStatusNo + SearchStatusInfo of a typical reply, per call, as
//     a ratio to a memchr scan of the same bytes for the terminator;
//  2. CStatusInfo construction with a data file of 100 STATUS lines, the
//     first one (nothing kept) and one while the file is unchanged (tables
//     kept), each as a ratio to reading that file once with fread;
//  3. the choice of the language section with lists of 100 B to 40 KB, read
//     with the buffer that doubles, against the same list read in steps of
//     260 bytes and against one read of 64 KiB.
// Both baselines are measured in the same run.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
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
    printf("data file, %u entries loaded: CStatusInfo first construction %.1f us, ratio %.1f; while unchanged %.1f us, "
           "ratio %.2f; fread of the file %.1f us\n",
           static_cast<unsigned>(loaded), construct * 1e6, construct / readOnce, kept * 1e6, kept / readOnce,
           readOnce * 1e6);

    // 3. The language list: the reads as the library makes them (a buffer of
    // 260 bytes that doubles up to 65,520), against steps of 260 bytes and
    // one read of 64 KiB; then the whole choice (reads, parse, resource
    // module check) as the library makes it.
    printf("\nlanguage list reads:  %12s %12s %8s %12s %8s %16s\n", "doubling us", "steps us", "ratio", "64 KiB us",
           "ratio", "whole choice us");
    auto readList = [](const std::string& file, DWORD first, bool doubling, std::vector<char>& buffer) {
        for (DWORD size = first;;) {
            buffer.assign(size, '\0');
            DWORD n = GetPrivateProfileSectionA("Language", buffer.data(), size, file.c_str());
            if (n != size - 2 || size >= 65520) return n;
            size = doubling ? (size * 2 < 65520 ? size * 2 : 65520) : size + 260;
        }
    };
    for (size_t bytes : {100u, 2048u, 20480u, 40960u}) {
        const std::string big = WriteDataFile(dir, bytes);
        std::vector<char> buffer;
        const double doubling = PerCall(5, [&] { g_sink += readList(big, 260, true, buffer); });
        const double steps = PerCall(5, [&] { g_sink += readList(big, 260, false, buffer); });
        const double once = PerCall(5, [&] { g_sink += readList(big, 65520, false, buffer); });
        std::string name;
        const double choice = PerCall(5, [&] {
            g_sink += static_cast<unsigned>(pnx::ChooseLanguageSection(big.c_str(), 0x0409, &name));
        });
        printf("%6u B list %20.1f %12.1f %8.2f %12.1f %8.2f %16.1f\n", static_cast<unsigned>(bytes), doubling * 1e6,
               steps * 1e6, doubling / steps, once * 1e6, doubling / once, choice * 1e6);
        if (name != "English") printf("  the choice gave \"%s\", not English\n", name.c_str());
    }
    DeleteFileA(dat.c_str());
    DeleteFileA((dir + "BENCHRES.DLL").c_str());
    return loaded == 99 ? 0 : 1;
}
