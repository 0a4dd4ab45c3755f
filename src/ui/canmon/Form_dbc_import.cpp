/*
 * Builds the dialog in which the user picks which messages of a parsed DBC database to import, and
 * whether they replace or extend the object list. It also formats the translated summaries shown
 * after an import or export. The dialog lists one checkable row per message in database order, all
 * checked at first, so Picked() yields flags that match db.Messages by index. Syntax errors, when
 * there are any, appear in a read-only box above the list.
 */
#include "canmon/Form_dbc_import.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string &text) {
  return QString::fromStdString(text);
}

// Up to this many notes are listed; the rest are counted.
constexpr int ShownNotes = 20;

// Returns an empty string for no notes, so callers can append the result unconditionally.
// Otherwise it gives a blank line, the heading and one "- " line per note, up to ShownNotes; for
// example 25 notes give 20 lines and then "... and 5 more.".
QString NotesText(const QString &heading, const std::vector<std::string> &notes) {
  if (notes.empty()) return {};
  QString out = QStringLiteral("\n\n") + heading;
  for (size_t i = 0; i < notes.size() && i < static_cast<size_t>(ShownNotes); ++i)
    out += QStringLiteral("\n- ") + Q(notes[i]);
  if (notes.size() > static_cast<size_t>(ShownNotes))
    out += QStringLiteral("\n") + QCoreApplication::translate("TFormDbcImport", "... and %n more.", nullptr,
                                                              static_cast<int>(notes.size()) - ShownNotes);
  return out;
}

} // namespace

