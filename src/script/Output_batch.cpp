/*
 * Collects the text written for the two panes as ordered runs and keeps each pane's line count
 * bounded. Append extends the last run when its pane and kind match, otherwise starts a new run,
 * and counts the newlines per pane. Once a pane holds more than twice MaxLines lines, Trim cuts
 * its older text. Take trims both panes to MaxLines, hands the runs out in order and resets every
 * count.
 */
#include "script/Output_batch.h"

#include <algorithm>

void DOutputBatch::Append(DScriptPane pane, bool fromScript, std::string_view text) {
  if (text.empty()) return;
  if (!Runs.empty() && Runs.back().Pane == pane && Runs.back().FromScript == fromScript)
    Runs.back().Text.append(text);
  else
    Runs.push_back(DOutputRun{pane, fromScript, std::string(text)});
  ByteCount += text.size();
  LineCount[pane] += size_t(std::count(text.begin(), text.end(), '\n'));
  // Trimmed now and then while collecting, to the bound when taken.
  if (LineCount[pane] > 2 * MaxLines) Trim(pane);
}

void DOutputBatch::Trim(DScriptPane pane) {
  if (LineCount[pane] <= MaxLines) return;
  // From the newest run back: the line end before the pane's newest MaxLines complete lines.
  size_t seen = 0, cutRun = 0, cutAt = 0;
  bool found = false;
  // Example with MaxLines 2 and the pane's text "a\nb\nc\nd": counting newlines from the end, the
  // third one follows "a", so cutAt lands on "b" and "b\nc\nd" stays.
  for (size_t r = Runs.size(); r-- > 0 && !found;) {
    const DOutputRun &run = Runs[r];
    if (run.Pane != pane) continue;
    for (size_t i = run.Text.size(); i-- > 0;)
      if (run.Text[i] == '\n' && ++seen == MaxLines + 1) {
        cutRun = r;
        cutAt = i + 1;
        found = true;
        break;
      }
  }
  if (!found) return;
  // The pane's text up to there goes, the other pane's stays; runs that become neighbours merge.
  std::deque<DOutputRun> kept;
  for (size_t k = 0; k < Runs.size(); ++k) {
    DOutputRun &run = Runs[k];
    if (run.Pane == pane && k < cutRun) {
      ByteCount -= run.Text.size();
      continue;
    }
    if (k == cutRun) {
      ByteCount -= cutAt;
      run.Text.erase(0, cutAt);
      if (run.Text.empty()) continue;
    }
    if (!kept.empty() && kept.back().Pane == run.Pane && kept.back().FromScript == run.FromScript)
      kept.back().Text += run.Text;
    else
      kept.push_back(std::move(run));
  }
  Runs.swap(kept);
  // Exactly MaxLines newlines remain, because the cut sits just past the (MaxLines+1)th newline
  // counted from the end.
  LineCount[pane] = MaxLines;
}

std::vector<DOutputRun> DOutputBatch::Take() {
  Trim(PaneOutput);
  Trim(PaneMessages);
  std::vector<DOutputRun> out(std::make_move_iterator(Runs.begin()), std::make_move_iterator(Runs.end()));
  Runs.clear();
  LineCount[0] = LineCount[1] = 0;
  ByteCount = 0;
  return out;
}

void DOutputBatch::Clear(DScriptPane pane) {
  std::deque<DOutputRun> kept;
  for (DOutputRun &run : Runs) {
    if (run.Pane == pane) {
      ByteCount -= run.Text.size();
      continue;
    }
    // Only the other pane's runs remain here, so matching FromScript is enough to merge
    // neighbours.
    if (!kept.empty() && kept.back().FromScript == run.FromScript)
      kept.back().Text += run.Text;
    else
      kept.push_back(std::move(run));
  }
  Runs.swap(kept);
  LineCount[pane] = 0;
}
