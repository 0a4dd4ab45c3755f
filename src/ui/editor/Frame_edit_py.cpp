/*
 * Wraps one Scintilla control (TDScintilla) as a Python editor: SetupEditor styles it,
 * LoadFromFile and SaveToFile move UTF-8 text between file and control, and the TFrameEdit tabs
 * drive it through the small accessors at the end. Keys reach EditKeyDown through TDScintilla's
 * hook before the control sees them, and dispatch there to folding, line moves, search and the
 * completion popup. Search and replace run in DxSearchReplace through two short-lived adapters,
 * TSciSearchText and TSciSearchUi, built anew for each call. The control's single target range is
 * shared by search, replace, occurrence highlighting, ShowRange and InsertCompletion, so code that
 * borrows it for its own use puts it back.
 */
#include "editor/Frame_edit_py.h"

#include "base/File_util.h"
#include "controls/App_gui_util.h"
#include "editor/Dlg_edit_search_replace.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// Packs red into the low byte, green into the next and blue into the third, the 0xBBGGRR layout
// Scintilla's colour messages take: Rgb(255, 0, 0) is 0xFF and Rgb(0, 0, 255) is 0xFF0000.
constexpr long Rgb(int r, int g, int b) {
  return long(r) | (long(g) << 8) | (long(b) << 16);
}

// Keyword list 0 for the Python lexer, set in SetupEditor.
const char *const Keywords0 =
    "and as assert break class continue def del elif else except exec finally for from "
    "global if import in is lambda not or pass print raise return try while with yield";
// Keyword list 1, styled separately from list 0 by the lexer.
const char *const Keywords1 =
    "__doc__ __name__ __future__ __import__ __iter__ __dict__ __methods__ __members__ __class__ __bases__ "
    "abs "
    "apply as buffer callable chr cmp coerce compile complex delattr dict dir divmod eval execfile False "
    "file "
    "filter float getattr globals hasattr hash help hex id input int intern isinstance issubclass iter len "
    "list "
    "locals long None NotImplemented map max min next oct open ord pow range raw_input reduce reload repr "
    "round "
    "self setattr slice str True tuple type unichr unicode vars xrange zip Sp Gp SpGp_NodeId SpGp_Timeout "
    "SpGp_TxCobId SpGp_RxCobId Spx Gpx SpxGpx_NodeId SpxGpx_Timeout SpxGpx_TxCobId SpxGpx_RxCobId Delay "
    "Clock "
    "DiffClock Scale ScaleDbl DefUserVar Addr Boost BoostShot MpuSet MpuGet";

// Besides the three bracket pairs, angle brackets count too, so EditUpdateUI highlights a matching
// '<' and '>'.
bool IsBrace(int c) {
  switch (c) {
  case '(':
  case ')':
  case '[':
  case ']':
  case '{':
  case '}':
  case '<':
  case '>':
    return true;
  default:
    return false;
  }
}

// The search engine's view of the control's text.
class TSciSearchText : public DSearchText {
public:
  explicit TSciSearchText(TFrameEditPy &frame) : F(frame) {}
  // A length in bytes, like every position the adapter reports, since the control holds UTF-8.
  int Length() const override { return int(F.Sci(QsciScintillaBase::SCI_GETLENGTH)); }
  // Offsets are clamped to the text and end is never taken below start: on a 10-byte text, (-5, 3)
  // gives bytes 0 to 3 and (12, 20) gives an empty string. Each call copies the whole document
  // through Bytes.
  std::string TextRange(int start, int end) const override {
    const QByteArray all = F.Bytes();
    start = std::clamp(start, 0, int(all.size()));
    end = std::clamp(end, start, int(all.size()));
    return all.mid(start, end - start).toStdString();
  }
  int SelectionStart() const override { return int(F.Sci(QsciScintillaBase::SCI_GETSELECTIONSTART)); }
  int SelectionEnd() const override { return int(F.Sci(QsciScintillaBase::SCI_GETSELECTIONEND)); }
  void WordAround(int pos, int &start, int &end) const override {
    start = int(F.Sci(QsciScintillaBase::SCI_WORDSTARTPOSITION, pos, 1));
    end = int(F.Sci(QsciScintillaBase::SCI_WORDENDPOSITION, pos, 1));
  }
  // A to below from searches backward. The flags go to the control as given, with the C++11 regex
  // flag added when SearchRegExp is set. What and flags are kept so that ReplaceTarget can repeat
  // this exact search, which works only inside the same DxSearchReplace call, because the adapter
  // lives for one call.
  int Find(const std::string &what, int flags, int from, int to, int &matchEnd) override {
    if (what.empty()) return -1;
    // Regular expressions in the ECMAScript dialect, the same as the engine's own text.
    const long sciFlags = (flags & SearchRegExp) ? (flags | QsciScintillaBase::SCFIND_CXX11REGEX) : flags;
    F.Sci(QsciScintillaBase::SCI_SETSEARCHFLAGS, sciFlags);
    LastWhat = what;
    LastFlags = sciFlags;
    const bool back = to < from;
    for (;;) {
      F.Sci(QsciScintillaBase::SCI_SETTARGETSTART, from);
      F.Sci(QsciScintillaBase::SCI_SETTARGETEND, to);
      const long found =
          F.Edit->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET, what.size(), what.c_str());
      if (found < 0) return -1;
      const long end = F.Sci(QsciScintillaBase::SCI_GETTARGETEND);
      if (end > found) {
        matchEnd = int(end);
        return int(found);
      }
      // Empty matches are skipped: replacing one would never move on.
      from = back ? int(found) - 1 : int(found) + 1;
      if (back ? from <= to : from >= to) return -1;
    }
  }
  // Returns the control's answer, the length of the inserted text, after replacing the current
  // target, which Find or ShowRange left on the match.
  int ReplaceTarget(const std::string &text, bool regExp) override {
    if (regExp) {
      // The groups belong to the control's last search, and a repaint (behind a question) may
      // have searched since: match the target again first.
      F.Sci(QsciScintillaBase::SCI_SETSEARCHFLAGS, LastFlags);
      F.Edit->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET, LastWhat.size(), LastWhat.c_str());
    }
    return int(F.Edit->SendScintilla(regExp ? QsciScintillaBase::SCI_REPLACETARGETRE
                                            : QsciScintillaBase::SCI_REPLACETARGET,
                                     text.size(), text.c_str()));
  }
  void ShowRange(int start, int end) override { F.ShowRange(start, end); }

