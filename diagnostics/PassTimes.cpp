#include "diagnostics/PassTimes.h"

#include <algorithm>
#include <cstdlib>

#include "ffgl/OwnContext.h"
#include "platform/Platform.h"

namespace kiv {

namespace {
constexpr int kFramesPerPrint = 30;

// Read once, when the library is loaded; setting the variable later changes nothing.
PassTimes g_passTimes(std::getenv("FX_PASS_TIMES") != nullptr, stderr);
}  // namespace

PassTimes& ProcessPassTimes() { return g_passTimes; }

void BeginPassBucket(PassBucket k) {
  if (g_passTimes.Enabled()) g_passTimes.BeginBucket(k);
}

void CollectPassTimes(const void* user) {
  if (g_passTimes.Enabled()) g_passTimes.Collect(user);
}

void ReleasePassTimes(const void* user) {
  if (g_passTimes.Enabled()) g_passTimes.Release(user);
}

PassTimes::ContextQueries& PassTimes::ForCurrentContext() {
  void* context = platform::CurrentGLContext();
  for (ContextQueries& c : contexts_)
    if (c.context == context) return c;
  contexts_.emplace_back();
  ContextQueries& fresh = contexts_.back();
  fresh.context = context;
  glGenQueries(kPassBuckets, fresh.queries);
  return fresh;
}

void PassTimes::BeginBucket(PassBucket k) {
  ContextQueries& c = ForCurrentContext();
  if (c.current >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    c.current = -1;
  } else {
    // Only one elapsed-time query can be open per context: while the host times its own
    // work, we neither fail to begin ours nor end the host's.
    GLint hostQuery = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_CURRENT_QUERY, &hostQuery);
    if (hostQuery != 0) return;
  }
  glBeginQuery(GL_TIME_ELAPSED, c.queries[k]);
  c.issued[k] = true;
  c.current = k;
}

void PassTimes::Release(const void* user) {
  void* current = platform::CurrentGLContext();
  for (auto c = contexts_.begin(); c != contexts_.end();) {
    auto u = std::find(c->users.begin(), c->users.end(), user);
    if (u == c->users.end()) {
      ++c;
      continue;
    }
    c->users.erase(u);
    if (!c->users.empty()) {
      ++c;
      continue;
    }
    // Only the context that made the names may delete them; elsewhere they are forgotten.
    if (c->context == current && ffglex::DeletesAllowed()) glDeleteQueries(kPassBuckets, c->queries);
    c = contexts_.erase(c);
  }
}

void PassTimes::Collect(const void* user) {
  ContextQueries& c = ForCurrentContext();
  if (std::find(c.users.begin(), c.users.end(), user) == c.users.end()) c.users.push_back(user);
  if (c.current >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    c.current = -1;
  }
  for (int k = 0; k < kPassBuckets; ++k) {
    if (!c.issued[k]) continue;
    GLuint64 nanoseconds = 0;
    glGetQueryObjectui64v(c.queries[k], GL_QUERY_RESULT, &nanoseconds);  // waits: diagnostics only
    sums_[k] += double(nanoseconds) / 1e6;
    c.issued[k] = false;
  }
  // Counted modulo the print period, so a long-running host never overflows the count.
  frames_ = (frames_ + 1) % kFramesPerPrint;
  if (frames_ != 0) return;
  const double n = kFramesPerPrint;
  std::fprintf(
      out_,
      "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
      sums_[0] / n, sums_[1] / n, sums_[2] / n, sums_[3] / n, sums_[4] / n, sums_[5] / n, sums_[6] / n,
      sums_[7] / n);
  for (double& sum : sums_) sum = 0;
}

}  // namespace kiv
