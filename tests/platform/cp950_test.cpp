/*
 * Checks the code page 950 helpers against fixed expectations. They measure UTF-8 text in code
 * page 950 bytes, cut text to a byte limit without splitting a character, classify lead bytes,
 * convert in both directions and validate UTF-8. The table cases run as parameterised suites named
 * after each case, so a failure names the case. The exhaustive BMP test ties the string measure,
 * the per-character length and the conversion together, so that none of them can drift from the
 * others.
 */
#include "platform/cp950.h"

#include <gtest/gtest.h>

#include <string>

namespace cp = platform::cp950;

namespace {

// One measuring case. `name` becomes the suffix of the test name, so it may hold only letters,
// digits and underscores, as gtest requires for parameter names.
struct LengthCase {
  const char* name;
  std::string text;
  std::size_t bytes;
};

class ByteLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ByteLength, CountsCodePage950Bytes) {
  EXPECT_EQ(cp::byteLength(GetParam().text), GetParam().bytes);
}

// These cases fix the counting rule. A double-byte character of the code page counts 2. A
// character outside it counts 1, the single '?' that conversion writes. Each byte of invalid or
// truncated UTF-8 also counts 1. For example "a中b文c" is 1+2+1+2+1 = 7, and "a" followed by two
// bytes of a cut-off sequence is 1+1+1 = 3.
INSTANTIATE_TEST_SUITE_P(
    Texts, ByteLength,
    ::testing::Values(
        LengthCase{"empty", "", 0},
        LengthCase{"ascii", "ChgNo 123", 9},
        LengthCase{"chinese", "傳票號碼", 8},
        LengthCase{"mixed", "a中b文c", 7},
        LengthCase{"euro_in_cp950", "€", 2},
        LengthCase{"fullwidth_yen", "￥", 2},
        LengthCase{"latin_outside_cp950", "é", 1},
        LengthCase{"hangul_outside_cp950", "한국", 2},
        LengthCase{"emoji_outside_bmp", "\xF0\x9F\x98\x80", 1},
        LengthCase{"invalid_bytes_one_each", "\xFF\xFE", 2},
        LengthCase{"truncated_sequence", "a\xE4\xB8", 3},
        LengthCase{"overlong_slash", "\xC0\xAF", 2},
        LengthCase{"embedded_nul", std::string("a\0b", 3), 3}),
    [](const auto& info) { return std::string(info.param.name); });

// `expected` is the exact result. The test also checks that the measured length of that result
// stays within `max`.
struct TruncateCase {
  const char* name;
  std::string text;
  std::size_t max;
  std::string expected;
};

class Truncate : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(Truncate, KeepsWholeCharactersWithinTheLimit) {
  const auto& c = GetParam();
  const std::string cut = cp::truncate(c.text, c.max);
  EXPECT_EQ(cut, c.expected);
  EXPECT_LE(cp::byteLength(cut), c.max);
}

