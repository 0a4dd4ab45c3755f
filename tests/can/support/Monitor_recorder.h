#pragma once
// Recording stand-ins for the monitor window, the control center and the RX logs: each keeps what
// the engine told it as text lines, so a test compares what a user would have seen. Called on the
// owner thread (the test thread); the status listener on whichever thread printed, so a test reads
// Status and Red only after the threads that print have ended.

#include "can/Can_monitor.h"

#include <algorithm>
#include <string>
#include <vector>

class RecordingView : public DCanMonitorView, public DCanMonitorReport {
public:
  std::vector<std::string> Events;
  std::vector<std::string> Status;
  std::vector<std::string> Reports;
  bool Red = false;
  std::string Active;
  int ConfigSummaries = 0;
  int BusyDepth = 0;
  int MaxBusyDepth = 0;

  void ObjectAdded(int i) override { Events.push_back("obj+ " + std::to_string(i)); }
  void ObjectChanged(int i) override { Events.push_back("obj~ " + std::to_string(i)); }
  void ObjectDeleted(int i) override { Events.push_back("obj- " + std::to_string(i)); }
  void ObjectsCleared() override { Events.push_back("obj clear"); }
  void ObjectsLoaded() override { Events.push_back("obj loaded"); }
  void VariableAdded(int o, int v) override { Events.push_back(Pair("var+", o, v)); }
  void VariableChanged(int o, int v) override { Events.push_back(Pair("var~", o, v)); }
  void VariableDeleted(int o, int v) override { Events.push_back(Pair("var-", o, v)); }
  void VariableStatusChanged(int o, int v) override { Events.push_back(Pair("status", o, v)); }
  void ActiveInterfaceText(const std::string &text) override { Active = text; }
  void SetBusy(bool busy) override {
    BusyDepth += busy ? 1 : -1;
    MaxBusyDepth = std::max(MaxBusyDepth, BusyDepth);
  }
  void ReportLine(const std::string &line) override { Reports.push_back(line); }
  void ShowConfigSummary() override { ++ConfigSummaries; }
  // The status pane and colour, as the window keeps them.
  void Listen(DxStatusLog &log) {
    log.AddListener([this](const DxStatusChange &change) {
      if (change.HasLine) Status.push_back(change.Line);
      Red = change.Error;
    });
  }

private:
  static std::string Pair(const char *what, int o, int v) {
    return std::string(what) + " " + std::to_string(o) + "." + std::to_string(v);
  }
};

class RecordingLog : public DCanRxLog {
public:
  std::vector<uint32_t> Ids; // Id of LastFrame for every logged object
  std::vector<std::string> Names;
  int Batches = 0;
  int MaxLines = -1;
  void LogObject(DCanObj &object) override {
    Ids.push_back(uint32_t{object.LastFrame.Id});
    Names.push_back(object.Name);
  }
  void EndBatch() override { ++Batches; }
  void SetMaxLineCount(int lines) override { MaxLines = lines; }
};
