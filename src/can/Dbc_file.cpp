/*
 * Reads DBC text into a DDbcDatabase of messages and signals, writes a database back as DBC text,
 * and decodes a frame's data by a message. A pull lexer gives DParser one token of lookahead. Each
 * statement is parsed by a method that throws DSyntaxError on a mismatch, and Run records that
 * error and resumes at the next keyword that begins a line, so one file yields all its errors.
 * Value tables, value types and extended multiplexing are kept as pending references and attached
 * in Finish. Finish then drops unusable messages and signals with warnings and rebuilds the
 * frame-id index that lookups need.
 */
#include "can/Dbc_file.h"

#include "base/File_util.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace {

enum class TokKind { End, Ident, Number, String, Punct };

struct DToken {
  TokKind Kind = TokKind::End;
  std::string Text; // a string's text without quotes and escapes
  int Line = 1;
  int Column = 1;
  bool LineStart = false; // the first token of its line
};

// Pulls tokens one at a time, so that a large file is never held as a token list.
class DLexer {
public:
  // The constructor lexes one token ahead, so Peek always has the next token. Next hands that
  // token over and lexes the one after it.
  explicit DLexer(std::string_view text) : Src(text) { Ahead = Lex(); }
  const DToken &Peek() const { return Ahead; }
  DToken Next() {
    DToken t = std::move(Ahead);
    Ahead = Lex();
    return t;
  }
  // Set when a string ran to the end of the file.
  bool Unterminated = false;
  int UnterminatedLine = 0;
  int UnterminatedColumn = 0;

private:
  std::string_view Src;
  size_t Pos = 0;
  int Line = 1;
  size_t LineBegin = 0;
  // This drives LineStart. After a newline inside a string it is set back to true, so the token
  // after a multi-line string is not taken as the start of a line.
  bool SawContentOnLine = false;
  DToken Ahead;

  // Returns '\0' past the end, so the lookahead at Pos + 1 and Pos + 2 needs no bounds checks.
  char At(size_t i) const { return i < Src.size() ? Src[i] : '\0'; }
  static bool IdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  void NewLine() {
    ++Line;
    LineBegin = Pos;
    SawContentOnLine = false;
  }

  DToken Lex() {
    for (;;) {
      // Whitespace and // comments alternate in a loop, because a comment may be followed by more
      // blank lines and comments.
      while (Pos < Src.size() && (Src[Pos] == ' ' || Src[Pos] == '\t' || Src[Pos] == '\r' ||
                                  Src[Pos] == '\f' || Src[Pos] == '\v' || Src[Pos] == '\n')) {
        if (Src[Pos++] == '\n') NewLine();
      }
      if (At(Pos) == '/' && At(Pos + 1) == '/') { // a comment to the end of the line
        while (Pos < Src.size() && Src[Pos] != '\n')
          ++Pos;
        continue;
      }
      break;
    }
    DToken t;
    t.Line = Line;
    // The column is 1-based from the character after the last newline: right after "\n", Pos
    // equals LineBegin, which gives column 1.
    t.Column = static_cast<int>(Pos - LineBegin) + 1;
    t.LineStart = !SawContentOnLine;
    // At the end of the text an End token is returned, still carrying its line and column for
    // error messages.
    if (Pos >= Src.size()) return t;
    SawContentOnLine = true;
    const char c = Src[Pos];
    const size_t begin = Pos;
    if (IdentStart(c)) {
      while (IdentStart(At(Pos)) || Digit(At(Pos)))
        ++Pos;
      t.Kind = TokKind::Ident;
      t.Text.assign(Src.substr(begin, Pos - begin));
      return t;
    }
    // A '+' or '-' starts a number only when a digit, or a '.' and a digit, follows. "@1+ ("
    // therefore gives the number 1 and then the punctuation "+", while "1-3" gives the numbers 1
    // and -3.
    const bool signedNumber =
        (c == '-' || c == '+') && (Digit(At(Pos + 1)) || (At(Pos + 1) == '.' && Digit(At(Pos + 2))));
    if (Digit(c) || signedNumber || (c == '.' && Digit(At(Pos + 1)))) {
      if (signedNumber) ++Pos;
      // Letters are taken too, so "1e-3" or a malformed "12ab" stays one token; the numeric
      // readers then reject the malformed ones as a whole. A sign is taken only right after e or
      // E.
      while (Digit(At(Pos)) || IdentStart(At(Pos)) || At(Pos) == '.' ||
             ((At(Pos) == '-' || At(Pos) == '+') && (At(Pos - 1) == 'e' || At(Pos - 1) == 'E')))
        ++Pos;
      t.Kind = TokKind::Number;
      t.Text.assign(Src.substr(begin, Pos - begin));
      return t;
    }
    if (c == '"') {
      ++Pos;
      t.Kind = TokKind::String;
      while (Pos < Src.size() && Src[Pos] != '"') {
        char ch = Src[Pos++];
        if (ch == '\\' && Pos < Src.size() && (Src[Pos] == '"' || Src[Pos] == '\\'))
          ch = Src[Pos++];
        else if (ch == '\n') {
          t.Text += ch;
          NewLine();
          SawContentOnLine = true;
          continue;
        }
        t.Text += ch;
      }
      // The error is reported at the opening quote. The token still carries the text read so far,
      // and Run reports the error once, after the last statement.
      if (Pos >= Src.size()) {
        Unterminated = true;
        UnterminatedLine = t.Line;
        UnterminatedColumn = t.Column;
      } else {
        ++Pos;
      }
      return t;
    }
    // Any other character becomes a one-character punctuation token.
    ++Pos;
    t.Kind = TokKind::Punct;
    t.Text.assign(1, c);
    return t;
  }
};