// A double-byte character that would straddle the limit is dropped whole, never halved. With max
// 5, "傳票號碼" keeps "傳票", because the third character would need bytes 5 and 6. A character outside
// the code page costs 1, so "é傳x" with max 3 keeps 1+2 = 3 bytes. An invalid byte is kept as it is
// and costs 1.
INSTANTIATE_TEST_SUITE_P(
    Cuts, Truncate,
    ::testing::Values(
        TruncateCase{"fits", "abc", 5, "abc"},
        TruncateCase{"exact", "傳票", 4, "傳票"},
        TruncateCase{"zero", "abc", 0, ""},
        TruncateCase{"even_cut", "傳票號碼", 4, "傳票"},
        TruncateCase{"odd_cut_drops_half", "傳票號碼", 5, "傳票"},
        TruncateCase{"half_of_first", "傳", 1, ""},
        TruncateCase{"ascii_then_half", "ab傳c", 3, "ab"},
        TruncateCase{"ascii_after_chinese", "傳a票", 3, "傳a"},
        TruncateCase{"outside_counts_one", "é傳", 1, "é"},
        TruncateCase{"outside_then_full", "é傳x", 3, "é傳"},
        TruncateCase{"invalid_byte_kept", "a\xFF" "b", 2, "a\xFF"},
        TruncateCase{"nine_byte_key", "1234567890", 9, "123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only characters that have a double-byte code measure 2. Everything else measures 1, including
// NUL, a lone surrogate and a value beyond the Unicode range.
TEST(Cp950, CharByteLength) {
  EXPECT_EQ(cp::charByteLength(U'A'), 1);
  EXPECT_EQ(cp::charByteLength(U'\0'), 1);
  EXPECT_EQ(cp::charByteLength(U'傳'), 2);
  EXPECT_EQ(cp::charByteLength(U'　'), 2);  // ideographic space
  EXPECT_EQ(cp::charByteLength(U'é'), 1);
  EXPECT_EQ(cp::charByteLength(U'\U0001F600'), 1);
  EXPECT_EQ(cp::charByteLength(0xD800), 1);  // lone surrogate
  EXPECT_EQ(cp::charByteLength(0x110000), 1);
}

// Lead bytes are exactly 0x81 to 0xFE. The table probes both ends of that range and the values
// just outside it.
TEST(Cp950, LeadBytes) {
  const struct {
    unsigned char b;
    bool lead;
  } cases[] = {{0x00, false}, {0x41, false}, {0x7F, false}, {0x80, false},
               {0x81, true},  {0xA4, true},  {0xFE, true},  {0xFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.b));
    EXPECT_EQ(cp::isLeadByte(c.b), c.lead);
  }
}

// Each unrepresentable character and each invalid byte becomes one '?'. A four-byte UTF-8 sequence
// still yields a single '?', not one per byte.
TEST(Cp950, ConvertsToKnownBytes) {
  EXPECT_EQ(cp::toCp950("傳票 No.1"), "\xB6\xC7\xB2\xBC No.1");
  EXPECT_EQ(cp::toCp950("€"), "\xA3\xE1");
  EXPECT_EQ(cp::toCp950("aé한b"), "a??b");
  EXPECT_EQ(cp::toCp950("\xF0\x9F\x98\x80"), "?");
  EXPECT_EQ(cp::toCp950("x\xFFy"), "x?y");
}

// Decoding never fails. An unusable byte becomes U+FFFD, written as its UTF-8 bytes EF BF BD. An
// embedded NUL passes through, so the length comes from the std::string, not from a terminator.
TEST(Cp950, ConvertsFromBytes) {
  EXPECT_EQ(cp::fromCp950("\xB6\xC7\xB2\xBC No.1"), "傳票 No.1");
  // The duplicate code of 兀 decodes to the same character.
  EXPECT_EQ(cp::fromCp950("\xA4\x61"), "兀");
  EXPECT_EQ(cp::fromCp950("\xFF"), "\xEF\xBF\xBD");
  // A lead byte at the end, or before a byte that cannot trail it.
  EXPECT_EQ(cp::fromCp950("ab\xA4"), "ab\xEF\xBF\xBD");
  // The '0' cannot trail the lead byte, so only the lead byte becomes U+FFFD. The '0' is then read
  // again as itself, giving the replacement character, then '0', then '1'.
  EXPECT_EQ(cp::fromCp950("\xA4\x30" "1"), "\xEF\xBF\xBD" "01");
  EXPECT_EQ(cp::fromCp950(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// The user-defined areas, where stores keep the rare characters of names,
// map as Windows maps them: each area's first and last code, both ways.
TEST(Cp950, UserDefinedAreasMapAsWindowsDoes) {
  // Each row is one end of a user-defined area. The code points run on without a gap from area to
  // area, each area starting one past the end of the previous one.
  const struct {
    const char* bytes;
    char32_t ch;
  } cases[] = {
      {"\xFA\x40", 0xE000}, {"\xFE\xFE", 0xE310}, {"\x8E\x40", 0xE311}, {"\xA0\xFE", 0xEEB7},
      {"\x81\x40", 0xEEB8}, {"\x8D\xFE", 0xF6B0}, {"\xC6\xA1", 0xF6B1}, {"\xC8\xFE", 0xF848},
      {"\xFA\xA1", 0xE000 + 63},  // past the gap of trail bytes 0x7F-0xA0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::hex);
    SCOPED_TRACE(static_cast<unsigned>(c.ch));
    // Builds the three-byte UTF-8 form by hand, which fits because every tested code point lies in
    // U+0800..U+FFFF. The top 4 bits go into the 0xE0 lead byte and two 6-bit groups go into
    // continuation bytes.
    const std::string utf8 = {static_cast<char>(0xE0 | (c.ch >> 12)), static_cast<char>(0x80 | ((c.ch >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (c.ch & 0x3F))};
    EXPECT_EQ(cp::fromCp950(c.bytes), utf8);
    EXPECT_EQ(cp::toCp950(utf8), c.bytes);
    EXPECT_EQ(cp::byteLength(utf8), 2u);
  }
  // A name with one: its bytes as SQL Server keeps them, and back.
  EXPECT_EQ(cp::toCp950("\xEE\x80\x80\xE5\x90\xB3"), "\xFA\x40\xA7\x64");
  EXPECT_EQ(cp::fromCp950("\xFA\x40\xA7\x64"), "\xEE\x80\x80\xE5\x90\xB3");
  // Kana are no part of the code page, whatever glibc keeps on those codes.
  EXPECT_EQ(cp::toCp950("\xE3\x83\xBE"), "?");
}

// Every BMP character: the measure agrees with what the conversion writes, and
// a representable character survives the round trip.
TEST(Cp950, MeasureMatchesConversionForEveryBmpCharacter) {
  int doubleByte = 0;
  // Starts at 1, so NUL is left out, and skips surrogates, which have no UTF-8 form. The UTF-8 is
  // built by length class: one byte below 0x80, two below 0x800, three otherwise.
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x80) {
      utf8 = std::string(1, static_cast<char>(cp));
    } else if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    }
    const std::string bytes = cp::toCp950(utf8);
    // The per-character measure must equal what the conversion actually writes, and the string
    // measure must agree with both.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(cp::charByteLength(cp))) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(cp::byteLength(utf8), bytes.size()) << std::hex << static_cast<unsigned>(cp);
    // A '?' produced by anything other than '?' itself marks an unrepresentable character. Such a
    // character cannot round-trip, so only the length checks apply to it.
    if (bytes == "?" && cp != U'?') continue;
    if (bytes.size() == 2) {
      ++doubleByte;
      ASSERT_TRUE(cp::isLeadByte(static_cast<unsigned char>(bytes[0]))) << std::hex << static_cast<unsigned>(cp);
    }
    ASSERT_EQ(cp::fromCp950(bytes), utf8) << std::hex << static_cast<unsigned>(cp);
  }
  // Big5 holds some 13 000 hanzi plus symbols.
  EXPECT_GT(doubleByte, 13000);
}

// Validation is strict. Overlong forms, surrogates, values above U+10FFFF, stray continuation
// bytes and sequences cut off at the end are rejected, and so are code page bytes. The empty
// string is valid.
TEST(Cp950, ValidUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"chinese", "傳票", true},
      {"four_byte", "\xF0\x9F\x98\x80", true},
      {"max_scalar", "\xF4\x8F\xBF\xBF", true},
      {"lone_continuation", "\x80", false},
      {"overlong_two", "\xC0\xAF", false},
      {"overlong_three", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond_max", "\xF4\x90\x80\x80", false},
      {"truncated_at_end", "ab\xE4\xB8", false},
      {"big5_bytes", "\xB6\xC7\xB2\xBC", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cp::isValidUtf8(c.bytes), c.valid);
  }
}

}  // namespace
