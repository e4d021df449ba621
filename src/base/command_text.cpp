/*
 * Builds command text in a caller-supplied buffer, expanding a small printf-like format. Literal
 * bytes and expanded arguments pass through two bounded appends that share a write position and a
 * failure flag. Once the flag is set no append succeeds again, so a caller can issue several and
 * test the outcome at the end. Bytes written before the failure stay in the buffer and are counted
 * in the size.
 */
#include "base/command_text.h"

#include <cstring>

namespace tavlen {

bool CommandText::Put(char c) {
    if (overflowed_ || size_ + 1 >= cap_) {
        overflowed_ = true;
        return false;
    }
    buf_[size_++] = static_cast<std::uint8_t>(c);
    return true;
}

// Compares by subtraction so that a huge count cannot wrap a sum. The difference cannot wrap
// either, because size_ stays below any non-zero capacity and is 0 when the capacity is 0.
bool CommandText::Append(const void* bytes, std::size_t count) {
    // The text and its terminator must fit: size_ + count + 1 <= cap_.
    if (overflowed_ || count >= cap_ - size_) {
        overflowed_ = true;
        return false;
    }
    // An empty view may carry a null pointer, which memcpy does not accept even for zero bytes.
    if (count != 0) std::memcpy(buf_ + size_, bytes, count);
    size_ += static_cast<std::uint32_t>(count);
    return true;
}

namespace {
// Decimal digits of v (absolute value) into out, least significant last.
std::size_t Digits(std::uint64_t v, char* out) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char tmp[20];
    std::size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}
}  // namespace

bool CommandText::FormatArgs(std::string_view format, const Arg* args, std::size_t count) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            if (!Put(c)) return false;
            continue;
        }
        if (++i == format.size()) break;
        if (format[i] == '%') {
            if (!Put('%')) return false;
            continue;
        }
        // Optional zero-padded width, as in %03d.
        std::size_t width = 0;
        if (format[i] == '0') {
            while (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
                width = width * 10 + static_cast<std::size_t>(format[++i] - '0');
            }
            ++i;
            if (i == format.size()) break;
        }
        // count leaves out the extra entry that Format puts at the end of its list, so surplus
        // directives stop here before using it.
        if (next >= count) {
            overflowed_ = true;
            return false;
        }
        const Arg& a = args[next++];
        // Inside this switch, continue goes on to the next format character after success, while
        // break leads to the refusal below.
        switch (format[i]) {
            case 'd': {
                if (a.kind != Arg::Kind::kNumber) break;
                char digits[24];
                const bool negative = a.number < 0;
                // Negating as unsigned keeps the smallest int64 well defined: it gives
                // 9223372036854775808.
                const std::uint64_t magnitude =
                    negative ? 0 - static_cast<std::uint64_t>(a.number) : static_cast<std::uint64_t>(a.number);
                const std::size_t n = Digits(magnitude, digits);
                if (negative && !Put('-')) return false;
                // The width counts digits without the sign: -5 under %03d becomes -005.
                for (std::size_t pad = n; pad < width; ++pad) {
                    if (!Put('0')) return false;
                }
                if (!Append(digits, n)) return false;
                continue;
            }
            case 'c':
                if (a.kind != Arg::Kind::kNumber) break;
                if (!Put(static_cast<char>(static_cast<std::uint8_t>(a.number & 0xFF)))) return false;
                continue;
            case 's':
                if (a.kind != Arg::Kind::kText) break;
                if (!Append(a.text)) return false;
                continue;
            default: break;
        }
        // A directive that does not match its argument is a fault of the
        // caller's format; refuse rather than send something else.
        overflowed_ = true;
        return false;
    }
    return !overflowed_;
}

}  // namespace tavlen
