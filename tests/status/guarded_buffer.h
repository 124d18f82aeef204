// A copy of some bytes placed right before an inaccessible page, so that a
// read one byte beyond the end faults instead of passing unnoticed.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace statustest {

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::string& bytes) : GuardedBuffer(bytes.data(), bytes.size()) {}
    GuardedBuffer(const void* bytes, size_t size) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        const size_t dataPages = (size + page - 1) / page + 1;
        m_total = (dataPages + 1) * page;
        m_base = static_cast<unsigned char*>(VirtualAlloc(nullptr, m_total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!m_base) return;
        DWORD old;
        VirtualProtect(m_base + dataPages * page, page, PAGE_NOACCESS, &old);
        m_data = m_base + dataPages * page - size;
        if (size) std::memcpy(m_data, bytes, size);
        m_size = size;
    }
    ~GuardedBuffer() {
        if (m_base) VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const unsigned char* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    unsigned char* m_base = nullptr;
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_total = 0;
};

// The header of every status reply.
inline std::string ReplyHeader() { return std::string("@BDC ST\r\n"); }
// A reply: header, the fields, and the terminator 0x0C.
inline std::string MakeReply(const std::string& fields, char terminator = '\x0C') {
    return ReplyHeader() + fields + terminator;
}

}  // namespace statustest
