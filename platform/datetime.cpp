/*
 * Converts between a day count held in a double (whole days since 1899-12-30, with the fraction as
 * the time of day) and calendar parts, and formats and parses dates with a small letter language
 * (d, M, y, h, H, m, s, t). The regional formats are derived from a Qt locale by rewriting Qt's
 * date and time patterns into these letters. One process-wide RegionalFormats, guarded by a mutex,
 * is built from the system locale on first use or set explicitly. Every format or parse call reads
 * it, so '/' and ':' in format strings take its separators.
 */
#include "platform/datetime.h"

#include <QLocale>
#include <QString>

#include <cmath>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr long long kMsPerDay = 86'400'000;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year. Tracing 1970-01-01 gives
  // y=1969, era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // This gives floor division for negative years, so each 400-year era starts on a multiple of
  // 400.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// This is the inverse of daysFromCivil. z is shifted so that day 0 is 0000-03-01, then split into
// eras of 146097 days and years of the era.
void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(era * 400 + yoe + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
const long long kEpochOffset = daysFromCivil(1899, 12, 30);

// Century years are leap only when divisible by 400, so 1900 has 28 February days and 2000 has 29.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12, or kDays is indexed out of range.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// ---- format strings ----------------------------------------------------------

// One piece of a format string: a run of one format letter, or literal text
// (quoted text, separators already replaced by the regional ones).
struct Token {
  char letter = 0;  // 0 for literal text
  // This is the number of times the letter repeats, so "yyyy" gives count 4.
  int count = 0;
  std::string text;
};

bool isFormatLetter(char c) {
  return c == 'd' || c == 'M' || c == 'y' || c == 'h' || c == 'H' || c == 'm' || c == 's' ||
         c == 't';
}

// Adjacent literal pieces merge into one token, so parseShortDate compares one run of text. For
// example, "yyyy/MM/dd" with date separator "-" gives y×4, "-", M×2, "-", d×2.
std::vector<Token> tokenize(std::string_view format, const RegionalFormats& rf) {
  std::vector<Token> out;
  auto addLiteral = [&out](std::string_view s) {
    if (s.empty()) return;
    if (out.empty() || out.back().letter != 0) out.push_back(Token{});
    out.back().text += s;
  };
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const auto close = format.find(c, i + 1);
      const auto end = close == std::string_view::npos ? format.size() : close;
      addLiteral(format.substr(i + 1, end - i - 1));
      // An unclosed quote takes the rest of the format as literal text.
      i = close == std::string_view::npos ? format.size() : close + 1;
    } else if (c == '/') {
      addLiteral(rf.dateSeparator);
      ++i;
    } else if (c == ':') {
      addLiteral(rf.timeSeparator);
      ++i;
    } else if (isFormatLetter(c)) {
      std::size_t j = i;
      while (j < format.size() && format[j] == c) ++j;
      out.push_back(Token{c, static_cast<int>(j - i), {}});
      i = j;
    } else {
      addLiteral(format.substr(i, 1));
      ++i;
    }
  }
  return out;
}

// Zeros go between the sign and the digits. For example, v=5 with minDigits 2 gives "05", and v=-5
// gives "-05".
void appendNumber(std::string& out, long long v, int minDigits) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) out += '-';
  for (int k = static_cast<int>(digits.size()); k < minDigits; ++k) out += '0';
  out += digits;
}

// The first character (whole UTF-8 sequence) of a text.
std::string firstChar(const std::string& s) {
  if (s.empty()) return s;
  std::size_t n = 1;
  while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return s.substr(0, n);
}

// ---- regional formats from the locale ------------------------------------------

struct QtToken {
  QChar letter;  // null for literal text
  int count = 0;
  QString text;
};

