#pragma once
// DOutputBatch: text for one output pane, collected between two writes to the pane. It holds at
// most about twice MaxLines lines and hands out at most MaxLines (and the unfinished line after
// them): older lines are dropped, and the pane is told to drop what it holds, since all of that is
// older still. So a script that prints
// faster than the pane can draw costs one pane write per turn and bounded memory.
//
// Threads: none of its own; the owner's thread (the GUI thread for the script window).

#include <cstddef>
#include <string>

class DOutputBatch {
public:
  explicit DOutputBatch(size_t maxLines) : MaxLines(maxLines) {}

  void Append(const std::string &text);
  bool Empty() const { return Text.empty() && !Dropped; }
  // Takes the collected text; clearFirst tells that older lines were dropped (the pane empties
  // itself before writing it).
  std::string Take(bool &clearFirst);
  // Forgets everything collected (the pane was cleared).
  void Clear();

private:
  void Trim();

  size_t MaxLines;
  std::string Text;
  size_t Lines = 0;
  bool Dropped = false;
};
