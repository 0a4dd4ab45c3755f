#include "can/Can_var_values.h"

void DCanVarValues::Watch(int objIndex) {
  Index = objIndex;
  Values.clear();
  Dirty = false;
  if (List == nullptr || objIndex < 0 || objIndex >= static_cast<int>(List->size())) return;
  DCanObj &obj = (*List)[static_cast<size_t>(objIndex)];
  if (obj.RxValid) Take(obj);
}

const DCanVarValues::DValue *DCanVarValues::Value(int varIndex) const {
  if (varIndex < 0 || varIndex >= static_cast<int>(Values.size())) return nullptr;
  const DValue &v = Values[static_cast<size_t>(varIndex)];
  return v.Valid ? &v : nullptr;
}

bool DCanVarValues::Take(DCanObj &obj) {
  Values.resize(obj.Variables.size());
  bool changed = false;
  for (size_t i = 0; i < obj.Variables.size(); ++i) {
    DCanVar &var = obj.Variables[i];
    // Decoding writes the variable's Value and RawValue, as the RX-variable log's decoding of the
    // same frame does: both come from the frame alone.
    if (!var.Active || !DecodeRxVariable(var, obj)) continue;
    DValue &v = Values[i];
    if (v.Valid && v.Value == var.Value && v.Raw == var.RawValue) continue;
    v = {true, var.Value, var.RawValue};
    changed = true;
  }
  return changed;
}

void DCanVarValues::LogObject(DCanObj &object) {
  if (Next != nullptr) Next->LogObject(object);
  if (List == nullptr || Index < 0 || Index >= static_cast<int>(List->size()) ||
      &(*List)[static_cast<size_t>(Index)] != &object)
    return;
  if (Take(object)) Dirty = true;
}

void DCanVarValues::EndBatch() {
  if (Next != nullptr) Next->EndBatch();
  if (!Dirty) return;
  Dirty = false;
  if (Changed) Changed();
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