private:
  TFrameEditPy &F;
  std::string LastWhat;
  long LastFlags = 0;
};

class TSciSearchUi : public DSearchUi {
public:
  TSciSearchUi(TFrameEditPy &frame, TDlgEditSearchReplace *dialog) : F(frame), Dialog(dialog) {}
  // Returns false when no dialog was given.
  bool ExecuteDialog(DSearchDialogState &) override { return Dialog && Dialog->Execute(); }
  void NotFound(const std::string &text) override {
    AppMessageBox(QStringLiteral("\"") + QString::fromStdString(text) + TFrameEditPy::tr("\" not found !"),
                  MbIconInformation);
  }
  DReplaceAnswer AskReplace(const std::string &search, const std::string &replace) override {
    const int answer =
        AppMessageBox(TFrameEditPy::tr("Replace \"%1\" with \"%2\" ?")
                          .arg(QString::fromStdString(search), QString::fromStdString(replace)),
                      MbYesNoCancel | MbIconQuestion);
    // Anything but Yes or No, a closed box included, ends the replace as Cancel.
    return answer == IdYes  ? DReplaceAnswer::Yes
           : answer == IdNo ? DReplaceAnswer::No
                            : DReplaceAnswer::Cancel;
  }
  void Replaced(int count) override {
    AppMessageBox(TFrameEditPy::tr("Replaced %1 time(s).").arg(count), MbIconInformation);
  }
  // Switching off clears the marks. The repaint then calls HighlightOccurrences(true), but with
  // the selection unchanged it returns early, so the marks stay off until the selection moves.
  void Highlight(bool enabled) override {
    F.HighlightOccurrences(enabled);
    F.Edit->viewport()->update();
  }

private:
  TFrameEditPy &F;
  TDlgEditSearchReplace *Dialog;
};

} // namespace

// --- TDScintilla

TDScintilla::TDScintilla(QWidget *parent) : QsciScintilla(parent) {}

// Accepting a ShortcutOverride makes Qt deliver the key as a normal key press instead of firing
// the window shortcut, so it then arrives in keyPressEvent and the OnKeyDown hook. The keys listed
// here are the ones EditKeyDown acts on.
bool TDScintilla::event(QEvent *e) {
  // The editor's own keys win over window shortcuts while it has the focus (Ctrl+F3 is also the
  // window's "Open"): a consumed key is offered to the hook first.
  if (e->type() == QEvent::ShortcutOverride && OnKeyDown) {
    auto *k = static_cast<QKeyEvent *>(e);
    // Masking drops the keypad and meta bits, so a keypad key still compares equal to the plain
    // combination.
    const auto mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = k->key();
    const bool own = (mods == Qt::ControlModifier &&
                      (key == Qt::Key_F || key == Qt::Key_K || key == Qt::Key_R || key == Qt::Key_F3 ||
                       key == Qt::Key_Space || key == Qt::Key_PageUp || key == Qt::Key_PageDown)) ||
                     (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_K) ||
                     (mods == Qt::NoModifier && key == Qt::Key_F3);
    if (own) {
      e->accept();
      return true;
    }
  }
  return QsciScintilla::event(e);
}

// The hook gets each key first; a key it consumes never reaches the control.
void TDScintilla::keyPressEvent(QKeyEvent *e) {
  if (OnKeyDown && OnKeyDown(e)) {
    e->accept();
    return;
  }
  // Ctrl+F, Ctrl+K, Ctrl+R, Ctrl+S and Ctrl+blank never reach the text.
  if (e->modifiers() & Qt::ControlModifier) {
    const QString t = e->text();
    if (!t.isEmpty()) {
      const ushort c = t.at(0).unicode();
      // Text control characters that Ctrl combinations produce would otherwise be typed into the
      // script.
      if (c == 6 || c == 11 || c == 18 || c == 19 || c == ' ') {
        e->accept();
        return;
      }
    }
  }
  QsciScintilla::keyPressEvent(e);
}

