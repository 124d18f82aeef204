// Fuzz target of the notification items: any bytes as the model section that
// the private-profile section read returns (NUL-separated lines).
// sources: registry/notify_items.cpp frame/decimal.cpp
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "registry/notify_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* section = reinterpret_cast<const char*>(data);
    const std::vector<pnx::NotifyItem> all = pnx::ParseNotifyItems(section, size, INT_MAX);
    for (const pnx::NotifyItem& item : all) {
        FUZZ_CHECK(item.name.size() == 3);
        for (char c : item.name) FUZZ_CHECK(c >= '0' && c <= '9');
    }
    // A limit (the section's item count) takes the first items, in order.
    const std::vector<pnx::NotifyItem> two = pnx::ParseNotifyItems(section, size, 2);
    FUZZ_CHECK(two.size() <= 2 && two.size() <= all.size());
    FUZZ_CHECK(two.size() == (all.size() < 2 ? all.size() : 2));
    for (size_t i = 0; i < two.size(); ++i) FUZZ_CHECK(two[i].name == all[i].name && two[i].value == all[i].value);
    FUZZ_CHECK(pnx::ParseNotifyItems(section, size, 0).empty());
    FUZZ_CHECK(pnx::ParseNotifyItems(section, size, -1).empty());
    return 0;
}
