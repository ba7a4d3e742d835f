/*
 * Interposes on the GL entry points where a frame can block, and keeps the counts and checks a
 * test reads back. The executable exports glFinish, glReadPixels, glDrawArrays, glDrawElements and
 * the three proc-address lookups, so these are found before libGL's. Each lookup goes through
 * Resolve, which hands out a counting trampoline for every name; for the names in kWrapped, that
 * trampoline leads to a wrapper here that records the call and forwards it to the driver. A test
 * calls StartTrace, optionally BeginFrame and JudgeFromNextFrame, then StopTrace, CheckedDraws and
 * CheckedPrograms. Pack-buffer reads and fences share one sequence, so each map can be judged
 * against what has been seen signalled.
 */
#include "tests/trace/GLCallTrace.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ffgl/GL.h"
#include "tests/trace/GLCallCount.h"

namespace kivtrace {

namespace {

// Gates only the counters. Pack-buffer sequences, fences, signalled state and query availability
// are kept between traces too, so a trace started mid-run still judges maps and query reads
// correctly.
bool g_tracing = false;
BlockingCalls g_calls;
DrawChecks g_draws;
ProgramChecks g_programs;
int g_frame = 0;
// StartTrace sets it to the largest int, so no frame is judged until JudgeFromNextFrame names one.
int g_checkFrom = 0;  // frames before it are followed, not judged
std::map<GLuint, int> g_linkedInFrame;  // program -> frame its last link started
// Each link resets a program's entry to false, so its first draw after a relink is checked again.
std::map<GLuint, bool> g_drawnOnce;
// First draws counted per judged frame; cleared by StartTrace.
std::map<int, int> g_firstDrawsInFrame;
long g_sequence = 0;                    // advances at every read into a pack buffer
std::map<GLuint, long> g_bufferWrites;  // pack buffer -> sequence of its last read into it
std::map<GLsync, long> g_fences;        // fence -> sequence when it was made
long g_signalledUpTo = 0;               // every read up to this sequence has landed
// Set by a GL_QUERY_RESULT_AVAILABLE read and cleared by every GL_QUERY_RESULT read; an id never
// seen reads as false.
std::map<GLuint, bool> g_queryAvailable;

// RTLD_NEXT skips this executable's own exported definitions, so the lookup lands on libGL's and
// never on a wrapper or a counting trampoline.
void* Real(const char* name) { return dlsym(RTLD_NEXT, name); }

template <typename F>
F RealGL(F& slot, const char* name) {
  // Looked up once and cached in the caller's slot; a null result is looked up again on the next
  // call.
  if (!slot) slot = reinterpret_cast<F>(Real(name));
  return slot;
}

using GetProc = void* (*)(const unsigned char*);
GetProc g_realGlx = nullptr, g_realGlxArb = nullptr, g_realEgl = nullptr;

// libGL's own, so the tracer's queries are not counted as the plugin's calls.
GLint Binding(GLenum pname) {
  static auto real = reinterpret_cast<void (*)(GLenum, GLint*)>(Real("glGetIntegerv"));
  GLint v = 0;
  real(pname, &v);
  return v;
}

// GL's own functions for the tracer's queries, fetched from the driver so they are not counted.
template <typename F>
F Driver(const char* name) {
  // Addresses from the real eglGetProcAddress never pass through Resolve, so the tracer's own
  // calls skip the wrappers, their checks and the call counts, and cannot re-enter them.
  return reinterpret_cast<F>(RealGL(g_realEgl, "eglGetProcAddress")(reinterpret_cast<const unsigned char*>(name)));
}

// The binding query for the texture a sampler of this type reads; 0 for other uniform types.
GLenum SamplerBinding(GLenum type) {
  // Integer, unsigned and shadow variants read the same binding as their float sampler; every
  // other uniform type gives 0 and is skipped by the feedback check.
  switch (type) {
    case GL_SAMPLER_2D: case GL_INT_SAMPLER_2D: case GL_UNSIGNED_INT_SAMPLER_2D: case GL_SAMPLER_2D_SHADOW:
      return GL_TEXTURE_BINDING_2D;
    case GL_SAMPLER_2D_ARRAY: case GL_INT_SAMPLER_2D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
      return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_SAMPLER_3D: case GL_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_3D:
      return GL_TEXTURE_BINDING_3D;
    case GL_SAMPLER_CUBE: case GL_INT_SAMPLER_CUBE: case GL_UNSIGNED_INT_SAMPLER_CUBE: case GL_SAMPLER_CUBE_SHADOW:
      return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_SAMPLER_1D: case GL_INT_SAMPLER_1D: case GL_UNSIGNED_INT_SAMPLER_1D: case GL_SAMPLER_1D_SHADOW:
      return GL_TEXTURE_BINDING_1D;
    case GL_SAMPLER_2D_RECT: case GL_INT_SAMPLER_2D_RECT: case GL_UNSIGNED_INT_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_RECT_SHADOW:
      return GL_TEXTURE_BINDING_RECTANGLE;
    case GL_SAMPLER_BUFFER: case GL_INT_SAMPLER_BUFFER: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
      return GL_TEXTURE_BINDING_BUFFER;
    case GL_SAMPLER_2D_MULTISAMPLE: case GL_INT_SAMPLER_2D_MULTISAMPLE: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
      return GL_TEXTURE_BINDING_2D_MULTISAMPLE;
    default:
      return 0;
  }
}

// Textures attached to the bound draw framebuffer (none for the default framebuffer).
std::vector<GLint> DrawAttachments() {
  static auto attachment = Driver<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv");
  std::vector<GLint> textures;
  // Binding 0 is the default framebuffer, which has no texture attachments to query.
  if (!Binding(GL_DRAW_FRAMEBUFFER_BINDING)) return textures;
  // Depth and stencil come first, then every colour point the driver allows; points holding a
  // renderbuffer or nothing are skipped.
  std::vector<GLenum> points = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
  for (GLint i = 0; i < Binding(GL_MAX_COLOR_ATTACHMENTS); ++i) points.push_back(GL_COLOR_ATTACHMENT0 + GLenum(i));
  for (GLenum point : points) {
    GLint type = GL_NONE, name = 0;
    attachment(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_TEXTURE) continue;
    attachment(GL_DRAW_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    textures.push_back(name);
  }
  return textures;
}

// The texture bound for `binding` on a texture unit, the active unit put back.
GLint TextureOnUnit(GLint unit, GLenum binding) {
  static auto activeTexture = Driver<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
  // Switching units changes state the plugin relies on, so the previous unit is restored before
  // returning.
  const GLint active = Binding(GL_ACTIVE_TEXTURE);
  activeTexture(GLenum(GL_TEXTURE0 + unit));
  const GLint texture = Binding(binding);
  activeTexture(GLenum(active));
  return texture;
}

void CheckFirstDraw(GLuint program) {
  // The mark is set even before judging starts, so a program first drawn in an unjudged frame is
  // never reported later.
  if (!program || g_drawnOnce[program]) return;
  g_drawnOnce[program] = true;
  if (g_frame < g_checkFrom) return;
  ++g_programs.firstDraws;
  const int inFrame = ++g_firstDrawsInFrame[g_frame];
  g_programs.mostFirstDrawsInAFrame = std::max(g_programs.mostFirstDrawsInAFrame, inFrame);
  // This note is only appended while the notes are under 4000 characters.
  if (inFrame > 1 && g_programs.notes.size() < 4000)
    g_programs.notes += "program " + std::to_string(program) + " is the " + std::to_string(inFrame) +
                        "th drawn for the first time in frame " + std::to_string(g_frame) + "\n";
  const auto linked = g_linkedInFrame.find(program);
  // LinkProgram records the frame only while tracing, so a link made outside a trace cannot
  // trigger this.
  if (linked != g_linkedInFrame.end() && linked->second == g_frame) {
    ++g_programs.drawnWhereLinked;
    g_programs.notes += "program " + std::to_string(program) + " drawn in frame " + std::to_string(g_frame) +
                        ", where its link started\n";
  }
}

// For each draw while tracing: counts it, runs the first-draw check, then looks for a sampler of
// the current program that reads a texture attached to the draw framebuffer. For example, texture
// 7 as colour attachment 0 and a sampler holding unit 2, with texture 7 bound on unit 2, counts
// one feedback loop.
void CheckDrawForFeedback() {
  if (!g_tracing) return;
  ++g_draws.draws;
  const GLint program = Binding(GL_CURRENT_PROGRAM);
  CheckFirstDraw(GLuint(program));
  const std::vector<GLint> attached = DrawAttachments();
  // Without a program or a texture attachment there can be no loop, so the uniform queries are
  // skipped.
  if (!program || attached.empty()) return;
  static auto programiv = Driver<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  static auto activeUniform = Driver<PFNGLGETACTIVEUNIFORMPROC>("glGetActiveUniform");
  static auto location = Driver<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  static auto uniformiv = Driver<PFNGLGETUNIFORMIVPROC>("glGetUniformiv");
  GLint uniforms = 0;
  programiv(GLuint(program), GL_ACTIVE_UNIFORMS, &uniforms);
  for (GLint u = 0; u < uniforms; ++u) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    activeUniform(GLuint(program), GLuint(u), sizeof name, nullptr, &size, &type, name);
    const GLenum binding = SamplerBinding(type);
    if (!binding) continue;
    std::string base = name;
    // Active uniform arrays are reported as name[0]; the suffix is stripped so that each element's
    // name can be rebuilt as name[i].
    if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
    for (GLint element = 0; element < size; ++element) {
      const std::string element_name = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
      GLint unit = 0;
      // A sampler uniform's value is the texture unit it reads.
      uniformiv(GLuint(program), location(GLuint(program), element_name.c_str()), &unit);
      const GLint texture = TextureOnUnit(unit, binding);
      for (GLint a : attached)
        if (texture && texture == a) {
          ++g_draws.feedbackLoops;
          std::ostringstream line;
          line << "program " << program << " samples texture " << texture << " (" << element_name << ", unit " << unit
               << ") attached to draw framebuffer " << Binding(GL_DRAW_FRAMEBUFFER_BINDING) << "\n";
          if (g_draws.loops.size() < 4000) g_draws.loops += line.str();
        }
    }
  }
}

// Raises the watermark to the fence's sequence. An unknown or deleted fence, or one older than the
// watermark, changes nothing. For example, a fence made at sequence 3 and seen signalled lifts
// g_signalledUpTo from 1 to 3.
void Signalled(GLsync sync) {
  auto it = g_fences.find(sync);
  if (it != g_fences.end() && it->second > g_signalledUpTo) g_signalledUpTo = it->second;
}

PFNGLCLIENTWAITSYNCPROC g_clientWaitSync = nullptr;
GLenum GLAPIENTRY ClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  const GLenum r = g_clientWaitSync(sync, flags, timeout);
  // A nonzero timeout can block and counts as a wait; a zero timeout only polls. Either way, a
  // result reporting the fence signalled marks its reads as landed.
  if (g_tracing) ++(timeout ? g_calls.waits : g_calls.pollingWaits);
  if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) Signalled(sync);
  return r;
}

