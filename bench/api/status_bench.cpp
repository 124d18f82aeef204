// Cost of one PrGetStatus through the library's export, the printer answering
// "ready", with 1 and with 1,000 target keys in the user's base key (the
// printer's own key enumerated last), as a ratio to the floor measured in the
// same run: the registry and data file work one call must do, done directly.
//
// The floor of one call:
//   - finding the printer's key: open the base key, then for each subkey in
//     enumeration order open it and read "Name" until the printer's is found;
//   - in that key: write "Status" (the reply), "Channel" and "ComStatus", read
//     "SoundNotifyEnable" and the notification switch in "Notify";
//   - the data file: the language section once, the model's buzzer key once.
// The communication library's own time (the simulator, in this process) is
// not part of the floor; it is small against a registry call.
//
// What the bound on a call into the library costs is shown beside it: the
// hop to a thread of the binding's own kind (an empty job handed over and
// waited for), alone and after the held work, as a call pays it when it
// waits for the read before doing its own work; and the held work with the
// root's stamp, in turn and taken on such a thread at the same time.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api_bench_setup.h"
#include "comm/qx_call_thread.h"

namespace {

using apibench::Now;

volatile DWORD g_sink = 0;

class Floor {
public:
    explicit Floor(const std::string& dataFile) : m_dataFile(dataFile), m_section(32767, '\0') {
        for (const std::string& name : apibench::TargetKeyNames())
            m_paths.push_back(std::string(apibench::kUserBase) + "\\" + name);
    }
    size_t KeyCount() const { return m_paths.size(); }

