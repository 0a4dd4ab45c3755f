/*
 * Holds the rows of an RX log, for objects or for variables, and reports appends, removals from
 * the front, changed rows and resets to a view listener. LogObject runs once per applied frame: it
 * appends a row or updates one, and collects the affected rows as pending within a batch. EndBatch
 * writes the pending cells, trims the log to MaxRowCount + 1 rows and notifies the view. Each
 * object's or variable's LogRow indexes Rows and is renumbered whenever rows are erased. Time
 * cells show microseconds relative to TimeOrigin.
 */
#include "can/Can_rx_log.h"

#include "base/App_util.h"
#include "base/File_util.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Format(const char *format, auto... args) {
  char buf[64];
  // Output longer than 63 characters is cut.
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

std::string DataHex(const ICanRxObj_t &frame) {
  std::string text;
  // At most 8 bytes, three characters each; Dlc 2 with bytes 0x12 and 0xAB gives "12 AB ".
  const int n = std::min<int>(frame.Dlc, 8);
  text.reserve(static_cast<size_t>(n) * 3);
  for (int i = 0; i < n; ++i)
    text += Format("%02X ", frame.Data[i]);
  return text;
}

// Rows older than the time origin show negative times: the sign stays outside the digit groups.
std::string MicroText(double micro) {
  // Rounded to a whole number. For example, -12345 is grouped as 12345, and the sign is put back
  // in front.
  std::string text = Format("%.0lf", micro);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  GroupDigits(text);
  return negative ? "-" + text : text;
}

// Both ObjectCells and VariableCells put the time in cell 1.
constexpr int TimeCell = 1;

} // namespace

DCanRxLogRows::DCanRxLogRows(DCanLogKind kind) : LogKind(kind) {}

void DCanRxLogRows::SetMaxLineCount(int lines) {
  // A negative limit becomes 0, which still keeps one row, since trimming keeps MaxRowCount + 1.
  MaxRowCount = std::max(lines, 0);
}

std::string DCanRxLogRows::TimeText(const ICanRxObj_t &frame) const {
  // The stamp counts 10 us units. For example, 250,000 becomes 2,500,000 us before the origin is
  // subtracted.
  return MicroText(static_cast<double>(frame.TimeStamp) * 10.0 - TimeOrigin);
}

void DCanRxLogRows::ObjectCells(DCanLogRow &row, const PendingRow &p) const {
  const ICanRxObj_t &f = p.Frame;
  if (p.Caption) row.Caption = p.Obj->Name;
  // For example, an identifier of 291 shows as "291 (123h)".
  row.Cells[0] = Format("%ld (%lXh)", static_cast<long>(f.Id), static_cast<unsigned long>(f.Id));
  row.Cells[1] = TimeText(f);
  row.Cells[2] = Format("%ld", static_cast<long>(p.Count));
  row.Cells[3] = DataHex(f);
}

void DCanRxLogRows::VariableCells(DCanLogRow &row, const PendingRow &p) const {
  if (p.Caption) row.Caption = p.Var->Name;
  row.Cells[0] = RxVariableText(*p.Var, p.Value, p.Raw);
  row.Cells[1] = TimeText(p.Frame);
  row.Cells[2] = Format("%lu", static_cast<unsigned long>(static_cast<uint32_t>(p.Count)));
}

void DCanRxLogRows::OpenBatch() {
  BatchOpen = true;
}

void DCanRxLogRows::Changed(int row) {
  // Rows at or beyond Shown are new to the view in this batch.
  if (row >= Shown) return; // appended in this batch: the view hears about it as new
  FirstChanged = FirstChanged < 0 ? row : std::min(FirstChanged, row);
  LastChanged = std::max(LastChanged, row);
}

void DCanRxLogRows::Note(int row, bool caption, const DCanObj &obj, const DCanVar *var, int32_t count,
                         double value) {
  DCanLogRow &target = Rows[static_cast<size_t>(row)];
  // The first note of a row in a batch creates its PendingRow and stores that entry's index in the
  // row. Later notes overwrite the frame, count and value, and keep the caption if any note asked
  // for one.
  if (target.Pending < 0) {
    target.Pending = static_cast<int32_t>(Pending.size());
    Pending.push_back({row, caption, &obj, var, obj.LastFrame, count, value, var ? var->RawValue : 0});
    return;
  }
  PendingRow &p = Pending[static_cast<size_t>(target.Pending)];
  p.Caption = p.Caption || caption;
  p.Frame = obj.LastFrame;
  p.Count = count;
  p.Value = value;
  p.Raw = var ? var->RawValue : 0;
}

