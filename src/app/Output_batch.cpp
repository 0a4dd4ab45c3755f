#include "app/Output_batch.h"

#include <algorithm>

void DOutputBatch::Append(const std::string &text) {
  Text += text;
  Lines += size_t(std::count(text.begin(), text.end(), '\n'));
  // Trimmed now and then while collecting, to the bound when taken.
  if (Lines > 2 * MaxLines) Trim();
}

void DOutputBatch::Trim() {
  // Keep the last MaxLines complete lines and the unfinished one after them.
  size_t seen = 0;
  for (size_t i = Text.size(); i-- > 0;) {
    if (Text[i] != '\n') continue;
    if (++seen == MaxLines + 1) {
      Text.erase(0, i + 1);
      break;
    }
  }
  Lines = MaxLines;
  Dropped = true;
}

std::string DOutputBatch::Take(bool &clearFirst) {
  if (Lines > MaxLines) Trim();
  clearFirst = Dropped;
  std::string out;
  out.swap(Text);
  Lines = 0;
  Dropped = false;
  return out;
}

void DOutputBatch::Clear() {
  Text.clear();
  Lines = 0;
  Dropped = false;
}
