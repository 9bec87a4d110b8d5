#include "platform/cp950.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace platform::cp950 {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at text[i]. Returns the scalar value and sets
// `len` to the bytes it used; an invalid byte (bad lead, overlong form,
// surrogate, value past U+10FFFF, missing continuation) gives kInvalid with
// len 1, so callers can treat it as a one-byte unit and carry on.
char32_t decodeUtf8(std::string_view text, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (i + static_cast<std::size_t>(need) >= text.size()) return kInvalid;
  for (int k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
  len = static_cast<std::size_t>(need) + 1;
  return cp;
}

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

struct IconvCloser {
  void operator()(void* cd) const noexcept { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  return IconvHandle(cd);
}

// Converts `in` completely; returns the output bytes, or an empty text when
// iconv refuses (the caller's input is a single character or pair, so a
// refusal means "not in the code page").
std::string convertAll(iconv_t cd, const char* in, std::size_t inLen) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[16];
  char* src = const_cast<char*>(in);
  char* dst = buf;
  std::size_t srcLeft = inLen, dstLeft = sizeof buf;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0)
    return {};
  // A stateless encoding needs no flush, but ask anyway so nothing is left behind.
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) return {};
  return std::string(buf, dst);
}

// A user-defined area: the pairs from leadFrom/trailFrom to leadTo/0xFE, in
// order (trail bytes 0x40-0x7E and 0xA1-0xFE), on the private use characters
// from `first`.
struct Eudc {
  unsigned leadFrom, trailFrom, leadTo;
  char32_t first;
};
constexpr Eudc kEudcAreas[] = {
    {0xFA, 0x40, 0xFE, 0xE000},
    {0x8E, 0x40, 0xA0, 0xE311},
    {0x81, 0x40, 0x8D, 0xEEB8},
    {0xC6, 0xA1, 0xC8, 0xF6B1},
};

bool inEudc(std::uint16_t pair) {
  const unsigned lead = pair >> 8, trail = pair & 0xFF;
  for (const Eudc& area : kEudcAreas)
    if (lead >= area.leadFrom && lead <= area.leadTo && (lead != area.leadFrom || trail >= area.trailFrom)) return true;
  return false;
}

// The code page as two tables, built once by asking glibc's CP950 converter
// about every BMP code point and every double-byte pair, with the
// user-defined areas added. All measuring and converting then runs without
// iconv, which matters because byte lengths are taken on every text field
// write and every parameter.
struct Tables {
  // BMP code point -> its code page 950 bytes: 0 when not representable, a
  // value < 0x100 for a single byte, otherwise lead << 8 | trail.
  std::array<std::uint16_t, 0x10000> encode{};
  std::array<bool, 0x10000> representable{};
  // lead << 8 | trail -> BMP code point, 0 when the pair is not Big5.
  std::array<char16_t, 0x10000> decodePair{};
  // single byte -> code point, kInvalid when the byte is no character alone.
  std::array<char32_t, 0x100> decodeByte{};

