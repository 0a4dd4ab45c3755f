/*
 * Builds the lines the editor writes to the completion server and turns its output back into
 * proposal lists. Requests escape their text members, are cut into fixed-size pieces and end with
 * CR LF. DxCompletionReceiver buffers chunks until a line feed. It hands the finished line to
 * CompletionParseResponse, bounds a partial line at MaxResponse, and can skip the rest of an
 * abandoned answer.
 */
#include "script/Dx_completion_codec.h"

#include <cstdio>

std::string CompletionEscape(std::string_view text) {
  std::string out;
  // An eighth extra room covers the usual few escapes without regrowing.
  out.reserve(text.size() + text.size() / 8);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case 7:
      out += "\\a";
      break;
    case 8:
      out += "\\b";
      break;
    case 9:
      out += "\\t";
      break;
    case 10:
      out += "\\n";
      break;
    case 11:
      out += "\\v";
      break;
    case 12:
      out += "\\f";
      break;
    case 13:
      out += "\\r";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      // Other control bytes become hex escapes: byte 1 becomes \x01.
      if (c < 32) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%.2x", c);
        out += hex;
      } else {
        out += ch;
      }
    }
  }
  return out;
}

std::string CompletionRequestLine(std::string_view source, int line, int column, std::string_view path) {
  std::string out = "{\"id\":1, \"cmd\":\"completion\", \"source\":\"";
  out += CompletionEscape(source);
  out += "\"";
  out += ", \"line\":";
  out += std::to_string(line);
  out += ", \"column\":";
  out += std::to_string(column);
  out += ", \"path\":\"";
  out += CompletionEscape(path);
  out += "\"";
  out += "}";
  return out;
}

// A 1100-byte line gives pieces of 512, 512 and 76 bytes, then "\r\n"; an empty line gives only
// "\r\n".
std::vector<std::string> CompletionRequestPieces(std::string_view requestLine) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < requestLine.size(); at += CompletionPieceSize)
    pieces.emplace_back(requestLine.substr(at, CompletionPieceSize));
  pieces.emplace_back("\r\n");
  return pieces;
}

std::string CompletionQuitLine() {
  return "{\"id\":1, \"cmd\": \"quit\"}\r\n";
}

// Both an escaped backslash-n pair and a real line feed split lines. {"data": "a\nb\n"} gives
// {"data": "a, b and "}; the prefix is stripped and the closing line dropped, leaving a and b.
std::vector<std::string> CompletionParseResponse(std::string_view line) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
      lines.emplace_back();
      ++i;
    } else if (line[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += line[i];
    }
  }
  for (std::string &l : lines)
    if (!l.empty() && l.back() == '\r') l.pop_back();
  // A real line break at the very end only terminates the last line.
  if (lines.size() > 1 && lines.back().empty() && !line.empty() && line.back() == '\n') lines.pop_back();
  // Everything before the prefix goes with it: stray output ahead of the answer is no proposal.
  const size_t prefix = lines.front().find(CompletionDataPrefix);
  if (prefix != std::string::npos) lines.front().erase(0, prefix + CompletionDataPrefix.size());
  lines.pop_back();
  return lines;
}

void DxCompletionReceiver::Reset() {
  // Only an answer cut off mid-line leaves bytes to skip; an idle receiver starts the next chunk
  // clean.
  if (ReceiveState == TState::Started) SkipToLineEnd = true;
  ReceiveState = TState::Idle;
  Buffer.clear();
}

bool DxCompletionReceiver::Feed(std::string_view chunk, std::vector<std::string> &items) {
  bool completed = false;
  // A chunk opening with a brace starts a new answer even if skipping or a partial one was
  // buffered.
  if (!chunk.empty() && chunk.front() == '{') {
    ReceiveState = TState::Started;
    SkipToLineEnd = false;
    Buffer.clear();
  }
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    if (SkipToLineEnd) {
      // An answer that follows garbage without a line end in between is still an answer.
      const size_t answer = chunk.find(CompletionDataPrefix);
      if (answer != std::string_view::npos && answer < end) {
        SkipToLineEnd = false;
        chunk.remove_prefix(answer);
        continue;
      }
      if (end == std::string_view::npos) return completed;
      SkipToLineEnd = false;
      chunk.remove_prefix(end + 1);
      continue;
    }
    if (end == std::string_view::npos) {
      ReceiveState = TState::Started;
      if (Buffer.size() + chunk.size() <= MaxResponse) {
        Buffer.append(chunk);
        return completed;
      }
      Buffer.clear();
      ReceiveState = TState::Idle;
      SkipToLineEnd = true;
      continue;
    }
    // A finished line longer than MaxResponse is dropped without completing. Later answers in the
    // same chunk overwrite items, so the last one wins.
    if (Buffer.size() + end <= MaxResponse) {
      Buffer.append(chunk.substr(0, end));
      items = CompletionParseResponse(Buffer);
      completed = true;
    }
    Buffer.clear();
    ReceiveState = TState::Idle;
    chunk.remove_prefix(end + 1);
  }
  return completed;
}
