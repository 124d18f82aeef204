/*
 * Cuts a NUL-separated section into lines and keeps the name and value of those that ParseItemLine
 * accepts.
 */
#include "registry/notify_items.h"

#include <cstring>

#include "frame/decimal.h"

namespace pnx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The item of one line, if it is one.
bool ParseItemLine(const std::string& line, NotifyItem& item) {
    // The search goes on after a failed match: "ITEMNUM=3" gives no item, while "ITEMITEM012=1"
    // gives 012 with value 1.
    for (std::size_t pos = line.find("ITEM"); pos != std::string::npos; pos = line.find("ITEM", pos + 1)) {
        std::size_t d = pos + 4;
        if (d + 4 > line.size()) return false;
        if (IsDigit(line[d]) && IsDigit(line[d + 1]) && IsDigit(line[d + 2]) && line[d + 3] == '=') {
            item.name = line.substr(d, 3);
            item.value = ParseDecimalPrefix(line.c_str() + d + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<NotifyItem> ParseNotifyItems(const char* section, std::size_t size, int limit) {
    std::vector<NotifyItem> items;
    if (!section || limit <= 0) return items;
    std::size_t pos = 0;
    // An empty string ends the section before size is reached. Lines that are no items do not
    // count towards limit.
    while (pos < size && section[pos] != '\0' && static_cast<int>(items.size()) < limit) {
        std::size_t end = pos;
        while (end < size && section[end] != '\0') ++end;
        NotifyItem item;
        if (ParseItemLine(std::string(section + pos, end - pos), item)) items.push_back(item);
        pos = end + 1;
    }
    return items;
}

}  // namespace pnx