  Tables() {
    IconvHandle enc = openIconv("CP950", "UTF-32LE");
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      if (cp < 0x80) {
        encode[cp] = static_cast<std::uint16_t>(cp);
        representable[cp] = true;
        continue;
      }
      const char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF), 0, 0};
      const std::string out = convertAll(static_cast<iconv_t>(enc.get()), in, 4);
      if (out.size() == 1) {
        encode[cp] = static_cast<unsigned char>(out[0]);
        representable[cp] = true;
      } else if (out.size() == 2) {
        encode[cp] = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 |
                                                static_cast<unsigned char>(out[1]));
        representable[cp] = true;
      }
    }

    IconvHandle dec = openIconv("UTF-32LE", "CP950");
    for (unsigned b = 0; b < 0x100; ++b) {
      decodeByte[b] = kInvalid;
      if (b < 0x80) {
        decodeByte[b] = b;
        continue;
      }
      const char in[1] = {static_cast<char>(b)};
      const std::string out = convertAll(static_cast<iconv_t>(dec.get()), in, 1);
      if (out.size() == 4) decodeByte[b] = utf32At(out);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const std::string out = convertAll(static_cast<iconv_t>(dec.get()), in, 2);
        if (out.size() != 4) continue;
        const char32_t cp = utf32At(out);
        if (cp > 0 && cp < 0x10000) decodePair[lead << 8 | trail] = static_cast<char16_t>(cp);
      }
    }

    // The user-defined areas, as Windows maps them: stores put the rare
    // characters of names there, and SQL Server keeps their bytes. glibc's
    // converter knows only the last of them.
    for (const Eudc& area : kEudcAreas) {
      char32_t cp = area.first;
      for (unsigned lead = area.leadFrom; lead <= area.leadTo; ++lead) {
        for (unsigned trail = lead == area.leadFrom ? area.trailFrom : 0x40; trail <= 0xFE; ++trail) {
          if (trail > 0x7E && trail < 0xA1) continue;
          decodePair[lead << 8 | trail] = static_cast<char16_t>(cp);
          encode[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
          representable[cp] = true;
          ++cp;
        }
      }
    }
    // What else glibc puts on those pairs one way only is not in the code page.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (representable[cp] && inEudc(encode[cp]) && decodePair[encode[cp]] != cp) {
        representable[cp] = false;
        encode[cp] = 0;
      }
    }
  }

  static char32_t utf32At(const std::string& s) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<char32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<char32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<char32_t>(static_cast<unsigned char>(s[3])) << 24;
  }
};

const Tables& tables() {
  static const Tables t;  // thread-safe one-time construction
  return t;
}

int lengthOf(const Tables& t, char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp >= 0x10000 || cp == kInvalid) return 1;
  const std::uint16_t e = t.encode[cp];
  return t.representable[cp] && e >= 0x100 ? 2 : 1;
}

}  // namespace

std::size_t byteLength(std::string_view utf8) {
  std::size_t n = 0;
  std::size_t i = 0;
  const Tables* t = nullptr;
  while (i < utf8.size()) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++n, ++i;
      continue;
    }
    if (!t) t = &tables();
    std::size_t len;
    const char32_t cp = decodeUtf8(utf8, i, len);
    n += static_cast<std::size_t>(lengthOf(*t, cp));
    i += len;
  }
  return n;
}

std::string truncate(std::string_view utf8, std::size_t maxBytes) {
  std::size_t n = 0;
  std::size_t i = 0;
  const Tables* t = nullptr;
  while (i < utf8.size()) {
    std::size_t len = 1;
    int bytes = 1;
    if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
      if (!t) t = &tables();
      const char32_t cp = decodeUtf8(utf8, i, len);
      bytes = lengthOf(*t, cp);
    }
    if (n + static_cast<std::size_t>(bytes) > maxBytes) break;
    n += static_cast<std::size_t>(bytes);
    i += len;
  }
  return std::string(utf8.substr(0, i));
}

int charByteLength(char32_t ch) {
  if (ch < 0x80) return 1;
  return lengthOf(tables(), ch);
}

bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

std::string toCp950(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const Tables* t = nullptr;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (!t) t = &tables();
    std::size_t len;
    const char32_t cp = decodeUtf8(utf8, i, len);
    i += len;
    if (cp == kInvalid || cp >= 0x10000 || !t->representable[cp]) {
      out += '?';
      continue;
    }
    const std::uint16_t e = t->encode[cp];
    if (e >= 0x100) out += static_cast<char>(e >> 8);
    out += static_cast<char>(e & 0xFF);
  }
  return out;
}

std::string fromCp950(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const Tables* t = nullptr;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (!t) t = &tables();
    if (i + 1 < bytes.size() && isLeadByte(b)) {
      const auto trail = static_cast<unsigned char>(bytes[i + 1]);
      const char16_t cp = t->decodePair[b << 8 | trail];
      if (cp != 0) {
        appendUtf8(out, cp);
        i += 2;
        continue;
      }
    }
    // Not a pair of the code page: a byte the code page maps on its own, or a
    // bad byte. Only the one byte is consumed, so an ASCII byte after a stray
    // lead byte survives.
    if (t->decodeByte[b] != kInvalid)
      appendUtf8(out, t->decodeByte[b]);
    else
      appendUtf8(out, 0xFFFD);
    ++i;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    if (decodeUtf8(bytes, i, len) == kInvalid) return false;
    i += len;
  }
  return true;
}

}  // namespace platform::cp950
