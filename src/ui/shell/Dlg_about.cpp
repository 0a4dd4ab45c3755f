/*
 * Builds the modal about box in code. It has a gradient header with logo, product name and version
 * line, a read-only notices pane, a drawn interpreter badge, two clickable contact labels and an
 * OK button. The constructor creates and lays out the widgets and then calls FormCreate, which
 * fills in the texts. VersionLine and NoticesText are static and need no dialog. Clicks on the two
 * link labels reach LblWebLinkClick and LblEMailLinkClick through a small event filter owned by
 * each label.
 */
#include "shell/Dlg_about.h"

#include "base/App_util.h"
#include "controls/App_gui_util.h"
#include "shell/Form_control_center.h"

#include <Qsci/qsciglobal.h>
#include <patchlevel.h>

#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Every coordinate is a fraction of size. For size 56 the corner radius is about 10 pixels and the
// text height is int(12.32) = 12.
QPixmap PythonBadge(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal r = size * 0.18;
  // Two interlocking rounded halves in blue and yellow, a plain emblem for the embedded interpreter.
  QPainterPath upper;
  upper.addRoundedRect(QRectF(size * 0.08, size * 0.08, size * 0.62, size * 0.56), r, r);
  QPainterPath lower;
  lower.addRoundedRect(QRectF(size * 0.30, size * 0.36, size * 0.62, size * 0.56), r, r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(55, 118, 171));
  p.drawPath(upper);
  p.setBrush(QColor(255, 211, 67));
  // The yellow half is drawn with the blue shape cut out of it, so the overlapping area stays
  // blue.
  p.drawPath(lower.subtracted(upper));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(size * 0.24, size * 0.22), size * 0.05, size * 0.05);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(int(size * 0.22));
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(40, 40, 40));
  p.drawText(QRectF(size * 0.30, size * 0.62, size * 0.62, size * 0.30), Qt::AlignCenter,
             QStringLiteral("Py"));
  return pm;
}

// Styles a label as a link (dark blue, underlined, pointing-hand cursor). It reacts to clicks only
// once a ClickFilter is installed on it.
QLabel *LinkLabel(const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  l->setPalette(pal);
  QFont f = l->font();
  f.setUnderline(true);
  l->setFont(f);
  l->setCursor(Qt::PointingHandCursor);
  return l;
}

// Reacts to a click of a label.
class ClickFilter : public QObject {
public:
  // The filter is parented to the label it watches, so it is deleted together with that label.
  ClickFilter(QObject *parent, std::function<void()> fn) : QObject(parent), Fn(std::move(fn)) {}
  bool eventFilter(QObject *, QEvent *e) override {
    // Any mouse button release counts as a click and is consumed. All other events pass on to the
    // label unchanged.
    if (e->type() == QEvent::MouseButtonRelease) {
      Fn();
      return true;
    }
    return false;
  }
  std::function<void()> Fn;
};

} // namespace

TFormAbout::TFormAbout(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormAbout"));
  setModal(true);
  setWindowIcon(TFormControlCenter::TrayIconImage(1));

  auto *header = new QFrame(this);
  header->setObjectName(QStringLiteral("PanelHeader"));
  header->setAutoFillBackground(true);
  // The selectors use the frame's object name, so only this header and the labels inside it get
  // the gradient and white text.
  header->setStyleSheet(QStringLiteral(
      "#PanelHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0b3d6b, stop:1 #1f7a4d); }"
      "#PanelHeader QLabel { color: white; background: transparent; }"));
  ImgMakerLogo = new QLabel(header);
  ImgMakerLogo->setObjectName(QStringLiteral("ImgMakerLogo"));
  ImgMakerLogo->setPixmap(TFormControlCenter::TrayIconImage(1).pixmap(48, 48));
  LblAppName = new QLabel(header);
  LblAppName->setObjectName(QStringLiteral("LblAppName"));
  QFont nameFont(QStringLiteral("Arial"));
  nameFont.setPixelSize(24);
  nameFont.setBold(true);
  LblAppName->setFont(nameFont);
  // Starts with the translated caption "Version". FormCreate reads this text back and builds the
  // full version line around it, so it must not be replaced before then.
  LblVersion = new QLabel(tr("Version"), header);
  LblVersion->setObjectName(QStringLiteral("LblVersion"));
  QFont versionFont(QStringLiteral("Arial"));
  versionFont.setPixelSize(16);
  LblVersion->setFont(versionFont);
  LblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto *hl = new QHBoxLayout(header);
  hl->setContentsMargins(14, 10, 18, 10);
  hl->addWidget(ImgMakerLogo);
  hl->addSpacing(8);
  hl->addWidget(LblAppName);
  hl->addStretch(1);
  hl->addWidget(LblVersion);

  LblNotices = new QLabel(tr("Notices"), this);
  LblNotices->setObjectName(QStringLiteral("LblNotices"));
  MemoNotices = new QPlainTextEdit(this);
  MemoNotices->setObjectName(QStringLiteral("MemoNotices"));
  MemoNotices->setReadOnly(true);
  // The notices carry their own line breaks, so nothing is wrapped and both scroll bars stay on.
  MemoNotices->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoNotices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoNotices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(13);
  MemoNotices->setFont(mono);

  ImgPythonLogo = new QLabel(this);
  ImgPythonLogo->setObjectName(QStringLiteral("ImgPythonLogo"));
  ImgPythonLogo->setPixmap(PythonBadge(56));
  ImgPythonLogo->setToolTip(tr("Embedded Python interpreter"));

  auto *lblWeb = new QLabel(tr("Web"), this);
  auto *lblMail = new QLabel(tr("e-mail"), this);
  LblWebLink = LinkLabel(QString(), this);
  LblWebLink->setObjectName(QStringLiteral("LblWebLink"));
  LblEMailLink = LinkLabel(QString(), this);
  LblEMailLink->setObjectName(QStringLiteral("LblEMailLink"));
  // The lambdas capture this dialog. The labels and their filters are children of it, so a filter
  // never outlives the dialog it calls back into.
  LblWebLink->installEventFilter(new ClickFilter(LblWebLink, [this] { LblWebLinkClick(); }));
  LblEMailLink->installEventFilter(new ClickFilter(LblEMailLink, [this] { LblEMailLinkClick(); }));

  BtnOk = new QPushButton(tr("OK"), this);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setDefault(true);
  // OK accepts the dialog, which ends the exec call in the control center's About action.
  connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);

  auto *contact = new QGridLayout;
  contact->setHorizontalSpacing(12);
  contact->addWidget(lblWeb, 0, 0);
  contact->addWidget(LblWebLink, 0, 1);
  contact->addWidget(lblMail, 1, 0);
  contact->addWidget(LblEMailLink, 1, 1);
  contact->setColumnStretch(1, 1);

  auto *bottom = new QHBoxLayout;
  bottom->addWidget(ImgPythonLogo);
  bottom->addSpacing(10);
  bottom->addLayout(contact, 1);
  bottom->addWidget(BtnOk, 0, Qt::AlignBottom);

  auto *body = new QVBoxLayout;
  body->setContentsMargins(14, 10, 14, 14);
  body->addWidget(LblNotices);
  body->addWidget(MemoNotices, 1);
  body->addSpacing(6);
  body->addLayout(bottom);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(header);
  root->addLayout(body, 1);
  resize(640, 460);

  // FormCreate runs last because it fills the labels created above.
  FormCreate();
}