// This follows Qt's quoting rules: inside quotes, a doubled quote is one quote character. Letters
// from kLetters group into runs, and everything else is a one-character literal.
std::vector<QtToken> tokenizeQt(const QString& f) {
  std::vector<QtToken> out;
  auto addLiteral = [&out](const QString& s) {
    if (s.isEmpty()) return;
    if (out.empty() || !out.back().letter.isNull()) out.push_back(QtToken{});
    out.back().text += s;
  };
  static const QString kLetters = QStringLiteral("dMyhHmszAaPptB");
  qsizetype i = 0;
  while (i < f.size()) {
    const QChar c = f[i];
    if (c == u'\'') {
      qsizetype j = i + 1;
      QString lit;
      while (j < f.size()) {
        if (f[j] == u'\'') {
          if (j + 1 < f.size() && f[j + 1] == u'\'') {
            lit += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        lit += f[j++];
      }
      // An empty quoted pair ("''") stands for one literal quote.
      addLiteral(i + 1 == j && j < f.size() ? QStringLiteral("'") : lit);
      i = j + 1;
    } else if (kLetters.contains(c)) {
      qsizetype j = i;
      while (j < f.size() && f[j] == c) ++j;
      out.push_back(QtToken{c, static_cast<int>(j - i), {}});
      i = j;
    } else {
      addLiteral(QString(c));
      ++i;
    }
  }
  return out;
}

// Writes literal text into one of our format strings; quoted when it holds a
// letter that would otherwise read as a format letter.
void appendLiteral(std::string& out, const QString& text) {
  // Any ASCII letter, '/' or ':' would be read as a format letter or separator by tokenize, so
  // such text is wrapped in double quotes. This happens only when the text holds no double quote
  // itself.
  const std::string s = text.toStdString();
  bool needsQuotes = false;
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == ':') needsQuotes = true;
  if (needsQuotes && s.find('"') == std::string::npos)
    out += '"' + s + '"';
  else
    out += s;
}

// Converts one of Qt's date or time formats to our letters. The separator is
// taken from the literal between the first two fields; that literal becomes
// `sepLetter` ("/" or ":") wherever it recurs. Time zones and weekday names have
// no place in our formats and are left out with the blanks around them.
std::string convertQtFormat(const QString& qtFormat, char sepLetter, std::string& separator) {
  std::vector<QtToken> tokens = tokenizeQt(qtFormat);
  // An am/pm marker anywhere decides later whether Qt's 'h' stays a 12-hour field.
  bool hasAmPm = false;
  for (const auto& t : tokens)
    if (t.letter == u'A' || t.letter == u'a' || t.letter == u'B') hasAmPm = true;

  // Drop what we have no letter for, with a bracket or blank literal around it.
  std::vector<QtToken> kept;
  for (const auto& t : tokens) {
    // These letters have no counterpart in our letters. A 'd' run of three or more is a day name,
    // not a number.
    const bool drop = t.letter == u't' || t.letter == u'z' || (t.letter == u'd' && t.count >= 3);
    if (drop) {
      // The literal before a dropped field loses trailing blanks, '[', '(' and ','. For example,
      // "HH:mm:ss t" loses its final blank, and that empty literal is removed.
      if (!kept.empty() && kept.back().letter.isNull()) {
        QString& lit = kept.back().text;
        while (!lit.isEmpty() && (lit.back().isSpace() || lit.back() == u'[' || lit.back() == u'(' ||
                                  lit.back() == u','))
          lit.chop(1);
        if (lit.isEmpty()) kept.pop_back();
      }
      continue;
    }
    // Literals meeting across a dropped field merge, so the separator search below sees them as
    // one.
    if (t.letter.isNull() && !kept.empty() && kept.back().letter.isNull()) {
      kept.back().text += t.text;
      continue;
    }
    kept.push_back(t);
  }
  // Literals left at either end (a "]" after a dropped zone, blanks) go too.
  while (!kept.empty() && kept.back().letter.isNull()) {
    // A trailing literal is removed only if nothing but blanks and leading ']' or ')' remain in
    // it.
    QString lit = kept.back().text.trimmed();
    while (!lit.isEmpty() && (lit.front() == u']' || lit.front() == u')')) lit.remove(0, 1);
    if (!lit.trimmed().isEmpty()) break;
    kept.pop_back();
  }
  while (!kept.empty() && kept.front().letter.isNull() && kept.front().text.trimmed().isEmpty())
    kept.erase(kept.begin());

  QString sep;
  // The separator is the first literal that sits between two fields. For example, "H.mm.ss" yields
  // ".".
  for (std::size_t k = 0; k + 2 < kept.size(); ++k) {
    if (!kept[k].letter.isNull() && kept[k + 1].letter.isNull() && !kept[k + 2].letter.isNull()) {
      sep = kept[k + 1].text;
      break;
    }
  }
  // With no literal between fields, the separator falls back to '/' or ':' itself.
  separator = sep.isEmpty() ? std::string(1, sepLetter) : sep.toStdString();

  std::string out;
  for (const auto& t : kept) {
    if (t.letter.isNull()) {
      // Only literals exactly equal to the separator become sepLetter. Other literals, such as a
      // trailing "年", pass through appendLiteral.
      if (!sep.isEmpty() && t.text == sep)
        out += sepLetter;
      else
        appendLiteral(out, t.text);
      continue;
    }
    const char16_t c = t.letter.unicode();
    switch (c) {
      case u'd': out += std::string(static_cast<std::size_t>(t.count), 'd'); break;
      case u'M': out += t.count >= 2 ? "MM" : "M"; break;
      // Qt's "y" and "yy" both map to a two-digit year, and three or more letters map to four
      // digits.
      case u'y': out += t.count >= 3 ? "yyyy" : "yy"; break;
      // Without an am/pm marker, a 12-hour 'h' becomes 'H', so hours are never shown ambiguously
      // without a designator.
      case u'h': out += std::string(t.count >= 2 ? 2 : 1, hasAmPm ? 'h' : 'H'); break;
      case u'H': out += std::string(t.count >= 2 ? 2 : 1, 'H'); break;
      case u'm': out += t.count >= 2 ? "mm" : "m"; break;
      case u's': out += t.count >= 2 ? "ss" : "s"; break;
      case u'A': case u'a': case u'B': out += "tt"; break;
      case u'P': case u'p': break;  // the second letter of "AP"
      default: break;
    }
  }
  return out;
}

RegionalFormats formatsFromLocale(const QLocale& loc) {
  RegionalFormats rf;
  if (loc.language() == QLocale::C) return rf;  // no regional settings: the defaults
  rf.shortDate = convertQtFormat(loc.dateFormat(QLocale::ShortFormat), '/', rf.dateSeparator);
  rf.longTime = convertQtFormat(loc.timeFormat(QLocale::LongFormat), ':', rf.timeSeparator);
  rf.decimalSeparator = QString(loc.decimalPoint()).toStdString();
  if (!loc.amText().isEmpty()) rf.amDesignator = loc.amText().toStdString();
  if (!loc.pmText().isEmpty()) rf.pmDesignator = loc.pmText().toStdString();
  // If a pattern converts to nothing (for example, only dropped fields), the default is kept
  // rather than an empty format.
  if (rf.shortDate.empty()) rf.shortDate = RegionalFormats{}.shortDate;
  if (rf.longTime.empty()) rf.longTime = RegionalFormats{}.longTime;
  return rf;
}

// This mutex guards creation and replacement of gFormats.
std::mutex gFormatsMutex;
// gFormats is allocated once and never deleted, so references returned by regionalFormats stay
// pointing at live storage.
RegionalFormats* gFormats = nullptr;

// Reads minDigits..maxDigits decimal digits at pos.
bool readDigits(std::string_view text, std::size_t& pos, int minDigits, int maxDigits, int& value) {
  std::size_t j = pos;
  value = 0;
  while (j < text.size() && j - pos < static_cast<std::size_t>(maxDigits) && text[j] >= '0' &&
         text[j] <= '9') {
    value = value * 10 + (text[j] - '0');
    ++j;
  }
  if (j - pos < static_cast<std::size_t>(minDigits)) return false;
  pos = j;
  return true;
}

// These are the field widths used when two fields touch without a separator: four for "yyy" or
// longer, otherwise two.
int digitWidth(const Token& t) {
  switch (t.letter) {
    case 'y': return t.count >= 3 ? 4 : 2;
    default: return 2;
  }
}

}  // namespace

