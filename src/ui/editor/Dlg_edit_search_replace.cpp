/*
 * Builds the search and replace dialog and moves values between its widgets and State. A showing
 * runs FormShow (State into the widgets), exec, OKBtnClick on Search (texts to the top of the
 * histories) and then FormClose, which copies the widgets back into State whether the dialog was
 * accepted or cancelled. An event filter on both combo boxes and their line edits makes Up at the
 * top of a history load the text held in State. StoreSettings and RestoreSettings keep geometry,
 * options and both histories under one settings section. RestoreSettings also copies the restored
 * options into State but clears its texts and replace mode.
 */
#include "editor/Dlg_edit_search_replace.h"

#include "base/App_par.h"
#include "controls/App_gui_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// StoreSettings and RestoreSettings both write and read every key under this section, so the two
// must agree on the key names.
const char *const Section = "TDlgEditSearchReplace";

// Returns the entries in list order, so index 0 is the newest entry, because FileIntoHistory
// always inserts at 0.
QStringList Items(const QComboBox *box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i)
    list << box->itemText(i);
  return list;
}

} // namespace

TDlgEditSearchReplace::TDlgEditSearchReplace(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DlgEditSearchReplace"));
  setWindowTitle(tr("Search/Replace"));
  PrepareForm(this);

  auto *grid = new QGridLayout;
  // NoInsert keeps Enter from adding entries, so a history grows only through FileIntoHistory. The
  // filter goes on the combo and on its line edit because typing keys arrive at the line edit.
  auto makeCombo = [this](const char *name) {
    auto *box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(320);
    QFont font(QStringLiteral("Courier New"));
    // Falls back to the system's fixed-pitch font when the named family is not installed.
    if (!FontInstalled(font.family())) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    box->setFont(font);
    box->installEventFilter(this);
    box->lineEdit()->installEventFilter(this);
    return box;
  };
  ComboBoxTextSearch = makeCombo("ComboBoxTextSearch");
  ComboBoxTextReplace = makeCombo("ComboBoxTextReplace");
  CheckBoxReplace = new QCheckBox(tr("&Replace with:"), this);
  auto *searchLabel = new QLabel(tr("Search for:"), this);
  searchLabel->setBuddy(ComboBoxTextSearch);
  grid->addWidget(searchLabel, 0, 0);
  grid->addWidget(ComboBoxTextSearch, 0, 1);
  grid->addWidget(CheckBoxReplace, 1, 0);
  grid->addWidget(ComboBoxTextReplace, 1, 1);

  auto *type = new QGroupBox(tr("Type"), this);
  auto *typeLayout = new QVBoxLayout(type);
  RadioButtonTypeLiteralSearch = new QRadioButton(tr("&Literal"), type);
  RadioButtonTypeWordSearch = new QRadioButton(tr("&Word search"), type);
  RadioButtonTypeRegExpSearch = new QRadioButton(tr("R&egular expression"), type);
  for (auto *r : {RadioButtonTypeLiteralSearch, RadioButtonTypeWordSearch, RadioButtonTypeRegExpSearch})
    typeLayout->addWidget(r);
  RadioButtonTypeLiteralSearch->setChecked(true);

  auto *options = new QGroupBox(tr("Options"), this);
  auto *optLayout = new QVBoxLayout(options);
  CheckBoxOptCaseSensitive = new QCheckBox(tr("&Case sensitive"), options);
  CheckBoxOptWrapSearch = new QCheckBox(tr("Wra&p search"), options);
  CheckBoxOptBackwardSearch = new QCheckBox(tr("&Backward search"), options);
  for (auto *c : {CheckBoxOptCaseSensitive, CheckBoxOptWrapSearch, CheckBoxOptBackwardSearch})
    optLayout->addWidget(c);
  // These defaults match the defaults RestoreSettings uses when a key is missing.
  CheckBoxOptWrapSearch->setChecked(true);

  auto *replaceOptions = new QWidget(this);
  auto *replaceLayout = new QVBoxLayout(replaceOptions);
  replaceLayout->setContentsMargins(0, 8, 0, 0);
  CheckBoxReplaceAll = new QCheckBox(tr("Replace &all"), replaceOptions);
  CheckBoxConfirmation = new QCheckBox(tr("C&onfirmation"), replaceOptions);
  CheckBoxReplaceAll->setChecked(true);
  CheckBoxConfirmation->setChecked(true);
  replaceLayout->addWidget(CheckBoxReplaceAll);
  replaceLayout->addWidget(CheckBoxConfirmation);
  replaceLayout->addStretch();

  auto *groups = new QHBoxLayout;
  groups->addWidget(type);
  groups->addWidget(options);
  groups->addWidget(replaceOptions);

  auto *buttons = new QDialogButtonBox(this);
  OKBtn = buttons->addButton(tr("Search"), QDialogButtonBox::AcceptRole);
  CancelBtn = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  OKBtn->setDefault(true);
  // OKBtnClick runs before accept, so the histories are filed before exec returns. FormClose then
  // reads currentText from index 0, which holds the same text.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    OKBtnClick();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // State.ReplaceMode follows the box at once, because UpdateEnabling and OKBtnClick read State
  // rather than the box.
  connect(CheckBoxReplace, &QCheckBox::toggled, this, [this](bool on) {
    State.ReplaceMode = on;
    UpdateEnabling();
  });

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(groups);
  layout->addWidget(buttons);
}