const std::set<std::string, std::less<>> &Keywords() {
  // These words mark statement starts for SkipStatement, Recover and ValueList. The set is built
  // once, on the first call.
  static const std::set<std::string, std::less<>> k = {"VERSION",
                                                       "NS_",
                                                       "BS_",
                                                       "BU_",
                                                       "BO_",
                                                       "SG_",
                                                       "EV_",
                                                       "ENVVAR_DATA_",
                                                       "CM_",
                                                       "BA_DEF_",
                                                       "BA_DEF_DEF_",
                                                       "BA_",
                                                       "VAL_",
                                                       "VAL_TABLE_",
                                                       "SIG_VALTYPE_",
                                                       "BO_TX_BU_",
                                                       "SIG_GROUP_",
                                                       "SGTYPE_",
                                                       "SG_MUL_VAL_",
                                                       "BA_DEF_REL_",
                                                       "BA_REL_",
                                                       "BA_DEF_DEF_REL_",
                                                       "BU_SG_REL_",
                                                       "BU_EV_REL_",
                                                       "BU_BO_REL_",
                                                       "CAT_DEF_",
                                                       "CAT_",
                                                       "FILTER",
                                                       "SIG_TYPE_REF_",
                                                       "SIGTYPE_VALTYPE_",
                                                       "BA_DEF_SGTYPE_",
                                                       "BA_SGTYPE_",
                                                       "SGTYPE_VAL_",
                                                       "EV_DATA_",
                                                       "NS_DESC_",
                                                       "BO_TX_BU_"};
  return k;
}

bool IsKeyword(const DToken &t) {
  return t.Kind == TokKind::Ident && Keywords().count(t.Text) != 0;
}

// Thrown by Fail and caught only in Run, so an error abandons the whole statement being parsed.
struct DSyntaxError {
  DDbcIssue Issue;
};

class DParser {
public:
  explicit DParser(std::string_view text) : Lex(text) {}
  DDbcDatabase Run();

private:
  DLexer Lex;
  DDbcDatabase Db;
  // Signals read from VAL_ and SIG_VALTYPE_ wait for the end: they may come before their message.
  // A statement about a signal that may stand before its message: where it stood, and which signal.
  struct DPendingSignalRef {
    uint32_t RawId;
    std::string Signal;
    int Line, Column;
  };
  struct DPendingValues : DPendingSignalRef {
    std::vector<DxValueText> Values;
  };
  struct DPendingType : DPendingSignalRef {
    int Type;
  };
  // SG_MUL_VAL_: the multiplexer a signal depends on and the raw values for which it is present.
  struct DPendingMux : DPendingSignalRef {
    std::string Switch;
    std::vector<std::pair<uint64_t, uint64_t>> Ranges;
  };
  std::vector<DPendingValues> PendingValues;
  std::vector<DPendingType> PendingTypes;
  std::vector<DPendingMux> PendingMux;
  // Signals both multiplexed and multiplexer ("m1M"), as (message index, signal name).
  std::set<std::pair<size_t, std::string>> NestedSelectors;
  // Set once a BO_ header parses, and cleared by any statement other than SG_.
  bool InMessage = false;
  // Statement sets this before Message and clears it after. If Message throws, it stays true and
  // the following SG_ lines are skipped without further errors.
  bool MessageFailed = false;   // the last BO_ had a syntax error: its signals go without a word
  // Parallel to Db.Messages until Finish, and clamped to 32 bits the same way as in SignalRef, so
  // pending references match.
  std::vector<uint32_t> RawIds; // BO_ identifier as written, per message

