// See number_text.h.
#include "interpreter/number_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "interpreter/names.h"

namespace interpreter {
namespace {

// ---- characters

// The size in bytes of the character that starts at byte i of s: a well-formed UTF-8
// sequence (no overlong form, no surrogate, nothing above &h10FFFF), else the one byte.
size_t characterSize_(const std::string& s, size_t i) {
  auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t size = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    size = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    size = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    size = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 1;
  }
  if (i + size > s.size() || byte(i + 1) < low || byte(i + 1) > high) return 1;
  for (size_t k = 2; k < size; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return 1;
  return size;
}

size_t stepOver_(const std::string& s, size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? i + 1 : i + characterSize_(s, i);
}

// The byte at which character `index` (from 0) starts; s.size() when s has no more. The
// first `ascii` bytes are ASCII.
size_t offsetOf_(const std::string& s, int64_t index, size_t ascii) {
  if (index <= static_cast<int64_t>(ascii)) return static_cast<size_t>(std::max<int64_t>(index, 0));
  size_t i = ascii;
  for (index -= static_cast<int64_t>(ascii); index > 0 && i < s.size(); --index) i = stepOver_(s, i);
  return i;
}

// ---- numbers

// The places after the point in the exact decimal expansion of a finite Double: as many
// as it has binary places, m * 2^-k having k of each; at most 1074.
size_t exactPlaces_(double magnitude) {
  if (magnitude == 0) return 0;
  int exponent = 0;
  double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));  // a whole number
  int places = 53 - exponent - std::countr_zero(mantissa);
  return places > 0 ? static_cast<size_t>(places) : 0;
}

// A Double's exact decimal value, rounded to `decimals` places half away from zero (as
// Round rounds): 2.5 gives 3 and 0.125 gives 0.13 at two places. The expansion is printed
// whole, which printf does exactly, and rounded here, where printf would round a tie to
// even; it is short for most values (0.1 has 55 places, a whole number none).
std::string fixedDigits_(double magnitude, size_t decimals) {
  int places = static_cast<int>(std::max(exactPlaces_(magnitude), decimals));
  int size = std::snprintf(nullptr, 0, "%.*f", places, magnitude);
  if (size <= 0) return "0";
  std::vector<char> text(static_cast<size_t>(size) + 1);
  std::snprintf(text.data(), text.size(), "%.*f", places, magnitude);
  std::string digits(text.data(), static_cast<size_t>(size));
  size_t point = digits.find('.');
  if (point == std::string::npos) point = digits.size();
  else digits.erase(point, 1);
  size_t kept = point + decimals;  // the digits before the point and the places kept
  bool roundUp = kept < digits.size() && digits[kept] >= '5';
  digits.resize(kept, '0');
  if (roundUp) {
    size_t i = kept;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(0, 1, '1');
      ++point;
    } else {
      ++digits[i - 1];
    }
  }
  if (decimals > 0) digits.insert(point, 1, '.');
  return digits;
}

int digitValue_(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool isDigit_(const std::string& s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// &h, &o or &b digits from byte 2 of text, unsigned: exact while they fit 64 bits, then
// rounded step by step.
double basedValue_(const std::string& text, int base) {
  uint64_t exact = 0;
  double rounded = 0;
  bool fits = true;
  for (size_t i = 2; i < text.size(); ++i) {
    int d = digitValue_(text[i]);
    if (d >= base) break;
    if (fits && exact > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      fits = false;
      rounded = static_cast<double>(exact);
    }
    if (fits)
      exact = exact * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    else
      rounded = rounded * base + d;
  }
  return fits ? static_cast<double>(exact) : rounded;
}

}  // namespace

std::string formatNumber(double value, const std::string& mask) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  size_t point = mask.find('.');
  std::string whole = mask.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : mask.substr(point + 1);
  bool group = whole.find(',') != std::string::npos;
  size_t minWhole = 0;
  for (char c : whole) minWhole += c == '0';
  size_t decimals = fraction.size(), required = 0;
  for (char c : fraction) required += c == '0';
  std::string digits = fixedDigits_(std::fabs(value), decimals);
  size_t dot = digits.find('.');  // present exactly when decimals is not 0
  std::string intPart = digits.substr(0, dot);
  std::string fracPart = dot == std::string::npos ? "" : digits.substr(dot + 1);
  while (fracPart.size() > required && fracPart.back() == '0') fracPart.pop_back();
  if (intPart == "0" && minWhole == 0) intPart = "";
  if (intPart.size() < minWhole) intPart.insert(0, minWhole - intPart.size(), '0');
  if (group) {
    std::string grouped;
    for (size_t i = 0; i < intPart.size(); ++i) {
      if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ',';
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  std::string out = intPart;
  if (!fracPart.empty()) out += "." + fracPart;
  if (out.empty()) out = "0";
  bool negative = value < 0 && out.find_first_not_of("0.,") != std::string::npos;
  return negative ? "-" + out : out;
}

double parseVal(const std::string& text) {
  if (text.size() >= 2 && text[0] == '&') {
    char letter = text[1];
    int base = letter == 'h' || letter == 'H' ? 16 : letter == 'o' || letter == 'O' ? 8 : letter == 'b' || letter == 'B' ? 2 : 0;
    if (base != 0) return basedValue_(text, base);
  }
  size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; isDigit_(text, i); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; isDigit_(text, i); ++i) ++digits;
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (isDigit_(text, e)) {
      for (i = e; isDigit_(text, i);) ++i;
    }
  }
  // What strtod reads now is the number alone, never a hexadecimal form, INF or NAN; + 0.0
  // makes -0 plain 0.
  return std::strtod(text.substr(start, i - start).c_str(), nullptr) + 0.0;
}

