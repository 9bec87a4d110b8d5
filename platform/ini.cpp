#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <cerrno>

#include "platform/cp950.h"

namespace platform {
namespace {

// A settings file is a few hundred bytes; anything past this is not a settings
// file, and reading it whole would only cost memory.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

// What the ANSI reading function's buffer holds, less the terminating zero.
constexpr std::size_t kMaxValueBytes = 2047;

// Reads at most kMaxFileBytes of a regular file. Anything that cannot be opened
// or is not a regular file (a directory, a device, a pipe) reads as missing.
bool readFileCapped(const std::string& path, std::string& out, bool& capped) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  capped = false;
  char buf[65536];
  for (;;) {
    const std::size_t room = kMaxFileBytes - out.size();
    if (room == 0) {
      capped = true;
      break;
    }
    const ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    units[i] = static_cast<char16_t>(hi << 8 | lo);
  }
  return QString::fromStdU16String(units).toStdString();
}

// The file's text as UTF-8: UTF-8 when it is valid UTF-8 (a BOM is dropped),
// UTF-16 when it starts with a UTF-16 BOM (what Notepad writes as "Unicode"),
// code page 950 otherwise.
std::string toUtf8Text(std::string bytes, bool capped) {
  if (capped) {
    // The cap may have split a character; the last whole line is enough.
    const auto nl = bytes.rfind('\n');
    bytes.resize(nl == std::string::npos ? 0 : nl + 1);
  }
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return utf16ToUtf8(std::string_view(bytes).substr(2), false);
    if (b0 == 0xFE && b1 == 0xFF) return utf16ToUtf8(std::string_view(bytes).substr(2), true);
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  if (cp950::isValidUtf8(bytes)) return bytes;
  return cp950::fromCp950(bytes);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v.remove_prefix(1);
    v.remove_suffix(1);
  }
  return v;
}

}  // namespace

std::string readIniString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view def) {
  std::string bytes;
  bool capped = false;
  if (!readFileCapped(path, bytes, capped)) return std::string(def);
  const std::string text = toUtf8Text(std::move(bytes), capped);

  const std::string_view wantSection = trim(section);
  const std::string_view wantKey = trim(key);
  bool inSection = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string_view line = trim(std::string_view(text).substr(pos, eol - pos));
    pos = eol + 1;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Only the first section of the name counts; a later one of the same
      // name is not looked at.
      if (inSection) break;
      const auto close = line.find(']');
      const std::string_view name =
          trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection = equalsNoCase(name, wantSection);
      continue;
    }
    if (!inSection) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;  // a line without "=" holds no value
    if (!equalsNoCase(trim(line.substr(0, eq)), wantKey)) continue;
    const std::string_view value = unquote(trim(line.substr(eq + 1)));
    return cp950::truncate(value, kMaxValueBytes);
  }
  return std::string(def);
}

}  // namespace platform
