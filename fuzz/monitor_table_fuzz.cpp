// Fuzz target of the shared monitor table's records: a table image of any
// size and content (another process may have written anything into the
// mapping, or created it smaller), and a script of registrations, look-ups and
// unregistrations run over it the way the table functions do.
//
// Input: byte 0 chooses the layout (bit 0: large) and the name folding (bit 1:
// with double-byte lead bytes); bytes 1..3 the image size (taken modulo a
// little more than the layout's size); then four keys, each a 2-byte length
// and a pattern (1 byte count, up to 8 bytes) repeated to that length; then
// the number of operations (1 byte) and 2 bytes per operation; what remains is
// repeated to fill the image. Windows with an odd value count as alive.
// sources: install/monitor_table_records.cpp
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/monitor_table_records.h"

namespace {

const pnx::MonitorNameFolding& DoubleByteFolding() {
    static const pnx::MonitorNameFolding folding = [] {
        pnx::MonitorNameFolding f = pnx::AsciiNameFolding();
        for (int c = 0x81; c <= 0x9F; ++c) f.leadByte[c] = true;
        for (int c = 0xE0; c <= 0xFC; ++c) f.leadByte[c] = true;
        return f;
    }();
    return folding;
}

std::string MakeKey(fuzz::Input& in, size_t maxLength) {
    const size_t length = in.Le(2) % (maxLength + 2);  // 0 and one too long included
    const size_t patternSize = 1 + in.Byte() % 8;
    std::string pattern;
    for (size_t i = 0; i < patternSize; ++i) {
        const uint8_t b = in.Byte();
        pattern += static_cast<char>(b ? b : 'a');  // keys are C strings
    }
    std::string key;
    for (size_t i = 0; i < length; ++i) key += pattern[i % patternSize];
    return key;
}

// Keys that the table functions pass on: 1 to 520 characters, not starting
// with the end marker.
bool Usable(const std::string& key) {
    return pnx::MonitorKeyFits(key.size()) && static_cast<unsigned char>(key[0]) != pnx::kMonitorTableEnd;
}

bool Alive(uint32_t window) { return (window & 1) != 0; }

struct Table {
    unsigned char* base;
    size_t size;
    const pnx::MonitorTableLayout& layout;
    const pnx::MonitorNameFolding& folding;
    pnx::MonitorTableView View() const { return pnx::MonitorTableView(base, size, layout, folding); }
};

void Register(const Table& t, const std::string& key, int kind, uint32_t window) {
    const int slot = pnx::MonitorWindowSlot(kind);
    if (slot < 0 || !Usable(key)) return;
    pnx::MonitorTableView view = t.View();
    int record = view.Find(key.data(), key.size());
    if (record >= 0) {
        FUZZ_CHECK(static_cast<size_t>(record) < view.RecordCapacity());
        const uint32_t registered = view.Window(record, slot);
        if (registered != 0 && Alive(registered)) return;  // already open
    } else {
        record = view.Take(key.data(), key.size());
        if (record < 0) return;  // no room
        FUZZ_CHECK(static_cast<size_t>(record) < view.RecordCapacity());
        FUZZ_CHECK(!view.IsFree(record) && !view.IsEnd(record));
        for (int s = 0; s < 3; ++s) FUZZ_CHECK(view.Window(record, s) == 0);
    }
    view.SetWindow(record, slot, window);
    // The registration is found again, with its window.
    FUZZ_CHECK(view.Find(key.data(), key.size()) == record);
    FUZZ_CHECK(view.Window(record, slot) == window);
}

void Unregister(const Table& t, const std::string& key, int kind) {
    const int slot = pnx::MonitorWindowSlot(kind);
    if (slot < 0 || !Usable(key)) return;
    pnx::MonitorTableView view = t.View();
    const int record = view.Find(key.data(), key.size());
    if (record < 0) return;
    FUZZ_CHECK(static_cast<size_t>(record) < view.RecordCapacity());
    bool othersEmpty = true;
    for (int s = 0; s < 3; ++s)
        if (s != slot && view.Window(record, s) != 0) othersEmpty = false;
    view.Release(record, slot);
    FUZZ_CHECK(view.Window(record, slot) == 0);
    FUZZ_CHECK(view.IsFree(record) == othersEmpty);
}

void Look(const Table& t, const std::string& key, int kind) {
    const int slot = pnx::MonitorWindowSlot(kind);
    pnx::MonitorTableView view = t.View();
    const int record = view.Find(key.data(), key.size());
    if (record < 0) return;
    FUZZ_CHECK(Usable(key));  // no record before the end marker can start like it
    FUZZ_CHECK(static_cast<size_t>(record) < view.RecordCapacity());
    FUZZ_CHECK(!view.IsFree(record) && !view.IsEnd(record));
    if (slot >= 0) (void)view.Window(record, slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    const pnx::MonitorTableLayout& layout = (mode & 1) ? pnx::kMonitorTableLarge : pnx::kMonitorTableSmall;
    const pnx::MonitorNameFolding& folding = (mode & 2) ? DoubleByteFolding() : pnx::AsciiNameFolding();
    const size_t imageSize = in.Le(3) % (layout.TableSize() + layout.recordSize + 1);

    std::string keys[4];
    for (std::string& key : keys) key = MakeKey(in, layout.MaxNameLength());
    const size_t operations = in.Byte() % 33;
    std::vector<uint8_t> script;
    for (size_t i = 0; i < 2 * operations; ++i) script.push_back(in.Byte());

    // The image, in a buffer of exactly its size so that any access past it
    // is caught, filled with the rest of the input over and over.
    std::unique_ptr<unsigned char[]> image(new unsigned char[imageSize ? imageSize : 1]);
    const uint8_t* fill = in.Rest();
    const size_t fillSize = in.RestSize();
    if (fillSize == 0) {
        std::memset(image.get(), 0, imageSize);
    } else {
        size_t filled = fillSize < imageSize ? fillSize : imageSize;
        std::memcpy(image.get(), fill, filled);
        while (filled < imageSize) {
            const size_t n = filled < imageSize - filled ? filled : imageSize - filled;
            std::memcpy(image.get() + filled, image.get(), n);
            filled += n;
        }
    }
    const Table table{imageSize ? image.get() : nullptr, imageSize, layout, folding};

    // Bytes behind the last whole record are never written.
    const size_t used = table.View().RecordCapacity() * layout.recordSize;
    const std::vector<unsigned char> tail(image.get() + used, image.get() + (imageSize > used ? imageSize : used));

    for (size_t i = 0; i < operations; ++i) {
        const uint8_t op = script[2 * i];
        const std::string& key = keys[(op >> 2) & 3];
        const int kind = (op >> 4) & 7;  // 4 to 7 are no kind
        const uint32_t window = 0x10000u | script[2 * i + 1];
        switch (op & 3) {
        case 0: Register(table, key, kind, window); break;
        case 1: Unregister(table, key, kind); break;
        case 2: Look(table, key, kind); break;
        default:
            if (script[2 * i + 1] == 0xA5) {  // rarely: a new, empty table
                table.View().Initialise();
                for (const std::string& k : keys) FUZZ_CHECK(table.View().Find(k.data(), k.size()) < 0);
            }
            break;
        }
    }
    FUZZ_CHECK(tail.empty() || std::memcmp(tail.data(), image.get() + used, tail.size()) == 0);
    return 0;
}
