// Fixed-point text of a double with a few decimals, as std::to_chars writes
// it (correctly rounded, "-" for every negative value), without its cost in
// the common case: the RINEX and synchronised outputs print millions of them.
#ifndef KVTFIXED_H
#define KVTFIXED_H

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvtFixedDetail {

constexpr double scales[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double fastLimit = 1125899906842624.0;       // 2^50: a quarter is still exact
constexpr double relativeUlp = 4.440892098500626e-16;  // 2^-51, twice a half ulp

// "00" to "99".
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The value in units of the last decimal, when rounding the scaled product
// gives the correctly rounded text: away from a half, the rounding of the
// product cannot differ from that of the exact decimal value; near it, and
// for values too large or not finite, the exact method decides.
inline bool quickUnits(double value, int decimals, std::uint64_t& units) {
  const double scaled = std::fabs(value) * scales[decimals];
  if (!(scaled < fastLimit)) {
    return false;
  }
  // Below 2^50 the truncated integer is the floor, and the fraction exact.
  const auto whole = std::uint64_t(scaled);
  const double fraction = scaled - double(whole);
  if (std::fabs(fraction - 0.5) <= scaled * relativeUlp + 1e-300) {
    return false;
  }
  units = whole + (fraction > 0.5 ? 1 : 0);
  return true;
}

// Writes units with decimals digits after the point backwards, ending at end;
// returns where the text begins. Needs 22 characters of room.
inline char* digitsBackward(char* end, std::uint64_t units, int decimals) {
  char* out = end;
  int fractional = decimals;
  while (fractional >= 2) {
    std::memcpy(out -= 2, digitPairs + 2 * (units % 100), 2);
    units /= 100;
    fractional -= 2;
  }
  if (fractional == 1) {
    *--out = char('0' + units % 10);
    units /= 10;
  }
  if (decimals > 0) {
    *--out = '.';
  }
  while (units >= 100) {
    std::memcpy(out -= 2, digitPairs + 2 * (units % 100), 2);
    units /= 100;
  }
  if (units >= 10) {
    std::memcpy(out -= 2, digitPairs + 2 * units, 2);
  } else {
    *--out = char('0' + units);
  }
  return out;
}

constexpr int quickChars = 24;  // sign, 16 digits, point and room to spare

// Units below 2^50 have at most 16 digits; 10^0 to 10^15 tell how many.
constexpr int maxUnitDigits = 16;
constexpr auto powersOfTen = []() {
  std::array<std::uint64_t, maxUnitDigits> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

}  // namespace kvtFixedDetail

// Writes value with decimals digits after the point (0 to 9) into
// [first, last) exactly as std::to_chars(first, last, value,
// std::chars_format::fixed, decimals); returns the end of the text, or first
// when it does not fit.
inline char* formatFixed(char* first, char* last, double value, int decimals) {
  using namespace kvtFixedDetail;
  std::uint64_t units = 0;
  if (!quickUnits(value, decimals, units)) {
    const std::to_chars_result exact =
        std::to_chars(first, last, value, std::chars_format::fixed, decimals);
    return exact.ec == std::errc() ? exact.ptr : first;
  }
  char text[quickChars];
  char* const end = text + quickChars;
  char* begin = digitsBackward(end, units, decimals);
  if (std::signbit(value)) {
    *--begin = '-';
  }
  const auto length = end - begin;
  if (last - first < length) {
    return first;
  }
  std::memcpy(first, begin, size_t(length));
  return first + length;
}

// The same text right-aligned in the width characters at field, blanks
// before it; false (field undefined) when it needs more than width. The digits
// go straight to their place: read back from a scratch text, two-byte stores
// cost a stall each.
inline bool formatFixedRight(char* field, int width, double value, int decimals) {
  using namespace kvtFixedDetail;
  std::uint64_t units = 0;
  if (quickUnits(value, decimals, units)) {
    const bool negative = std::signbit(value);
    // Room for the digits of units, at least decimals + 1 of them.
    const int room = width - (decimals > 0 ? 1 : 0) - (negative ? 1 : 0);
    if (room < decimals + 1 || (room < maxUnitDigits && units >= powersOfTen[room])) {
      return false;
    }
    char* begin = digitsBackward(field + width, units, decimals);
    if (negative) {
      *--begin = '-';
    }
    std::memset(field, ' ', size_t(begin - field));
    return true;
  }
  char exact[400];
  const std::to_chars_result result =
      std::to_chars(exact, exact + sizeof(exact), value, std::chars_format::fixed, decimals);
  const auto length = result.ptr - exact;
  if (result.ec != std::errc() || length > width) {
    return false;
  }
  std::memset(field, ' ', size_t(width - length));
  std::memcpy(field + width - length, exact, size_t(length));
  return true;
}

#endif