PFNGLWAITSYNCPROC g_waitSync = nullptr;
void GLAPIENTRY WaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  // Every server-side wait counts as a wait, whatever its timeout.
  if (g_tracing) ++g_calls.waits;
  g_waitSync(sync, flags, timeout);
}

// Instanced draws come through the proc address; checked like the exported draws.
PFNGLDRAWARRAYSINSTANCEDPROC g_drawArraysInstanced = nullptr;
void GLAPIENTRY DrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  CheckDrawForFeedback();
  g_drawArraysInstanced(mode, first, count, instances);
}

PFNGLFENCESYNCPROC g_fenceSync = nullptr;
GLsync GLAPIENTRY FenceSync(GLenum condition, GLbitfield flags) {
  GLsync s = g_fenceSync(condition, flags);
  // Every pack read made before this fence has a sequence no higher than this one, so seeing the
  // fence signalled proves they have landed.
  g_fences[s] = g_sequence;
  return s;
}

PFNGLDELETESYNCPROC g_deleteSync = nullptr;
void GLAPIENTRY DeleteSync(GLsync sync) {
  // Forgetting the fence keeps a later sync object with the same handle from inheriting its
  // sequence.
  g_fences.erase(sync);
  g_deleteSync(sync);
}

PFNGLGETSYNCIVPROC g_getSynciv = nullptr;
void GLAPIENTRY GetSynciv(GLsync sync, GLenum pname, GLsizei count, GLsizei* length, GLint* values) {
  g_getSynciv(sync, pname, count, length, values);
  if (pname == GL_SYNC_STATUS && values && values[0] == GL_SIGNALED) Signalled(sync);
}

