#pragma once
// Code page 950 (Big5) measures of UTF-8 text.
//
// The program keeps its texts in UTF-8, but the store system sizes its text
// columns and parameters in bytes of code page 950: one byte for ASCII, two for a
// Chinese character. These functions give those measures.
//
// The code page is Windows' code page 950 with its user-defined areas
// (0xFA40-0xFEFE, 0x8E40-0xA0FE, 0x8140-0x8DFE, 0xC6A1-0xC8FE) on the private
// use characters U+E000-U+F848, where stores keep the rare characters of names.
//
// A character that code page 950 cannot represent counts as one byte: converting
// it to the ANSI code page yields the one-byte default character "?".
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::cp950 {

// Number of code page 950 bytes of a UTF-8 text. Invalid UTF-8 bytes count one each.
std::size_t byteLength(std::string_view utf8);

// The longest prefix of the text (whole characters) whose code page 950 length is
// at most maxBytes. A double-byte character that would be cut in half is dropped.
std::string truncate(std::string_view utf8, std::size_t maxBytes);

// Number of code page 950 bytes of one character (a Unicode scalar value): 1 or 2.
int charByteLength(char32_t ch);

// Whether a byte of a code page 950 text starts a double-byte character.
bool isLeadByte(unsigned char b);

// Conversions. toCp950 writes "?" for characters outside the code page;
// fromCp950 writes U+FFFD for byte sequences that are not Big5.
std::string toCp950(std::string_view utf8);
std::string fromCp950(std::string_view bytes);

// Whether the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

}  // namespace platform::cp950