void DCanRxLogRows::LogObject(DCanObj &obj) {
  // While the log is hidden, neither rows nor the variables' counters change.
  if (!Visible) return;
  OpenBatch();
  // With Record all, a long batch is trimmed midway. For example, with MaxRowCount 999, Rows goes
  // back to 1,000 once it passes 2,000.
  if (RecordAll && RowCount() > 2 * (MaxRowCount + 1)) TrimInBatch();
  const auto named = [this](int row) { return row >= 0 && row < RowCount(); };
  if (LogKind == DCanLogKind::Objects) {
    // A new row is added when the entity has no row yet, or for every frame under Record all.
    if (!named(obj.LogRow) || RecordAll) {
      obj.Flags &= ~CanFlagNameChanged;
      Rows.emplace_back();
      obj.LogRow = RowCount() - 1;
      Note(obj.LogRow, true, obj, nullptr, obj.RxCount, 0);
    } else if (obj.RxValid) {
      const bool renamed = (obj.Flags & CanFlagNameChanged) != 0;
      obj.Flags &= ~CanFlagNameChanged;
      Note(obj.LogRow, renamed, obj, nullptr, obj.RxCount, 0);
      Changed(obj.LogRow);
    }
    return;
  }
  for (DCanVar &var : obj.Variables) {
    // An inactive variable is not decoded at all; a filtered value changes neither row nor counter.
    if (!var.Active || !DecodeRxVariable(var, obj)) continue;
    var.RxCount++;
    if (!named(var.LogRow) || RecordAll) {
      var.Flags &= ~static_cast<uint32_t>(CanFlagNameChanged);
      Rows.emplace_back();
      var.LogRow = RowCount() - 1;
      Note(var.LogRow, true, obj, &var, var.RxCount, var.Value);
    } else {
      const bool renamed = (var.Flags & CanFlagNameChanged) != 0;
      var.Flags &= ~static_cast<uint32_t>(CanFlagNameChanged);
      Note(var.LogRow, renamed, obj, &var, var.RxCount, var.Value);
      Changed(var.LogRow);
    }
  }
}

void DCanRxLogRows::TrimInBatch() {
  const int erase = RowCount() - (MaxRowCount + 1);
  if (erase <= 0) return;
  Rows.erase(Rows.begin(), Rows.begin() + erase);
  Renumber(erase);
  size_t kept = 0;
  for (PendingRow &p : Pending) {
    // Pending entries on erased rows are discarded; the rest move down and are compacted in place,
    // and each row's Pending index is rewritten to match.
    if (p.Row < erase) continue; // its row went before it was ever written
    p.Row -= erase;
    Rows[static_cast<size_t>(p.Row)].Pending = static_cast<int32_t>(kept);
    Pending[kept++] = p;
  }
  Pending.resize(kept);
  // Tells EndBatch that rows the view knew are gone, which forces a reset.
  TrimmedInBatch = true;
}

void DCanRxLogRows::WritePending(int removed) {
  for (const PendingRow &p : Pending) {
    // Rows about to be erased in EndBatch are not formatted.
    if (p.Row < removed) continue; // trimmed in this batch: never shown
    DCanLogRow &row = Rows[static_cast<size_t>(p.Row)];
    row.Pending = -1;
    if (LogKind == DCanLogKind::Objects)
      ObjectCells(row, p);
    else
      VariableCells(row, p);
  }
  Pending.clear();
}

// The callback returns true to stop the walk early.
template <typename Fn> void DCanRxLogRows::ForEachEntity(Fn &&fn) {
  if (List == nullptr) return;
  for (DCanObj &obj : *List) {
    if (LogKind == DCanLogKind::Objects) {
      if (fn(obj.LogRow, obj.RxCount)) return;
    } else {
      for (DCanVar &var : obj.Variables)
        if (fn(var.LogRow, var.RxCount)) return;
    }
  }
}

void DCanRxLogRows::Renumber(int removed) {
  ForEachEntity([removed](int32_t &logRow, int32_t &) {
    // For example, with 3 removed, row 5 becomes 2 and row 1 becomes -1, so its entity appends a
    // new row next time.
    if (logRow >= removed)
      logRow -= removed;
    else if (logRow >= 0)
      logRow = -1;
    return false;
  });
}