// Counts each map while tracing and flags it when the mapped pack buffer's last read is above the
// watermark. For example, glReadPixels into buffer 5 gives it sequence 4; mapping buffer 5 before
// any fence at sequence 4 or later is seen signalled counts an unsafe map. Once glClientWaitSync
// reports that fence signalled, the same map is not flagged.
void CheckMap(GLenum target) {
  if (!g_tracing) return;
  ++g_calls.maps;
  GLint buffer = 0;
  // Other targets look up buffer 0, which glReadPixels never records, so only pack-buffer maps can
  // be flagged.
  if (target == GL_PIXEL_PACK_BUFFER) buffer = Binding(GL_PIXEL_PACK_BUFFER_BINDING);
  auto it = g_bufferWrites.find(GLuint(buffer));
  if (it != g_bufferWrites.end() && it->second > g_signalledUpTo) ++g_calls.unsafeMaps;
}

PFNGLMAPBUFFERPROC g_mapBuffer = nullptr;
void* GLAPIENTRY MapBuffer(GLenum target, GLenum access) {
  CheckMap(target);
  return g_mapBuffer(target, access);
}

PFNGLMAPBUFFERRANGEPROC g_mapBufferRange = nullptr;
void* GLAPIENTRY MapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  CheckMap(target);
  return g_mapBufferRange(target, offset, length, access);
}