void TDScintilla::mousePressEvent(QMouseEvent *e) {
  // Runs before the control moves the caret, so WordMode is reset and the popup hidden before
  // EditUpdateUI sees the new position.
  if (OnClick) OnClick();
  QsciScintilla::mousePressEvent(e);
}

void TDScintilla::mouseDoubleClickEvent(QMouseEvent *e) {
  if (OnClick) OnClick();
  QsciScintilla::mouseDoubleClickEvent(e);
}

// --- TFrameEditPy

TFrameEditPy::TFrameEditPy(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Edit = new TDScintilla(this);
  Edit->setObjectName(QStringLiteral("Edit"));
  layout->addWidget(Edit);
  // The hooks are set before SetupEditor and before any text exists, so no key or click can reach
  // the control without them.
  Edit->OnKeyDown = [this](QKeyEvent *e) { return EditKeyDown(e); };
  Edit->OnClick = [this] { EditClick(); };
  connect(Edit, &QsciScintillaBase::SCN_CHARADDED, this, [this](int ch) { EditCharAdded(ch); });
  connect(Edit, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { EditUpdateUI(); });
  // Every repaint re-runs the occurrence marks; HighlightOccurrences keeps this cheap by returning
  // at once while the selection is unchanged.
  connect(Edit, &QsciScintillaBase::SCN_PAINTED, this, [this] { HighlightOccurrences(true); });
  SetupEditor();
}

long TFrameEditPy::Sci(unsigned int msg, unsigned long wParam, long lParam) const {
  return Edit->SendScintilla(msg, wParam, lParam);
}

