#pragma once
// The text rules of the output views, apart from any widget: text in, the view's new lines out.
// A view's current line is its last line; a put changes that line and may add lines after it,
// never touches earlier ones, so a widget applies the result by replacing its last line and
// appending the rest.
//
//   character        ListBox         Memo, RichEdit             SynEdit                    Terminal
//   line feed        new line        new line                   new line, column 0         new line (but not
//                                                                                          right after a CR)
//   backspace        drop last char  log line, drop last char   drop last char, column-1   drop last char
//   carriage return  ignored         kept as a character        column 0, then overwrite   new line; CR LF
//                                                                                          is one line end
//   other            appended        appended                   overwrite at column        appended
//
// Line limit: a view that keeps at most MaxLines lines drops its oldest lines as new ones come.
// When one put alone brings MaxLines lines or more, every line the view had goes too, and the put
// hands out only the newest MaxLines (ReplaceAll), so the view never lays out lines it would drop.
//
// Text is in characters (UTF-32), so a backspace removes a whole character; the widgets decide
// how their bytes become characters. Plain value type: one per view, used on that view's thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class DxOutputKind { ListBox, Memo, RichEdit, SynEdit, Terminal };

struct DxOutputEdit {
  // Lines[0] replaces the view's last line (is added when the view has none); the rest follow it.
  // With ReplaceAll, Lines replace everything the view holds.
  std::vector<std::u32string> Lines;
  bool ReplaceAll = false;
  // For the debugger output: the lines a Memo/RichEdit backspace logs, each ending in a line feed.
  std::u32string Debug;
};

class DxOutputText {
public:
  // maxLines 0: no limit.
  explicit DxOutputText(DxOutputKind kind, size_t maxLines = 0) : Kind(kind), MaxLines(maxLines) {}

  // LastLine: the view's last line (empty when it has none).
  DxOutputEdit Put(const std::u32string &lastLine, std::u32string_view text);
  // The write column (SynEdit: where the next character goes; Terminal: the caret's column).
  int Column() const { return WriteColumn; }
  // After the view was cleared.
  void Reset() {
    WriteColumn = 0;
    PendingCr = false;
  }
  DxOutputKind ViewKind() const { return Kind; }
  size_t LineLimit() const { return MaxLines; }
  void SetLineLimit(size_t maxLines) { MaxLines = maxLines; }

private:
  const DxOutputKind Kind;
  size_t MaxLines;
  int WriteColumn = 0;
  bool PendingCr = false; // Terminal: the last character was a CR that already ended its line
};