TFormDbcImport::TFormDbcImport(const DDbcDatabase &db, const QString &path, bool replaceByDefault,
                               QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormDbcImport"));
  setWindowTitle(tr("Import DBC file"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("File: %1").arg(path), this));
  if (!db.Errors.empty()) {
    auto *warning = new QLabel(tr("The file has %n syntax error(s); the statements named below were skipped. "
                                  "OK imports what could be read.",
                                  nullptr, static_cast<int>(db.Errors.size())),
                               this);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    EdErrors = new QPlainTextEdit(this);
    EdErrors->setObjectName(QStringLiteral("EdErrors"));
    EdErrors->setReadOnly(true);
    QStringList lines;
    for (const DDbcIssue &e : db.Errors)
      lines << Q(IssueText(e));
    EdErrors->setPlainText(lines.join(QLatin1Char('\n')));
    // Sized for about five text lines, plus 12 pixels for the frame and margins.
    EdErrors->setFixedHeight(EdErrors->fontMetrics().height() * 5 + 12);
    layout->addWidget(EdErrors);
  }
  layout->addWidget(new QLabel(tr("Messages to import:"), this));
  ListMessages = new QListWidget(this);
  ListMessages->setObjectName(QStringLiteral("ListMessages"));
  for (const DDbcMessage &m : db.Messages) {
    // Hex padded to 8 digits for extended and 3 for standard IDs; toUpper also upper-cases the
    // suffix, so a standard Id of 0x1A shows as "01AH".
    const QString id = QStringLiteral("%1h").arg(m.Id, m.Extended ? 8 : 3, 16, QLatin1Char('0')).toUpper();
    auto *item =
        new QListWidgetItem(tr("%1   ID %2%3, %n signal(s)", nullptr, static_cast<int>(m.Signals.size()))
                                .arg(Q(m.Name), id, m.Extended ? tr(" (extended)") : QString()),
                            ListMessages);
    // Checked by default, so OK imports every message unless the user unchecks some.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  layout->addWidget(ListMessages, 1);
  auto *row = new QHBoxLayout();
  auto *all = new QPushButton(tr("All"), this);
  auto *none = new QPushButton(tr("None"), this);
  LblCount = new QLabel(this);
  row->addWidget(all);
  row->addWidget(none);
  row->addStretch(1);
  row->addWidget(LblCount);
  layout->addLayout(row);
  RbReplace = new QRadioButton(tr("Replace the objects of the list"), this);
  RbAdd = new QRadioButton(tr("Add to the objects of the list"), this);
  (replaceByDefault ? RbReplace : RbAdd)->setChecked(true);
  layout->addWidget(RbReplace);
  layout->addWidget(RbAdd);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(all, &QPushButton::clicked, this, [this] { SetAllPicked(true); });
  connect(none, &QPushButton::clicked, this, [this] { SetAllPicked(false); });
  // itemChanged fires on each check toggle, including those SetAllPicked makes, so the label stays
  // current after All and None.
  connect(ListMessages, &QListWidget::itemChanged, this, [this] { UpdateCount(); });
  // The connection is made after the items exist, so no signal has filled the label yet; this call
  // sets the starting count.
  UpdateCount();
  resize(520, 460);
}

// One flag per row in list order, which is the order of db.Messages given to the constructor.
std::vector<bool> TFormDbcImport::Picked() const {
  std::vector<bool> out;
  for (int i = 0; i < ListMessages->count(); ++i)
    out.push_back(ListMessages->item(i)->checkState() == Qt::Checked);
  return out;
}

bool TFormDbcImport::Replace() const {
  return RbReplace->isChecked();
}

void TFormDbcImport::SetAllPicked(bool picked) {
  for (int i = 0; i < ListMessages->count(); ++i)
    ListMessages->item(i)->setCheckState(picked ? Qt::Checked : Qt::Unchecked);
}

void TFormDbcImport::UpdateCount() {
  int n = 0;
  for (int i = 0; i < ListMessages->count(); ++i)
    n += ListMessages->item(i)->checkState() == Qt::Checked ? 1 : 0;
  LblCount->setText(tr("%1 of %2 picked").arg(n).arg(ListMessages->count()));
}

// The first line always counts messages and signals. Each skipped category is listed only when its
// count is above zero, and the whole "Skipped" section is left out when every count is zero; for
// example 3 attributes and no comments give the single line "- 3 attribute statement(s)". Syntax
// errors come from the caller because the summary does not carry them.
QString DbcImportSummaryText(const DDbcImportSummary &s, int syntaxErrors) {
  QString out = QCoreApplication::translate("TFormDbcImport", "Imported %n message(s)", nullptr, s.Messages) +
                QStringLiteral(" ") +
                QCoreApplication::translate("TFormDbcImport", "with %n signal(s).", nullptr, s.Signals);
  QStringList skipped;
  if (s.SkippedAttributes > 0)
    skipped << QCoreApplication::translate("TFormDbcImport", "%n attribute statement(s)", nullptr,
                                           s.SkippedAttributes);
  if (s.SkippedComments > 0)
    skipped << QCoreApplication::translate("TFormDbcImport", "%n comment(s)", nullptr, s.SkippedComments);
  if (s.SkippedOther > 0)
    skipped << QCoreApplication::translate("TFormDbcImport",
                                           "%n other statement(s) (nodes, signal groups, unknown keywords)",
                                           nullptr, s.SkippedOther);
  if (syntaxErrors > 0)
    skipped << QCoreApplication::translate("TFormDbcImport", "%n statement(s) with a syntax error", nullptr,
                                           syntaxErrors);
  if (!skipped.isEmpty())
    out +=
        QStringLiteral("\n\n") +
        QCoreApplication::translate("TFormDbcImport", "Skipped, as the monitor cannot hold them:", nullptr) +
        QStringLiteral("\n- ") + skipped.join(QStringLiteral("\n- "));
  out += NotesText(QCoreApplication::translate("TFormDbcImport", "Left out or changed:", nullptr), s.Notes);
  return out;
}

// Same opening line and notes as the import summary, without a skipped section.
QString DbcExportSummaryText(const DDbcExportSummary &s) {
  QString out = QCoreApplication::translate("TFormDbcImport", "Exported %n message(s)", nullptr, s.Messages) +
                QStringLiteral(" ") +
                QCoreApplication::translate("TFormDbcImport", "with %n signal(s).", nullptr, s.Signals);
  out += NotesText(QCoreApplication::translate("TFormDbcImport", "Left out or changed:", nullptr), s.Notes);
  return out;
}