void TFrameEditPy::SetupEditor() {
  using S = QsciScintillaBase;
  // The UTF-8 code page makes every position a byte offset into the UTF-8 text that Bytes returns;
  // the search adapter and completion slicing rely on this.
  Sci(S::SCI_SETCODEPAGE, S::SC_CP_UTF8);
  Sci(S::SCI_SETLEXER, S::SCLEX_PYTHON);
  Edit->SendScintilla(S::SCI_SETKEYWORDS, 0ul, Keywords0);
  Edit->SendScintilla(S::SCI_SETKEYWORDS, 1ul, Keywords1);
  // Without either font the system's fixed font keeps the columns aligned.
  QString font = QStringLiteral("Source Code Pro Medium");
  if (!FontInstalled(font)) font = QStringLiteral("Courier New");
  if (!FontInstalled(font)) font = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  // The font and size go to the default style before STYLECLEARALL, which copies the default style
  // into all others; the per-style colours come after it, or the copy would wipe them.
  Edit->SendScintilla(S::SCI_STYLESETFONT, S::STYLE_DEFAULT, font.toUtf8().constData());
  Sci(S::SCI_STYLESETSIZE, S::STYLE_DEFAULT, 10);
  Sci(S::SCI_SETEDGEMODE, 1);
  Sci(S::SCI_SETCARETLINEBACK, Rgb(240, 251, 255));
  Sci(S::SCI_SETCARETLINEVISIBLE, 1);
  // A tab shows 3 columns and indenting inserts spaces, in step with the indent of 3 set further
  // down.
  Sci(S::SCI_SETTABWIDTH, 3);
  Sci(S::SCI_SETUSETABS, 0);
  Sci(S::SCI_SETMULTIPLESELECTION, 1);
  Sci(S::SCI_SETMULTIPASTE, 1);
  Sci(S::SCI_SETADDITIONALSELECTIONTYPING, 1);
  Sci(S::SCI_SETVIRTUALSPACEOPTIONS, 3);
  Sci(S::SCI_STYLECLEARALL);
  // Doc strings (6, 7) are the first lines of every example: a colour of their own that still
  // reads well on white.
  const std::pair<int, long> fore[] = {
      {1, Rgb(0, 128, 0)},     {2, Rgb(65, 105, 225)},  {3, Rgb(163, 73, 164)},  {4, Rgb(163, 73, 164)},
      {5, Rgb(93, 121, 158)},  {6, Rgb(136, 0, 21)},    {7, Rgb(100, 100, 130)}, {8, Rgb(185, 122, 87)},
      {9, Rgb(185, 122, 87)},  {11, Rgb(64, 64, 64)},   {12, Rgb(136, 0, 21)},   {13, Rgb(255, 0, 0)},
      {14, Rgb(120, 153, 19)}, {15, Rgb(255, 127, 39)},
  };
  for (const auto &[style, colour] : fore)
    Sci(S::SCI_STYLESETFORE, style, colour);
  Sci(S::SCI_STYLESETBOLD, 5, 0);
  Sci(S::SCI_STYLESETFORE, S::STYLE_BRACELIGHT, Rgb(0, 0, 255));
  Sci(S::SCI_STYLESETBACK, S::STYLE_BRACELIGHT, Rgb(181, 230, 29));
  Sci(S::SCI_STYLESETFORE, S::STYLE_BRACEBAD, Rgb(255, 0, 0));
  Sci(S::SCI_STYLESETFORE, S::STYLE_INDENTGUIDE, Rgb(192, 192, 192));
  Sci(S::SCI_SETSELFORE, 1, Rgb(255, 255, 255));
  Sci(S::SCI_SETSELBACK, 1, Rgb(112, 146, 190));
  // Margin 0 shows line numbers, 40 pixels wide, in a smaller grey face.
  Sci(S::SCI_SETMARGINWIDTHN, 0, 40);
  Sci(S::SCI_STYLESETFORE, S::STYLE_LINENUMBER, Rgb(160, 160, 160));
  Sci(S::SCI_STYLESETSIZE, S::STYLE_LINENUMBER, 8);
  // These lexer properties make the Python lexer compute fold levels, which margin 2 draws with
  // the box markers defined below.
  Edit->SendScintilla(S::SCI_SETPROPERTY, "fold", "1");
  Edit->SendScintilla(S::SCI_SETPROPERTY, "fold.compact", "1");
  Sci(S::SCI_SETMARGINTYPEN, 2, S::SC_MARGIN_SYMBOL);
  Sci(S::SCI_SETMARGINMASKN, 2, long(S::SC_MASK_FOLDERS));
  Sci(S::SCI_SETMARGINSENSITIVEN, 2, 1);
  Sci(S::SCI_SETMARGINWIDTHN, 2, 20);
  const std::pair<int, int> markers[] = {
      {S::SC_MARKNUM_FOLDEREND, S::SC_MARK_BOXPLUSCONNECTED},
      {S::SC_MARKNUM_FOLDEROPENMID, S::SC_MARK_BOXMINUSCONNECTED},
      {S::SC_MARKNUM_FOLDERMIDTAIL, S::SC_MARK_TCORNER},
      {S::SC_MARKNUM_FOLDERTAIL, S::SC_MARK_LCORNER},
      {S::SC_MARKNUM_FOLDERSUB, S::SC_MARK_VLINE},
      {S::SC_MARKNUM_FOLDER, S::SC_MARK_BOXPLUS},
      {S::SC_MARKNUM_FOLDEROPEN, S::SC_MARK_BOXMINUS},
  };
  // Each fold marker gets the same grey box colours and an orange highlight for the block under
  // the caret, enabled by MARKERENABLEHIGHLIGHT.
  for (const auto &[number, shape] : markers) {
    Sci(S::SCI_MARKERDEFINE, number, shape);
    Sci(S::SCI_MARKERSETFORE, number, Rgb(232, 232, 232));
    Sci(S::SCI_MARKERSETBACK, number, Rgb(144, 144, 144));
    Sci(S::SCI_MARKERSETBACKSELECTED, number, Rgb(255, 127, 39));
  }
  Sci(S::SCI_SETAUTOMATICFOLD, 6);
  Sci(S::SCI_MARKERENABLEHIGHLIGHT, 1);
  Sci(S::SCI_SETINDENT, 3);
  Sci(S::SCI_SETINDENTATIONGUIDES, 1);
  Sci(S::SCI_SETTABINDENTS, 1);
  Sci(S::SCI_SETBACKSPACEUNINDENTS, 1);
  // Two translucent box indicators: magenta for the occurrences of the selection, red for the
  // error line. Both are filled and cleared by index through SETINDICATORCURRENT.
  Sci(S::SCI_INDICSETSTYLE, OccurrenceIndicator, S::INDIC_ROUNDBOX);
  Sci(S::SCI_INDICSETFORE, OccurrenceIndicator, Rgb(255, 0, 255));
  Sci(S::SCI_INDICSETALPHA, OccurrenceIndicator, 64);
  Sci(S::SCI_INDICSETSTYLE, ErrorIndicator, S::INDIC_ROUNDBOX);
  Sci(S::SCI_INDICSETFORE, ErrorIndicator, Rgb(255, 0, 0));
  Sci(S::SCI_INDICSETALPHA, ErrorIndicator, 64);
  // Removes any command Scintilla binds to Ctrl+Space, so the key stays with ShowCompletions in
  // EditKeyDown.
  Sci(S::SCI_ASSIGNCMDKEY, ' ' | (S::SCMOD_CTRL << 16), S::SCI_NULL);
  Sci(S::SCI_SETMARGINSENSITIVEN, 1, 1);
}

// On failure, reason gets a fixed text for a missing file or the reader's own message, and the
// control keeps its text. FileName and FileTime change only on success.
bool TFrameEditPy::LoadFromFile(const QString &path, QString *reason) {
  std::string text, why;
  const int rc = vexo::ReadFileText(path.toStdString(), text, &why);
  if (rc != vexo::FileOk) {
    if (reason)
      *reason = rc == vexo::FileMissing ? tr("The file does not exist.") : QString::fromStdString(why);
    return false;
  }
  const QByteArray bytes = QByteArray::fromStdString(text);
  QStringDecoder utf8(QStringDecoder::Utf8);
  // A single invalid UTF-8 sequence sends the whole file to Latin-1: a lone 0xE9 byte reads as é.
  // The control holds UTF-8 either way, and LoadedAsLatin1 records which decoding was used.
  QString decoded = utf8(bytes);
  LoadedAsLatin1 = utf8.hasError();
  if (LoadedAsLatin1) decoded = QString::fromLatin1(bytes);
  FileName = path;
  FileTime = QFileInfo(path).lastModified();
  SetText(decoded);
  // Emptying the undo buffer and setting the save point leave the fresh text unmodified and keep
  // undo from going back to the previous contents.
  EmptyUndoBuffer();
  Sci(QsciScintillaBase::SCI_SETSAVEPOINT);
  return true;
}

