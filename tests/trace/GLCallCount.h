#pragma once
// Counts every GL call the process makes, by name: the GL 1.1 functions libGL exports and every
// address a proc-address lookup hands out (GLEW's). Linked into a test executable that exports
// its symbols, beside GLCallTrace, whose lookups pass each address through CountedAddress.
#include <map>
#include <string>

namespace kivtrace {

struct GLCallCounts {
  long total = 0;
  long uniformsToNoLocation = 0;  // glUniform* to location -1: a uniform the program does not use
  std::map<std::string, long> byName;
};

GLCallCounts CountGLCalls();  // since the process started; subtract two to count a stretch
GLCallCounts operator-(const GLCallCounts& later, const GLCallCounts& earlier);
GLCallCounts operator+(const GLCallCounts& a, const GLCallCounts& b);

// A counting stand-in for `real` (itself when the stand-ins have run out).
void* CountedAddress(const char* name, void* real);
// For the entry points GLCallTrace defines in C++.
void CountCall(const char* name);

}  // namespace kivtrace