  [[noreturn]] void Fail(const DToken &t, const std::string &text) {
    throw DSyntaxError{{t.Line, t.Column, text + (t.Kind == TokKind::End ? " at the end of the file" : "")}};
  }
  std::string Describe(const DToken &t) {
    switch (t.Kind) {
    case TokKind::End:
      return "end of file";
    case TokKind::String:
      return "a string";
    default:
      return "\"" + t.Text + "\"";
    }
  }
  // On a mismatch nothing is consumed, so the error points at the offending token.
  DToken Expect(TokKind kind, const char *what) {
    if (Lex.Peek().Kind != kind)
      Fail(Lex.Peek(), std::string("expected ") + what + ", found " + Describe(Lex.Peek()));
    return Lex.Next();
  }
  void ExpectPunct(char c) {
    const DToken &t = Lex.Peek();
    if (t.Kind != TokKind::Punct || t.Text[0] != c)
      Fail(t, std::string("expected \"") + c + "\", found " + Describe(t));
    Lex.Next();
  }
  bool PeekPunct(char c) const { return Lex.Peek().Kind == TokKind::Punct && Lex.Peek().Text[0] == c; }
  // A leading '+' is dropped. A '-' makes from_chars fail for an unsigned type, so negative values
  // and values past 64 bits are errors.
  uint64_t Unsigned(const char *what) {
    const DToken t = Expect(TokKind::Number, what);
    uint64_t v = 0;
    const char *b = t.Text.data();
    const char *e = b + t.Text.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e)
      Fail(t, std::string("expected ") + what + ", found \"" + t.Text + "\"");
    return v;
  }
  // The integer form is tried first, then a double without a fraction: "1e3" gives 1000, while
  // "1.5" fails. The 9.2e18 bound keeps the cast within int64_t.
  int64_t Signed(const char *what) {
    const DToken t = Expect(TokKind::Number, what);
    int64_t v = 0;
    const char *b = t.Text.data();
    const char *e = b + t.Text.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) {
      // "1.0" and "1e3" are integers too when they have no fraction
      double d = 0;
      auto rd = std::from_chars(b, e, d);
      if (rd.ec != std::errc() || rd.ptr != e || d != std::trunc(d) || std::fabs(d) > 9.2e18)
        Fail(t, std::string("expected ") + what + ", found \"" + t.Text + "\"");
      v = static_cast<int64_t>(d);
    }
    return v;
  }
  double Real(const char *what) {
    const DToken t = Expect(TokKind::Number, what);
    double v = 0;
    const char *b = t.Text.data();
    const char *e = b + t.Text.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    // Overflow gets its own message, so "1e999" is reported as out of range and not as a wrong
    // kind of token.
    if (r.ec == std::errc::result_out_of_range) Fail(t, "the number \"" + t.Text + "\" is out of range");
    if (r.ec != std::errc() || r.ptr != e)
      Fail(t, std::string("expected ") + what + ", found \"" + t.Text + "\"");
    return v;
  }
  // Skips to the end of a statement: past its ';', or up to a keyword that begins a line.
  void SkipStatement() {
    for (;;) {
      const DToken &t = Lex.Peek();
      if (t.Kind == TokKind::End) return;
      // Stopping at a line-start keyword means a missing ';' loses only its own statement, not the
      // one that follows.
      if (t.LineStart && IsKeyword(t)) return;
      const bool semi = t.Kind == TokKind::Punct && t.Text[0] == ';';
      Lex.Next();
      if (semi) return;
    }
  }
  // Skips the rest of a statement that has no ';': up to the next token that begins a line.
  void SkipLine() {
    while (Lex.Peek().Kind != TokKind::End && !Lex.Peek().LineStart)
      Lex.Next();
  }
  void Recover() {
    // Past the failing token's line, then to a keyword that begins a line.
    for (;;) {
      const DToken &t = Lex.Peek();
      if (t.Kind == TokKind::End || (t.LineStart && IsKeyword(t))) return;
      Lex.Next();
    }
  }
  void Statement();
  void Message(const DToken &kw);
  void Signal(const DToken &kw);
  void ValueDescriptions();
  void ValueList(std::vector<DxValueText> &out);
  void SignalValueType();
  void ExtendedMultiplexing();
  void SignalRef(DPendingSignalRef &p);
  void Finish();
  bool HasNestedSelector(size_t message, const std::vector<DDbcSignal> &sigs) const;
  std::vector<DDbcSignal> SimpleMultiplexing(size_t message, const std::string &messageName,
                                             std::vector<DDbcSignal> &sigs,
                                             const std::vector<const DPendingMux *> &entries);
  void Warn(int line, int column, std::string text) {
    Db.Warnings.push_back({line, column, std::move(text)});
  }
};

DDbcDatabase DParser::Run() {
  while (Lex.Peek().Kind != TokKind::End) {
    const DToken at = Lex.Peek();
    try {
      Statement();
    } catch (const DSyntaxError &e) {
      Db.Errors.push_back(e.Issue);
      // An error thrown before anything was consumed would leave Recover at the same line-start
      // keyword, such as an SG_ with no message, and the loop would repeat forever. That token is
      // skipped first.
      if (Lex.Peek().Line == at.Line && Lex.Peek().Column == at.Column && Lex.Peek().Kind != TokKind::End)
        Lex.Next(); // always move on
      Recover();
    }
  }
  if (Lex.Unterminated)
    Db.Errors.push_back(
        {Lex.UnterminatedLine, Lex.UnterminatedColumn, "the string does not end before the end of the file"});
  // Finish runs even after errors, so a file with errors still yields what was parsed.
  Finish();
  return std::move(Db);
}