// Removes spaces and tabs at the end of each line but keeps its "\n" or "\r\n". The last line has
// no newline, so its next is size + 1, which still lets the loop run once for it and then stop.
// Example: "a \t\r\nb  " becomes "a\r\nb"; an empty text gives an empty result.
QByteArray TFrameEditPy::TrimmedBytes() const {
  const QByteArray all = Bytes();
  QByteArray out;
  out.reserve(all.size());
  qsizetype lineStart = 0;
  while (lineStart <= all.size()) {
    qsizetype eol = all.indexOf('\n', lineStart);
    const qsizetype next = eol < 0 ? all.size() + 1 : eol + 1;
    if (eol < 0) eol = all.size();
    qsizetype contentEnd = eol;
    // A CR before the LF is left out of the scan, so the blanks before it are trimmed and the CR
    // is copied back with the line ending.
    if (contentEnd > lineStart && all[contentEnd - 1] == '\r') --contentEnd;
    qsizetype trimmed = contentEnd;
    while (trimmed > lineStart && (all[trimmed - 1] == ' ' || all[trimmed - 1] == '\t'))
      --trimmed;
    out.append(all.constData() + lineStart, trimmed - lineStart);
    out.append(all.constData() + contentEnd, (next > all.size() ? all.size() : next) - contentEnd);
    lineStart = next;
  }
  return out;
}

bool TFrameEditPy::SaveToFile(const QString &path, QString *reason) {
  // Written first, trimmed in the editor afterwards: a failed save leaves the text untouched.
  std::string why;
  if (vexo::WriteFileAtomic(path.toStdString(), TrimmedBytes().toStdString(), &why) != 0) {
    if (reason) *reason = QString::fromStdString(why);
    return false;
  }
  // The save point is set after the trim, so the trim's edits count as saved, and FileTime is read
  // after the write, so the stored time is that of this save.
  FileName = path;
  TrimTrailingBlanks();
  Sci(QsciScintillaBase::SCI_SETSAVEPOINT);
  FileTime = QFileInfo(path).lastModified();
  return true;
}

// Each line's positions are read fresh, after the deletions in the lines before it have shifted
// the text. All deletions form one undo step, and the step is opened only when some line changes,
// so a text without trailing blanks leaves the undo history as it was.
void TFrameEditPy::TrimTrailingBlanks() {
  using S = QsciScintillaBase;
  const int lines = int(Sci(S::SCI_GETLINECOUNT));
  bool grouped = false;
  for (int line = 0; line < lines; ++line) {
    const long start = Sci(S::SCI_POSITIONFROMLINE, line);
    const long end = Sci(S::SCI_GETLINEENDPOSITION, line);
    long p = end;
    while (p > start) {
      const int c = int(Sci(S::SCI_GETCHARAT, p - 1));
      if (c != ' ' && c != '\t') break;
      --p;
    }
    if (p == end) continue;
    if (!grouped) {
      Sci(S::SCI_BEGINUNDOACTION);
      grouped = true;
    }
    Sci(S::SCI_SETTARGETSTART, p);
    Sci(S::SCI_SETTARGETEND, end);
    Edit->SendScintilla(S::SCI_REPLACETARGET, 0ul, "");
  }
  if (grouped) Sci(S::SCI_ENDUNDOACTION);
}

// Switching off clears the error indicator over the whole text, whatever line is given. For a line
// past the end, POSITIONFROMLINE gives -1, and nothing is marked.
void TFrameEditPy::MarkLine(int line, bool on) {
  using S = QsciScintillaBase;
  Sci(S::SCI_SETINDICATORCURRENT, ErrorIndicator);
  if (on) {
    const long start = Sci(S::SCI_POSITIONFROMLINE, line);
    const long end = Sci(S::SCI_GETLINEENDPOSITION, line);
    if (start < 0) return;
    Sci(S::SCI_INDICATORFILLRANGE, start, end - start);
    // EditKeyDown checks this flag and removes the mark on the next key.
    ErrorMarked = true;
  } else {
    ErrorMarked = false;
    Sci(S::SCI_INDICATORCLEARRANGE, 0, Sci(S::SCI_GETLENGTH));
  }
}

