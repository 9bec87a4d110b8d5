#include "dialogs/Validat.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include <string>

#include "platform/cp950.h"
#include "platform/system.h"

namespace {

std::string cp950Bytes(char32_t ch) {
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  const QString s = QString::fromUcs4(&ch, 1);
  return platform::cp950::toCp950(s.toStdString());
}

// Keys that the edit treats as commands rather than typed characters, though
// some of them carry a control character as their text.
bool isEditCommand(const QKeyEvent* event) {
  static constexpr QKeySequence::StandardKey kCommands[] = {
      QKeySequence::Copy, QKeySequence::Cut,  QKeySequence::Paste,
      QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll,
  };
  for (auto key : kCommands)
    if (event->matches(key)) return true;
  return false;
}

bool isTypedCharacter(const QKeyEvent* event) {
  if (event->text().isEmpty()) return false;
  switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
      return false;
    default:
      break;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Alt alone makes a menu accelerator, not a character; Ctrl+Alt is AltGr.
  if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) return false;
  if (mods & Qt::MetaModifier) return false;
  return !isEditCommand(event);
}

// Calls f(character, index, length in UTF-16 units) for every character of the
// text; a lone surrogate counts as a character of its own.
template <typename F>
void forEachChar(const QString& text, F f) {
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      f(QChar::surrogateToUcs4(c, text.at(i + 1)), i, 2);
      i += 2;
    } else {
      f(static_cast<char32_t>(c.unicode()), i, 1);
      i += 1;
    }
  }
}

}  // namespace

TValidatorEdit::TValidatorEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &TValidatorEdit::onTextChanged);
}

void TValidatorEdit::setKeys(const QString& keys) {
  keys_ = keys;
  keyBytes_.reset();
  for (unsigned char b : platform::cp950::toCp950(keys.toStdString())) keyBytes_.set(b);
  if (strip()) emit changed(text());
}

void TValidatorEdit::setUseKeys(TUseKeys useKeys) {
  useKeys_ = useKeys;
  if (strip()) emit changed(text());
}

bool TValidatorEdit::passesByte(unsigned char b) const {
  return keyBytes_.test(b) == (useKeys_ == veUseKeysAllowed);
}

bool TValidatorEdit::passes(char32_t ch) const {
  for (unsigned char b : cp950Bytes(ch))
    if (!passesByte(b)) return false;
  return true;
}

QString TValidatorEdit::stripped(const QString& text, int* removed) const {
  QString out;
  out.reserve(text.size());
  int count = 0;
  forEachChar(text, [&](char32_t ch, qsizetype at, qsizetype len) {
    if (passes(ch))
      out.append(text.mid(at, len));
    else
      ++count;
  });
  if (removed) *removed = count;
  return out;
}

void TValidatorEdit::keyPressEvent(QKeyEvent* event) {
  if (!isTypedCharacter(event)) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Usually one character; an input that delivers several at once keeps the
  // ones that pass and gives one alert for each one that does not.
  int rejected = 0;
  const QString kept = stripped(event->text(), &rejected);
  if (rejected == 0) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  for (int i = 0; i < rejected; ++i) platform::beep();
  if (!kept.isEmpty()) insert(kept);
  event->accept();
}

void TValidatorEdit::inputMethodEvent(QInputMethodEvent* event) {
  int rejected = 0;
  const QString kept = stripped(event->commitString(), &rejected);
  if (rejected == 0) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  for (int i = 0; i < rejected; ++i) platform::beep();
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
  event->accept();
}

void TValidatorEdit::setText(const QString& text) { QLineEdit::setText(stripped(text)); }

bool TValidatorEdit::strip() {
  const QString current = text();
  const QString clean = stripped(current);
  if (clean == current) return false;

  // Keep the caret where the user left it, less what went before it.
  const int caretAfter = static_cast<int>(stripped(current.left(cursorPosition())).size());
  const bool wasModified = isModified();
  stripping_ = true;
  QLineEdit::setText(clean);
  stripping_ = false;
  setCursorPosition(caretAfter);
  setModified(wasModified);
  return true;
}

void TValidatorEdit::onTextChanged() {
  if (stripping_) return;
  strip();
  emit changed(text());
}