// A result read counts as blocking unless the last availability read for that id was true. The
// flag is then cleared, so each result read needs its own availability check. The self-test's
// GL_QUERY_RESULT read, made with no check, counts one.
void QueryRead(GLuint id, GLenum pname, bool available) {
  if (pname == GL_QUERY_RESULT_AVAILABLE) g_queryAvailable[id] = available;
  if (pname != GL_QUERY_RESULT) return;
  if (g_tracing && !g_queryAvailable[id]) ++g_calls.blockingQueryReads;
  g_queryAvailable[id] = false;
}

PFNGLGETQUERYOBJECTIVPROC g_getQueryObjectiv = nullptr;
void GLAPIENTRY GetQueryObjectiv(GLuint id, GLenum pname, GLint* params) {
  g_getQueryObjectiv(id, pname, params);
  QueryRead(id, pname, params && *params);
}
PFNGLGETQUERYOBJECTUIVPROC g_getQueryObjectuiv = nullptr;
void GLAPIENTRY GetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params) {
  g_getQueryObjectuiv(id, pname, params);
  QueryRead(id, pname, params && *params);
}
PFNGLGETQUERYOBJECTI64VPROC g_getQueryObjecti64v = nullptr;
void GLAPIENTRY GetQueryObjecti64v(GLuint id, GLenum pname, GLint64* params) {
  g_getQueryObjecti64v(id, pname, params);
  QueryRead(id, pname, params && *params);
}
PFNGLGETQUERYOBJECTUI64VPROC g_getQueryObjectui64v = nullptr;
void GLAPIENTRY GetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* params) {
  g_getQueryObjectui64v(id, pname, params);
  QueryRead(id, pname, params && *params);
}

// True when the driver is known to have finished the object's compile or link.
bool Finished(bool program, GLuint object) {
  static auto getProgramiv = Driver<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  static auto getShaderiv = Driver<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  // Whether the driver offers parallel compile is checked once, on the first call, under whatever
  // context is current then.
  static const bool parallel = [] {
    static auto stringi = Driver<PFNGLGETSTRINGIPROC>("glGetStringi");
    for (GLint i = 0; i < Binding(GL_NUM_EXTENSIONS); ++i) {
      const auto* name = reinterpret_cast<const char*>(stringi(GL_EXTENSIONS, GLuint(i)));
      if (name && (std::strcmp(name, "GL_KHR_parallel_shader_compile") == 0 ||
                   std::strcmp(name, "GL_ARB_parallel_shader_compile") == 0))
        return true;
    }
    return false;
  }();
  // Without parallel compile every status read counts as finished, so statusWaits stays 0.
  if (!parallel) return true;
  GLint done = GL_TRUE;
  (program ? getProgramiv : getShaderiv)(object, GL_COMPLETION_STATUS_KHR, &done);
  return done == GL_TRUE;
}