    // One call's worth of work; false when the printer's key was not found.
    bool Call() {
        HKEY base;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, apibench::kUserBase, 0, KEY_READ, &base) != ERROR_SUCCESS) return false;
        RegCloseKey(base);
        const std::string* found = nullptr;
        for (const std::string& path : m_paths) {
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            char name[260];
            DWORD size = sizeof(name) - 1, type = 0;
            LONG rc = RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
            RegCloseKey(key);
            if (rc == ERROR_SUCCESS && type == REG_SZ) {
                name[size < sizeof(name) ? size : sizeof(name) - 1] = '\0';
                if (std::strcmp(name, apibench::kPrinter) == 0) {
                    found = &path;
                    break;
                }
            }
        }
        if (!found) return false;

        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, found->c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
        const DWORD channel = apibench::kStatusChannel, comStatus = 1;
        RegSetValueExA(key, "Status", 0, REG_BINARY, reinterpret_cast<const BYTE*>(apibench::kReady),
                       sizeof(apibench::kReady) - 1);
        RegSetValueExA(key, "Channel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&channel), sizeof(channel));
        RegSetValueExA(key, "ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&comStatus), sizeof(comStatus));
        DWORD value = 0, size = sizeof(value);
        RegQueryValueExA(key, "SoundNotifyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        g_sink += value;
        HKEY notify;
        if (RegOpenKeyExA(key, "Notify", 0, KEY_READ, &notify) == ERROR_SUCCESS) {
            size = sizeof(value);
            RegQueryValueExA(notify, "012", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            g_sink += value;
            RegCloseKey(notify);
        }
        RegCloseKey(key);

        g_sink += GetPrivateProfileSectionA("English", &m_section[0], static_cast<DWORD>(m_section.size()),
                                            m_dataFile.c_str());
        char text[260];
        g_sink += GetPrivateProfileStringA(apibench::kModel, "BeepBuzzerEnable", "", text, sizeof(text),
                                           m_dataFile.c_str());
        return true;
    }

private:
    std::string m_dataFile;
    std::vector<std::string> m_paths;
    std::vector<char> m_section;
};

// The floor of the work a call cannot avoid once the printer's key and the
// data file are known and unchanged: open the printer's own key and read its
// "Name" (the check that it is still the printer's), write "Status",
// "Channel" and "ComStatus", read the sound switch and the notification's
// switch in "Notify". No search and no data file read.
class UnavoidableFloor {
public:
    explicit UnavoidableFloor(const std::string& keyPath) : m_path(keyPath) {}
    bool Call() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
        char name[260];
        DWORD size = sizeof(name), type = 0;
        RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
        const DWORD channel = apibench::kStatusChannel, comStatus = 1;
        RegSetValueExA(key, "Status", 0, REG_BINARY, reinterpret_cast<const BYTE*>(apibench::kReady),
                       sizeof(apibench::kReady) - 1);
        RegSetValueExA(key, "Channel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&channel), sizeof(channel));
        RegSetValueExA(key, "ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&comStatus), sizeof(comStatus));
        DWORD value = 0;
        size = sizeof(value);
        RegQueryValueExA(key, "SoundNotifyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        g_sink += value;
        HKEY notify;
        if (RegOpenKeyExA(key, "Notify", 0, KEY_READ, &notify) == ERROR_SUCCESS) {
            size = sizeof(value);
            RegQueryValueExA(notify, "012", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            g_sink += value;
            RegCloseKey(notify);
        }
        RegCloseKey(key);
        return true;
    }

private:
    std::string m_path;
};

// The same work with the printer's key and its "Notify" subkey held open
// from one call to the next, as the library holds them while no key below
// the base key comes or goes: the base key's stamp is queried (the check
// that the held key is still the printer's), "Name" read, three values
// written, two switches read.
class HeldFloor {
public:
    explicit HeldFloor(const std::string& keyPath) : m_path(keyPath) {}
    ~HeldFloor() {
        if (m_key) RegCloseKey(m_key);
        if (m_notify) RegCloseKey(m_notify);
        if (m_base) RegCloseKey(m_base);
    }
    bool Call() {
        if (!m_key && RegOpenKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_ALL_ACCESS, &m_key) != ERROR_SUCCESS)
            return false;
        if (!m_notify && RegOpenKeyExA(m_key, "Notify", 0, KEY_READ, &m_notify) != ERROR_SUCCESS) return false;
        if (!m_base && RegOpenKeyExA(HKEY_CURRENT_USER, apibench::kUserBase, 0, KEY_READ, &m_base) != ERROR_SUCCESS)
            return false;
        FILETIME written{};
        RegQueryInfoKeyA(m_base, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &written);
        char name[260];
        DWORD size = sizeof(name), type = 0;
        RegQueryValueExA(m_key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
        const DWORD channel = apibench::kStatusChannel, comStatus = 1;
        RegSetValueExA(m_key, "Status", 0, REG_BINARY, reinterpret_cast<const BYTE*>(apibench::kReady),
                       sizeof(apibench::kReady) - 1);
        RegSetValueExA(m_key, "Channel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&channel), sizeof(channel));
        RegSetValueExA(m_key, "ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&comStatus),
                       sizeof(comStatus));
        DWORD value = 0;
        size = sizeof(value);
        RegQueryValueExA(m_key, "SoundNotifyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        g_sink += value;
        size = sizeof(value);
        RegQueryValueExA(m_notify, "012", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        g_sink += value;
        return true;
    }

private:
    std::string m_path;
    HKEY m_key = nullptr, m_notify = nullptr, m_base = nullptr;
};

// The query of HKEY_CURRENT_USER's own stamp that a call makes beside the
// base key's (a held key is not used once the root names another key, as a
// process that redirects the root makes it): the one registry request a call
// makes beyond the held floor, on the binding's thread once the status read
// has returned, while the call's own thread finds the printer's key.
bool RootStamp() {
    FILETIME written{};
    return RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, &written) == ERROR_SUCCESS;
}

// The hop that every call into the library makes: an empty job run on a
// thread of the binding's kind and waited for, with the binding's bound.
class Hop {
public:
    Hop() : m_thread(pnx::QxCallThread::Start()) {}
    ~Hop() {
        if (m_thread) m_thread->Stop(pnx::kQxCallBoundMs, nullptr);
    }
    bool Call() {
        if (!m_thread) return false;
        pnx::QxJob job;
        job.run = [] { return 0; };
        int result = -1;
        return m_thread->Run(std::move(job), pnx::kQxCallBoundMs, &result) == pnx::QxCallThread::kAnswered &&
               result == 0;
    }

    // The held work with HKEY_CURRENT_USER's stamp taken on that thread at
    // the same time: the stamp's job handed over first, the held work done,
    // then the job waited for.
    bool HeldWithRootBeside(HeldFloor& held) {
        if (!m_thread) return false;
        pnx::QxJob job;
        job.run = [] { return RootStamp() ? 0 : -1; };
        pnx::QxCallThread::Call call = pnx::QxCallThread::Begin(m_thread, std::move(job), pnx::kQxCallBoundMs);
        const bool ok = held.Call();
        int result = -1;
        return call.Wait(&result) == pnx::QxCallThread::kAnswered && result == 0 && ok;
    }

private:
    std::shared_ptr<pnx::QxCallThread> m_thread;
};

// What a host would call instead: the spooler's own coarse status of the same
// printer, open + level-2 query + close.
bool SpoolerStatus() {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(apibench::kPrinter), &printer, nullptr)) return false;
    DWORD needed = 0;
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    bool ok = false;
    if (needed > 0) {
        std::vector<BYTE> buf(needed);
        ok = GetPrinterA(printer, 2, buf.data(), needed, &needed) != FALSE;
        if (ok) g_sink += reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->Status;
    }
    ClosePrinter(printer);
    return ok;
}

// Seconds per call of each of several functions: the median of kRounds
// rounds of about kRoundSeconds each. The rounds of the functions take
// turns, so that each function meets the same changes of the machine's load
// (and of how quickly the wineserver answers, which under Wine swings
// several-fold from one moment to the next), and the ratios between them
// hold; the median, not the best round, so that a function that met a quick
// moment once is not compared with one that did not. failures[i] counts the
// calls of f[i] that answered false.
const int kRounds = 31;
const double kRoundSeconds = 0.015;

std::vector<double> PerCall(const std::vector<std::function<bool()>>& f, std::vector<int>* failures) {
    failures->assign(f.size(), 0);
    std::vector<int> calls(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        const double start = Now();
        if (!f[i]()) ++(*failures)[i];
        const double once = Now() - start;
        int n = static_cast<int>(kRoundSeconds / (once > 1e-6 ? once : 1e-6));
        calls[i] = n < 1 ? 1 : n > 10000 ? 10000 : n;
    }
    std::vector<std::vector<double>> rounds(f.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < f.size(); ++i) {
            const double start = Now();
            for (int c = 0; c < calls[i]; ++c)
                if (!f[i]()) ++(*failures)[i];
            rounds[i].push_back((Now() - start) / calls[i]);
        }
    }
    std::vector<double> median(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        std::sort(rounds[i].begin(), rounds[i].end());
        median[i] = rounds[i][rounds[i].size() / 2];
    }
    return median;
}

struct Result {
    int keys = 0;
    double getStatus = 0, floor = 0, unavoidable = 0, spooler = 0, held = 0;  // seconds per call
    double hop = 0, heldHop = 0, heldRoot = 0;  // the hop alone, after the held work; the root's stamp too
    double heldRootBeside = 0;                  // the root's stamp on the hop's thread beside the held work
    int failures = 0;
};

bool Measure(apibench::Setup& setup, int keys, Result& result, std::string* error) {
    result.keys = keys;
    Floor floor(setup.DataFile());
    const std::string keyPath = apibench::PrinterKeyPath();
    UnavoidableFloor unavoidable(keyPath);
    HeldFloor held(keyPath);
    Hop hop;
    if (keyPath.empty() || !setup.GetStatus() || !floor.Call() || !unavoidable.Call() || !held.Call() ||
        !SpoolerStatus() || !hop.Call() || !RootStamp()) {
        *error = "PrGetStatus, a floor or the spooler's status does not work with " + std::to_string(keys) + " keys";
        return false;
    }
    setup.ClearSimulatorLog();
    std::vector<int> failures;
    const std::vector<double> t = PerCall({[&] { return setup.GetStatus(); }, [&] { return floor.Call(); },
                                           [&] { return unavoidable.Call(); }, SpoolerStatus,
                                           [&] { return held.Call(); }, [&] { return hop.Call(); },
                                           [&] { return held.Call() && hop.Call(); },
                                           [&] { return held.Call() && RootStamp(); },
                                           [&] { return hop.HeldWithRootBeside(held); }},
                                          &failures);
    result.getStatus = t[0];
    result.floor = t[1];
    result.unavoidable = t[2];
    result.spooler = t[3];
    result.held = t[4];
    result.hop = t[5];
    result.heldHop = t[6];
    result.heldRoot = t[7];
    result.heldRootBeside = t[8];
    result.failures = failures[0];
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return false;
    text->clear();
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), in)) > 0;) text->append(buf, n);
    fclose(in);
    return true;
}

// Writes text as the whole file (also to put a file back as it was).
bool RestoreFile(const std::string& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && ok;
}

// Pads the data file's "Language" section to about `bytes` bytes with
// entries of a language nobody uses, so that the choice stays the same.
// *original receives the file's text before, for RestoreFile.
bool PadLanguageSection(const std::string& dataFile, size_t bytes, std::string* original) {
    std::string text;
    if (!ReadWholeFile(dataFile, &text)) return false;
    *original = text;
    const size_t at = text.find("[Language]");
    if (at == std::string::npos) return false;
    // Before the real entries: the user's language matches one of those
    // exactly, whatever comes before it.
    size_t insert = text.find('\n', at);
    if (insert == std::string::npos) return false;
    ++insert;
    std::string pad;
    for (int i = 0; pad.size() < bytes; ++i) {
        char line[48];
        snprintf(line, sizeof(line), "Unused%05d=7F,3F\r\n", i);
        pad += line;
    }
    text.insert(insert, pad);
    return RestoreFile(dataFile, text);
}

// Gives the data file's English section 100 STATUS lines (the format's
// limit): 99 statuses that a ready printer does not match and the closing
// line, in place of its own three. *original as for PadLanguageSection.
bool HundredStatusLines(const std::string& dataFile, std::string* original) {
    std::string text;
    if (!ReadWholeFile(dataFile, &text)) return false;
    *original = text;
    const size_t section = text.find("[English]");
    if (section == std::string::npos) return false;
    const size_t first = text.find("STATUS00=", section);
    const size_t last = text.find("STATUS02=", section);
    if (first == std::string::npos || last == std::string::npos) return false;
    const size_t end = text.find('\n', last);
    if (end == std::string::npos) return false;
    std::string lines;
    for (int i = 0; i < 99; ++i) {
        char line[160];
        snprintf(line, sizeof(line), "STATUS%02d=0,%d,-2,\"Message of status %d.\",\"Status %d\",%d,%d\r\n", i,
                 0x20 + i, i, i, i % 3, i % 2);
        lines += line;
    }
    lines += "STATUS99=-2,-2,-2,End of list,,0,0\r\n";
    text.replace(first, end + 1 - first, lines);
    return RestoreFile(dataFile, text);
}

int Fail(const std::string& error) {
    printf("FAILED: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main() {
    apibench::Setup setup;
    std::string error;
    if (!setup.Build(&error)) return Fail(error);
    printf("PrGetStatus through pnx3sidm.dll (simulated printer answering ready), median of %d rounds taking turns;\n",
           kRounds);
    printf("trace switch %lu. Against, measured in the same run:\n", static_cast<unsigned long>(apibench::TraceSwitch()));
    printf("  floor:       one call's registry and data file work done directly, with the key search\n");
    printf("  unavoidable: the printer's own key opened and read, three values written, two switches read\n");
    printf("  spooler:     OpenPrinterA + GetPrinterA level 2 + ClosePrinter of the same printer\n");
    printf("  held:        the unavoidable work with the printer's key and \"Notify\" held open between calls\n");
    printf("and, for what the bound on a call into the communication library costs:\n");
    printf("  hop:         an empty job handed to a thread of the binding's kind and waited for, back to back\n");
    printf("  held + hop:  the held work, then that hop (a call that waits for the read before its own work)\n");
    printf("  held + root: the held work, then the one request more that the call makes (HKEY_CURRENT_USER's stamp)\n");
    printf("  root beside: the held work while a thread of the binding's kind takes that stamp at the same time\n");
    printf("               (the job handed over first, waited for after the held work)\n\n");

    std::vector<Result> rows;
    const int counts[] = {1, 100, 1000};
    for (int keys : counts) {
        // The key PrMonitoringStart creates, or keys - 1 of other printers
        // and the printer's own key enumerated last.
        if (keys > 1 && !apibench::SpreadTargetKeys(keys, &error)) return Fail(error);
        if (!setup.Start(&error)) return Fail(error);
        if (apibench::TargetKeyNames().size() != static_cast<size_t>(keys))
            return Fail("PrMonitoringStart changed the number of target keys");
        Result r;
        if (!Measure(setup, keys, r, &error)) return Fail(error);
        setup.End();
        rows.push_back(r);
    }
    // One key again, the data file's language section padded to 40 KB.
    if (!apibench::SpreadTargetKeys(1, &error)) return Fail(error);
    // The data file is the test installation's, shared with the tests: it
    // is put back as it was.
    std::string original;
    if (!PadLanguageSection(setup.DataFile(), 40 * 1024, &original))
        return Fail("cannot pad the data file's language section");
    Result big;
    bool measured = setup.Start(&error) && Measure(setup, 1, big, &error);
    setup.End();
    if (!RestoreFile(setup.DataFile(), original)) return Fail("cannot put the data file back");
    if (!measured) return Fail(error);
    // One key, 100 STATUS lines in the language section: the tables built
    // from them are kept and shared while the file is unchanged.
    if (!HundredStatusLines(setup.DataFile(), &original)) return Fail("cannot write 100 STATUS lines");
    Result lines;
    measured = setup.Start(&error) && Measure(setup, 1, lines, &error);
    setup.End();
    if (!RestoreFile(setup.DataFile(), original)) return Fail("cannot put the data file back");
    if (!measured) return Fail(error);

    printf("%-23s %12s %10s %12s %10s %8s %12s %8s\n", "", "PrGetStatus", "floor", "", "unavoid.", "", "spooler",
           "");
    printf("%-23s %12s %10s %12s %10s %8s %12s %8s\n", "", "ms/call", "ms/call", "ratio", "ms/call", "ratio",
           "ms/call", "ratio");
    auto print = [](const char* label, const Result& r) {
        printf("%-23s %12.3f %10.3f %12.2f %10.3f %8.2f %12.3f %8.2f\n", label, r.getStatus * 1e3, r.floor * 1e3,
               r.getStatus / r.floor, r.unavoidable * 1e3, r.getStatus / r.unavoidable, r.spooler * 1e3,
               r.getStatus / r.spooler);
    };
    int failures = 0;
    for (const Result& r : rows) {
        char label[32];
        snprintf(label, sizeof(label), "%d keys", r.keys);
        print(label, r);
        failures += r.failures;
    }
    print("1 key, 40 KB languages", big);
    print("1 key, 100 STATUS lines", lines);
    failures += big.failures + lines.failures;
    // The rows are measured one after the other; each row's own unavoidable
    // floor (the same work in every row) takes out how busy the machine was.
    auto against = [](const Result& r) { return r.getStatus / r.unavoidable; };
    printf("\nPrGetStatus against the work it cannot avoid with the printer's keys held between calls:");
    for (const Result& r : rows) printf(" %d keys %.2f;", r.keys, r.getStatus / r.held);
    printf(" 40 KB languages %.2f; 100 STATUS lines %.2f\n", big.getStatus / big.held, lines.getStatus / lines.held);
    printf("\nThe hop to the binding's thread, and the request beyond the held work (ms per call):\n");
    printf("%-23s %10s %10s %12s %10s %10s %10s %12s %10s\n", "", "held", "hop alone", "held + hop", "the hop",
           "held +", "root", "PrGetStatus", "against");
    printf("%-23s %10s %10s %12s %10s %10s %10s %12s %10s\n", "", "", "", "", "in a call", "root", "beside",
           "- held", "held+hop");
    auto printHop = [](const char* label, const Result& r) {
        printf("%-23s %10.3f %10.3f %12.3f %10.3f %10.3f %10.3f %12.3f %10.2f\n", label, r.held * 1e3, r.hop * 1e3,
               r.heldHop * 1e3, (r.heldHop - r.held) * 1e3, r.heldRoot * 1e3, r.heldRootBeside * 1e3,
               (r.getStatus - r.held) * 1e3, r.getStatus / r.heldHop);
    };
    for (const Result& r : rows) {
        char label[32];
        snprintf(label, sizeof(label), "%d keys", r.keys);
        printHop(label, r);
    }
    printHop("1 key, 40 KB languages", big);
    printHop("1 key, 100 STATUS lines", lines);
    printf("\nPrGetStatus with 100 keys against 1 key: %.2f; with 1,000 keys: %.2f\n",
           rows[1].getStatus / rows[0].getStatus, rows[2].getStatus / rows[0].getStatus);
    printf("  the same, each row against its own unavoidable floor: %.2f; %.2f\n", against(rows[1]) / against(rows[0]),
           against(rows[2]) / against(rows[0]));
    printf("PrGetStatus with a 40 KB language section against the plain data file: %.2f (against the floors: %.2f)\n",
           big.getStatus / rows[0].getStatus, against(big) / against(rows[0]));
    printf("PrGetStatus with 100 STATUS lines against the data file's 3: %.2f (against the floors: %.2f)\n",
           lines.getStatus / rows[0].getStatus, against(lines) / against(rows[0]));
    if (failures) printf("%d calls did not deliver the ready status\n", failures);
    return failures ? 1 : 0;
}
