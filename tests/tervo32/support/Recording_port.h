#pragma once
// A port backend that records every port step and answers reads from a script: a read of a port
// with queued answers takes the next one, any other read gives back the last value written there
// (0xFF when none), as a latch or a register that reads back would.

#include "tervo32/tervo32_port.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

struct TPortStep {
  char Op; // 'R' or 'W'
  unsigned Port;
  uint8_t Value;
  bool operator==(const TPortStep &o) const { return Op == o.Op && Port == o.Port && Value == o.Value; }
};

std::string FormatSteps(const std::vector<TPortStep> &steps);

class DxRecordingPort {
public:
  Tervo32PortBackend Backend();

  void Answer(unsigned port, std::vector<uint8_t> values) {
    for (uint8_t v : values)
      Answers[port].push_back(v);
  }
  // Ports whose writes never read back (an ECR that ppdev cannot reach).
  void Deaf(unsigned port) { DeafPorts[port] = true; }

  std::vector<TPortStep> Steps;
  int ClaimResult = 0;

private:
  static int Claim(void *self, unsigned base, unsigned ecp, int irq);
  static void Release(void *self) {}
  static unsigned char Read(void *self, unsigned port);
  static void Write(void *self, unsigned port, unsigned char value);
  static int Wait(void *self, int timeoutMs) { return 0; }
  static void Cancel(void *self) {}

  std::map<unsigned, std::deque<uint8_t>> Answers;
  std::map<unsigned, uint8_t> Last;
  std::map<unsigned, bool> DeafPorts;
};
