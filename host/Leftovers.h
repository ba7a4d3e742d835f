#pragma once

// What a run would leave behind if it ended at once, without unwinding: its temporary files and
// its child processes. A second stop request ends the process from its signal handler, which
// removes them first. Noting and forgetting happen on the main thread only; the handler only
// reads, so it needs no lock and may interrupt either at any point.

#include <string>

namespace kivhost {

struct TempFileNote;  // opaque: a slot that holds one path

TempFileNote* noteTempFile(const std::string& path);
void forgetTempFile(TempFileNote* note);
void noteChild(int pid);
void forgetChild(int pid);

// For the handler: calls endChild on every noted child (so none writes on), then removes every
// noted temporary file. Allocates nothing.
void removeLeftovers(void (*endChild)(int pid));

}  // namespace kivhost