// Reads State.ReplaceMode, not the check box, so State must be set before this is called.
void TDlgEditSearchReplace::UpdateEnabling() {
  ComboBoxTextReplace->setEnabled(State.ReplaceMode);
  CheckBoxReplaceAll->setEnabled(State.ReplaceMode);
  CheckBoxConfirmation->setEnabled(State.ReplaceMode);
}

bool TDlgEditSearchReplace::Execute() {
  FormShow();
  const bool ok = exec() == QDialog::Accepted;
  FormClose();
  return ok;
}

void TDlgEditSearchReplace::FormShow() {
  {
    // Blocking keeps the toggled handler from running during the fill. UpdateEnabling is called
    // explicitly afterwards, because no toggled signal arrives when the check state does not
    // change.
    const QSignalBlocker block(CheckBoxReplace);
    CheckBoxReplace->setChecked(State.ReplaceMode);
  }
  UpdateEnabling();
  // The boxes open with the last used texts; the editor's word is one Up key away.
  // Without a history yet, the editor's word is the best guess.
  ComboBoxTextSearch->setCurrentIndex(ComboBoxTextSearch->count() > 0 ? 0 : -1);
  if (ComboBoxTextSearch->count() == 0)
    ComboBoxTextSearch->setEditText(QString::fromStdString(State.SearchText));
  // Outside replace mode the replace box is emptied, so FormClose takes an empty ReplaceText
  // unless one is typed.
  if (State.ReplaceMode && ComboBoxTextReplace->count() > 0) {
    ComboBoxTextReplace->setCurrentIndex(0);
  } else {
    ComboBoxTextReplace->setCurrentIndex(-1);
    ComboBoxTextReplace->setEditText(QString());
  }
  ComboBoxTextSearch->setFocus();
  // Selecting all makes the first keystroke replace the preset text.
  ComboBoxTextSearch->lineEdit()->selectAll();
}

// Reads the text first, because removing the current item can change what the edit shows. Then it
// drops every case-insensitive match, scanning backwards so each removal leaves unvisited indexes
// in place. For example, ["Foo", "bar"] with "BAR" becomes ["BAR", "Foo"]; the newest spelling
// wins.
void TDlgEditSearchReplace::FileIntoHistory(QComboBox *box) {
  const QString text = box->currentText();
  for (int i = box->count() - 1; i >= 0; --i)
    if (box->itemText(i).compare(text, Qt::CaseInsensitive) == 0) box->removeItem(i);
  box->insertItem(0, text);
  // Keeps currentText equal to the filed text for FormClose.
  box->setCurrentIndex(0);
}

void TDlgEditSearchReplace::OKBtnClick() {
  FileIntoHistory(ComboBoxTextSearch);
  if (State.ReplaceMode) FileIntoHistory(ComboBoxTextReplace);
}

void TDlgEditSearchReplace::FormClose() {
  State.SearchText = ComboBoxTextSearch->currentText().toStdString();
  State.ReplaceText = ComboBoxTextReplace->currentText().toStdString();
  State.ReplaceMode = CheckBoxReplace->isChecked();
  // Literal has no field: it is what remains when neither WordSearch nor RegExp is set.
  State.WordSearch = RadioButtonTypeWordSearch->isChecked();
  State.RegExp = RadioButtonTypeRegExpSearch->isChecked();
  State.CaseSensitive = CheckBoxOptCaseSensitive->isChecked();
  State.Wrap = CheckBoxOptWrapSearch->isChecked();
  State.Backward = CheckBoxOptBackwardSearch->isChecked();
  State.ReplaceAll = CheckBoxReplaceAll->isChecked();
  State.Confirmation = CheckBoxConfirmation->isChecked();
}