void CheckStatusRead(bool program, GLuint object, GLenum pname) {
  // Only link and compile status reads, made during a trace in a judged frame, are checked.
  if (!g_tracing || g_frame < g_checkFrom || (pname != GL_LINK_STATUS && pname != GL_COMPILE_STATUS) ||
      Finished(program, object))
    return;
  ++g_programs.statusWaits;
  g_programs.notes += std::string(program ? "link" : "compile") + " status of " + std::to_string(object) +
                      " read before the driver finished, frame " + std::to_string(g_frame) + "\n";
}

PFNGLLINKPROGRAMPROC g_linkProgram = nullptr;
void GLAPIENTRY LinkProgram(GLuint program) {
  if (g_tracing) {
    // Links are counted only in judged frames, but the link frame and the draw reset are recorded
    // in any traced frame.
    g_programs.links += g_frame >= g_checkFrom;
    g_linkedInFrame[program] = g_frame;
    g_drawnOnce[program] = false;
  }
  g_linkProgram(program);
}

PFNGLGETPROGRAMIVPROC g_getProgramiv = nullptr;
void GLAPIENTRY GetProgramiv(GLuint program, GLenum pname, GLint* params) {
  CheckStatusRead(true, program, pname);
  g_getProgramiv(program, pname, params);
}

PFNGLGETSHADERIVPROC g_getShaderiv = nullptr;
void GLAPIENTRY GetShaderiv(GLuint shader, GLenum pname, GLint* params) {
  CheckStatusRead(false, shader, pname);
  g_getShaderiv(shader, pname, params);
}

struct Wrapped {
  const char* name;
  void** real;
  void* wrapper;
};
#define KIV_WRAP(name, slot, fn) {name, reinterpret_cast<void**>(&slot), reinterpret_cast<void*>(&fn)}
const Wrapped kWrapped[] = {
    KIV_WRAP("glClientWaitSync", g_clientWaitSync, ClientWaitSync),
    KIV_WRAP("glWaitSync", g_waitSync, WaitSync),
    KIV_WRAP("glFenceSync", g_fenceSync, FenceSync),
    KIV_WRAP("glDrawArraysInstanced", g_drawArraysInstanced, DrawArraysInstanced),
    KIV_WRAP("glDeleteSync", g_deleteSync, DeleteSync),
    KIV_WRAP("glGetSynciv", g_getSynciv, GetSynciv),
    KIV_WRAP("glMapBuffer", g_mapBuffer, MapBuffer),
    KIV_WRAP("glMapBufferRange", g_mapBufferRange, MapBufferRange),
    KIV_WRAP("glGetQueryObjectiv", g_getQueryObjectiv, GetQueryObjectiv),
    KIV_WRAP("glGetQueryObjectuiv", g_getQueryObjectuiv, GetQueryObjectuiv),
    KIV_WRAP("glGetQueryObjecti64v", g_getQueryObjecti64v, GetQueryObjecti64v),
    KIV_WRAP("glGetQueryObjectui64v", g_getQueryObjectui64v, GetQueryObjectui64v),
    KIV_WRAP("glLinkProgram", g_linkProgram, LinkProgram),
    KIV_WRAP("glGetProgramiv", g_getProgramiv, GetProgramiv),
    KIV_WRAP("glGetShaderiv", g_getShaderiv, GetShaderiv),
};
#undef KIV_WRAP

// The real address of `name`, or the wrapper that counts it.
void* Resolve(GetProc& real, const char* realName, const unsigned char* name) {
  void* address = RealGL(real, realName)(name);
  if (!address || !name) return address;
  const char* text = reinterpret_cast<const char*>(name);
  // For a wrapped name, the driver's address is kept for the wrapper and the counting trampoline
  // jumps to the wrapper; proxied counts these lookups.
  for (const Wrapped& w : kWrapped)
    if (std::strcmp(w.name, text) == 0) {
      *w.real = address;
      ++g_calls.proxied;
      return CountedAddress(text, w.wrapper);
    }
  // Every other address gets a counting trampoline of its own, or comes back unchanged once the
  // trampolines run out.
  return CountedAddress(text, address);
}

}  // namespace

