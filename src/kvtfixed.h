// Fixed-point text of a double with a few decimals, as std::to_chars writes
// it (correctly rounded, "-" for every negative value), without its cost in
// the common case: the RINEX and synchronised outputs print millions of them.
#ifndef KVTFIXED_H
#define KVTFIXED_H

#include <charconv>
#include <cmath>
#include <cstdint>

// Writes value with decimals digits after the point (0 to 9) into
// [first, last) exactly as std::to_chars(first, last, value,
// std::chars_format::fixed, decimals); returns the end of the text, or first
// when it does not fit.
inline char* formatFixed(char* first, char* last, double value, int decimals) {
  static constexpr double scales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  constexpr double fastLimit = 1125899906842624.0;       // 2^50: a quarter is still exact
  constexpr double relativeUlp = 4.440892098500626e-16;  // 2^-51, twice a half ulp
  const double scaled = std::fabs(value) * scales[decimals];
  const double fraction = scaled - std::floor(scaled);
  // Away from a half, the rounding of the scaled product cannot differ from
  // that of the exact decimal value; near it, the exact method decides.
  if (!std::isfinite(value) || scaled >= fastLimit ||
      std::fabs(fraction - 0.5) <= scaled * relativeUlp + 1e-300) {
    const std::to_chars_result exact =
        std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    return exact.ec == std::errc() ? exact.ptr : first;
  }
  std::uint64_t units = std::uint64_t(scaled + 0.5);
  char digits[32];
  int count = 0;
  for (int i = 0; i < decimals; ++i) {
    digits[count++] = char('0' + units % 10);
    units /= 10;
  }
  do {
    digits[count++] = char('0' + units % 10);
    units /= 10;
  } while (units != 0);
  const bool negative = std::signbit(value);
  const int length = count + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
  if (last - first < length) {
    return first;
  }
  char* out = first;
  if (negative) {
    *out++ = '-';
  }
  for (int i = count - 1; i >= 0; --i) {
    *out++ = digits[i];
    if (i == decimals && decimals > 0) {
      *out++ = '.';
    }
  }
  return out;
}

#endif