void TFormAbout::FormCreate() {
  LblAppName->setText(QStringLiteral("Vexo")); // untranslated: the product's name
  setWindowTitle(tr("About %1").arg(QStringLiteral("Vexo")));
  PrepareForm(this);
  MemoNotices->setPlainText(NoticesText());
  LblWebLink->setText(QString::fromLatin1(WebAddress));
  LblEMailLink->setText(QString::fromLatin1(EMailAddress));
  // Uses the caption already in the label, so the translated word for Version lands in the line
  // between the maker's name and the file version.
  LblVersion->setText(VersionLine(LblVersion->text(), QString::fromStdString(GetFileVersionText())));
}

// Puts two spaces after the comma and two between caption and version. For example, caption
// "Version" and file version X give "<maker>,  Version  X".
QString TFormAbout::VersionLine(const QString &versionCaption, const QString &fileVersion) {
  return QString::fromLatin1(MakerName) + QStringLiteral(",  ") + versionCaption + QStringLiteral("  ") +
         fileVersion;
}

// Each block is a translatable text whose first line carries a version. These are the program's
// file version, the Qt version reported at run time, and the Python and QScintilla versions taken
// from their headers at build time.
QString TFormAbout::NoticesText() {
  const QStringList blocks = {
      tr("Vexo %1\n"
         "Copyright (C) Brevicor. All rights reserved.\n"
         "Vexo is provided \"as is\", without warranty of any kind, express or\n"
         "implied, including but not limited to the warranties of merchantability,\n"
         "fitness for a particular purpose and noninfringement. In no event shall\n"
         "the authors be liable for any claim, damages or other liability arising\n"
         "from the use of the program or of devices commissioned with it.")
          .arg(QString::fromStdString(GetFileVersionText())),
      tr("Qt %1\n"
         "Vexo uses the Qt toolkit under the terms of the GNU Lesser General Public\n"
         "License, version 3. Qt is a trademark of The Qt Company Ltd. The Qt\n"
         "libraries are linked dynamically and may be replaced by the user.")
          .arg(QString::fromLatin1(qVersion())),
      tr("Python %1\n"
         "Vexo embeds the Python interpreter, distributed under the Python Software\n"
         "Foundation License, version 2. Copyright (C) 2001 Python Software\n"
         "Foundation; all rights reserved. Python is a registered trademark of the\n"
         "Python Software Foundation.")
          .arg(QStringLiteral(PY_VERSION)),
      tr("QScintilla %1\n"
         "The script editor of Vexo is built on the QScintilla editing component,\n"
         "Copyright (C) Riverbank Computing Limited, used under the terms of the\n"
         "GNU General Public License, version 3.")
          .arg(QStringLiteral(QSCINTILLA_VERSION_STR)),
  };
  // An empty line separates each block from the next.
  return blocks.join(QStringLiteral("\n\n"));
}

void TFormAbout::LblWebLinkClick() {
  // The label's text is the web address that FormCreate put there. It is passed on as a URL.
  vexo::OpenInBrowser(QUrl(LblWebLink->text()));
}

void TFormAbout::LblEMailLinkClick() {
  // The mailto: prefix turns the shown address into a link that the desktop hands to its mail
  // program.
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + LblEMailLink->text()));
}
