// The library's activation context: the manifest of the DLL's own resources
// (common controls version 6), activated on the calling thread for the
// lifetime of a CActivationScope, as isolation-aware code does around the
// creation of its windows and message boxes. The host's own context stays as
// it is outside these scopes. Where the system has no activation contexts,
// or the manifest cannot be used, a scope does nothing.
#pragma once

#include <windows.h>

namespace pnx {

class CActivationScope {
public:
    CActivationScope();
    ~CActivationScope();
    CActivationScope(const CActivationScope&) = delete;
    CActivationScope& operator=(const CActivationScope&) = delete;
    bool Active() const { return m_bActive; }

private:
    ULONG_PTR m_cookie = 0;
    bool m_bActive = false;
};

}  // namespace pnx
