// Fuzz target of the model in a device identification: any bytes as the text
// the communication library delivered. The model found lies inside the text
// before its first zero byte, directly after an "MDL:" and before a ";", and
// holds no ";" itself; without both tags there is none.
// sources: comm/qx_protocol.cpp
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "comm/qx_protocol.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string model = pnx::DeviceIDModel(text, size);
    const void* zero = std::memchr(text, '\0', size);
    const std::string id(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size);
    const size_t tag = id.find("MDL:");
    if (tag == std::string::npos) {
        FUZZ_CHECK(model.empty());
        return 0;
    }
    FUZZ_CHECK(model.find(';') == std::string::npos);
    FUZZ_CHECK(id.compare(tag + 4, model.size(), model) == 0);
    const size_t end = tag + 4 + model.size();
    if (!model.empty()) FUZZ_CHECK(end < id.size() && id[end] == ';');
    FUZZ_CHECK(pnx::DeviceIDModel(nullptr, size).empty());
    return 0;
}
