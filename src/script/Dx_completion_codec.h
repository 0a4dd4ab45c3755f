#pragma once
// The line protocol between the editor and the completion server (a separate python3 process that
// reads one request line on its standard input and answers it with one line on its standard
// output). The free functions build the lines the client sends; DxCompletionReceiver finds the
// answers in the bytes the server writes. Plain values, no threads: the owner serialises.
//
// A request: {"id":1, "cmd":"completion", "source":"<text>", "line":<n>, "column":<n>,
// "path":"<path>"} followed by a carriage return and a line feed. The server answers with
// {"data": "<word and description>\n<...>\n"} and a line feed, where each "\n" is the two
// characters backslash and n; nothing else in the answer is escaped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Each piece written to the server is at most this long; the line end follows as its own piece.
constexpr size_t CompletionPieceSize = 512;
// The start of an answer line; the proposals follow it.
constexpr std::string_view CompletionDataPrefix = "{\"data\": \"";

// Escapes text (UTF-8, byte by byte) for a quoted member of the request: \a \b \t \n \v \f \r for
// bytes 7 to 13, \" and \\, \xhh (two lowercase digits) for every other byte below 32; bytes from
// 32 up, including those of multi-byte characters, stay as they are.
std::string CompletionEscape(std::string_view text);

// The request line without its line end. line is zero-based; column is the caret's column.
std::string CompletionRequestLine(std::string_view source, int line, int column, std::string_view path);

// The pieces in which a request line is written: CompletionPieceSize bytes each (the last one
// shorter), then "\r\n" on its own.
std::vector<std::string> CompletionRequestPieces(std::string_view requestLine);

// The line that ends the server, line end included. (Unlike the request it has a blank after the
// colon of "cmd"; the server accepts both spellings.)
std::string CompletionQuitLine();

// The proposals of one complete answer line (without its line end): every "\n" pair becomes a line
// break; the first line loses everything up to and including the "{"data": "" prefix when it holds
// one (otherwise it stays as it is); the last line holds the closing characters and is dropped. A
// carriage return ending a line is removed.
std::vector<std::string> CompletionParseResponse(std::string_view line);

// Reassembles answer lines from the chunks in which the server's output arrives. A chunk that
// starts with "{" begins an answer (forgetting any partial one); an answer is complete at its line
// feed. The partial answer is bounded: one that grows beyond MaxResponse bytes without a line end
// is dropped together with the rest of its line, so a server writing garbage cannot exhaust
// memory. Reset (before each request) forgets a partial answer and skips what is left of its line.
class DxCompletionReceiver {
public:
  static constexpr size_t MaxResponse = 1 << 20;

  enum class TState { Idle, Started };

  void Reset();
  // Feeds one chunk. True when at least one answer completed in it: items then holds the
  // proposals of the last one.
  bool Feed(std::string_view chunk, std::vector<std::string> &items);

  TState State() const { return ReceiveState; }
  size_t Buffered() const { return Buffer.size(); }

private:
  TState ReceiveState = TState::Idle;
  bool SkipToLineEnd = false; // drop bytes up to the next line feed (rest of a forgotten answer)
  std::string Buffer;
};