// Day and time are combined with matching signs. For example, 1899-12-31 at 12:00 has days=1 and
// time 0.5, which gives 1.5.
double encodeDateTime(const DateParts& p) {
  const long long days = daysFromCivil(p.year, static_cast<unsigned>(p.month),
                                       static_cast<unsigned>(p.day)) - kEpochOffset;
  const double time = (((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.msec) /
                      static_cast<double>(kMsPerDay);
  // Before the epoch the day count is negative and the time still counts
  // forwards from that day's midnight: -1.25 is 29 December 1899, 06:00.
  return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

DateParts decodeDateTime(double dt) {
  // Outside the dates the program can show (1 January 0001 to 31 December
  // 9999) a value is held at the nearer end; not a number reads as the zero
  // date. Both keep the conversions below within their integer types.
  static const double kFirst = static_cast<double>(daysFromCivil(1, 1, 1) - kEpochOffset) -
                               static_cast<double>(kMsPerDay - 1) / static_cast<double>(kMsPerDay);
  static const double kLast = static_cast<double>(daysFromCivil(9999, 12, 31) - kEpochOffset) +
                              static_cast<double>(kMsPerDay - 1) / static_cast<double>(kMsPerDay);
  if (std::isnan(dt)) dt = 0;
  if (dt < kFirst) dt = kFirst;
  if (dt > kLast) dt = kLast;
  double whole = std::trunc(dt);
  // std::trunc rounds toward zero, so a negative value splits into a day and a forward time of
  // day.
  long long days = static_cast<long long>(whole);
  // The fraction's magnitude is rounded to milliseconds. For example, -1.25 gives days -1 and ms
  // 21600000, which is 06:00.
  long long ms = std::llround(std::fabs(dt - whole) * static_cast<double>(kMsPerDay));
  // Rounding can reach a full day. For example, 1.9999999999 rounds to 86400000 ms, which becomes
  // day 2 at 00:00; negative values carry to the more negative day.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += dt < 0 ? -1 : 1;
  }
  DateParts p;
  civilFromDays(days + kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

// The current local wall-clock time is read with millisecond precision, using the process time
// zone.
double now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  DateParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  // A leap second (tm_sec 60) is held at 59, because the day fraction has no room for it.
  p.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  p.msec = static_cast<int>(ts.tv_nsec / 1'000'000);
  return encodeDateTime(p);
}

// This decodes the current time and re-encodes it with the time cleared, giving the whole-day
// value of local midnight.
double today() {
  DateParts p = decodeDateTime(now());
  p.hour = p.minute = p.second = p.msec = 0;
  return encodeDateTime(p);
}

const RegionalFormats& regionalFormats() {
  std::lock_guard lock(gFormatsMutex);
  // The first caller builds the formats from the system locale. Later calls reuse them until
  // setRegionalFormats replaces them.
  if (!gFormats) gFormats = new RegionalFormats(formatsFromLocale(QLocale::system()));
  return *gFormats;
}

RegionalFormats regionalFormatsForLocale(std::string_view localeName) {
  return formatsFromLocale(QLocale(QString::fromUtf8(localeName.data(), static_cast<qsizetype>(localeName.size()))));
}

// Assigning in place, rather than replacing the pointer, keeps earlier references valid, and they
// see the new values.
void setRegionalFormats(const RegionalFormats& f) {
  std::lock_guard lock(gFormatsMutex);
  if (!gFormats)
    gFormats = new RegionalFormats(f);
  else
    *gFormats = f;
}

std::string formatDateTime(std::string_view format, double dt) {
  const RegionalFormats& rf = regionalFormats();
  const DateParts p = decodeDateTime(dt);
  std::string out;
  // The format is tokenized on each call against the current separators.
  for (const Token& t : tokenize(format, rf)) {
    switch (t.letter) {
      case 0: out += t.text; break;
      case 'd': appendNumber(out, p.day, t.count >= 2 ? 2 : 1); break;
      case 'M': appendNumber(out, p.month, t.count >= 2 ? 2 : 1); break;
      case 'y':
        if (t.count >= 3)
          appendNumber(out, p.year, 4);
        else
          appendNumber(out, p.year % 100, t.count);
        break;
      // In 12-hour form, hours 0 and 12 both show 12, and 13 shows 1.
      case 'h': appendNumber(out, p.hour % 12 == 0 ? 12 : p.hour % 12, t.count >= 2 ? 2 : 1); break;
      case 'H': appendNumber(out, p.hour, t.count >= 2 ? 2 : 1); break;
      case 'm': appendNumber(out, p.minute, t.count >= 2 ? 2 : 1); break;
      case 's': appendNumber(out, p.second, t.count >= 2 ? 2 : 1); break;
      case 't': {
        const std::string& d = p.hour < 12 ? rf.amDesignator : rf.pmDesignator;
        // 't' gives the designator's first character, and 'tt' gives the whole designator.
        out += t.count >= 2 ? d : firstChar(d);
        break;
      }
    }
  }
  return out;
}

std::string formatShortDate(double dt) {
  return formatDateTime(regionalFormats().shortDate, dt);
}

// The text is matched against the short date format: literals must match exactly, and the only
// fields allowed are d, M and y. Surrounding blanks and tabs are ignored.
std::optional<double> parseShortDate(std::string_view text) {
  const RegionalFormats& rf = regionalFormats();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);

  const std::vector<Token> tokens = tokenize(rf.shortDate, rf);
  int year = -1, month = -1, day = -1;
  int yearDigits = 0;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    if (t.letter == 0) {
      if (text.substr(pos, t.text.size()) != t.text) return std::nullopt;
      pos += t.text.size();
      continue;
    }
    if (t.letter != 'd' && t.letter != 'M' && t.letter != 'y') return std::nullopt;
    // Two fields without a separator between them have fixed widths; otherwise
    // the separator ends the number.
    const bool fixed = (k + 1 < tokens.size() && tokens[k + 1].letter != 0) ||
                       (k > 0 && tokens[k - 1].letter != 0);
    const int maxDigits = fixed ? digitWidth(t) : (t.letter == 'y' ? 4 : 2);
    const int minDigits = fixed ? maxDigits : 1;
    int value;
    const std::size_t start = pos;
    if (!readDigits(text, pos, minDigits, maxDigits, value)) return std::nullopt;
    if (t.letter == 'y') {
      year = value;
      yearDigits = static_cast<int>(pos - start);
    } else if (t.letter == 'M') {
      month = value;
    } else {
      day = value;
    }
  }
  // Each of the three fields must have appeared, and the whole text must be consumed.
  if (pos != text.size() || year < 0 || month < 0 || day < 0) return std::nullopt;
  // Years of one or two digits use a window: 0–49 become 2000–2049, and 50–99 become 1950–1999.
  // This also applies when a four-digit field received only two digits.
  if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
  // The day is checked against the month length, so 29 February is accepted only in leap years.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month))
    return std::nullopt;
  DateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  return encodeDateTime(p);
}

}  // namespace platform
