/*
 * Reads a leading decimal number from text, clamping to the int range.
 */
#include "frame/decimal.h"

#include <climits>

namespace pnx {

int ParseDecimalPrefix(const char* text) noexcept {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        // Checked after every digit, so value stays small enough that the next multiplication
        // cannot overflow.
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;  // saturate instead of overflowing
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace pnx