int64_t absoluteWord(int64_t value, Base base) {
  if (value >= 0) return value;
  uint64_t negated = 0 - static_cast<uint64_t>(value);
  if (base == Base::Integer) return static_cast<int32_t>(static_cast<uint32_t>(negated));
  return static_cast<int64_t>(negated);
}

int64_t textLength(const std::string& s, size_t ascii) {
  int64_t count = static_cast<int64_t>(ascii);
  for (size_t i = ascii; i < s.size(); i = stepOver_(s, i)) ++count;
  return count;
}

std::string textLeft(const std::string& s, int64_t n, size_t ascii) {
  if (n <= 0) return "";
  return s.substr(0, offsetOf_(s, n, ascii));
}

std::string textRight(const std::string& s, int64_t n, size_t ascii) {
  if (n <= 0) return "";
  int64_t length = textLength(s, ascii);
  if (n >= length) return s;
  return s.substr(offsetOf_(s, length - n, ascii));
}

std::string textMid(const std::string& s, int64_t start, int64_t length, size_t ascii) {
  if (start < 1) start = 1;
  size_t from = offsetOf_(s, start - 1, ascii);
  if (length < 0) return s.substr(from);
  size_t to = from;
  for (int64_t k = 0; k < length && to < s.size(); ++k) to = stepOver_(s, to);
  return s.substr(from, to - from);
}

size_t foldedFind(const std::string& text, const std::string& key, size_t from) {
  if (from > text.size() || key.size() > text.size() - from) return std::string::npos;
  if (key.empty()) return from;
  for (size_t i = from, last = text.size() - key.size(); i <= last; ++i) {
    if (foldedChar(text[i]) != key[0]) continue;
    size_t j = 1;
    while (j < key.size() && foldedChar(text[i + j]) == key[j]) ++j;
    if (j == key.size()) return i;
  }
  return std::string::npos;
}

int foldedCompare(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(foldedChar(a[i])), y = static_cast<unsigned char>(foldedChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int64_t textFind(int64_t start, const std::string& text, const std::string& find, size_t ascii) {
  if (start < 1) start = 1;
  // Folding changes ASCII letters only, so offsets in the text are offsets in its folded
  // form: the text is searched as it is, only the key is folded.
  std::string key = foldedName(find);
  size_t from = offsetOf_(text, start - 1, ascii);
  if (from == text.size() && textLength(text, ascii) < start - 1) return 0;
  size_t at = foldedFind(text, key, from);
  if (at == std::string::npos) return 0;
  if (at <= ascii) return static_cast<int64_t>(at) + 1;
  return textLength(text.substr(0, at), ascii) + 1;
}

std::vector<std::string> textCharacters(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = characterSize_(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string characterOf(int64_t code) {
  if (code < 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "";
  auto c = static_cast<uint32_t>(code);
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xc0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xe0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    s += static_cast<char>(0xf0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
  }
  return s;
}

int64_t codeOfFirst(const std::string& s) {
  if (s.empty()) return 0;
  auto byte = [&s](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  size_t size = characterSize_(s, 0);
  if (size == 1) return byte(0);
  uint32_t code = byte(0) & (0xff >> (size + 1));
  for (size_t k = 1; k < size; ++k) code = (code << 6) | (byte(k) & 0x3f);
  return code;
}

}  // namespace interpreter
