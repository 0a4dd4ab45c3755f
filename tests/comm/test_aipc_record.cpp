// The output IPC records: frames in, messages or protocol errors out, for every way a record can be
// malformed, and for a stream cut at every byte.

#include "comm/Dx_aipc_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Feeds everything at once; returns the messages and the final result (0 or the error).
int ReadAll(const Bytes &stream, std::vector<DxAipcMessage> &out) {
  DxAipcReader r;
  r.Append(stream.data(), stream.size());
  DxAipcMessage m;
  int rc;
  while ((rc = r.Next(m)) == 1) {
    out.push_back(m);
    m = DxAipcMessage();
  }
  return rc;
}

// A buffer frame whose body bytes are patched after building: offset into the body, new bytes.
Bytes Patched(const Bytes &frame, size_t bodyOffset, Bytes with) {
  Bytes f = frame;
  std::memcpy(f.data() + 5 + bodyOffset, with.data(), with.size());
  return f;
}

Bytes U32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(AipcRecord, LogInThenBuffersRoundTrip) {
  const Bytes stream =
      Join({AipcLogInFrame("worker"), AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "hello\n"),
            AipcBufferFrame("other", "STDERR_CLIENT", ""),
            AipcBufferFrame(std::string(32, 'T'), std::string(34, 'K'), "x")});
  std::vector<DxAipcMessage> msgs;
  EXPECT_EQ(ReadAll(stream, msgs), 0);
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[0].Type, AipcTypeLogIn);
  EXPECT_EQ(msgs[0].Name, "worker");
  EXPECT_EQ(msgs[1].Buffer.Target, "Vexo_AIPC");
  EXPECT_EQ(msgs[1].Buffer.Kind, "STDOUT_CLIENT");
  EXPECT_EQ(msgs[1].Buffer.Text, "hello\n");
  EXPECT_EQ(msgs[2].Buffer.Target, "other");
  EXPECT_EQ(msgs[2].Buffer.Text, "");
  EXPECT_EQ(msgs[3].Buffer.Target, std::string(32, 'T')); // full fields
  EXPECT_EQ(msgs[3].Buffer.Kind, std::string(34, 'K'));
  // The record's layout: text length at 68, text at 72, one zero byte after it.
  const Bytes f = AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "ab");
  ASSERT_EQ(f.size(), 5u + 72 + 2 + 1);
  EXPECT_EQ(f[5 + 0], 9);
  EXPECT_EQ(f[5 + 33], 13);
  EXPECT_EQ(f[5 + 68], 2);
  EXPECT_EQ(f[5 + 72], 'a');
  EXPECT_EQ(f.back(), 0);
}

TEST(AipcRecord, AnyCutOfTheStreamGivesTheSameMessages) {
  const Bytes stream = Join({AipcLogInFrame("c"), AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "one"),
                             AipcBufferFrame("Vexo_AIPC", "STDERR_CLIENT", "two")});
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    DxAipcReader r;
    std::vector<std::string> texts;
    DxAipcMessage m;
    for (auto [from, to] : {std::pair<size_t, size_t>{0, cut}, {cut, stream.size()}}) {
      r.Append(stream.data() + from, to - from);
      while (r.Next(m) == 1)
        texts.push_back(m.Type == AipcTypeLogIn ? m.Name : m.Buffer.Text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"c", "one", "two"})) << "cut at " << cut;
    EXPECT_EQ(r.Pending(), 0u);
  }
}

TEST(AipcRecord, MalformedRecordsAreProtocolErrors) {
  const Bytes login = AipcLogInFrame("c");
  const Bytes good = AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "hello");
  Bytes noZero = good;
  noZero.back() = 'x';
  Bytes longer = good; // the frame carries one byte more than the record says
  longer.push_back(0);
  longer[0] += 1;
  Bytes shorter = good; // the record says more text than the frame holds
  shorter[5 + 68] = 6;
  struct Row {
    const char *Name;
    Bytes Stream;
    int Error;
  };
  const Row rows[] = {
      {"zero frame length", Join({login, U32(0)}), AipcErrFrameLength},
      {"frame above the bound", Join({login, U32(AipcMaxFrame + 1)}), AipcErrFrameLength},
      {"huge frame length", Join({login, U32(0xFFFFFFFF)}), AipcErrFrameLength},
      {"unknown type", Join({login, U32(1), Bytes{7}}), AipcErrType},
      {"empty name", Join({U32(1), Bytes{AipcTypeLogIn}}), AipcErrName},
      {"name with a zero byte", Join({U32(3), Bytes{AipcTypeLogIn, 'a', 0}}), AipcErrName},
      {"name above 255 bytes", Join({U32(257), Bytes{AipcTypeLogIn}, Bytes(256, 'n')}), AipcErrName},
      {"buffer before log-in", good, AipcErrSequence},
      {"second log-in", Join({login, login}), AipcErrSequence},
      {"record shorter than its header", Join({login, U32(1 + 40), Bytes{AipcTypeBuffer}, Bytes(40, 0)}),
       AipcErrShort},
      {"target length 33", Join({login, Patched(good, 0, {33})}), AipcErrTarget},
      {"kind length 35", Join({login, Patched(good, 33, {35})}), AipcErrKind},
      {"negative data length", Join({login, Patched(good, 68, U32(0xFFFFFFFF))}), AipcErrDataLength},
      {"data length above the bound", Join({login, Patched(good, 68, U32(AipcMaxText + 1))}),
       AipcErrDataLength},
      {"more bytes than the record", Join({login, longer}), AipcErrDataLength},
      {"record cut short", Join({login, shorter}), AipcErrDataLength},
      {"no terminating zero", Join({login, noZero}), AipcErrTerminator},
  };
  for (const Row &row : rows) {
    std::vector<DxAipcMessage> msgs;
    EXPECT_EQ(ReadAll(row.Stream, msgs), row.Error) << row.Name;
    // A failed reader stays failed: nothing after the bad record is read.
    DxAipcReader r;
    r.Append(row.Stream.data(), row.Stream.size());
    const Bytes more = AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", "after");
    r.Append(more.data(), more.size());
    DxAipcMessage m;
    int rc;
    while ((rc = r.Next(m)) == 1) {
    }
    EXPECT_EQ(rc, row.Error) << row.Name;
  }
}

TEST(AipcRecord, TextBoundsAndZeroInsideTheText) {
  const std::string big(size_t(AipcMaxText), 'x');
  std::vector<DxAipcMessage> msgs;
  EXPECT_EQ(ReadAll(Join({AipcLogInFrame("c"), AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", big)}), msgs),
            0);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1].Buffer.Text.size(), big.size());
  // The pane takes the text up to its first zero byte, as the record's reader always has.
  msgs.clear();
  EXPECT_EQ(ReadAll(Join({AipcLogInFrame("c"),
                          AipcBufferFrame("Vexo_AIPC", "STDOUT_CLIENT", std::string("ab\0cd", 5))}),
                    msgs),
            0);
  EXPECT_EQ(msgs.at(1).Buffer.Text, "ab");
}

} // namespace
