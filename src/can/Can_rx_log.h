#pragma once
// DCanRxLogRows: the rows of one RX log (received objects, or the decoded values of their
// variables), kept apart from any widget so that a window only shows them. The monitor engine feeds
// it batch by batch (LogObject per applied frame, then EndBatch); a view learns about the batch's
// changes once, at EndBatch, through DCanLogListener.
//
// Row numbers: every object (or variable) remembers its row in LogRow. When the line limit removes
// rows from the front, every LogRow is renumbered (rows that went get -1), so an in-place update
// always lands on the entity's own row and never on a neighbour's.
//
// Line limit: rows appended during a batch stay until EndBatch, which trims the front down to
// MaxRows + 1 rows in one block (the view gets one removal per batch).
//
// Batches: a tick may apply thousands of frames. LogObject counts and decodes per frame (cheap) and
// notes, per row, what that frame left (the frame, the counter, the accepted value); EndBatch writes
// the texts of the rows that survive the line limit once, so a row's text costs the same whether
// one frame or a hundred reached it in the tick, and rows trimmed in the same batch cost nothing.
// With Record all, a batch that grows past twice the limit drops its oldest rows at once; the view
// then takes the batch's rows whole at EndBatch.
//
// Threads: owner thread of the monitor engine (the GUI thread) only, like the object list it is
// handed, whose LogRow, Flags, RxCount and Value fields it writes (no receive thread reads them).

#include "can/Can_monitor_view.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

enum class DCanLogKind { Objects, Variables };

struct DCanLogRow {
  std::string Caption;
  // Object log: "Cob-ID", "Time Stamp", "Counter", "Data HEX"; variable log: "Value",
  // "Time Stamp", "Counter" (the fourth stays empty).
  std::array<std::string, 4> Cells;
  int32_t Pending = -1; // the log's own: the row's note in the open batch, -1 none
};

// What a view hears. Rows the view knows are 0 .. ShownCount() - 1 at every call.
class DCanLogListener {
public:
  virtual ~DCanLogListener() = default;
  virtual void BeginAppend(int first, int last) = 0;
  virtual void EndAppend() = 0;
  virtual void BeginRemoveFront(int count) = 0;
  virtual void EndRemoveFront() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  virtual void RowsChanged(int first, int last) = 0;
  // Rows were appended and scrolling is on: select the last row and show it.
  virtual void ScrollToLast() = 0;
};

class DCanRxLogRows : public DCanRxLog {
public:
  explicit DCanRxLogRows(DCanLogKind kind);

  // --- fed by the monitor engine ---
  void LogObject(DCanObj &object) override;
  void EndBatch() override;
  void SetMaxLineCount(int lines) override;
  void SetObjectList(DCanObjList *list) override { List = list; }
  // Record all keeps its rows: they are the history of what was received.
  void RemoveRow(int row) override;

  // --- the window ---
  void SetListener(DCanLogListener *listener) { Listener = listener; }
  // Frames are logged only while the window shows.
  void SetVisible(bool visible) { Visible = visible; }
  bool IsVisible() const { return Visible; }

  DCanLogKind Kind() const { return LogKind; }
  int CellCount() const { return LogKind == DCanLogKind::Objects ? 4 : 3; }
  int ShownCount() const { return Shown; }
  int RowCount() const { return static_cast<int>(Rows.size()); }
  const DCanLogRow &Row(int row) const { return Rows[static_cast<size_t>(row)]; }
  int MaxRows() const { return MaxRowCount; }

  bool RecordAll = false;
  bool Scroll = true;
  double TimeOrigin = 0;     // microseconds, subtracted from every time shown
  double PreviousOrigin = 0; // the origin before the last change

  // Delete List: every row goes, every entity's LogRow becomes -1.
  void Clear();
  // The selected row's time becomes the origin; every time cell is rewritten. False without a
  // valid row or when its time does not read back.
  bool SetTimeOrigin(int row);
  void DeleteTimeOrigin();
  // RxCount of the first entity owning the row becomes 0, and its counter cell "0". False when
  // nobody owns the row (an older row in Record-all mode).
  bool ClearCounter(int row);
  // The file text: per row the caption and each cell, each followed by a tab, then CR LF.
  std::string SaveText() const;
  // Writes SaveText atomically; 0, or -1 with the reason.
  int SaveToFile(const std::string &path, std::string *reason) const;

  // "%.0lf" of the frame time in microseconds minus the origin, digits grouped.
  std::string TimeText(const ICanRxObj_t &frame) const;

private:
  // What a frame left for a row in the open batch; written out by EndBatch. The pointers are valid
  // until then: the list does not change within a tick.
  struct PendingRow {
    int32_t Row;
    bool Caption; // a new row, or the name changed: the caption is written too
    const DCanObj *Obj;
    const DCanVar *Var; // nullptr in the object log
    ICanRxObj_t Frame;
    int32_t Count;
    double Value;
    int64_t Raw; // the variable's raw value: the key of its value table
  };

  void OpenBatch();
  void Changed(int row);
  // Notes the row's new state; a later frame for the same row in the batch replaces the note.
  void Note(int row, bool caption, const DCanObj &obj, const DCanVar *var, int32_t count, double value);
  void WritePending(int removed);
  // Record all: a batch far beyond the line limit drops its oldest rows as it goes, so a tick's
  // work and memory stay bounded by the limit, not by the frames it applies.
  void TrimInBatch();
  void ObjectCells(DCanLogRow &row, const PendingRow &p) const;
  void VariableCells(DCanLogRow &row, const PendingRow &p) const;
  void Renumber(int removed);
  void RewriteTimes();
  template <typename Fn> void ForEachEntity(Fn &&fn);

  const DCanLogKind LogKind;
  DCanObjList *List = nullptr;
  DCanLogListener *Listener = nullptr;
  std::deque<DCanLogRow> Rows;
  int Shown = 0; // rows the view knows
  int MaxRowCount = 1000;
  bool Visible = false;
  bool BatchOpen = false;
  int FirstChanged = -1, LastChanged = -1; // rows rewritten in the open batch
  std::vector<PendingRow> Pending;         // the open batch's notes
  bool TrimmedInBatch = false;             // rows went during the open batch: the view is reset
};
