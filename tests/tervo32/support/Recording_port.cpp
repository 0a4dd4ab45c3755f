/*
 * Implements the recording backend: Backend gives the library a table of static functions whose
 * self is this object, Read and Write append each step to Steps, and FormatSteps renders the steps
 * one per line, as "R 379=28", so a test can compare them with expected text. Reads are answered
 * from the Answers queues, then from Last.
 */
#include "tervo32/support/Recording_port.h"

#include <cstdio>

std::string FormatSteps(const std::vector<TPortStep> &steps) {
  std::string text;
  char buf[32];
  for (const TPortStep &s : steps) {
    // The port is uppercase hex without padding and the value two hex digits, so a step reads "W
    // 37A=15".
    std::snprintf(buf, sizeof buf, "%c %X=%02X\n", s.Op, s.Port, s.Value);
    text += buf;
  }
  return text;
}

Tervo32PortBackend DxRecordingPort::Backend() {
  Tervo32PortBackend b{};
  b.self = this;
  b.claim = &Claim;
  b.release = &Release;
  b.read_port = &Read;
  b.write_port = &Write;
  b.wait_interrupt = &Wait;
  b.cancel_wait = &Cancel;
  return b;
}

// The base, ECP and IRQ are ignored; a test sets ClaimResult to make the claim fail.
int DxRecordingPort::Claim(void *self, unsigned, unsigned, int) {
  return static_cast<DxRecordingPort *>(self)->ClaimResult;
}

unsigned char DxRecordingPort::Read(void *self, unsigned port) {
  auto *p = static_cast<DxRecordingPort *>(self);
  uint8_t v = 0xFF;
  auto &queue = p->Answers[port];
  if (!queue.empty()) {
    v = queue.front();
    queue.pop_front();
  } else if (!p->DeafPorts[port] && p->Last.count(port)) {
    v = p->Last[port];
  }
  p->Steps.push_back({'R', port, v});
  return v;
}

void DxRecordingPort::Write(void *self, unsigned port, unsigned char value) {
  auto *p = static_cast<DxRecordingPort *>(self);
  p->Last[port] = value;
  p->Steps.push_back({'W', port, value});
}