// Marks the other whole-word, case-sensitive matches of a single-line selection. The selection is
// cached, so repeated paints with the same selection cost only two messages.
void TFrameEditPy::HighlightOccurrences(bool enabled) {
  using S = QsciScintillaBase;
  const int selStart = int(Sci(S::SCI_GETSELECTIONSTART)), selEnd = int(Sci(S::SCI_GETSELECTIONEND));
  auto clear = [this] {
    Sci(S::SCI_SETINDICATORCURRENT, OccurrenceIndicator);
    Sci(S::SCI_INDICATORCLEARRANGE, 0, Sci(S::SCI_GETLENGTH));
    OccurrencesShown = false;
  };
  if (!enabled) {
    if (OccurrencesShown) clear();
    return;
  }
  if (selStart == LastSelStart && selEnd == LastSelEnd) return;
  LastSelStart = selStart;
  LastSelEnd = selEnd;
  if (OccurrencesShown) clear();
  if (selStart == selEnd) return;
  const QByteArray word = Bytes().mid(selStart, selEnd - selStart);
  if (word.isEmpty() || word.contains('\n') || word.contains('\r')) return;
  // Searched in the target, then the target is put back: the search must not disturb a replace.
  const long targetStart = Sci(S::SCI_GETTARGETSTART), targetEnd = Sci(S::SCI_GETTARGETEND);
  Sci(S::SCI_SETSEARCHFLAGS, S::SCFIND_WHOLEWORD | S::SCFIND_MATCHCASE);
  const long length = Sci(S::SCI_GETLENGTH);
  long from = 0;
  Sci(S::SCI_SETINDICATORCURRENT, OccurrenceIndicator);
  while (from < length) {
    Sci(S::SCI_SETTARGETSTART, from);
    Sci(S::SCI_SETTARGETEND, length);
    const long found = Edit->SendScintilla(S::SCI_SEARCHINTARGET, word.size(), word.constData());
    if (found < 0) break;
    const long end = Sci(S::SCI_GETTARGETEND);
    // The selected text itself is left unmarked; only the other places get the indicator.
    if (found != selStart) {
      Sci(S::SCI_INDICATORFILLRANGE, found, end - found);
      OccurrencesShown = true;
    }
    // The next search starts one byte past the match; a whole-word match cannot begin right at the
    // end of another one.
    from = end + 1;
  }
  Sci(S::SCI_SETTARGETSTART, targetStart);
  Sci(S::SCI_SETTARGETEND, targetEnd);
}

void TFrameEditPy::ShowRange(int start, int end) {
  using S = QsciScintillaBase;
  const long styled = Sci(S::SCI_GETENDSTYLED);
  if (styled < end) Sci(S::SCI_COLOURISE, styled, -1);
  const int lines = int(Sci(S::SCI_GETLINECOUNT));
  const int startLine = int(Sci(S::SCI_LINEFROMPOSITION, start));
  const int endLine = int(Sci(S::SCI_LINEFROMPOSITION, end));
  const int first = startLine > 1 ? startLine - 2 : startLine;
  const int last = endLine + 2 < lines ? endLine + 2 : endLine;
  for (int line = first; line <= last; ++line)
    Sci(S::SCI_ENSUREVISIBLE, line);
  const long startColumn = Sci(S::SCI_GETCOLUMN, start), endColumn = Sci(S::SCI_GETCOLUMN, end);
  // The scroll positions are taken at the context lines and at the match's own columns, so the
  // context lines also come into view.
  Sci(S::SCI_SCROLLRANGE, Sci(S::SCI_FINDCOLUMN, first, startColumn),
      Sci(S::SCI_FINDCOLUMN, last, endColumn));
  Sci(S::SCI_SETTARGETSTART, start);
  Sci(S::SCI_SETTARGETEND, end);
  Sci(S::SCI_SETSEL, start, end);
}

DSearchDialogState &TFrameEditPy::DialogState() {
  // With the shared dialog every editor uses the same search state; without one each editor keeps
  // its own SearchState.
  return SearchDialog ? SearchDialog->State : SearchState;
}

void TFrameEditPy::SearchReplace(bool replace, bool again, bool backward, bool quick) {
  // Without a dialog only the repeat and quick searches run, since there is nothing to ask for the
  // search text.
  if (!again && !quick && !SearchDialog) return;
  TSciSearchText text(*this);
  TSciSearchUi ui(*this, SearchDialog);
  DxSearchReplace(text, DialogState(), ui, replace, again, backward, quick, WordMode);
  // Repaints so the occurrence marks follow the new selection.
  Edit->viewport()->update();
}

// --- completion

void TFrameEditPy::SetCompletion(TEditCompletion *completion) {
  // The old popup is hidden only when a different one takes its place.
  if (CompletionPopup && CompletionPopup != completion) CompletionPopup->HidePopup();
  CompletionPopup = completion;
}

// Does nothing while the popup is already open. The focus goes back to the editor afterwards, so
// typing continues in the text while the popup lists proposals.
void TFrameEditPy::ShowCompletions() {
  if (!CompletionPopup || CompletionPopup->PopupVisible()) return;
  RequestCompletions(true);
  CompletionPopup->ShowPopup();
  FocusEditor();
}

void TFrameEditPy::RequestCompletions(bool reposition) {
  if (!CompletionPopup) return;
  using S = QsciScintillaBase;
  // The caret position and the text of its line are kept for EditUpdateUI, which hides or
  // refreshes the popup when either changes.
  const int pos = CaretPos();
  const int line = CaretLine();
  CompletionPos = pos;
  const long lineStart = Sci(S::SCI_POSITIONFROMLINE, line), lineEnd = Sci(S::SCI_GETLINEENDPOSITION, line);
  const QByteArray all = Bytes();
  CompletionLine = QString::fromUtf8(all.mid(lineStart, lineEnd - lineStart));
  if (reposition) {
    const int x = int(Sci(S::SCI_POINTXFROMPOSITION, 0, pos));
    const int y = int(Sci(S::SCI_POINTYFROMPOSITION, 0, pos));
    const int height = int(Sci(S::SCI_TEXTHEIGHT, line));
    const QPoint topLeft = Edit->viewport()->mapToGlobal(QPoint(x, y));
    // The popup is anchored to a 1-pixel-wide rectangle of the line's height at the caret.
    CompletionPopup->PlacePopup(QRect(topLeft, QSize(1, height)));
  }
  CompletionPopup->ShowWaiting();
  // The request gets the text up to the caret, cut at the caret's byte offset.
  CompletionPopup->SendRequest(*this, QString::fromUtf8(all.left(pos)), line, CaretColumn(), FileName);
}

