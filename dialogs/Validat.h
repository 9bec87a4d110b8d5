#pragma once
// A single-line edit that lets only the characters of its key filter in.
//
// Characters are judged as code page 950 bytes, the way the store system sees
// its texts: an ASCII character is one byte, a Chinese character two, and a
// character passes only when every one of its bytes passes. A character that
// code page 950 cannot represent is judged as "?", the byte it would become.
#include <QLineEdit>
#include <QString>
#include <bitset>

enum TUseKeys { veUseKeysForbidden = 0, veUseKeysAllowed = 1 };

class TValidatorEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Keys READ keys WRITE setKeys)
  Q_PROPERTY(int UseKeys READ useKeysValue WRITE setUseKeysValue)

 public:
  explicit TValidatorEdit(QWidget* parent = nullptr);

  // The characters of the filter; order and repetitions do not matter.
  // Setting it (even to the same text) strips the current text.
  QString keys() const { return keys_; }
  void setKeys(const QString& keys);

  // Whether Keys lists the allowed or the forbidden characters. Setting it
  // (even to the same value) strips the current text.
  TUseKeys useKeys() const { return useKeys_; }
  void setUseKeys(TUseKeys useKeys);

  // Sets the text from the program: the characters that do not pass are
  // removed first, then the rest is cut to the maximum length, so a long text
  // keeps as many characters that pass as fit. Hides QLineEdit::setText
  // (which is not virtual): call it through a TValidatorEdit.
  void setText(const QString& text);

  // Whether every code page 950 byte of the character passes the filter.
  bool passes(char32_t ch) const;
  // The text without the characters that do not pass, each removed whole;
  // `removed`, when given, receives how many were removed.
  QString stripped(const QString& text, int* removed = nullptr) const;

 signals:
  // The change event: emitted after every change of the text, once the
  // characters that do not pass have been removed. QLineEdit::textChanged
  // also reports the text before that removal; listen here instead.
  void changed(const QString& text);

 protected:
  // A typed character that does not pass sounds the alert and is dropped,
  // control characters (Backspace, Enter) included, so the edit never acts on
  // it. Keys that type nothing (Delete, arrows, Home, End), Tab, Esc, Alt
  // chords and the clipboard, undo and select-all commands are not typed
  // characters and go to QLineEdit as they are.
  void keyPressEvent(QKeyEvent* event) override;
  // Characters committed by an input method (the way Chinese is typed) are
  // typed characters too: each that does not pass sounds the alert and is
  // dropped; the composition still being edited is left to the method.
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  int useKeysValue() const { return useKeys_; }
  void setUseKeysValue(int v) { setUseKeys(v == veUseKeysAllowed ? veUseKeysAllowed : veUseKeysForbidden); }
  bool passesByte(unsigned char b) const;
  bool strip();  // true when it removed something
  void onTextChanged();

  QString keys_;
  std::bitset<256> keyBytes_;
  TUseKeys useKeys_ = veUseKeysForbidden;
  bool stripping_ = false;
};