void DParser::Statement() {
  const DToken &t = Lex.Peek();
  if (t.Kind != TokKind::Ident) {
    Fail(t, "expected a keyword, found " + Describe(t));
  }
  const std::string kw = t.Text;
  // SG_ is handled before InMessage is cleared, because signals continue the open message.
  if (kw == "SG_") {
    if (!InMessage && MessageFailed) {
      Lex.Next();
      SkipLine();
      return;
    }
    if (!InMessage) Fail(t, "a signal (SG_) outside a message");
    const DToken k = Lex.Next();
    Signal(k);
    return;
  }
  InMessage = false;
  MessageFailed = false;
  if (kw == "BO_") {
    const DToken k = Lex.Next();
    MessageFailed = true;
    Message(k);
    MessageFailed = false;
    return;
  }
  Lex.Next();
  if (kw == "VERSION") {
    Expect(TokKind::String, "the version text");
  } else if (kw == "NS_") {
    // The list of new symbols: indented names up to the next statement at the start of a line.
    while (Lex.Peek().Kind != TokKind::End && !(Lex.Peek().LineStart && Lex.Peek().Column == 1)) {
      const std::string &n = Lex.Peek().Text;
      if (Lex.Peek().Kind == TokKind::Ident && (n == "BS_" || n == "BU_" || n == "BO_")) break;
      Lex.Next();
    }
  } else if (kw == "BS_" || kw == "BU_") {
    // BS_ and BU_ lines have no ';', so only the line is skipped.
    ++Db.SkippedOther;
    SkipLine();
  } else if (kw == "VAL_") {
    ValueDescriptions();
  } else if (kw == "SIG_VALTYPE_") {
    SignalValueType();
  } else if (kw == "CM_") {
    ++Db.SkippedComments;
    SkipStatement();
  } else if (kw.rfind("BA_", 0) == 0) {
    ++Db.SkippedAttributes;
    SkipStatement();
  } else if (kw == "SG_MUL_VAL_") {
    ExtendedMultiplexing();
  } else {
    // Node and environment sections, unattached value tables, signal groups, categories and
    // keywords this reader does not know.
    ++Db.SkippedOther;
    SkipStatement();
  }
}

void DParser::Message(const DToken &kw) {
  const uint64_t raw = Unsigned("the message identifier");
  const DToken name = Expect(TokKind::Ident, "the message name");
  ExpectPunct(':');
  const uint64_t dlc = Unsigned("the message length");
  std::string sender;
  // A sender counts only when it stands on the header's line. Anything else left on that line is
  // skipped.
  if (Lex.Peek().Kind == TokKind::Ident && !Lex.Peek().LineStart) sender = Lex.Next().Text;
  SkipLine();
  InMessage = true;
  DDbcMessage m;
  m.Name = name.Text;
  m.Sender = sender;
  m.Line = kw.Line;
  // Bit 31 of the written identifier marks an extended frame, and the rest is the identifier. For
  // example, 2147484672 gives Extended and Id 1024. The range is checked in Finish.
  m.Extended = (raw & 0x80000000u) != 0;
  m.Id = static_cast<uint32_t>(raw & 0x7FFFFFFFu);
  // The length is capped to fit an int; Finish drops any message longer than SignalMaxFrameBytes
  // anyway.
  m.Length = static_cast<int>(dlc > 1000 ? 1000 : dlc);
  RawIds.push_back(static_cast<uint32_t>(raw > 0xFFFFFFFFu ? 0xFFFFFFFFu : raw));
  Db.Messages.push_back(std::move(m));
}

void DParser::Signal(const DToken &kw) {
  DDbcSignal s;
  s.Line = kw.Line;
  s.Name = Expect(TokKind::Ident, "the signal name").Text;
  if (Lex.Peek().Kind == TokKind::Ident) {
    const DToken mux = Lex.Next();
    const std::string &m = mux.Text;
    // "M" marks the selector and "m<digits>" a selected signal. "m<digits>M" is both: "m3M" stops
    // the digit scan at end 2 of size 3 with 'M' last, so the signal is selected by 3 and is also
    // recorded as a nested selector.
    if (m == "M") {
      s.MuxRole = MuxSelector;
    } else if (m.size() >= 2 && m[0] == 'm') {
      size_t end = 1;
      while (end < m.size() && m[end] >= '0' && m[end] <= '9')
        ++end;
      const bool alsoSelector = end == m.size() - 1 && m.back() == 'M';
      uint64_t v = 0;
      auto r = std::from_chars(m.data() + 1, m.data() + end, v);
      // This rejects no digits ("mX"), overflow, values above the int64_t maximum, and anything
      // after the digits other than one trailing 'M'.
      if (end == 1 || r.ec != std::errc() || v > 0x7FFFFFFFFFFFFFFFull || (end != m.size() && !alsoSelector))
        Fail(mux, "expected a multiplexer indicator (M or m<value>), found \"" + m + "\"");
      s.MuxRole = MuxSelected;
      s.MuxValue = static_cast<int64_t>(v);
      // InMessage guarantees that a message exists, so size() - 1 is the open message.
      if (alsoSelector) NestedSelectors.insert({Db.Messages.size() - 1, s.Name});
    } else {
      Fail(mux, "expected a multiplexer indicator (M or m<value>), found \"" + m + "\"");
    }
  }
  ExpectPunct(':');
  const uint64_t start = Unsigned("the start bit");
  ExpectPunct('|');
  const uint64_t len = Unsigned("the bit length");
  ExpectPunct('@');
  // The token is copied before Unsigned consumes it, so the range error points at it.
  const DToken order = Lex.Peek();
  const uint64_t o = Unsigned("the byte order (0 or 1)");
  if (o > 1) Fail(order, "expected the byte order (0 or 1), found \"" + order.Text + "\"");
  const DToken sign = Lex.Peek();
  if (!(sign.Kind == TokKind::Punct && (sign.Text[0] == '+' || sign.Text[0] == '-')))
    Fail(sign, "expected \"+\" or \"-\", found " + Describe(sign));
  Lex.Next();
  ExpectPunct('(');
  s.Factor = Real("the factor");
  ExpectPunct(',');
  s.Offset = Real("the offset");
  ExpectPunct(')');
  ExpectPunct('[');
  s.Min = Real("the minimum");
  ExpectPunct('|');
  s.Max = Real("the maximum");
  ExpectPunct(']');
  s.Unit = Expect(TokKind::String, "the unit").Text;
  // Receivers: names separated by commas, up to the end of the line.
  while (!Lex.Peek().LineStart && Lex.Peek().Kind != TokKind::End) {
    if (Lex.Peek().Kind == TokKind::Ident || PeekPunct(',')) {
      Lex.Next();
      continue;
    }
    Fail(Lex.Peek(), "expected a receiver name, found " + Describe(Lex.Peek()));
  }
  // Start and length are clamped before narrowing to int32_t; CheckSignalLayout in Finish judges
  // them against the message length.
  s.Layout.StartBit = static_cast<int32_t>(start > 100000 ? 100000 : start);
  s.Layout.Length = static_cast<int32_t>(len > 100000 ? 100000 : len);
  s.Layout.Order = o == 1 ? BitOrderIntel : BitOrderMotorola;
  s.Layout.ValueType = sign.Text[0] == '-' ? BitValueSigned : BitValueUnsigned;
  Db.Messages.back().Signals.push_back(std::move(s));
}

