#pragma once
// DOutputBatch: the text written for the two output panes between two deliveries, in the order
// it was written, as runs of one pane and one kind (a script's own text or the host's status
// texts). Each pane is bounded in lines: once a pane holds more than twice MaxLines complete lines,
// its older lines are dropped down to the newest MaxLines (and the unfinished line after them), and
// Take hands out at most that much. A pane that takes MaxLines lines in one delivery keeps only
// those (DxOutputText's line limit), so the dropped text was due to leave the pane anyway: a script
// that prints faster than a pane can draw costs bounded memory and one pane write per delivery.
// Bytes() counts what is held, for a byte bound of the owner's (lines can be of any length).
//
// Threads: none of its own; the owner guards it (DScriptOutput's Mutex).

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

enum DScriptPane : int { PaneOutput = 0, PaneMessages = 1 };

struct DOutputRun {
  DScriptPane Pane;
  bool FromScript;
  std::string Text;
};

class DOutputBatch {
public:
  explicit DOutputBatch(size_t maxLines) : MaxLines(maxLines) {}

  void Append(DScriptPane pane, bool fromScript, std::string_view text);
  bool Empty() const { return Runs.empty(); }
  size_t Bytes() const { return ByteCount; }
  // Complete lines held for the pane.
  size_t Lines(DScriptPane pane) const { return LineCount[pane]; }
  // Takes everything held, each pane trimmed to MaxLines.
  std::vector<DOutputRun> Take();
  // Forgets what is held for the pane (it was cleared).
  void Clear(DScriptPane pane);

private:
  // Drops the pane's text before its newest MaxLines complete lines.
  void Trim(DScriptPane pane);

  size_t MaxLines;
  std::deque<DOutputRun> Runs;
  size_t LineCount[2] = {0, 0};
  size_t ByteCount = 0;
};
