/*
 * Turns bench text (an INI-like layout of [Bench], [Node <name>], [Serial], [ParallelPort] and
 * [Slcan] sections) into simulated hardware: FTDI-style adapters on the first virtual bus,
 * CANopen-style nodes, a parallel port and an SLCAN pseudo-terminal, each attached to one of up to
 * MaxBuses virtual buses. LoadText works in three steps: it reads every line into a BenchLayout,
 * cross-checks the layout, and only then builds. An error found while reading or checking leaves
 * the bench untouched and sets ErrorText to "name:line: why" with a -1 return. Only one bench can
 * be loaded per object, and the destructor takes the adapters off the buses before those buses go
 * away.
 */
#include "sim/Sim_bench.h"

#include "comm/D2xx.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Returns "" for text that is empty or only spaces, tabs, CR and LF; otherwise the text without
// those characters at either end.
std::string Trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Casting each byte to unsigned char before tolower keeps bytes above 0x7F from being passed as
// negative values.
std::string Lower(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parts are not trimmed here, because ParseInt trims them. getline drops a trailing empty part, so
// "1,2," yields 2 parts and fails the Ramp check for exactly 5.
std::vector<std::string> SplitRamp(const std::string &text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    parts.push_back(part);
  return parts;
}

// Decimal, or hexadecimal with 0x; optional sign; the whole text must be the number.
bool ParseInt(const std::string &text, long long &out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  bool neg = false;
  size_t pos = 0;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    pos = 1;
  }
  int base = 10;
  // A bare "0x" becomes base 16 with nothing after it and is refused by the next check.
  if (t.size() > pos + 1 && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= t.size()) return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(t.c_str() + pos, &end, base);
  // The isxdigit test refuses text that strtoull would itself accept after the prefix, such as
  // "--5", "+-5" or "0x -1". The upper limit makes the accepted range -0xFFFFFFFF..0xFFFFFFFF.
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(t[pos])) || v > 0xFFFFFFFFull)
    return false;
  // Example: "-0x10" sets neg and base 16, strtoull gives 16, and out is -16.
  out = neg ? -static_cast<long long>(v) : static_cast<long long>(v);
  return true;
}

