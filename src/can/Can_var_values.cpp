/*
 * Keeps the latest decoded value of each variable of one watched object and tells a view which of
 * them changed in each tick. Every engine call is first passed on to the wrapped log, so the
 * RX-variable log still sees each frame. LogObject then decodes only when the object is the
 * watched one, and marks the variables whose value differs. EndBatch turns those marks into an
 * ascending index list for Changed. Watch seeds the values from the object's last frame without
 * announcing them.
 */
#include "can/Can_var_values.h"

#include <algorithm>

void DCanVarValues::Watch(int objIndex) {
  Index = objIndex;
  Values.clear();
  Touched.clear();
  Dirty = false;
  // An index out of range, or no list, leaves nothing watched: Values stays empty, so Value
  // returns nullptr for every index.
  if (List == nullptr || objIndex < 0 || objIndex >= static_cast<int>(List->size())) return;
  DCanObj &obj = (*List)[static_cast<size_t>(objIndex)];
  if (!obj.RxValid) return;
  Take(obj);
  // What the last frame holds is where the values start, not a change to announce.
  std::fill(Touched.begin(), Touched.end(), 0);
  Dirty = false;
}

const DCanVarValues::DValue *DCanVarValues::Value(int varIndex) const {
  if (varIndex < 0 || varIndex >= static_cast<int>(Values.size())) return nullptr;
  const DValue &v = Values[static_cast<size_t>(varIndex)];
  return v.Valid ? &v : nullptr;
}

void DCanVarValues::Take(DCanObj &obj) {
  Values.resize(obj.Variables.size());
  Touched.resize(obj.Variables.size());
  for (size_t i = 0; i < obj.Variables.size(); ++i) {
    DCanVar &var = obj.Variables[i];
    // Decoding writes the variable's Value and RawValue, as the RX-variable log's decoding of the
    // same frame does: both come from the frame alone.
    if (!var.Active || !DecodeRxVariable(var, obj)) continue;
    DValue &v = Values[i];
    // A frame that repeats the same scaled and raw value marks nothing, so a steady signal causes
    // no repaint.
    if (v.Valid && v.Value == var.Value && v.Raw == var.RawValue) continue;
    v = {true, var.Value, var.RawValue};
    Touched[i] = 1;
    Dirty = true;
  }
}

void DCanVarValues::LogObject(DCanObj &object) {
  if (Next != nullptr) Next->LogObject(object);
  // The watched object is recognised by its address in the list, not by comparing contents.
  if (List == nullptr || Index < 0 || Index >= static_cast<int>(List->size()) ||
      &(*List)[static_cast<size_t>(Index)] != &object)
    return;
  Take(object);
}

void DCanVarValues::EndBatch() {
  if (Next != nullptr) Next->EndBatch();
  if (!Dirty) return;
  Dirty = false;
  std::vector<int> changed;
  for (size_t i = 0; i < Touched.size(); ++i)
    if (Touched[i] != 0) {
      changed.push_back(static_cast<int>(i));
      Touched[i] = 0;
    }
  // Touched is cleared as it is read, so the next tick starts with no marks.
  if (Changed) Changed(changed);
}

void DCanVarValues::SetMaxLineCount(int lines) {
  if (Next != nullptr) Next->SetMaxLineCount(lines);
}

void DCanVarValues::RemoveRow(int row) {
  if (Next != nullptr) Next->RemoveRow(row);
}

void DCanVarValues::SetObjectList(DCanObjList *list) {
  List = list;
  if (Next != nullptr) Next->SetObjectList(list);
}
