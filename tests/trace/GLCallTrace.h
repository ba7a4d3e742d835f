#pragma once
// Counts the GL calls that can make a frame wait for the GPU. Linked into a test executable that
// exports its symbols: the executable's glFinish/glReadPixels/glDrawArrays/glDrawElements come
// before libGL's for every library, and its proc-address functions hand GLEW wrappers for the rest.
#include <string>

namespace kivtrace {

struct BlockingCalls {
  int finish = 0;            // glFinish
  int clientReadPixels = 0;  // glReadPixels with no pack buffer bound
  int blockingQueryReads = 0;  // a query's RESULT read before its AVAILABLE said yes
  int waits = 0;             // glClientWaitSync with a non-zero timeout, any glWaitSync
  int unsafeMaps = 0;        // a map of a buffer read into after the last fence seen signalled
  // Calls that are fine but show the tracer saw the frame's work.
  int packReadPixels = 0, pollingWaits = 0, maps = 0, proxied = 0;
  int Blocking() const { return finish + clientReadPixels + blockingQueryReads + waits + unsafeMaps; }
};
std::string Describe(const BlockingCalls& c);

// While tracing, every draw is checked for a feedback loop: a texture that a sampler of the
// current program reads is attached to the bound draw framebuffer (undefined in GL; Mesa happens
// to give a result, other drivers need not).
struct DrawChecks {
  int draws = 0;
  int feedbackLoops = 0;
  std::string loops;  // one line per loop found, for the failure message
};

// While tracing, programs are followed from their compile to their first draw, in the frames
// the test marks: what makes a frame wait for the driver's compiler.
struct ProgramChecks {
  int statusWaits = 0;        // a compile or link status read while the driver had not finished
  int drawnWhereLinked = 0;   // a program drawn for the first time in the frame its link started
  int mostFirstDrawsInAFrame = 0;
  int links = 0, firstDraws = 0;
  std::string notes;  // one line per fault found
};

void StartTrace();  // resets the counts and counts from here
BlockingCalls StopTrace();
DrawChecks CheckedDraws();  // since the last StartTrace
void BeginFrame();          // what follows belongs to the next frame
// ProgramChecks count from the next frame on; until then (from StartTrace) frames are only followed.
void JudgeFromNextFrame();
ProgramChecks CheckedPrograms();  // since the last StartTrace

}  // namespace kivtrace
