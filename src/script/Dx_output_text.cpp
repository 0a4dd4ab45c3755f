#include "script/Dx_output_text.h"

DxOutputEdit DxOutputText::Put(const std::u32string &lastLine, std::u32string_view text) {
  DxOutputEdit out;
  out.Lines.push_back(lastLine);
  std::u32string *line = &out.Lines.back();
  auto newLine = [&] {
    out.Lines.emplace_back();
    line = &out.Lines.back();
    WriteColumn = 0;
  };
  // The terminal appends at the end of its line; only SynEdit keeps a column between puts.
  if (Kind == DxOutputKind::Terminal) WriteColumn = static_cast<int>(line->size());

  for (const char32_t c : text) {
    const bool afterCr = PendingCr;
    PendingCr = false;
    switch (c) {
    case U'\n':
      if (Kind == DxOutputKind::Terminal && afterCr) break; // CR LF: the CR has ended the line
      newLine();
      break;
    case U'\b':
      if (Kind == DxOutputKind::Memo || Kind == DxOutputKind::RichEdit) out.Debug += *line + U'\n';
      if (!line->empty()) line->pop_back();
      if (Kind == DxOutputKind::Terminal)
        WriteColumn = static_cast<int>(line->size());
      else if (Kind == DxOutputKind::SynEdit && WriteColumn > 0)
        --WriteColumn;
      break;
    case U'\r':
      switch (Kind) {
      case DxOutputKind::ListBox:
        break;
      case DxOutputKind::Memo:
      case DxOutputKind::RichEdit:
        line->push_back(c);
        break;
      case DxOutputKind::SynEdit:
        WriteColumn = 0;
        break;
      case DxOutputKind::Terminal:
        // Device answers end in a CR: each stays on a line of its own, also when an LF follows.
        newLine();
        PendingCr = true;
        break;
      }
      break;
    default:
      if (Kind == DxOutputKind::SynEdit && WriteColumn < static_cast<int>(line->size()))
        (*line)[static_cast<size_t>(WriteColumn)] = c;
      else
        line->push_back(c);
      if (Kind == DxOutputKind::SynEdit || Kind == DxOutputKind::Terminal) ++WriteColumn;
      break;
    }
  }
  if (MaxLines > 0 && out.Lines.size() >= MaxLines) {
    out.Lines.erase(out.Lines.begin(), out.Lines.end() - static_cast<std::ptrdiff_t>(MaxLines));
    out.ReplaceAll = true;
  }
  return out;
}
