#include "can/Can_rx_log.h"

#include "base/App_util.h"
#include "base/File_util.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Format(const char *format, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

std::string DataHex(const ICanRxObj_t &frame) {
  std::string text;
  const int n = std::min<int>(frame.Dlc, 8);
  text.reserve(static_cast<size_t>(n) * 3);
  for (int i = 0; i < n; ++i)
    text += Format("%02X ", frame.Data[i]);
  return text;
}

// Rows older than the time origin show negative times: the sign stays outside the digit groups.
std::string MicroText(double micro) {
  std::string text = Format("%.0lf", micro);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  GroupDigits(text);
  return negative ? "-" + text : text;
}

constexpr int TimeCell = 1;

} // namespace

DCanRxLogRows::DCanRxLogRows(DCanLogKind kind) : LogKind(kind) {}

void DCanRxLogRows::SetMaxLineCount(int lines) {
  MaxRowCount = std::max(lines, 0);
}

std::string DCanRxLogRows::TimeText(const ICanRxObj_t &frame) const {
  return MicroText(static_cast<double>(frame.TimeStamp) * 10.0 - TimeOrigin);
}

DCanLogRow DCanRxLogRows::ObjectRow(const DCanObj &obj) const {
  const ICanRxObj_t &f = obj.LastFrame;
  DCanLogRow row;
  row.Caption = obj.Name;
  row.Cells[0] = Format("%ld (%lXh)", static_cast<long>(f.Id), static_cast<unsigned long>(f.Id));
  row.Cells[1] = TimeText(f);
  row.Cells[2] = Format("%ld", static_cast<long>(obj.RxCount));
  row.Cells[3] = DataHex(f);
  return row;
}

DCanLogRow DCanRxLogRows::VariableRow(const DCanVar &var, const DCanObj &obj) const {
  DCanLogRow row;
  row.Caption = var.Name;
  row.Cells[0] = FormatVariableValue(var);
  row.Cells[1] = TimeText(obj.LastFrame);
  row.Cells[2] = Format("%lu", static_cast<unsigned long>(static_cast<uint32_t>(var.RxCount)));
  return row;
}

void DCanRxLogRows::OpenBatch() {
  BatchOpen = true;
}

void DCanRxLogRows::Changed(int row) {
  if (row >= Shown) return; // appended in this batch: the view hears about it as new
  FirstChanged = FirstChanged < 0 ? row : std::min(FirstChanged, row);
  LastChanged = std::max(LastChanged, row);
}

void DCanRxLogRows::LogObject(DCanObj &obj) {
  if (!Visible) return;
  OpenBatch();
  const auto named = [this](int row) { return row >= 0 && row < RowCount(); };
  if (LogKind == DCanLogKind::Objects) {
    if (!named(obj.LogRow) || RecordAll) {
      obj.Flags &= ~CanFlagNameChanged;
      Rows.push_back(ObjectRow(obj));
      obj.LogRow = RowCount() - 1;
    } else if (obj.RxValid) {
      DCanLogRow &row = Rows[static_cast<size_t>(obj.LogRow)];
      DCanLogRow fresh = ObjectRow(obj);
      if (obj.Flags & CanFlagNameChanged) {
        row.Caption = std::move(fresh.Caption);
        obj.Flags &= ~CanFlagNameChanged;
      }
      row.Cells = std::move(fresh.Cells);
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
      Rows.push_back(VariableRow(var, obj));
      var.LogRow = RowCount() - 1;
    } else {
      DCanLogRow &row = Rows[static_cast<size_t>(var.LogRow)];
      DCanLogRow fresh = VariableRow(var, obj);
      if (var.Flags & CanFlagNameChanged) {
        row.Caption = std::move(fresh.Caption);
        var.Flags &= ~static_cast<uint32_t>(CanFlagNameChanged);
      }
      row.Cells = std::move(fresh.Cells);
      Changed(var.LogRow);
    }
  }
}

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
    if (logRow >= removed)
      logRow -= removed;
    else if (logRow >= 0)
      logRow = -1;
    return false;
  });
}

void DCanRxLogRows::EndBatch() {
  if (!BatchOpen) return;
  BatchOpen = false;
  const int before = Shown;
  const bool appended = RowCount() > Shown;
  const int excess = RowCount() - (MaxRowCount + 1);
  if (excess >= before && before > 0) {
    // Every row the view knew is gone (a fast stream with Record all): it takes the new rows whole,
    // which costs it less than an insertion and a removal of that many rows.
    if (Listener != nullptr) Listener->BeginReset();
    Rows.erase(Rows.begin(), Rows.begin() + excess);
    Shown = RowCount();
    Renumber(excess);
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
  if (excess > 0) {
    if (Listener != nullptr) Listener->BeginRemoveFront(excess);
    Rows.erase(Rows.begin(), Rows.begin() + excess);
    Shown = RowCount();
    Renumber(excess);
    if (Listener != nullptr) Listener->EndRemoveFront();
  }
  const int first = std::max(FirstChanged - std::max(excess, 0), 0);
  const int last = std::min(LastChanged - std::max(excess, 0), before - std::max(excess, 0) - 1);
  if (FirstChanged >= 0 && last >= first && Listener != nullptr) Listener->RowsChanged(first, last);
  FirstChanged = LastChanged = -1;
  if (appended && Scroll && Listener != nullptr) Listener->ScrollToLast();
}

void DCanRxLogRows::Clear() {
  if (Listener != nullptr) Listener->BeginReset();
  Rows.clear();
  Shown = 0;
  FirstChanged = LastChanged = -1;
  ForEachEntity([](int32_t &logRow, int32_t &) {
    logRow = -1;
    return false;
  });
  if (Listener != nullptr) Listener->EndReset();
}

void DCanRxLogRows::RewriteTimes() {
  for (DCanLogRow &row : Rows) {
    double shown = 0;
    if (!ParseGroupedNumber(row.Cells[TimeCell], shown)) continue;
    row.Cells[TimeCell] = MicroText(shown + PreviousOrigin - TimeOrigin);
  }
  if (Listener != nullptr && Shown > 0) Listener->RowsChanged(0, Shown - 1);
}

bool DCanRxLogRows::SetTimeOrigin(int row) {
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
  ForEachEntity([&](int32_t &logRow, int32_t &rxCount) {
    if (logRow != row) return false;
    rxCount = 0;
    found = true;
    return true;
  });
  if (!found) return false;
  Rows[static_cast<size_t>(row)].Cells[2] = "0";
  if (Listener != nullptr) Listener->RowsChanged(row, row);
  return true;
}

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
  return vexo::WriteFileAtomic(path, SaveText(), reason) == 0 ? 0 : -1;
}