void DCanRxLogRows::EndBatch() {
  // Without a LogObject since the last EndBatch, there is nothing to report.
  if (!BatchOpen) return;
  BatchOpen = false;
  const int before = Shown;
  const bool appended = RowCount() > Shown;
  // Negative when the log is within its limit.
  const int excess = RowCount() - (MaxRowCount + 1);
  const bool trimmed = TrimmedInBatch;
  TrimmedInBatch = false;
  WritePending(std::max(excess, 0));
  // A reset is used when the front erase covers every row the view had (for example 100 shown and
  // 150 excess) or when a trim already happened mid-batch. An empty view takes the append path
  // instead.
  if ((excess >= before || trimmed) && before > 0) {
    // Every row the view knew is gone (a fast stream with Record all): it takes the new rows whole,
    // which costs it less than an insertion and a removal of that many rows.
    if (Listener != nullptr) Listener->BeginReset();
    if (excess > 0) {
      Rows.erase(Rows.begin(), Rows.begin() + excess);
      Renumber(excess);
    }
    Shown = RowCount();
    FirstChanged = LastChanged = -1;
    if (Listener != nullptr) Listener->EndReset();
    if (Scroll && Listener != nullptr) Listener->ScrollToLast();
    return;
  }
  if (appended) {
    if (Listener != nullptr) Listener->BeginAppend(Shown, RowCount() - 1);
    Shown = RowCount();
    if (Listener != nullptr) Listener->EndAppend();
  }
  // Appends are announced before the front removal, so both listener calls use row numbers that
  // are valid at that moment.
  if (excess > 0) {
    if (Listener != nullptr) Listener->BeginRemoveFront(excess);
    Rows.erase(Rows.begin(), Rows.begin() + excess);
    Shown = RowCount();
    Renumber(excess);
    if (Listener != nullptr) Listener->EndRemoveFront();
  }
  // Changed rows shift down by excess and are limited to surviving old rows. For example, with 10
  // rows before, 3 excess and rows 1 to 8 changed, rows 0 to 5 are reported.
  const int first = std::max(FirstChanged - std::max(excess, 0), 0);
  const int last = std::min(LastChanged - std::max(excess, 0), before - std::max(excess, 0) - 1);
  if (FirstChanged >= 0 && last >= first && Listener != nullptr) Listener->RowsChanged(first, last);
  FirstChanged = LastChanged = -1;
  if (appended && Scroll && Listener != nullptr) Listener->ScrollToLast();
}

void DCanRxLogRows::RemoveRow(int row) {
  // Refused under Record all, inside an open batch, or for an index out of range.
  if (RecordAll || BatchOpen || row < 0 || row >= RowCount()) return;
  if (Listener != nullptr) Listener->BeginReset();
  Rows.erase(Rows.begin() + row);
  if (row < Shown) --Shown;
  ForEachEntity([row](int32_t &logRow, int32_t &) {
    if (logRow > row) --logRow;
    return false;
  });
  if (Listener != nullptr) Listener->EndReset();
}

void DCanRxLogRows::Clear() {
  if (Listener != nullptr) Listener->BeginReset();
  Rows.clear();
  Pending.clear();
  TrimmedInBatch = false;
  Shown = 0;
  FirstChanged = LastChanged = -1;
  // Every entity loses its row, so its next frame appends one.
  ForEachEntity([](int32_t &logRow, int32_t &) {
    logRow = -1;
    return false;
  });
  if (Listener != nullptr) Listener->EndReset();
}

void DCanRxLogRows::RewriteTimes() {
  for (DCanLogRow &row : Rows) {
    double shown = 0;
    // Cells that do not parse as a number are left untouched.
    if (!ParseGroupedNumber(row.Cells[TimeCell], shown)) continue;
    // The shown value plus the previous origin is the absolute time, from which the new origin is
    // subtracted. For example, shown 500, previous origin 1,000 and new origin 1,500 give 0.
    row.Cells[TimeCell] = MicroText(shown + PreviousOrigin - TimeOrigin);
  }
  if (Listener != nullptr && Shown > 0) Listener->RowsChanged(0, Shown - 1);
}

bool DCanRxLogRows::SetTimeOrigin(int row) {
  // Only rows the view already shows can become the origin.
  if (row < 0 || row >= Shown) return false;
  double shown = 0;
  if (!ParseGroupedNumber(Rows[static_cast<size_t>(row)].Cells[TimeCell], shown)) return false;
  PreviousOrigin = TimeOrigin;
  TimeOrigin = shown + PreviousOrigin;
  RewriteTimes();
  return true;
}

void DCanRxLogRows::DeleteTimeOrigin() {
  PreviousOrigin = TimeOrigin;
  TimeOrigin = 0;
  RewriteTimes();
}

bool DCanRxLogRows::ClearCounter(int row) {
  if (row < 0 || row >= Shown) return false;
  bool found = false;
  // Only the first entity found on that row is reset.
  ForEachEntity([&](int32_t &logRow, int32_t &rxCount) {
    if (logRow != row) return false;
    rxCount = 0;
    found = true;
    return true;
  });
  if (!found) return false;
  Rows[static_cast<size_t>(row)].Cells[2].assign(1, '0');
  if (Listener != nullptr) Listener->RowsChanged(row, row);
  return true;
}

// Each line is the caption followed by each cell, every field ending in a tab, and the line ending
// in CRLF.
std::string DCanRxLogRows::SaveText() const {
  std::string text;
  const int cells = CellCount();
  for (const DCanLogRow &row : Rows) {
    text += row.Caption;
    text += '\t';
    for (int c = 0; c < cells; ++c) {
      text += row.Cells[static_cast<size_t>(c)];
      text += '\t';
    }
    text += "\r\n";
  }
  return text;
}

int DCanRxLogRows::SaveToFile(const std::string &path, std::string *reason) const {
  // Any failure from WriteFileAtomic becomes -1, with reason passed through to it.
  return vexo::WriteFileAtomic(path, SaveText(), reason) == 0 ? 0 : -1;
}
