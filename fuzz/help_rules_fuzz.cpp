// Fuzz target of the help decisions the status data file's help file name
// drives: any bytes as the file name (to its first zero byte), the next four
// as a topic and one as the room of the output. The engine choice follows the
// last extension; the addresses built are terminated inside the room given,
// leave the byte after it alone, and are whole exactly when they say so.
// sources: prefs/help_rules.cpp
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "prefs/help_rules.h"

namespace {

const char kCanary = '\x5A';

void CheckBuilt(bool whole, const std::vector<char>& out, size_t room, const std::string& expected) {
    FUZZ_CHECK(out[room] == kCanary);
    if (room == 0) return;
    const void* end = std::memchr(out.data(), '\0', room);
    FUZZ_CHECK(end != nullptr);
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - out.data());
    if (whole) FUZZ_CHECK(length == expected.size() && std::memcmp(out.data(), expected.data(), length) == 0);
    else FUZZ_CHECK(length == room - 1 && expected.size() >= room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const size_t room = in.Byte() * 3u;  // 0 to 765, around the 520 of the dialog
    const unsigned long topic = in.Le(4);
    const std::string file(reinterpret_cast<const char*>(in.Rest()), in.RestSize());
    const char* name = file.c_str();  // to the first zero byte
    const std::string shown(name);

    const bool html = pnx::preferences::IsHtmlHelpFile(name);
    const size_t dot = shown.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : shown.substr(dot);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    FUZZ_CHECK(html == (ext == ".chm"));

    std::vector<char> out(room + 1, kCanary);
    const bool whole = pnx::preferences::BuildMainWindowTypeName(room ? out.data() : nullptr, room, name);
    CheckBuilt(whole, out, room, shown + ">main");

    std::fill(out.begin(), out.end(), kCanary);
    const bool topicWhole = pnx::preferences::BuildTopicAddress(room ? out.data() : nullptr, room, name, topic,
                                                                pnx::preferences::kHelpWindowTypeName);
    FUZZ_CHECK(out[room] == kCanary);
    if (topicWhole && room > 0) FUZZ_CHECK(std::memchr(out.data(), '\0', room) != nullptr);
    return 0;
}
