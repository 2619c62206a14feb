// Reading a file's ProductVersion text from its version resource, the
// number at the start of such a text, and the version rule over it. The version block comes from the file
// and is untrusted: every value is taken only within the length reported.
#include "locate/candidate_table.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "locate/discovery_sources.h"
#include "locate/tool_version.h"
#include "platform/text.h"

namespace {

// Copies at most `length` bytes of `value`, stopping at a terminator, into
// dst of `size` bytes, cut to size - 1 and always terminated.
void CopyCountedText(char* dst, size_t size, const char* value, size_t length) {
  const void* end = std::memchr(value, 0, length);
  size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - value) : length;
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, value, n);
  dst[n] = 0;
}

}  // namespace

void ReadProductVersion(const char* path, char* versionText) {
  versionText[0] = 0;
  DiscoverySources& sources = Discovery();
  uint32_t size = sources.VersionInfoSize(path);
  if (size == 0) return;
  void* block = sources.Allocate(size);
  if (!block) return;
  const void* value = nullptr;
  uint32_t length = 0;
  // Format notes: "\VarFileInfo\Translation" is an array of 32-bit entries,
  // each a 16-bit language and a 16-bit code page, in that order. Only the
  // first entry is used; the string table is named by both as eight
  // lower-case hexadecimal digits.
  if (sources.ReadVersionInfo(path, size, block) &&
      sources.QueryVersionValue(block, "\\VarFileInfo\\Translation", &value, &length) &&
      value && length >= 4) {
    uint16_t translation[2];
    std::memcpy(translation, value, sizeof translation);
    char subBlock[64];
    BoundedFormat(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\ProductVersion",
                  static_cast<unsigned>(translation[0]), static_cast<unsigned>(translation[1]));
    if (sources.QueryVersionValue(block, subBlock, &value, &length) && value)
      CopyCountedText(versionText, VersionTextRoom, static_cast<const char*>(value), length);
  }
  sources.Free(block);
}

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 10 to the n: exact up to 10^22, so texts of ordinary length convert with a
// single rounding.
double PowerOfTen(int n) {
  double result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

}  // namespace

double VersionNumber(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double mantissa = 0;
  int scale = 0;        // power of ten that the digits read must be multiplied by
  int significant = 0;  // digits read after the leading zeros
  bool digits = false;
  for (; IsDigit(*p); ++p, digits = true) {
    mantissa = mantissa * 10 + (*p - '0');
    if (mantissa != 0) ++significant;
  }
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p, digits = true) {
      mantissa = mantissa * 10 + (*p - '0');
      if (mantissa != 0) ++significant;
      --scale;
    }
  }
  if (!digits || mantissa == 0) return 0;
  // An exponent counts only when at least one digit follows its letter and sign.
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    if (IsDigit(*q)) {
      int exponent = 0;
      for (; IsDigit(*q); ++q)
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      scale += negativeExponent ? -exponent : exponent;
    }
  }
  // Beyond the range of a double the result is infinity or zero; deciding that
  // from the decimal exponent keeps it the same under x87's wider registers.
  if (significant + scale > DBL_MAX_10_EXP + 1) return negative ? -HUGE_VAL : HUGE_VAL;
  if (significant + scale < DBL_MIN_10_EXP - 20) return 0;
  const double value = scale >= 0 ? mantissa * PowerOfTen(scale) : mantissa / PowerOfTen(-scale);
  return negative ? -value : value;
}

bool IsAcceptedToolVersion(const char* versionText) { return VersionNumber(versionText) >= MinToolVersion; }