void DParser::ValueList(std::vector<DxValueText> &out) {
  while (!PeekPunct(';')) {
    // A line-start keyword or the end of the file means the ';' is missing. Failing there lets
    // recovery resume at that keyword.
    if (Lex.Peek().Kind == TokKind::End || (Lex.Peek().LineStart && IsKeyword(Lex.Peek())))
      Fail(Lex.Peek(), "expected \";\", found " + Describe(Lex.Peek()));
    DxValueText v;
    v.Raw = Signed("a raw value");
    v.Text = Expect(TokKind::String, "the value's text").Text;
    out.push_back(std::move(v));
  }
  Lex.Next();
}

void DParser::ValueDescriptions() {
  // A name instead of a message identifier marks an environment variable's table, which is counted
  // and skipped.
  if (Lex.Peek().Kind != TokKind::Number) { // an environment variable's values
    ++Db.SkippedOther;
    SkipStatement();
    return;
  }
  DPendingValues p;
  SignalRef(p);
  ValueList(p.Values);
  // The table is kept pending because the VAL_ may come before its BO_.
  PendingValues.push_back(std::move(p));
}

// "<message id> <signal name>", remembering where it stood for the messages about it.
void DParser::SignalRef(DPendingSignalRef &p) {
  p.Line = Lex.Peek().Line;
  p.Column = Lex.Peek().Column;
  const uint64_t raw = Unsigned("the message identifier");
  p.RawId = static_cast<uint32_t>(raw > 0xFFFFFFFFu ? 0xFFFFFFFFu : raw);
  p.Signal = Expect(TokKind::Ident, "the signal name").Text;
}

void DParser::SignalValueType() {
  DPendingType p;
  SignalRef(p);
  // The ':' before the type is optional.
  if (PeekPunct(':')) Lex.Next();
  const DToken t = Lex.Peek();
  const uint64_t type = Unsigned("the value type (0, 1 or 2)");
  if (type > 2) Fail(t, "expected the value type (0, 1 or 2), found \"" + t.Text + "\"");
  p.Type = static_cast<int>(type);
  ExpectPunct(';');
  PendingTypes.push_back(std::move(p));
}

void DParser::ExtendedMultiplexing() {
  DPendingMux p;
  SignalRef(p);
  p.Switch = Expect(TokKind::Ident, "the multiplexer signal's name").Text;
  // Ranges "lo-hi" separated by commas; the reader sees "1-3" as the numbers 1 and -3.
  do {
    const uint64_t lo = Unsigned("a multiplexer value");
    uint64_t hi = 0;
    if (PeekPunct('-')) {
      Lex.Next();
      hi = Unsigned("a multiplexer value");
    } else {
      const DToken t = Expect(TokKind::Number, "\"-\" and a multiplexer value");
      uint64_t v = 0;
      auto r = std::from_chars(t.Text.data() + 1, t.Text.data() + t.Text.size(), v);
      if (t.Text[0] != '-' || r.ec != std::errc() || r.ptr != t.Text.data() + t.Text.size())
        Fail(t, "expected \"-\" and a multiplexer value, found \"" + t.Text + "\"");
      hi = v;
    }
    p.Ranges.emplace_back(lo, hi);
    if (!PeekPunct(',')) break;
    Lex.Next();
  } while (true);
  ExpectPunct(';');
  PendingMux.push_back(std::move(p));
}

// Returns the first signal of that name; Finish later drops any repeats.
DDbcSignal *FindSignal(DDbcMessage &m, const std::string &name) {
  for (DDbcSignal &s : m.Signals)
    if (s.Name == name) return &s;
  return nullptr;
}