// Whitespace-separated tokens of 1 or 2 hex digits, at most max of them. Example: "01 0A ff" gives
// {0x01, 0x0A, 0xFF}. An empty text succeeds with no bytes, and a third token with max 2 fails
// before it is added.
bool ParseHexBytes(const std::string &text, std::vector<uint8_t> &out, size_t max) {
  std::istringstream in(text);
  std::string tok;
  out.clear();
  while (in >> tok) {
    if (tok.size() > 2 || out.size() >= max) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(tok.c_str(), &end, 16);
    if (*end != '\0') return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// One [Node] section as read, before it is checked against the other sections; Line is its header
// line, so checks made after reading report that line.
struct NodeSection {
  std::string Name;
  int Line = 0;
  // -1 means that NodeId is not given, and the checks after reading refuse such a node.
  long long Id = -1;
  // Used as is when the section has no BitRate key; a BitRate key replaces it with
  // BusKbitToBaudCode's result.
  int BaudCode = 4;
  long long Bus = 1;
  long long SdoTimeout = 1000;
  std::vector<DxOdEntry> Entries;
  std::vector<DxCyclicFrame> Cyclic;
  long long Heartbeat = -1; // -1: not given
  bool StartOperational = true;
  std::vector<std::pair<uint32_t, DxEmcy>> Emcys;
  bool HasEmcyTrigger = false;
  uint16_t EmcyTriggerIndex = 0;
  uint8_t EmcyTriggerSub = 0;
};

// "index.subindex" as dictionary keys write it.
bool ParseEntryKey(const std::string &key, long long &index, long long &sub) {
  // Example: "0x2010.3" gives index 0x2010 and sub 3. A key without a dot, or with an index above
  // 0xFFFF or a sub above 0xFF, fails.
  size_t dot = key.find('.');
  return dot != std::string::npos && ParseInt(key.substr(0, dot), index) && index >= 0 && index <= 0xFFFF &&
         ParseInt(key.substr(dot + 1), sub) && sub >= 0 && sub <= 0xFF;
}

// The whole bench as read; the defaults here apply to every key the text leaves out.
struct BenchLayout {
  long long Adapters = 1;
  std::vector<std::string> Serials;
  long long FwVersion = 0x01020304;
  std::vector<NodeSection> Nodes;
  bool HasPort = false;
  long long PortBus = 1;
  DxSimParallelPortConfig Port;
  bool HasSlcan = false;
  std::string SlcanLink;
  std::string SlcanVersion = "1013";
  std::string SlcanSerial = "SL01";
  long long SlcanBus = 1;
};

// Bus numbers are 1-based: 1 is VBus and 2..MaxBuses are created by Bus() on first use.
bool ParseBusNumber(const std::string &value, long long &bus) {
  return ParseInt(value, bus) && bus >= 1 && bus <= DxSimBench::MaxBuses;
}
const std::string BusRangeText = "Bus must be 1.." + std::to_string(DxSimBench::MaxBuses);

// Value text of a dictionary entry into bytes of its type; empty string on success, else why not.
std::string EntryValue(DxOdType type, const std::string &text, std::vector<uint8_t> &bytes) {
  // Example for the integer types: i16 has size 2, so bits is 16 and the range is -32768..32767;
  // u8 gives 0..255. Any type other than Str, Dom and F32 takes this integer path.
  switch (type) {
  case DxOdType::Str:
    bytes = OdBytesStr(Trim(text));
    return bytes.size() <= DxSimCanNode::MaxVarSize ? "" : "text too long";
  case DxOdType::Dom:
    return ParseHexBytes(text, bytes, DxSimCanNode::MaxVarSize) ? "" : "expected hex bytes such as 01 02 0A";
  case DxOdType::F32: {
    char *end = nullptr;
    std::string t = Trim(text);
    // The float's bit pattern is stored as a 4-byte value, so "1.5" keeps its IEEE
    // single-precision bits.
    float f = std::strtof(t.c_str(), &end);
    if (t.empty() || *end != '\0') return "expected a number";
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bytes = OdBytesU32(bits, 4);
    return "";
  }
  default: {
    long long v = 0;
    if (!ParseInt(text, v)) return "expected a number";
    const size_t size = OdTypeSize(type);
    const bool isSigned = type == DxOdType::I8 || type == DxOdType::I16 || type == DxOdType::I32;
    const long long bits = static_cast<long long>(size) * 8;
    const long long lo = isSigned ? -(1LL << (bits - 1)) : 0;
    const long long hi = isSigned ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1;
    if (v < lo || v > hi) return "value out of range for its type";
    bytes = OdBytesU32(static_cast<uint32_t>(v), size);
    return "";
  }
  }
}

} // namespace

// VBus is bus 1, and adapters are always placed on it; further buses are created only when asked
// for.
DxSimBench::DxSimBench() : VBus(std::make_unique<DxVirtualBus>()), SimDriver(std::make_shared<DxSimD2xx>()) {}

DxSimBench::~DxSimBench() {
  SlcanPty.reset();
  NodeList.clear();
  // A host connection may still hold the driver and with it the adapters: take them off the bus
  // so they never reach the bus after it is gone.
  SimDriver->DetachAll();
}

// Numbers at or below 1, or above MaxBuses, give bus 1. Otherwise MoreBuses grows to number-1
// entries: Bus(3) creates buses 2 and 3 if missing and returns MoreBuses[1].
DxVirtualBus &DxSimBench::Bus(int number) {
  if (number <= 1 || number > MaxBuses) return *VBus;
  while (static_cast<int>(MoreBuses.size()) < number - 1)
    MoreBuses.push_back(std::make_unique<DxVirtualBus>());
  return *MoreBuses[static_cast<size_t>(number - 2)];
}

// Linear search in load order. Nodes with the same id on different buses are allowed, and this
// returns the first one loaded.
DxSimCanNode *DxSimBench::Node(uint8_t nodeId) {
  for (auto &n : NodeList)
    if (n->NodeId() == nodeId) return n.get();
  return nullptr;
}

// The path becomes the name in error messages, and errno is read right after the failed open so
// strerror describes that failure.
int DxSimBench::LoadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ErrorText = path + ": cannot open the bench file: " + std::strerror(errno);
    return -1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return LoadText(ss.str(), path);
}

