// Cost of finding a printer's target key among 1, 100 and 1,000 keys, the
// printer being the last one enumerated, measured in the same run against:
//   - the floor of a search: one RegOpenKeyExA + RegQueryValueExA("Name")
//     (+ RegCloseKey) per key, for the search from scratch (the remembered
//     key forgotten before each call);
//   - the floor of the check of a remembered key: that open + read + close
//     of the printer's own key only, for the usual call.
//
// HKEY_CURRENT_USER is redirected to a private key for the run, so that the
// keys of the user's real printers are neither read nor touched.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/identity.h"
#include "registry/target_keys.h"
#include "test_support.h"

namespace {

const char kTarget[] = "LQ-TEST Printer";

using bench::Now;

std::string SubKeyName(int number) {
    char name[32];
    snprintf(name, sizeof(name), "P%016d", number);
    return name;
}

// Replaces the base key's contents by count keys; the last one (highest
// number, enumerated last) names the searched printer. Returns the full
// paths of all keys, in enumeration order, empty on failure.
std::vector<std::string> MakeKeys(int count) {
    const std::string base = pnx::kLocalTargetBase;
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, base);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string path = base + "\\" + SubKeyName(i);
        char other[64];
        snprintf(other, sizeof(other), "Other Printer %d", i);
        const char* name = i == count - 1 ? kTarget : other;
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return {};
        LONG rc = RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                 static_cast<DWORD>(strlen(name) + 1));
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return {};
        paths.push_back(path);
    }
    // The searched key must really come last in enumeration order.
    HKEY baseKey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, base.c_str(), 0, KEY_READ, &baseKey) != ERROR_SUCCESS) return {};
    char last[256] = {0};
    DWORD len = sizeof(last);
    LONG rc = RegEnumKeyExA(baseKey, static_cast<DWORD>(count - 1), last, &len, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(baseKey);
    if (rc != ERROR_SUCCESS || base + "\\" + last != paths.back()) return {};
    return paths;
}

volatile DWORD g_sink = 0;

// Seconds per call of each function: about a fifth of a second per round,
// best of 5. The functions' rounds take turns, so that a machine that is
// busier for a while slows all of them alike and their ratios hold.
std::vector<double> PerCall(const std::vector<std::function<void()>>& f) {
    std::vector<int> calls(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        const double start = Now();
        f[i]();
        const double once = Now() - start;
        const int n = static_cast<int>(0.2 / (once > 1e-6 ? once : 1e-6));
        calls[i] = n < 3 ? 3 : n > 100000 ? 100000 : n;
    }
    std::vector<double> best(f.size(), 1e30);
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < f.size(); ++i) {
            const double start = Now();
            for (int c = 0; c < calls[i]; ++c) f[i]();
            const double t = (Now() - start) / calls[i];
            if (t < best[i]) best[i] = t;
        }
    }
    return best;
}

// The floor of one search: open each key, read its "Name", close it.
void Floor(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        char value[260];
        DWORD size = sizeof(value), type = 0;
        if (RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS)
            g_sink += size;
        RegCloseKey(key);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // target_key_bench [KEYS]: a further row with that many keys (10000 shows
    // that the first search of a process grows with the keys while the usual
    // call stays flat).
    const int extra = argc > 1 ? std::atoi(argv[1]) : 0;
    pnxtest::RegistryOverride userKeys(HKEY_CURRENT_USER, "target_key_bench");
    if (!userKeys.ok()) {
        printf("cannot redirect HKEY_CURRENT_USER to a private key\n");
        return 1;
    }
    printf("GetCurrentTargetPrnKey, searched printer enumerated last; best of 5 rounds.\n");
    printf("search: the remembered key forgotten before each call, against the floor of a search\n");
    printf("(RegOpenKeyExA + RegQueryValueExA \"Name\" + RegCloseKey per key); growth: (search(n) -\n");
    printf("search(1)) / (floor(n) - floor(1)), the cost of each further key. call: the usual call,\n");
    printf("the key remembered, against one open + read + close of the printer's own key.\n\n");
    printf("%6s %12s %12s %8s %8s %10s %10s %8s\n", "keys", "search us", "floor us", "ratio", "growth", "call us",
           "own key us", "ratio");

    int exitCode = 0;
    double search1 = 0, floor1 = 0, call1 = 0, lastCall = 0;
    std::vector<int> sizes = {1, 100, 1000};
    if (extra > 1000) sizes.push_back(extra);
    for (int count : sizes) {
        const std::vector<std::string> paths = MakeKeys(count);
        if (paths.empty()) {
            printf("cannot create %d target keys\n", count);
            exitCode = 1;
            break;
        }
        // The search must find the last key, in HKEY_CURRENT_USER.
        char keyPath[pnx::kTargetPathBuf] = {0};
        HKEY root = nullptr;
        if (pnx::GetCurrentTargetPrnKey(kTarget, 0, keyPath, &root) != 0 || root != HKEY_CURRENT_USER ||
            paths.back() != keyPath) {
            printf("%d keys: the search did not find %s in HKEY_CURRENT_USER (got \"%s\")\n", count,
                   paths.back().c_str(), keyPath);
            exitCode = 1;
            break;
        }
        const std::vector<std::string> own(1, paths.back());
        auto fresh = [&] {
            pnx::ForgetTargetKeys();
            g_sink += static_cast<DWORD>(pnx::GetCurrentTargetPrnKey(kTarget, 0, keyPath, &root));
        };
        auto call = [&] { g_sink += static_cast<DWORD>(pnx::GetCurrentTargetPrnKey(kTarget, 0, keyPath, &root)); };
        const std::vector<double> searchAndFloor = PerCall({fresh, [&] { Floor(paths); }});
        const std::vector<double> callAndOwn = PerCall({call, [&] { Floor(own); }});
        const double bestSearch = searchAndFloor[0], bestFloor = searchAndFloor[1];
        const double bestCall = callAndOwn[0], bestOwn = callAndOwn[1];
        // The growth beyond one key, search against floor: the cost of each
        // further key without the fixed part that every search pays.
        char growth[32] = "-";
        if (count > 1)
            snprintf(growth, sizeof(growth), "%.2f", (bestSearch - search1) / (bestFloor - floor1));
        else {
            search1 = bestSearch;
            floor1 = bestFloor;
            call1 = bestCall;
        }
        printf("%6d %12.1f %12.1f %8.2f %8s %10.1f %10.1f %8.2f\n", count, bestSearch * 1e6, bestFloor * 1e6,
               bestSearch / bestFloor, growth, bestCall * 1e6, bestOwn * 1e6, bestCall / bestOwn);
        lastCall = bestCall;
    }
    if (exitCode == 0)
        printf("\nusual call with %d keys against 1 key: %.2f\n", sizes.back(), lastCall / call1);

    // What every search pays before it reads a key: the interactive user's
    // identity (logon user, then whether this process runs as that user).
    if (exitCode == 0) {
        const int calls = 200;
        double best = 1e30;
        for (int round = 0; round < 5; ++round) {
            const double start = Now();
            for (int i = 0; i < calls; ++i) {
                std::string user, domain;
                if (pnx::GetLogonUser(user, domain)) g_sink += pnx::IsProcessUser(user.c_str(), domain.c_str());
            }
            const double t = (Now() - start) / calls;
            if (t < best) best = t;
        }
        printf("fixed part of each call: GetLogonUser + IsProcessUser %.1f us/call\n", best * 1e6);
    }
    return exitCode;
}