void TFrameEditPy::HideCompletions() {
  if (CompletionPopup) CompletionPopup->HidePopup();
}

void TFrameEditPy::InsertCompletion() {
  if (!CompletionPopup) return;
  using S = QsciScintillaBase;
  const QByteArray word = CompletionPopup->ChosenWord().toUtf8();
  // Without a chosen proposal ("Please wait ...") the word the user typed stays.
  if (word.isEmpty()) return HideCompletions();
  const int pos = CaretPos();
  // The whole word around the caret is replaced, not only the part before it: with the caret
  // inside "pri|nx" and "print" chosen, "prinx" becomes "print" and the caret lands after it.
  const long start = Sci(S::SCI_WORDSTARTPOSITION, pos, 1), end = Sci(S::SCI_WORDENDPOSITION, pos, 1);
  Sci(S::SCI_SETTARGETSTART, start);
  Sci(S::SCI_SETTARGETEND, end);
  Edit->SendScintilla(S::SCI_REPLACETARGET, word.size(), word.constData());
  Sci(S::SCI_GOTOPOS, start + word.size());
  HideCompletions();
}

// --- events

bool TFrameEditPy::EditKeyDown(QKeyEvent *e) {
  using S = QsciScintillaBase;
  // Any key removes the error mark, so it lasts only until the user starts editing.
  if (ErrorMarked) MarkLine(0, false);
  const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = e->key();
  const bool popup = CompletionPopup && CompletionPopup->PopupVisible();
  const bool pageKey =
      key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End || key == Qt::Key_Home;
  auto hidePopup = [&] {
    if (popup) HideCompletions();
  };
  // The result tells TDScintilla whether the key was handled here; a key not handled goes on to
  // the control.
  bool consumed = false;
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    if (key == Qt::Key_K) {
      Sci(S::SCI_FOLDALL, S::SC_FOLDACTION_TOGGLE);
      consumed = true;
    } else if (pageKey) {
      hidePopup();
    }
  } else if (mods == (Qt::ShiftModifier | Qt::AltModifier) ||
             mods == (Qt::ControlModifier | Qt::AltModifier) || mods == Qt::ShiftModifier) {
    if (pageKey) hidePopup();
  } else if (mods == Qt::ControlModifier) {
    consumed = true;
    switch (key) {
    case Qt::Key_Space:
      ShowCompletions();
      break;
    case Qt::Key_PageUp:
      hidePopup();
      SearchReplace(false, true, true, true);
      break;
    case Qt::Key_PageDown:
      hidePopup();
      SearchReplace(false, true, false, true);
      break;
    case Qt::Key_End:
    case Qt::Key_Home:
      // Ctrl+Home and Ctrl+End move in the popup when it is open and otherwise go on to the
      // control.
      consumed = popup;
      if (popup) CompletionPopup->Navigate(key);
      break;
    case Qt::Key_F:
      SearchReplace(false, false, false, false);
      break;
    case Qt::Key_K:
      Sci(S::SCI_TOGGLEFOLD, CaretLine());
      break;
    case Qt::Key_R:
      SearchReplace(true, false, false, false);
      break;
    case Qt::Key_F3:
      SearchReplace(true, true, false, false);
      break;
    default:
      consumed = false;
    }
  } else if (mods == Qt::AltModifier) {
    consumed = true;
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
      hidePopup();
      // Alt with a page key only closes the popup; the key still goes on to the control.
      consumed = false;
      break;
    case Qt::Key_Up:
      Sci(S::SCI_MOVESELECTEDLINESUP);
      break;
    case Qt::Key_Down:
      Sci(S::SCI_MOVESELECTEDLINESDOWN);
      break;
    case Qt::Key_D:
      Sci(S::SCI_DELLINERIGHT);
      break;
    case Qt::Key_Q:
      MarkLine(2, true);
      break;
    case Qt::Key_W:
      MarkLine(0, false);
      break;
    default:
      consumed = false;
    }
  } else if (mods == Qt::NoModifier) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (popup) {
        InsertCompletion();
        consumed = true;
      }
      break;
    case Qt::Key_Escape:
    case Qt::Key_Left:
    case Qt::Key_Right:
      hidePopup();
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (popup) {
        CompletionPopup->Navigate(key);
        consumed = true;
      }
      break;
    case Qt::Key_F3:
      SearchReplace(false, true, false, false);
      consumed = true;
      break;
    default:
      break;
    }
  }
  // Any key not handled here ends WordMode, so it lasts only across keys handled here, such as
  // repeated Ctrl+PageUp and Ctrl+PageDown.
  if (!consumed) WordMode = false;
  return consumed;
}

void TFrameEditPy::EditClick() {
  WordMode = false;
  HideCompletions();
}

