#pragma once
// TFormAbout: the modal about box with product name, version line, legal notices, logos and the
// maker's contact links. GUI thread only.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFormAbout : public QDialog {
  Q_OBJECT
public:
  explicit TFormAbout(QWidget *parent = nullptr);

  static constexpr const char *MakerName = "Brevicor";
  static constexpr const char *WebAddress = "https://www.brevicor.example/vexo";
  static constexpr const char *EMailAddress = "support@brevicor.example";

  // The notices, one block per component, blocks separated by an empty line.
  static QString NoticesText();
  // "<maker>,  <Version>  <file version>"
  static QString VersionLine(const QString &versionCaption, const QString &fileVersion);

  QLabel *LblAppName = nullptr;
  QLabel *LblVersion = nullptr;
  QLabel *LblNotices = nullptr;
  QPlainTextEdit *MemoNotices = nullptr;
  QLabel *ImgPythonLogo = nullptr;
  QLabel *ImgMakerLogo = nullptr;
  QLabel *LblWebLink = nullptr;
  QLabel *LblEMailLink = nullptr;
  QPushButton *BtnOk = nullptr;

  void LblWebLinkClick();
  void LblEMailLinkClick();

private:
  void FormCreate();
};
