// The operating-system version as the library sees it, with seams for tests,
// and the product suite of the machine.
#pragma once

#include <windows.h>

namespace pnx {

// The operating-system version as the identity functions see it. Tests may
// replace the query (null restores GetVersionExA).
using VersionQuery = BOOL (*)(OSVERSIONINFOA* info);
void SetVersionQuery(VersionQuery query);
[[nodiscard]] BOOL QueryOsVersion(OSVERSIONINFOA* info);
// True on the NT platform family.
bool IsNtPlatform();
// True on the NT platform family from major version 6 (Vista) on.
bool IsVistaOrLater();

// VerifyVersionInfoA for the terminal-server suite with VerSetConditionMask,
// both looked up at run time: 1 or 0, -1 when an entry point is missing.
// Tests may replace it (null restores the system query).
using SuiteQuery = int (*)(WORD suiteMask);
void SetTerminalSuiteQuery(SuiteQuery query);
// The terminal-server suite query as set (see SetTerminalSuiteQuery).
int QueryTerminalSuite();

// 1 when HKLM ProductOptions "ProductSuite" is a multi-string holding name.
int IsProductSuite(const char* name);

}  // namespace pnx
