/*
 * Validates, repairs and case-folds UTF-8 by decoding it by hand, one code point at a time. All
 * three public functions walk the input through decodeOne, which returns 0 for any malformed
 * sequence. repairUtf8 and looseKey then skip a single byte and emit U+FFFD, so each bad byte
 * becomes one replacement character. Case and white-space tests go through a locale made once for
 * the process, not the global one.
 */
#include "TextKey.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace calyra::service {
namespace {

constexpr char32_t replacementChar = 0xFFFD;

// Decodes one code point at text[pos]; returns its length, or 0 when the
// sequence is malformed.
size_t decodeOne(std::string_view text, size_t pos, char32_t& out) {
  // The cast keeps bytes 0x80-0xFF positive, so the mask tests below see their real bit patterns.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  size_t length;
  char32_t cp, minimum;
  // The lead byte's high bits give the sequence length. For example 0xC3 & 0xE0 == 0xC0 means two
  // bytes, with payload bits 0x03.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    // A stray continuation byte (10xxxxxx) or a lead of 0xF8 or above starts no sequence.
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed.
  if (pos + length > text.size())
    return 0;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80)
      return 0;
    // For "é" (C3 A9), cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // This rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum 0x80), values past
  // U+10FFFF and UTF-16 surrogates.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  out = cp;
  return length;
}

// Encodes in one to four bytes by range. It expects a value no larger than U+10FFFF, since the
// four-byte branch has no upper bound.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Case mapping uses the C library's Unicode tables through a private
// C.UTF-8 locale, so the process-wide locale never matters.
locale_t utf8Locale() {
  // A function-local static, so the locale is made once, on first use and thread-safely, and kept
  // for the life of the process.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

} // namespace

bool isValidUtf8(std::string_view text) {
  // Empty text is valid. Any single undecodable sequence makes the whole text invalid.
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const size_t n = decodeOne(text, pos, cp);
    if (n == 0)
      return false;
    pos += n;
  }
  return true;
}

std::string repairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const size_t n = decodeOne(text, pos, cp);
    appendUtf8(out, n ? cp : replacementChar);
    // On failure only one byte is consumed, so "\xC3(" becomes U+FFFD followed by "(".
    pos += n ? n : 1;
  }
  return out;
}

std::string looseKey(std::string_view text) {
  const locale_t loc = utf8Locale();
  std::string out;
  out.reserve(text.size());
  // A space is only written when another character follows it. Spaces before any output are
  // dropped, and trailing ones are never written, so "  Foo\t Bar " gives "foo bar".
  bool pendingSpace = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    size_t n = decodeOne(text, pos, cp);
    if (n == 0)
      cp = replacementChar, n = 1;
    pos += n;
    const auto wc = static_cast<wint_t>(cp);
    // The no-break space is tested on its own.
    if (iswspace_l(wc, loc) || cp == 0xA0) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace)
      out += ' ', pendingSpace = false;
    // The lowercase mapping comes from the C.UTF-8 locale, so non-ASCII letters fold too.
    appendUtf8(out, static_cast<char32_t>(towlower_l(wc, loc)));
  }
  return out;
}

} // namespace calyra::service
