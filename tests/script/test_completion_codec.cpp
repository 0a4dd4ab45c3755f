// The completion protocol's lines, byte for byte, and the reassembly of answers from the chunks a
// pipe delivers.

#include "script/Dx_completion_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

TEST(CompletionCodec, EscapesControlCharactersQuotesAndBackslashes) {
  struct Case {
    std::string In;
    std::string Out;
  };
  // Tab, newline, quote and backslash get C escapes, and the bytes 0x07 to 0x0d get their letter
  // escapes. Any other byte below 0x20 becomes \x with two lowercase hex digits, including NUL,
  // which is why that case is built with an explicit length. 0x7f and bytes from 0x80 up are kept.
  const Case cases[] = {
      {"a\tb\nc\"d\\e", "a\\tb\\nc\\\"d\\\\e"},
      {std::string("\x01", 1), "\\x01"},
      {std::string("\0", 1), "\\x00"},
      {"\x07\x08\x0b\x0c\x0d", "\\a\\b\\v\\f\\r"},
      {"\x1b\x1f", "\\x1b\\x1f"},
      {" ~\x7f", " ~\x7f"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"}, // UTF-8 bytes pass unchanged
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CompletionEscape(c.In), c.Out) << c.In;
}

TEST(CompletionCodec, RequestLineHasTheMembersInOrder) {
  // Source and path are escaped, and line and column are written as bare numbers. The request line
  // has no line end of its own, unlike the quit line, which ends in \r\n.
  EXPECT_EQ(CompletionRequestLine("imp\tx", 0, 4, "C:\\a.py"),
            "{\"id\":1, \"cmd\":\"completion\", \"source\":\"imp\\tx\", \"line\":0, \"column\":4, "
            "\"path\":\"C:\\\\a.py\"}");
  EXPECT_EQ(CompletionRequestLine("", 12, 0, ""),
            "{\"id\":1, \"cmd\":\"completion\", \"source\":\"\", \"line\":12, \"column\":0, \"path\":\"\"}");
  EXPECT_EQ(CompletionQuitLine(), "{\"id\":1, \"cmd\": \"quit\"}\r\n");
}

TEST(CompletionCodec, LongRequestGoesOutIn512BytePiecesThenTheLineEnd) {
  const std::string line(1300, 'x');
  const std::vector<std::string> pieces = CompletionRequestPieces(line);
  // 1300 bytes split as 512 + 512 + 276, then the line end as a piece of its own.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].size(), 512u);
  EXPECT_EQ(pieces[1].size(), 512u);
  EXPECT_EQ(pieces[2].size(), 276u);
  EXPECT_EQ(pieces[3], "\r\n");
  // Exactly 512 bytes gives one piece plus the line end, with no empty third piece.
  EXPECT_EQ(CompletionRequestPieces(std::string(512, 'y')).size(), 2u);
}

TEST(CompletionCodec, ParsesProposalsOfAnAnswerLine) {
  struct Case {
    std::string Line;
    Items Expected;
  };
  // Proposals are the text split at each escaped \n, with the trailing empty part dropped. Only \n
  // is split on, so an escaped \r stays in the proposal.
  const Case cases[] = {
      {"{\"data\": \"abs   function\\nall   function\\n\"}", {"abs   function", "all   function"}},
      {"{\"data\": \"\"}", {}},
      // Without the prefix the first line is a proposal as it stands.
      {"{\"result\": \"abs\\nall\\n\"}", {"{\"result\": \"abs", "all"}},
      // Stray output ahead of the prefix goes with it.
      {"noise{\"data\": \"path\\n\"}", {"path"}},
      {"{\"data\": \"abs\\r\\nall\\r\\n\"}\r", {"abs\\r", "all\\r"}}, // other escapes stay
      {"garbage", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CompletionParseResponse(c.Line), c.Expected) << c.Line;
}

TEST(CompletionReceiver, AnswerInThreeChunksFillsTheListOnceAtTheLineEnd) {
  DxCompletionReceiver r;
  Items items;
  // The list stays untouched until a line end arrives, and the chunk starting with a brace sets
  // Started.
  EXPECT_FALSE(r.Feed("{\"data\": \"ab", items));
  EXPECT_EQ(r.State(), DxCompletionReceiver::TState::Started);
  EXPECT_FALSE(r.Feed("s   function\\nall   funct", items));
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(r.Feed("ion\\n\"}\n", items));
  EXPECT_EQ(items, (Items{"abs   function", "all   function"}));
  EXPECT_EQ(r.State(), DxCompletionReceiver::TState::Idle);
  EXPECT_EQ(r.Buffered(), 0u);
}

TEST(CompletionReceiver, SeveralAnswersInOneChunkGiveTheLast) {
  DxCompletionReceiver r;
  Items items;
  // Two complete answers and a partial third: the list holds the last complete one, and the
  // partial keeps the state at Started.
  EXPECT_TRUE(r.Feed("{\"data\": \"old\\n\"}\n{\"data\": \"new\\n\"}\n{\"data\": \"par", items));
  EXPECT_EQ(items, Items{"new"});
  EXPECT_EQ(r.State(), DxCompletionReceiver::TState::Started);
}

TEST(CompletionReceiver, UnterminatedAnswerWaitsAndANewRequestSkipsItsRest) {
  DxCompletionReceiver r;
  Items items;
  EXPECT_FALSE(r.Feed("{\"data\": \"stale\\nst", items));
  r.Reset();
  EXPECT_EQ(r.Buffered(), 0u);
  // The rest of the forgotten answer is no answer to the new request.
  EXPECT_FALSE(r.Feed("ill stale\\n\"}\n", items));
  EXPECT_TRUE(items.empty());
  EXPECT_TRUE(r.Feed("{\"data\": \"fresh\\n\"}\n", items));
  EXPECT_EQ(items, Items{"fresh"});
}

TEST(CompletionReceiver, ChunkStartingWithABraceBeginsANewAnswer) {
  DxCompletionReceiver r;
  Items items;
  // Text with no brace starts no answer, so the next chunk's leading brace begins one cleanly.
  EXPECT_FALSE(r.Feed("garbage without a line end", items));
  EXPECT_TRUE(r.Feed("{\"data\": \"abs\\n\"}\n", items));
  EXPECT_EQ(items, Items{"abs"});
}

TEST(CompletionReceiver, EndlessGarbageStaysBoundedAndTheNextAnswerIsRead) {
  DxCompletionReceiver r;
  Items items;
  const std::string block(64 * 1024, 'g');
  // Three times MaxResponse of 64 KiB blocks with no brace or line end: the buffer must stay
  // capped at MaxResponse.
  for (size_t sent = 0; sent < 3 * DxCompletionReceiver::MaxResponse; sent += block.size()) {
    EXPECT_FALSE(r.Feed(block, items));
    EXPECT_LE(r.Buffered(), DxCompletionReceiver::MaxResponse);
  }
  // An answer behind the garbage is found, with or without a line end between them.
  EXPECT_TRUE(r.Feed("ggg{\"data\": \"abs\\n\"}\n", items));
  EXPECT_EQ(items, Items{"abs"});
  for (size_t sent = 0; sent < 2 * DxCompletionReceiver::MaxResponse; sent += block.size())
    EXPECT_FALSE(r.Feed(block, items));
  EXPECT_TRUE(r.Feed("ggg\n{\"data\": \"all\\n\"}\n", items));
  EXPECT_EQ(items, Items{"all"});
}

} // namespace