int DxSimBench::LoadDefault() {
  return LoadText(DefaultBenchText(), "built-in bench");
}

int DxSimBench::LoadText(const std::string &text, const std::string &name) {
  // Any adapter, node, port or pty left from an earlier load refuses a second one; a failed Slcan
  // plug below undoes its building so that this check passes again.
  if (!NodeList.empty() || !SimDriver->Adapters().empty() || PPort || SlcanPty) {
    ErrorText = name + ": a bench is already loaded";
    return -1;
  }
  DxSimSerialConfig serial;
  bool hasSerial = false;
  // The [Serial] section is read by its own parser before anything else; the loop below only skips
  // its lines.
  if (DxSimSerialConfig::FromBenchText(text, name, serial, hasSerial, ErrorText) != 0) return -1;
  BenchLayout layout;
  NodeSection *node = nullptr;
  bool inBench = false;
  bool inSerial = false; // read above
  bool inPort = false;
  bool inSlcan = false;
  int portLine = 0;
  bool sawBench = false;
  int lineNo = 0;
  // Reports lineNo as it stands, so the checks after reading set lineNo first to the line they
  // blame.
  auto fail = [&](const std::string &why) {
    ErrorText = name + ":" + std::to_string(lineNo) + ": " + why;
    return -1;
  };

  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A section header ends the previous section: every flag and the node pointer are reset before
    // the new one is chosen.
    if (line[0] == '[') {
      if (line.back() != ']') return fail("section line without \"]\"");
      std::string sec = Trim(line.substr(1, line.size() - 2));
      node = nullptr;
      inBench = false;
      inPort = false;
      inSlcan = false;
      inSerial = Lower(sec) == "serial";
      if (Lower(sec) == "bench") {
        if (sawBench) return fail("second [Bench] section");
        inBench = sawBench = true;
      } else if (Lower(sec.substr(0, 4)) == "node" && (sec.size() == 4 || sec[4] == ' ')) {
        layout.Nodes.emplace_back();
        node = &layout.Nodes.back();
        node->Name = Trim(sec.substr(4));
        node->Line = lineNo;
      } else if (Lower(sec) == "parallelport") {
        if (layout.HasPort) return fail("second [ParallelPort] section");
        inPort = layout.HasPort = true;
        portLine = lineNo;
      } else if (Lower(sec) == "slcan") {
        if (layout.HasSlcan) return fail("second [Slcan] section");
        inSlcan = layout.HasSlcan = true;
      } else if (!inSerial) {
        return fail("unknown section [" + sec +
                    "] (expected [Bench], [Node <name>], [Serial], [ParallelPort] or [Slcan])");
      }
      continue;
    }
    // Keys of a scalar setting given twice in one section are not refused: the last one wins.
    if (inSerial) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected key=value");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    const std::string lkey = Lower(key);

    if (inBench) {
      if (lkey == "adapters") {
        // ParseInt caps values at 32 bits, so the range check here is the only other limit.
        if (!ParseInt(value, layout.Adapters) || layout.Adapters < 0 || layout.Adapters > MaxAdapters)
          return fail("Adapters must be 0.." + std::to_string(MaxAdapters));
      } else if (lkey == "serials") {
        // Each serial must fit in 15 characters; the number of serials is checked against Adapters
        // once reading is done, since the keys may come in any order.
        layout.Serials = D2xxSplitPaths(value);
        for (const auto &s : layout.Serials)
          if (s.size() > 15) return fail("serial number \"" + s + "\" is longer than 15 characters");
      } else if (lkey == "firmwareversion") {
        if (!ParseInt(value, layout.FwVersion) || layout.FwVersion < 0)
          return fail("FirmwareVersion must be a 32-bit number");
      } else {
        return fail("unknown key \"" + key + "\" in [Bench]");
      }
      continue;
    }
    if (inPort) {
      long long v = 0;
      const bool isNumber = ParseInt(value, v);
      auto flag = [&](bool &out) {
        if (!isNumber || (v != 0 && v != 1)) return false;
        out = v == 1;
        return true;
      };
      if (lkey == "base") {
        if (!isNumber || (v != 0x3BC && v != 0x378 && v != 0x278))
          return fail("Base must be 0x3BC, 0x378 or 0x278");
        layout.Port.Base = static_cast<unsigned>(v);
      } else if (lkey == "irq") {
        if (!isNumber || v < 1 || v > 15) return fail("Irq must be 1..15");
        layout.Port.Irq = static_cast<int>(v);
      } else if (lkey == "ecr") {
        if (!flag(layout.Port.Ecr)) return fail("Ecr must be 0 or 1");
      } else if (lkey == "epp") {
        if (!flag(layout.Port.Epp)) return fail("Epp must be 0 or 1");
      } else if (lkey == "ps2") {
        if (!flag(layout.Port.Ps2)) return fail("Ps2 must be 0 or 1");
      } else if (lkey == "bus") {
        if (!ParseBusNumber(value, layout.PortBus)) return fail(BusRangeText);
      } else if (lkey == "cardid") {
        if (!isNumber || v < 0 || v > 0xFF) return fail("CardId must be a byte (0: no adapter)");
        layout.Port.CardId = static_cast<uint8_t>(v);
      } else {
        return fail("unknown key \"" + key + "\" in [ParallelPort] (Base Irq Ecr Epp Ps2 CardId Bus)");
      }
      continue;
    }
    if (inSlcan) {
      if (lkey == "link") {
        if (value.empty()) return fail("Link must be a path");
        layout.SlcanLink = value;
      } else if (lkey == "bus") {
        if (!ParseBusNumber(value, layout.SlcanBus)) return fail(BusRangeText);
      } else if (lkey == "version" || lkey == "serialnumber") {
        // CR ends an SLCAN reply and BEL is its error answer, so neither may appear inside these 4
        // characters.
        if (value.size() != 4 || value.find_first_of("\r\a") != std::string::npos)
          return fail(key + " must be 4 characters");
        (lkey == "version" ? layout.SlcanVersion : layout.SlcanSerial) = value;
      } else {
        return fail("unknown key \"" + key + "\" in [Slcan] (Link Version SerialNumber Bus)");
      }
      continue;
    }
    // Reached for a key line before any section, since each other section ends its branch with
    // continue.
    if (!node) return fail("key outside a section");

    if (lkey == "nodeid") {
      if (!ParseInt(value, node->Id) || node->Id < 1 || node->Id > 127) return fail("NodeId must be 1..127");
    } else if (lkey == "bitrate") {
      long long kbit = 0;
      // BusKbitToBaudCode returns a negative value for a rate that is not listed; it is called
      // again to store the code once the rate is known to be valid.
      if (!ParseInt(value, kbit) || BusKbitToBaudCode(static_cast<int>(kbit)) < 0)
        return fail("BitRate must be one of 1000 800 500 250 125 100 50 20 10 (kBit/s)");
      node->BaudCode = BusKbitToBaudCode(static_cast<int>(kbit));
    } else if (lkey == "bus") {
      if (!ParseBusNumber(value, node->Bus)) return fail(BusRangeText);
    } else if (lkey == "sdotimeout") {
      if (!ParseInt(value, node->SdoTimeout) || node->SdoTimeout < 1)
        return fail("SdoTimeout must be a positive number of ms");
    } else if (lkey == "cyclic") {
      std::string rest = value;
      size_t c1 = rest.find(',');
      size_t c2 = c1 == std::string::npos ? c1 : rest.find(',', c1 + 1);
      long long id = 0, period = 0;
      DxCyclicFrame f;
      // Only the first two commas split: "0x181, 100, 01 02" gives identifier 0x181, a 100 ms
      // period and data {01, 02}. An empty data part gives a frame with no bytes, and a period of
      // 0 is accepted.
      if (c2 == std::string::npos || !ParseInt(rest.substr(0, c1), id) || id < 0 || id > 0x1FFFFFFF ||
          !ParseInt(rest.substr(c1 + 1, c2 - c1 - 1), period) || period < 0 ||
          !ParseHexBytes(rest.substr(c2 + 1), f.Data, 8))
        return fail("Cyclic must be: identifier, period ms, up to 8 hex bytes");
      // An identifier above 0x7FF can only be a 29-bit one: 0x800 is sent as an extended frame,
      // and 0x7FF stays standard.
      f.Id = static_cast<uint32_t>(id) | (id > 0x7FF ? CanIdExtendedFlag : 0u);
      f.PeriodMs = static_cast<uint32_t>(period);
      node->Cyclic.push_back(f);
    } else if (lkey == "ramp") {
      const std::vector<std::string> parts = SplitRamp(value);
      long long id = 0, period = 0, from = 0, to = 0, step = 0;
      const auto int32 = [](long long v) { return v >= INT32_MIN && v <= INT32_MAX; };
      // Example: "0x200, 10, 0, 100, 5" ramps identifier 0x200 every 10 ms from 0 to 100 in steps
      // of 5. Period and step must be at least 1, and from, to and step must fit in 32 signed
      // bits.
      if (parts.size() != 5 || !ParseInt(parts[0], id) || id < 0 || id > 0x1FFFFFFF ||
          !ParseInt(parts[1], period) || period < 1 || !ParseInt(parts[2], from) || !int32(from) ||
          !ParseInt(parts[3], to) || !int32(to) || !ParseInt(parts[4], step) || step < 1 || !int32(step))
        return fail("Ramp must be: identifier, period ms (1 or more), from, to, step (1 or more)");
      DxCyclicFrame f;
      f.Id = static_cast<uint32_t>(id) | (id > 0x7FF ? CanIdExtendedFlag : 0u);
      f.PeriodMs = static_cast<uint32_t>(period);
      f.Ramp = true;
      f.RampFrom = static_cast<int32_t>(from);
      f.RampTo = static_cast<int32_t>(to);
      f.RampStep = static_cast<int32_t>(step);
      // A ramp frame starts with 4 zero bytes, filled as the ramp runs.
      f.Data.assign(4, 0);
      node->Cyclic.push_back(f);
    } else if (lkey == "heartbeat") {
      if (!ParseInt(value, node->Heartbeat) || node->Heartbeat < 0 || node->Heartbeat > 0xFFFF)
        return fail("Heartbeat must be 0..65535 ms (0: none)");
    } else if (lkey == "startoperational") {
      long long v = 0;
      if (!ParseInt(value, v) || (v != 0 && v != 1)) return fail("StartOperational must be 0 or 1");
      node->StartOperational = v == 1;
    } else if (lkey == "emcy") {
      std::vector<std::string> parts;
      // Unlike SplitRamp, this split keeps a trailing empty part and trims each part, so "500,
      // 0x1000, 1," has 4 parts with an empty fourth.
      for (size_t from = 0;;) {
        size_t comma = value.find(',', from);
        parts.push_back(Trim(value.substr(from, comma == std::string::npos ? comma : comma - from)));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      long long after = 0, code = 0, reg = 0;
      DxEmcy emcy;
      // Example: "500, 0x1000, 0x01, 01 02" sends error code 0x1000 with register 0x01 and
      // manufacturer bytes {01, 02}, 500 ms after power-on.
      if ((parts.size() != 3 && parts.size() != 4) || !ParseInt(parts[0], after) || after < 0 ||
          !ParseInt(parts[1], code) || code < 0 || code > 0xFFFF || !ParseInt(parts[2], reg) || reg < 0 ||
          reg > 0xFF || (parts.size() == 4 && !ParseHexBytes(parts[3], emcy.Manufacturer, 5)))
        return fail("Emcy must be: ms after power-on, error code, error register[, up to 5 hex bytes]");
      emcy.ErrorCode = static_cast<uint16_t>(code);
      emcy.ErrorRegister = static_cast<uint8_t>(reg);
      node->Emcys.emplace_back(static_cast<uint32_t>(after), emcy);
    } else if (lkey == "emcytrigger") {
      long long index = 0, sub = 0;
      // Writing to this entry raises the node's EMCY. If the section does not declare the entry, a
      // u32 read-write entry of 0 is added to the node after reading.
      if (!ParseEntryKey(value, index, sub)) return fail("EmcyTrigger must be an entry such as 0x2010.0");
      node->HasEmcyTrigger = true;
      node->EmcyTriggerIndex = static_cast<uint16_t>(index);
      node->EmcyTriggerSub = static_cast<uint8_t>(sub);
    } else {
      long long index = 0, sub = 0;
      if (!ParseEntryKey(key, index, sub))
        return fail("unknown key \"" + key + "\" (dictionary entries are index.subindex, e.g. 0x1000.0)");
      // Only the first two commas split, so a str value may itself contain commas: "0x1008.0 =
      // str, ro, a, b" stores "a, b".
      size_t c1 = value.find(',');
      size_t c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
      if (c2 == std::string::npos) return fail("dictionary entry must be: type, access, value");
      DxOdEntry e;
      e.Index = static_cast<uint16_t>(index);
      e.SubIndex = static_cast<uint8_t>(sub);
      if (!OdTypeFromName(Lower(Trim(value.substr(0, c1))), e.Type))
        return fail("unknown type \"" + Trim(value.substr(0, c1)) + "\" (u8 u16 u32 i8 i16 i32 f32 str dom)");
      if (!OdAccessFromName(Lower(Trim(value.substr(c1 + 1, c2 - c1 - 1))), e.Access))
        return fail("unknown access \"" + Trim(value.substr(c1 + 1, c2 - c1 - 1)) + "\" (ro wo rw const)");
      // The value part is passed untrimmed: Str trims it itself, ParseInt trims, and the hex
      // reader skips whitespace.
      std::string why = EntryValue(e.Type, value.substr(c2 + 1), e.Value);
      if (!why.empty()) return fail(why);
      // Compares with this node's entries read so far; entries added after reading (heartbeat,
      // EMCY trigger) are checked separately.
      for (const auto &other : node->Entries)
        if (other.Index == e.Index && other.SubIndex == e.SubIndex)
          return fail("entry " + key + " given twice");
      node->Entries.push_back(e);
    }
  }

  for (size_t i = 0; i < layout.Nodes.size(); ++i) {
    NodeSection &ns = layout.Nodes[i];
    // Errors found from here on point at the node's [Node] header line.
    lineNo = ns.Line;
    if (ns.Id < 0) return fail("node without NodeId");
    auto entry = [&ns](uint16_t index, uint8_t sub) -> DxOdEntry * {
      for (auto &e : ns.Entries)
        if (e.Index == index && e.SubIndex == sub) return &e;
      return nullptr;
    };
    // A Heartbeat key becomes entry 0x1017.0 (u16, read-write), so giving both is refused. A
    // hand-written 0x1017.0 entry must be u16 as well.
    if (ns.Heartbeat >= 0) {
      if (entry(0x1017, 0)) return fail("Heartbeat and the entry 0x1017.0 both given");
      ns.Entries.push_back(
          {0x1017, 0, DxOdType::U16, DxOdAccess::Rw, OdBytesU32(static_cast<uint32_t>(ns.Heartbeat), 2)});
    } else if (const DxOdEntry *hb = entry(0x1017, 0); hb && hb->Type != DxOdType::U16) {
      return fail("the entry 0x1017.0 (heartbeat time) must be u16");
    }
    if (ns.HasEmcyTrigger && !entry(ns.EmcyTriggerIndex, ns.EmcyTriggerSub))
      ns.Entries.push_back(
          {ns.EmcyTriggerIndex, ns.EmcyTriggerSub, DxOdType::U32, DxOdAccess::Rw, OdBytesU32(0)});
    // Each node is compared only with earlier ones, so the error names the later section of a
    // duplicate pair. The same id on different buses is allowed.
    for (size_t j = 0; j < i; ++j)
      if (layout.Nodes[j].Id == layout.Nodes[i].Id && layout.Nodes[j].Bus == layout.Nodes[i].Bus)
        return fail("NodeId " + std::to_string(layout.Nodes[i].Id) + " used twice on bus " +
                    std::to_string(layout.Nodes[i].Bus));
  }
  // Reported at the [ParallelPort] header line, stored while reading.
  if (layout.HasPort && layout.Port.Epp && layout.Port.Base == 0x3BC) {
    lineNo = portLine;
    return fail(
        "Epp=1 is not possible at Base=0x3BC (its addresses 0x3BF and 0x3C0 belong to other devices)");
  }
  if (static_cast<long long>(layout.Serials.size()) > layout.Adapters) {
    // lineNo 0 marks a whole-bench error, written as "name:0: ...".
    lineNo = 0;
    return fail("more Serials than Adapters");
  }

  // Everything checked: build.
  for (long long i = 0; i < layout.Adapters; ++i) {
    std::string serial;
    if (i < static_cast<long long>(layout.Serials.size())) {
      serial = layout.Serials[static_cast<size_t>(i)];
    } else {
      char buf[32];
      // Adapters without a listed serial are numbered from 1: with one serial listed and
      // Adapters=3, the others get "QZ000002" and "QZ000003".
      std::snprintf(buf, sizeof buf, "QZ%06lld", i + 1);
      serial = buf;
    }
    // Adapters always go on bus 1, whatever the nodes' Bus keys say.
    SimDriver->AddAdapter(*VBus, serial, static_cast<uint32_t>(layout.FwVersion));
  }
  for (const auto &ns : layout.Nodes) {
    auto n = std::make_unique<DxSimCanNode>(Bus(static_cast<int>(ns.Bus)), static_cast<uint8_t>(ns.Id),
                                            ns.BaudCode);
    for (const auto &e : ns.Entries)
      n->AddEntry(e);
    for (const auto &c : ns.Cyclic)
      n->AddCyclic(c);
    n->SetSdoTimeoutMs(static_cast<uint32_t>(ns.SdoTimeout));
    n->SetStartOperational(ns.StartOperational);
    for (const auto &[after, emcy] : ns.Emcys)
      n->AddTimedEmcy(after, emcy);
    if (ns.HasEmcyTrigger) n->SetEmcyTrigger(ns.EmcyTriggerIndex, ns.EmcyTriggerSub);
    // Started only after every entry, frame, EMCY and setting has been given to the node.
    n->Start();
    NodeList.push_back(std::move(n));
  }
  if (layout.HasPort)
    PPort = std::make_unique<DxSimParallelPort>(Bus(static_cast<int>(layout.PortBus)), layout.Port);
  if (layout.HasSlcan) {
    // With no Link key, the pty's link path holds this process's id, so benches in two processes
    // running at once do not collide.
    if (layout.SlcanLink.empty()) layout.SlcanLink = "/tmp/vexo-slcan-" + std::to_string(getpid());
    SlcanPty = std::make_unique<DxSimSlcanPty>(Bus(static_cast<int>(layout.SlcanBus)), layout.SlcanLink,
                                               layout.SlcanVersion, layout.SlcanSerial);
    // Plugging the pty is the only step of building that can fail. Everything built so far is
    // undone, which leaves the bench empty again; the serial settings are not stored.
    if (SlcanPty->Plug() != 0) {
      ErrorText = name + ": [Slcan]: " + SlcanPty->Error();
      SlcanPty.reset();
      NodeList.clear();
      PPort.reset();
      SimDriver->DetachAll();
      return -1;
    }
  }
  // The serial settings are kept only once the whole bench has been built.
  Serial = serial;
  HasSerial = hasSerial;
  ErrorText.clear();
  return 0;
}

#include "Sim_default_bench.h"

// The built-in bench is text like a bench file, read through the same LoadText with the name
// "built-in bench".
const char *DxSimBench::DefaultBenchText() {
  return SimDefaultBench;
}
