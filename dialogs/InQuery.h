#pragma once
// The modal dialog that asks for the range of a document query: a begin and an
// end document number and a begin and an end date.
//
// Enter in any of the four inputs moves on to the next control, leaving the
// begin number copies it into the end number, and only the 查詢 button
// confirms. exec() returns mrOk or mrCancel (取消, Esc or the close box).
#include <QDate>
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <string_view>

class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class TValidatorEdit;

class TInQueryDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

  explicit TInQueryDlg(QWidget* parent = nullptr);

  void setCaption(const QString& caption) { setWindowTitle(caption); }

  QString bgnNo() const;
  void setBgnNo(const QString& text);
  QString endNo() const;
  void setEndNo(const QString& text);
  // Maximum number of characters of both number fields.
  void setNoMaxLength(int length);

  QDate bgnDate() const;
  void setBgnDate(const QDate& date);
  QDate endDate() const;
  void setEndDate(const QDate& date);

  // Cancelling, by any way, ends the dialog with mrCancel.
  void reject() override;
  void accept() override;

  // The button pictures: a red question mark beside a blue brace (16 x 16) and
  // a red cross (18 x 18); `enabled` false gives the greyed disabled form.
  static QPixmap okPicture(bool enabled = true);
  static QPixmap cancelPicture(bool enabled = true);

  // The components of the form, owned by it.
  QFrame* Panel;
  TValidatorEdit* edtBgnNo;
  TValidatorEdit* edtEndNo;
  QDateEdit* dtpBgn;
  QDateEdit* dtpEnd;
  QPushButton* BitBtnOk;
  QPushButton* BitBtnCancel;
  QLabel* LabelNo;
  QLabel* LabelDate;
  QWidget* bvlNo;
  QWidget* bvlDate;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void edtBgnNoKeyDown(QObject* sender, int key, Qt::KeyboardModifiers shift);
  void edtBgnNoExit();
  void edtEndNoExit();
  void BitBtnOkClick();

  void applyRegionalDateFormat();
  bool isKeyDownSource(QObject* watched) const;

  // Whether the user has given the end number a text since the begin number
  // last changed (typed, or set by assistive technology, which changes a
  // field without giving it the focus); the program's own settings and the
  // copy do not count.
  bool endNoGiven_ = false;
  bool settingEndNo_ = false;
};

// The display format of a QDateEdit for a date format of the regional settings
// (letters d dd ddd dddd M MM MMM MMMM y yy yyyy, "/" for the date separator,
// text in single or double quotation marks literal). Letters Qt would read as
// format letters are quoted, so everything else shows as it stands.
QString qtDateFormat(std::string_view regionalFormat, std::string_view dateSeparator);

// The one instance, created at start-up by the application and kept hidden
// between showings; null until then.
extern TInQueryDlg* InQueryDlg;
