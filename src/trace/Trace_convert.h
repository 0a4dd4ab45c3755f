#pragma once
// TraceConvert: copies every frame of one trace file into another, the formats by extension
// (vexo --convert IN OUT). The output appears only when complete: it is written beside its place
// and renamed over it at the end.
//
// Threads and locks: none; it runs on the caller's thread.

#include <iosfwd>
#include <string>

// 0 every record converted; 1 converted, but records of the input were skipped (the count and
// the first places go to `err`); 2 a file cannot be read or written, or a name has no trace
// extension (the reason goes to `err`).
int TraceConvert(const std::string &in, const std::string &out, std::ostream &err);