// Copies the previous line's indentation onto the new line and puts the caret after it: after a
// line indented by 6, the new line starts at column 6. An unindented previous line or the first
// line changes nothing.
void TFrameEditPy::EditCharAdded(int ch) {
  using S = QsciScintillaBase;
  if (ch != '\n' && ch != '\r') return;
  const int line = CaretLine();
  if (line == 0) return;
  const int indent = int(Sci(S::SCI_GETLINEINDENTATION, line - 1));
  if (indent == 0) return;
  Sci(S::SCI_SETLINEINDENTATION, line, indent);
  Sci(S::SCI_GOTOPOS, Sci(S::SCI_GETLINEINDENTPOSITION, line));
}

void TFrameEditPy::EditUpdateUI() {
  using S = QsciScintillaBase;
  const int pos = CaretPos();
  // Braces are looked at only when the caret has moved. The character before the caret wins over
  // the one after it: in "(a)|" the ')' is taken.
  if (pos != LastCaretPos) {
    LastCaretPos = pos;
    int brace = -1;
    if (pos > 0 && IsBrace(int(Sci(S::SCI_GETCHARAT, pos - 1))))
      brace = pos - 1;
    else if (IsBrace(int(Sci(S::SCI_GETCHARAT, pos))))
      brace = pos;
    if (brace < 0) {
      Sci(S::SCI_BRACEHIGHLIGHT, -1, -1);
      Sci(S::SCI_SETHIGHLIGHTGUIDE, 0);
    } else {
      const long partner = Sci(S::SCI_BRACEMATCH, brace, 0);
      if (partner < 0) {
        Sci(S::SCI_BRACEBADLIGHT, brace);
        Sci(S::SCI_SETHIGHLIGHTGUIDE, 0);
      } else {
        Sci(S::SCI_BRACEHIGHLIGHT, brace, partner);
        // The indentation guide at the brace's column is lit as well.
        Sci(S::SCI_SETHIGHLIGHTGUIDE, Sci(S::SCI_GETCOLUMN, brace));
      }
    }
  }
  if (CompletionPopup && CompletionPopup->PopupVisible()) {
    const long line = Sci(S::SCI_LINEFROMPOSITION, pos);
    // Leaving the line the request was made on closes the popup; changed text on that line asks
    // again without moving the popup.
    if (line != Sci(S::SCI_LINEFROMPOSITION, CompletionPos)) {
      HideCompletions();
    } else {
      const long lineStart = Sci(S::SCI_POSITIONFROMLINE, line),
                 lineEnd = Sci(S::SCI_GETLINEENDPOSITION, line);
      if (QString::fromUtf8(Bytes().mid(lineStart, lineEnd - lineStart)) != CompletionLine)
        RequestCompletions(false);
    }
  }
}

// --- what the tabs use

bool TFrameEditPy::Modified() const {
  // Compares against the save point set by LoadFromFile and SaveToFile.
  return Sci(QsciScintillaBase::SCI_GETMODIFY) != 0;
}

bool TFrameEditPy::CanUndo() const {
  return Sci(QsciScintillaBase::SCI_CANUNDO) != 0;
}

bool TFrameEditPy::CanRedo() const {
  return Sci(QsciScintillaBase::SCI_CANREDO) != 0;
}

void TFrameEditPy::Undo() {
  Sci(QsciScintillaBase::SCI_UNDO);
}

void TFrameEditPy::Redo() {
  Sci(QsciScintillaBase::SCI_REDO);
}

QByteArray TFrameEditPy::Bytes() const {
  const long length = Sci(QsciScintillaBase::SCI_GETLENGTH);
  // GETTEXT writes the text plus a terminating NUL, so the buffer has one more byte, and the
  // resize drops it. Each call copies the whole document.
  QByteArray bytes(length + 1, '\0');
  Edit->SendScintilla(QsciScintillaBase::SCI_GETTEXT, static_cast<unsigned long>(length + 1), bytes.data());
  bytes.resize(length);
  return bytes;
}

QString TFrameEditPy::Text() const {
  return QString::fromUtf8(Bytes());
}

void TFrameEditPy::SetText(const QString &text) {
  // The control's code page is UTF-8, so the text is sent in UTF-8.
  const QByteArray utf8 = text.toUtf8();
  Edit->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0ul, utf8.constData());
}

int TFrameEditPy::CaretPos() const {
  return int(Sci(QsciScintillaBase::SCI_GETCURRENTPOS));
}

int TFrameEditPy::CaretLine() const {
  return int(Sci(QsciScintillaBase::SCI_LINEFROMPOSITION, CaretPos()));
}

int TFrameEditPy::CaretColumn() const {
  return int(Sci(QsciScintillaBase::SCI_GETCOLUMN, CaretPos()));
}

void TFrameEditPy::GotoLine(int line) {
  Sci(QsciScintillaBase::SCI_GOTOLINE, line);
}

void TFrameEditPy::GotoPos(int pos) {
  Sci(QsciScintillaBase::SCI_GOTOPOS, pos);
}

void TFrameEditPy::ClearText() {
  Sci(QsciScintillaBase::SCI_CLEARALL);
}

void TFrameEditPy::EmptyUndoBuffer() {
  Sci(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

void TFrameEditPy::FocusEditor() {
  Edit->setFocus();
}
