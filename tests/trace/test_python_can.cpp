// Interoperability with Debian's python-can: files our writers write read the same in
// python-can's readers, and files python-can's writers write read the same in ours.

#include "support/Trace_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace vexo_test;

namespace {

// The helper script lives in the source tree; VEXO_SOURCE_DIR comes from the build.
const std::string Peer = std::string(VEXO_SOURCE_DIR) + "/tests/trace/python_can_peer.py";

// Probes with a real interpreter run. A nonzero exit fills why, which SetUp uses as the skip
// reason.
bool HavePythonCan(std::string &why) {
  int rc = std::system("/usr/bin/python3 -c 'import can' >/dev/null 2>&1");
  if (rc != 0) why = "/usr/bin/python3 cannot import can (python3-can is not installed)";
  return rc == 0;
}

// Runs the peer with cmd as its arguments. Any input goes through a file in a TempDir redirected
// to stdin; the directory lives until the function returns, so the file exists while the script
// runs. Gives an empty result if popen fails.
std::vector<std::string> RunPeer(const std::string &cmd, const std::string &input = "") {
  std::string inPath;
  std::string full = "/usr/bin/python3 " + Peer + " " + cmd;
  TempDir dir;
  if (!input.empty()) {
    inPath = dir.File("in.txt");
    WriteText(inPath, input);
    full += " < " + inPath;
  }
  std::vector<std::string> lines;
  FILE *p = popen(full.c_str(), "r");
  if (!p) return lines;
  char buf[512];
  std::string line;
  // fgets may return only part of a line longer than buf, so pieces build up until a newline.
  // Empty lines are dropped, and a final piece without a newline is not kept.
  while (std::fgets(buf, sizeof buf, p)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    }
  }
  // The peer must exit with status 0, or the lines it printed are not trusted to be complete.
  EXPECT_EQ(pclose(p), 0) << full;
  return lines;
}

// A frame as the peer prints it.
std::string AsPeerLine(const std::string &fmt, const DxTraceFrame &f, int64_t baseNs) {
  std::ostringstream s;
  // Rounds half up to whole microseconds, e.g. 1234500 ns gives (1234500+500)/1000 = 1235.
  int64_t ts = (f.TimeNs - baseNs + 500) / 1000; // to the microsecond, as the peer prints
  // The peer prints an error frame as only its time and ERR, without id, data or channel.
  if (f.Flags & TraceError) {
    s << ts << " ERR";
    return s.str();
  }
  // The fields are time, hex id, extended 0/1, remote 0/1, a direction field that is 1 when the
  // frame is not Tx, the DLC, the data as hex bytes, and the channel.
  s << ts << " " << std::hex << f.Id << std::dec << " " << ((f.Flags & TraceExtended) ? 1 : 0) << " "
    << ((f.Flags & TraceRemote) ? 1 : 0) << " " << ((f.Flags & TraceTx) ? 0 : 1) << " " << int(f.Dlc) << " ";
  // Remote frames and frames with no data print "-" instead of bytes.
  if ((f.Flags & TraceRemote) || f.Dlc == 0) {
    s << "-";
  } else {
    char hex[3];
    for (int i = 0; i < f.Dlc; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", f.Data[i]);
      s << hex;
    }
  }
  s << " ";
  // Channel numbering differs by format: channel 1 prints as can0 for log, 1 for trc and 0 for asc
  // and blf.
  if (fmt == "log")
    s << "can" << f.Channel - 1;
  else if (fmt == "trc")
    s << f.Channel;
  else
    s << f.Channel - 1;
  return s.str();
}

// TRC times compare relative to the first record: python-can's reader ignores the start time.
std::vector<std::string> Relative(const std::string &fmt, std::vector<std::string> lines) {
  if (fmt != "trc" || lines.empty()) return lines;
  long long first = std::atoll(lines[0].c_str());
  for (std::string &l : lines) {
    size_t sp = l.find(' ');
    l = std::to_string(std::atoll(l.c_str()) - first) + l.substr(sp);
  }
  return lines;
}

class TracePythonCan : public ::testing::TestWithParam<std::string> {
protected:
  // Skips every case of the suite when python-can cannot be imported, instead of failing.
  void SetUp() override {
    std::string why;
    if (!HavePythonCan(why)) GTEST_SKIP() << why;
  }
};

TEST_P(TracePythonCan, PythonCanReadsOurFiles) {
  const std::string fmt = GetParam();
  TempDir dir;
  std::string path = dir.File("ours." + fmt);
  // python-can's TRC reader takes data frames only; its ASC error frames carry no channel.
  std::vector<DxTraceFrame> frames = SampleFrames(600, fmt != "trc", fmt != "trc");
  ASSERT_EQ(WriteTrace(path, frames), 0);
  std::vector<std::string> expected;
  for (const DxTraceFrame &f : frames)
    expected.push_back(AsPeerLine(fmt, f, 0));
  // Our frames are printed with base 0, the same way the peer prints what it read, so the two
  // lists compare line by line.
  EXPECT_EQ(Relative(fmt, RunPeer("read " + fmt + " " + path)), Relative(fmt, expected));
}

TEST_P(TracePythonCan, WeReadPythonCanFiles) {
  const std::string fmt = GetParam();
  TempDir dir;
  std::string path = dir.File("theirs." + fmt);
  std::ostringstream in;
  // Writes the peer's input lines: time in microseconds, hex id, extended, remote, error, a Tx
  // field that is 1 when Tx (the reverse of the direction field AsPeerLine prints), DLC, data and
  // the channel less one.
  for (const DxTraceFrame &f : SampleFrames(600, fmt != "trc", fmt != "trc")) {
    in << f.TimeNs / 1000 << " " << std::hex << f.Id << std::dec << " " << ((f.Flags & TraceExtended) ? 1 : 0)
       << " " << ((f.Flags & TraceRemote) ? 1 : 0) << " " << ((f.Flags & TraceError) ? 1 : 0) << " "
       << ((f.Flags & TraceTx) ? 1 : 0) << " " << int(f.Dlc) << " ";
    if (f.Dlc == 0 || (f.Flags & TraceRemote)) in << "-";
    // Remote frames carry no data bytes, only the "-" written above.
    for (int i = 0; i < f.Dlc && !(f.Flags & TraceRemote); ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", f.Data[i]);
      in << hex;
    }
    in << " " << f.Channel - 1 << "\n";
  }
  // The peer writes the file and prints what it wrote, so theirs is compared with our reading of
  // that same file.
  std::vector<std::string> theirs = RunPeer("write " + fmt + " " + path, in.str());
  ASSERT_FALSE(theirs.empty());
  TraceRead r = ReadTrace(path);
  ASSERT_EQ(r.OpenRc, 0);
  // Not one record of a python-can file may be skipped; Summary says which ones were.
  EXPECT_EQ(r.SkipCount, 0u) << r.Summary;
  std::vector<std::string> ours;
  for (const DxTraceFrame &f : r.Frames)
    ours.push_back(AsPeerLine(fmt, f, 0));
  EXPECT_EQ(Relative(fmt, ours), Relative(fmt, theirs));
}

INSTANTIATE_TEST_SUITE_P(Formats, TracePythonCan, ::testing::Values("log", "asc", "trc", "blf"));

} // namespace