bool DParser::HasNestedSelector(size_t message, const std::vector<DDbcSignal> &sigs) const {
  for (const DDbcSignal &s : sigs)
    if (NestedSelectors.count({message, s.Name}) != 0) return true;
  return false;
}

// The signals of a message with extended multiplexing that one multiplexer value can describe:
// those present for a single value of the message's multiplexer signal. Signals selected by a
// multiplexer that is itself multiplexed, or present for several values, would decode wrong values
// as simple multiplexing; they are left out by name.
std::vector<DDbcSignal> DParser::SimpleMultiplexing(size_t message, const std::string &messageName,
                                                    std::vector<DDbcSignal> &sigs,
                                                    const std::vector<const DPendingMux *> &entries) {
  const bool nested = HasNestedSelector(message, sigs);
  const DDbcSignal *top = nullptr;
  for (const DDbcSignal &s : sigs)
    if (s.MuxRole == MuxSelector) top = &s;
  const std::string topName = top ? top->Name : std::string();
  std::vector<DDbcSignal> out;
  for (DDbcSignal &s : sigs) {
    if (s.MuxRole != MuxSelected) {
      out.push_back(std::move(s));
      continue;
    }
    const DPendingMux *entry = nullptr;
    for (const DPendingMux *e : entries)
      if (e->Signal == s.Name) entry = e;
    std::string why;
    if (entry != nullptr) {
      // With no selector, topName is empty, so every named switch mismatches and the signal is
      // dropped.
      if (entry->Switch != topName) {
        why = "multiplexed by " + entry->Switch +
              ", which is not the message's multiplexer signal (nested multiplexing is not supported)";
      } else if (entry->Ranges.size() != 1 || entry->Ranges[0].first != entry->Ranges[0].second ||
                 entry->Ranges[0].first > 0x7FFFFFFFFFFFFFFFull) {
        std::string ranges;
        for (const auto &[lo, hi] : entry->Ranges)
          ranges += (ranges.empty() ? "" : ", ") + std::to_string(lo) + "-" + std::to_string(hi);
        why = "present for the values " + ranges + " of " + entry->Switch +
              " (extended multiplexing is not supported)";
      } else {
        s.MuxValue = static_cast<int64_t>(entry->Ranges[0].first);
      }
    } else if (nested) {
      why = "multiplexed in a message with nested multiplexers, and no SG_MUL_VAL_ names its multiplexer";
    }
    if (!why.empty()) {
      Warn(s.Line, 1, "signal " + messageName + "." + s.Name + ": " + why + "; the signal is left out");
      continue;
    }
    // Signals that this selector chooses name it as their switch, so the mismatch test above drops
    // them.
    if (NestedSelectors.count({message, s.Name}) != 0)
      Warn(s.Line, 1,
           "signal " + messageName + "." + s.Name +
               ": a multiplexer inside multiplexing; it is read as a multiplexed signal, the signals it "
               "selects are left out");
    out.push_back(std::move(s));
  }
  return out;
}