bool TDlgEditSearchReplace::eventFilter(QObject *watched, QEvent *event) {
  // The filter sees events of both the combo and its line edit, so both are compared for each box.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Up) {
    const bool search = watched == ComboBoxTextSearch || watched == ComboBoxTextSearch->lineEdit();
    const bool replace = watched == ComboBoxTextReplace || watched == ComboBoxTextReplace->lineEdit();
    QComboBox *box = search ? ComboBoxTextSearch : replace ? ComboBoxTextReplace : nullptr;
    // currentIndex is 0 at the top of the history and -1 when the text is typed or preset. Any
    // other Up falls through to the combo's own handling.
    if (box && box->currentIndex() <= 0) {
      // Up at the top of the history brings the editor's word or selection.
      box->setCurrentIndex(-1);
      box->setEditText(QString::fromStdString(search ? State.SearchText : State.ReplaceText));
      // Consuming the key keeps the combo from moving its index afterwards.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TDlgEditSearchReplace::StoreSettings(DAppPar &par) const {
  // The geometry is stored as base64 because the settings hold strings.
  par.WriteIniString(Section, "Geometry", saveGeometry().toBase64().toStdString());
  // Literal is not written; RestoreSettings falls back to it when neither WordSearch nor
  // RegExpSearch is set.
  const std::pair<const char *, const QAbstractButton *> checks[] = {
      {"WordSearch", RadioButtonTypeWordSearch},     {"RegExpSearch", RadioButtonTypeRegExpSearch},
      {"CaseSensitive", CheckBoxOptCaseSensitive},   {"WrapSearch", CheckBoxOptWrapSearch},
      {"BackwardSearch", CheckBoxOptBackwardSearch}, {"ReplaceAll", CheckBoxReplaceAll},
      {"Confirmation", CheckBoxConfirmation},
  };
  for (const auto &[key, button] : checks)
    par.WriteIniInt(Section, key, button->isChecked() ? 1 : 0);
  const std::pair<const char *, const QComboBox *> histories[] = {{"SearchHistory", ComboBoxTextSearch},
                                                                  {"ReplaceHistory", ComboBoxTextReplace}};
  for (const auto &[key, box] : histories) {
    const QStringList items = Items(box);
    // Two entries give SearchHistoryCount=2, SearchHistory0 (newest) and SearchHistory1.
    par.WriteIniInt(Section, std::string(key) + "Count", int(items.size()));
    for (int i = 0; i < items.size(); ++i)
      par.WriteIniString(Section, key + std::to_string(i), items[i].toStdString());
  }
}

void TDlgEditSearchReplace::RestoreSettings(const DAppPar &par) {
  const QByteArray geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(par.ReadIniString(Section, "Geometry", "")));
  // A missing key reads as an empty string and decodes to nothing, which leaves the default
  // placement.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  // WordSearch wins when both flags are stored as set.
  if (par.ReadIniInt(Section, "WordSearch", 0))
    RadioButtonTypeWordSearch->setChecked(true);
  else if (par.ReadIniInt(Section, "RegExpSearch", 0))
    RadioButtonTypeRegExpSearch->setChecked(true);
  else
    RadioButtonTypeLiteralSearch->setChecked(true);
  // The third value is the default for a missing key.
  const std::tuple<const char *, QAbstractButton *, int> checks[] = {
      {"CaseSensitive", CheckBoxOptCaseSensitive, 0},   {"WrapSearch", CheckBoxOptWrapSearch, 1},
      {"BackwardSearch", CheckBoxOptBackwardSearch, 0}, {"ReplaceAll", CheckBoxReplaceAll, 1},
      {"Confirmation", CheckBoxConfirmation, 1},
  };
  for (const auto &[key, button, def] : checks)
    button->setChecked(par.ReadIniInt(Section, key, def) != 0);
  const std::pair<const char *, QComboBox *> histories[] = {{"SearchHistory", ComboBoxTextSearch},
                                                            {"ReplaceHistory", ComboBoxTextReplace}};
  for (const auto &[key, box] : histories) {
    // Cleared first so that a second restore replaces the list instead of appending to it; a
    // missing entry is added as an empty string.
    box->clear();
    const int count = par.ReadIniInt(Section, std::string(key) + "Count", 0);
    for (int i = 0; i < count; ++i)
      box->addItem(QString::fromStdString(par.ReadIniString(Section, key + std::to_string(i), "")));
  }
  FormClose(); // the options take effect for find next before the dialog is shown
  // FormClose also took the texts the reloaded combos show. They are cleared so that State carries
  // no text until the editor sets one.
  State.SearchText.clear();
  State.ReplaceText.clear();
  // CheckBoxReplace is not persisted, so replace mode always starts off.
  State.ReplaceMode = false;
}