void StartTrace() {
  // Lookups happen when GLEW initialises, before any trace, so the proxied count is carried over
  // the reset.
  const int proxied = g_calls.proxied;
  g_draws = DrawChecks{};
  g_programs = ProgramChecks{};
  g_firstDrawsInFrame.clear();
  g_checkFrom = std::numeric_limits<int>::max();
  g_calls = BlockingCalls{};
  g_calls.proxied = proxied;
  g_tracing = true;
}

DrawChecks CheckedDraws() { return g_draws; }

void BeginFrame() { ++g_frame; }

// For example, called during frame 4 it sets g_checkFrom to 5, so judging starts once BeginFrame
// advances g_frame to 5.
void JudgeFromNextFrame() { g_checkFrom = g_frame + 1; }

ProgramChecks CheckedPrograms() { return g_programs; }

BlockingCalls StopTrace() {
  // Counting stops but nothing is cleared; the returned copy holds the counts of the trace.
  g_tracing = false;
  return g_calls;
}

std::string Describe(const BlockingCalls& c) {
  std::ostringstream out;
  out << "glFinish " << c.finish << ", glReadPixels to client memory " << c.clientReadPixels
      << ", blocking query reads " << c.blockingQueryReads << ", waits with a timeout " << c.waits
      << ", maps of buffers still being written " << c.unsafeMaps << " (pack-buffer reads "
      << c.packReadPixels << ", polls " << c.pollingWaits << ", maps " << c.maps << ")";
  return out.str();
}

}  // namespace kivtrace

using kivtrace::g_calls;
using kivtrace::g_tracing;

extern "C" {

// Exported from the executable, this definition is found before libGL's. It counts the call by
// name even outside a trace, then forwards it to the real function.
__attribute__((visibility("default"))) void glFinish() {
  static void (*real)() = nullptr;
  kivtrace::CountCall("glFinish");
  if (g_tracing) ++g_calls.finish;
  kivtrace::RealGL(real, "glFinish")();
}

__attribute__((visibility("default"))) void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                                         GLenum type, void* pixels) {
  static void (*real)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  kivtrace::CountCall("glReadPixels");
  // With a pack buffer bound, the read goes to a GPU buffer and gets a new sequence, recorded even
  // outside a trace. With none bound, the read copies to client memory and counts as blocking.
  const GLint pack = kivtrace::Binding(GL_PIXEL_PACK_BUFFER_BINDING);
  if (pack) {
    kivtrace::g_bufferWrites[GLuint(pack)] = ++kivtrace::g_sequence;
    if (g_tracing) ++g_calls.packReadPixels;
  } else if (g_tracing) {
    ++g_calls.clientReadPixels;
  }
  kivtrace::RealGL(real, "glReadPixels")(x, y, w, h, format, type, pixels);
}

__attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static void (*real)(GLenum, GLint, GLsizei) = nullptr;
  kivtrace::CountCall("glDrawArrays");
  // The feedback and first-draw checks run before the real draw.
  kivtrace::CheckDrawForFeedback();
  kivtrace::RealGL(real, "glDrawArrays")(mode, first, count);
}

__attribute__((visibility("default"))) void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static void (*real)(GLenum, GLsizei, GLenum, const void*) = nullptr;
  kivtrace::CountCall("glDrawElements");
  kivtrace::CheckDrawForFeedback();
  kivtrace::RealGL(real, "glDrawElements")(mode, count, type, indices);
}

// Each lookup entry point keeps its own cached driver function, and all of them go through
// Resolve.
__attribute__((visibility("default"))) void* glXGetProcAddressARB(const unsigned char* name) {
  return kivtrace::Resolve(kivtrace::g_realGlxArb, "glXGetProcAddressARB", name);
}
__attribute__((visibility("default"))) void* glXGetProcAddress(const unsigned char* name) {
  return kivtrace::Resolve(kivtrace::g_realGlx, "glXGetProcAddress", name);
}
__attribute__((visibility("default"))) void* eglGetProcAddress(const char* name) {
  // EGL takes a char pointer; it is cast to the byte pointer that the GLX lookups use.
  return kivtrace::Resolve(kivtrace::g_realEgl, "eglGetProcAddress", reinterpret_cast<const unsigned char*>(name));
}

}  // extern "C"
