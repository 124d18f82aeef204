// Decimal text as the platform's integer conversions read it.
#pragma once

namespace pnx {

// Decimal conversion that stops at the first character that is not a digit
// (leading blanks and one sign allowed); null or empty text gives 0. Values
// beyond the int range saturate.
[[nodiscard]] int ParseDecimalPrefix(const char* text) noexcept;

}  // namespace pnx
