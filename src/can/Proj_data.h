#pragma once
// DProjData: the CAN monitor data file ("*.cm", an ini-style text) holding the object list with its
// variables. Created for one load or one save. No shared state; the caller holds whatever lock
// guards the list it passes.

#include "can/Can_obj.h"
#include "can/Can_plot_config.h"

#include <string>
#include <string_view>

class DProjData {
public:
  explicit DProjData(std::string fileName);
  virtual ~DProjData() = default;

  // Appends the file's objects (sections Obj0, Obj1, ... densely numbered, each followed by its
  // Obj<n>_Var<m> sections) with their variables to `list`. Values that are missing or do not convert
  // keep their defaults. Returns 0 when the file was read (also for a null list, which reads
  // nothing), vexo::FileError (-1) when it cannot be opened or read; the list is then unchanged.
  int LoadObjects(DCanObjList *list);

  // Writes the whole list, replacing the file atomically: afterwards the file holds either the
  // complete new content (nothing of an older one) or, on failure, the old content. Returns 0 on
  // success (also for a null list, which writes nothing), vexo::FileError (-1) otherwise.
  int SaveObjects(const DCanObjList *list);

  // The text a save writes (for tests and tools).
  static std::string ObjectsToText(const DCanObjList &list);
  // Parses data-file text into `list` (appending), as LoadObjects does with a file's content.
  static void ObjectsFromText(std::string_view text, DCanObjList &list);

  // The plot windows' configuration: a load appends the file's plots to *plots, a save writes
  // them after the objects (nothing for none). Null (the default): plots are neither read nor written.
  void SetPlots(DCanPlotList *plots) { Plots = plots; }

  const std::string &FileName() const { return Path; }
  const std::string &LastError() const { return LastErrorText; }

private:
  std::string Path;
  std::string LastErrorText;
  DCanPlotList *Plots = nullptr;
};