void DParser::Finish() {
  // Attach the value tables and value types to the signals they name, by the identifier as written.
  std::unordered_map<uint32_t, size_t> byRaw;
  // emplace keeps the first message for an identifier written twice. Pending references therefore
  // attach to the message that the duplicate check below keeps.
  for (size_t i = 0; i < Db.Messages.size(); ++i)
    byRaw.emplace(RawIds[i], i);
  const auto target = [&](uint32_t rawId, const std::string &sig) -> DDbcSignal * {
    auto it = byRaw.find(rawId);
    return it == byRaw.end() ? nullptr : FindSignal(Db.Messages[it->second], sig);
  };
  for (DPendingValues &p : PendingValues) {
    if (DDbcSignal *s = target(p.RawId, p.Signal))
      s->Values = std::move(p.Values);
    else
      Warn(p.Line, p.Column,
           "value table for unknown signal " + p.Signal + " of message " + std::to_string(p.RawId));
  }
  for (const DPendingType &p : PendingTypes) {
    DDbcSignal *s = target(p.RawId, p.Signal);
    if (!s) {
      Warn(p.Line, p.Column,
           "value type for unknown signal " + p.Signal + " of message " + std::to_string(p.RawId));
      continue;
    }
    // Type 0 keeps the signed or unsigned type given by the signal's sign.
    if (p.Type == 1) s->Layout.ValueType = BitValueFloat;
    if (p.Type == 2) s->Layout.ValueType = BitValueDouble;
  }

  // Extended multiplexing by message index.
  std::vector<std::vector<const DPendingMux *>> muxByMessage(Db.Messages.size());
  for (const DPendingMux &p : PendingMux) {
    auto it = byRaw.find(p.RawId);
    const DDbcSignal *s = it == byRaw.end() ? nullptr : FindSignal(Db.Messages[it->second], p.Signal);
    // Extended multiplexing is kept only for signals marked m<value>; anything else is warned
    // about and ignored.
    if (s == nullptr || s->MuxRole != MuxSelected)
      Warn(p.Line, p.Column,
           "extended multiplexing (SG_MUL_VAL_) for " + std::string(s ? "the signal " : "unknown signal ") +
               p.Signal + " of message " + std::to_string(p.RawId) + (s ? ", which is not multiplexed" : "") +
               "; ignored");
    else
      muxByMessage[it->second].push_back(&p);
  }

  // Refuse what cannot be used, by name.
  std::vector<DDbcMessage> kept;
  std::set<uint32_t> ids;
  std::set<std::string, std::less<>> names;
  for (size_t i = 0; i < Db.Messages.size(); ++i) {
    DDbcMessage &m = Db.Messages[i];
    const uint32_t rawId = RawIds[i];
    // The pseudo-message some tools keep signals without a message in.
    if (rawId == 0xC0000000u) {
      ++Db.SkippedOther;
      continue;
    }
    // The range is checked on the identifier without its flag bit: 11 bits for standard frames, 29
    // for extended ones.
    if (m.Extended ? m.Id > 0x1FFFFFFFu : m.Id > 0x7FFu) {
      Warn(m.Line, 1,
           "message " + m.Name + ": identifier " + std::to_string(rawId) + " is outside the " +
               (m.Extended ? "29" : "11") + "-bit range; the message is left out");
      continue;
    }
    if (m.Length > SignalMaxFrameBytes) {
      Warn(m.Line, 1,
           "message " + m.Name + ": length " + std::to_string(m.Length) +
               " is more than 64 bytes; the message is left out");
      continue;
    }
    // Uniqueness is by FrameId, so a standard and an extended message with the same number do not
    // clash.
    if (!ids.insert(m.FrameId()).second) {
      Warn(m.Line, 1,
           "message " + m.Name + ": identifier " + std::to_string(rawId) +
               " is used by an earlier message; the message is left out");
      continue;
    }
    // A repeated name only warns, and FindByName returns the earlier message.
    if (!names.insert(m.Name).second)
      Warn(m.Line, 1, "message " + m.Name + ": the name is used by an earlier message");
    std::vector<DDbcSignal> sigs;
    std::set<std::string, std::less<>> sigNames;
    int selectors = 0;
    for (DDbcSignal &s : m.Signals) {
      // The layout is checked before the name is claimed, so a broken signal does not stop a later
      // valid signal of the same name.
      const std::string why = CheckSignalLayout(s.Layout, m.Length);
      if (!why.empty()) {
        Warn(s.Line, 1, "signal " + m.Name + "." + s.Name + ": " + why + "; the signal is left out");
        continue;
      }
      if (!sigNames.insert(s.Name).second) {
        Warn(s.Line, 1,
             "signal " + m.Name + "." + s.Name +
                 ": the name is used twice in the message; the second is left out");
        continue;
      }
      if (s.MuxRole == MuxSelector && ++selectors > 1) {
        Warn(s.Line, 1,
             "signal " + m.Name + "." + s.Name +
                 ": a second multiplexer signal; it is read as a plain signal");
        s.MuxRole = MuxNone;
      }
      sigs.push_back(std::move(s));
    }
    // SimpleMultiplexing is needed only when the message has extended entries or a nested
    // selector.
    if (!muxByMessage[i].empty() || HasNestedSelector(i, sigs))
      sigs = SimpleMultiplexing(i, m.Name, sigs, muxByMessage[i]);
    // Such signals are kept, but DecodeMessage never decodes them: without a selector,
    // SignalApplies returns false for them.
    if (selectors == 0)
      for (DDbcSignal &s : sigs)
        if (s.MuxRole == MuxSelected) {
          Warn(s.Line, 1,
               "signal " + m.Name + "." + s.Name +
                   ": multiplexed, but the message has no multiplexer signal");
        }
    m.Signals = std::move(sigs);
    kept.push_back(std::move(m));
  }
  Db.Messages = std::move(kept);
  // Messages were removed and moved, so the index into Messages is rebuilt.
  Db.Index();
}

std::string NumberText(double v) {
  char buf[64];
  // to_chars gives the shortest text that reads back to the same double, so 0.1 is written as
  // "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    // Escapes exactly what the lexer unescapes, so a written text reads back unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

} // namespace

uint32_t DDbcMessage::FrameId() const {
  return Extended ? (Id | 0x20000000u) : Id;
}

std::string IssueText(const DDbcIssue &issue) {
  return "line " + std::to_string(issue.Line) + ", column " + std::to_string(issue.Column) + ": " +
         issue.Text;
}

// FindByFrameId uses this index, so Index must run after every change to Messages; emplace keeps
// the first message of a frame id.
void DDbcDatabase::Index() {
  ById.clear();
  for (size_t i = 0; i < Messages.size(); ++i)
    ById.emplace(Messages[i].FrameId(), i);
}

const DDbcMessage *DDbcDatabase::FindByFrameId(uint32_t frameId) const {
  auto it = ById.find(frameId);
  return it == ById.end() ? nullptr : &Messages[it->second];
}

const DDbcMessage *DDbcDatabase::FindByName(std::string_view name) const {
  for (const DDbcMessage &m : Messages)
    if (m.Name == name) return &m;
  return nullptr;
}

DDbcDatabase ParseDbc(std::string_view text) {
  return DParser(text).Run();
}

