// The notification items of a model's data file section: lines "ITEMnnn=v"
// give the "Notify" value named "nnn" its default v.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pnx {

struct NotifyItem {
    std::string name;  // the three digits, e.g. "012"
    int value;
};

// Takes the item lines of a NUL-separated section (as the private-profile
// section read gives it, ending at an empty string or at size) until `limit`
// items have been taken. A line is an item when it holds "ITEM", three decimal
// digits and "=" right after them; the value is the decimal number after "="
// (leading blanks and a sign allowed, digits up to the first other character).
std::vector<NotifyItem> ParseNotifyItems(const char* section, std::size_t size, int limit);

}  // namespace pnx