int LoadDbcFile(const std::string &path, DDbcDatabase &db, std::string *error) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The size is checked only when file_size succeeds; otherwise ReadFileText reports the failure.
  if (!ec && size > static_cast<uintmax_t>(DbcMaxFileBytes)) {
    if (error) *error = "the file is larger than " + std::to_string(DbcMaxFileBytes / (1024 * 1024)) + " MiB";
    return -1;
  }
  std::string text;
  std::string reason;
  const int rc = vexo::ReadFileText(path, text, &reason);
  if (rc != vexo::FileOk) {
    if (error) *error = rc == vexo::FileMissing ? "the file does not exist" : reason;
    return -1;
  }
  // db is replaced only after a successful read, and 0 is returned even when the text has errors:
  // they are in db.Errors.
  db = ParseDbc(text);
  return 0;
}

std::string WriteDbc(const DDbcDatabase &db) {
  // The VAL_ and SIG_VALTYPE_ statements are gathered and written after all messages. The reader
  // accepts that order, because it attaches them only in Finish.
  std::string out = "VERSION \"\"\n\n\nNS_ :\n\tCM_\n\tVAL_\n\tSIG_VALTYPE_\n\nBS_:\n\nBU_:\n\n";
  std::string values;
  std::string types;
  for (const DDbcMessage &m : db.Messages) {
    // Bit 31 is set again for extended frames, so reading the file back gives the same Extended
    // and Id.
    const uint32_t rawId = m.Extended ? (m.Id | 0x80000000u) : m.Id;
    out += "\nBO_ " + std::to_string(rawId) + " " + m.Name + ": " + std::to_string(m.Length) + " " +
           (m.Sender.empty() ? "Vector__XXX" : m.Sender) + "\n";
    for (const DDbcSignal &s : m.Signals) {
      out += " SG_ " + s.Name + " ";
      if (s.MuxRole == MuxSelector) out += "M ";
      if (s.MuxRole == MuxSelected) out += "m" + std::to_string(s.MuxValue) + " ";
      const bool intel = s.Layout.Order == BitOrderIntel;
      out += ": " + std::to_string(s.Layout.StartBit) + "|" + std::to_string(s.Layout.Length) + "@" +
             (intel ? "1" : "0") + (s.Layout.ValueType == BitValueSigned ? "-" : "+") + " (" +
             NumberText(s.Factor) + "," + NumberText(s.Offset) + ") [" + NumberText(s.Min) + "|" +
             NumberText(s.Max) + "] " + Quoted(s.Unit) + " Vector__XXX\n";
      if (!s.Values.empty()) {
        values += "VAL_ " + std::to_string(rawId) + " " + s.Name;
        for (const DxValueText &v : s.Values)
          values += " " + std::to_string(v.Raw) + " " + Quoted(v.Text);
        values += " ;\n";
      }
      if (s.Layout.ValueType == BitValueFloat || s.Layout.ValueType == BitValueDouble)
        types += "SIG_VALTYPE_ " + std::to_string(rawId) + " " + s.Name + " : " +
                 (s.Layout.ValueType == BitValueFloat ? "1" : "2") + ";\n";
    }
  }
  out += "\n\n";
  out += values;
  out += types;
  return out;
}

int SaveDbcFile(const std::string &path, const DDbcDatabase &db, std::string *error) {
  return vexo::WriteFileAtomic(path, WriteDbc(db), error) == vexo::FileOk ? 0 : -1;
}

// Every byte outside [A-Za-z0-9_] becomes '_'. A leading digit or an empty result gets a '_'
// prefix, because the lexer's identifiers cannot start with a digit: "2 speed" becomes "_2_speed".
std::string MakeDbcName(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
  return out;
}

bool SignalApplies(int32_t role, int64_t muxValue, bool hasMux, int64_t muxRaw) {
  if (role != MuxSelected) return true;
  // A selected signal applies only when the frame's selector value equals its MuxValue. Without a
  // selector it never applies.
  return hasMux && muxValue == muxRaw;
}

std::vector<DDbcValue> DecodeMessage(const DDbcMessage &msg, const uint8_t *data, size_t len) {
  std::vector<DDbcValue> out;
  out.reserve(msg.Signals.size());
  bool hasMux = false;
  int64_t muxRaw = 0;
  // Only the first selector is read; Finish leaves at most one per message.
  for (const DDbcSignal &s : msg.Signals)
    if (s.MuxRole == MuxSelector) {
      hasMux = true;
      muxRaw = SignalRawInteger(ExtractSignalRaw(data, len, s.Layout), s.Layout);
      break;
    }
  // A frame shorter than its message lacks the signals beyond its end: they are not read as 0.
  const bool whole = len >= static_cast<size_t>(msg.Length);
  for (const DDbcSignal &s : msg.Signals) {
    if (!SignalApplies(s.MuxRole, s.MuxValue, hasMux, muxRaw)) continue;
    // For a message of Length 8 and a frame of 4 bytes, a signal whose last byte is 3 is decoded,
    // while one whose last byte is 5 is left out of the result.
    if (!whole && SignalLastByte(s.Layout) >= static_cast<int>(len)) continue;
    out.push_back({&s, DecodeSignal(data, len, s.Layout, s.Factor, s.Offset)});
  }
  return out;
}
