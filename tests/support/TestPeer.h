#pragma once
// The one door tests (and the benchmarks) have into private state of production classes.
#include "blobs/BlobFX.h"
#include "pipeline/FramePipeline.h"
#include "pipeline/RenderTargetCache.h"
#include "plugin/FXBase.h"

namespace kiv {

struct TestPeer {
  static FramePipeline& Pipeline(FXBase& fx) { return fx.pipeline_; }
  static const DebrisStage& Debris(FXBase& fx) { return fx.debris_; }
  // The context FXBase::Render hands its pipeline, for driving the stages one at a time.
  static FrameContext Context(FXBase& fx, const FrameParameters& params) {
    return {params, fx.Viewport(), fx.HostTime(), fx.mainShader, fx.quad, fx};
  }
  // Stands in for a driver that rejects the copy program.
  static void SetCopyFragmentText(FramePipeline& pipeline, const char* text) {
    pipeline.copyFragmentText_ = text;
  }

  // Render-target cache entries held for the current context, and one reference's count.
  static int CachedEntryCount() { return CacheRef::EntryCount(); }
  static int CachedRefCount(const CacheRef& ref) { return ref.RefCount(); }

  // The blob readback in flight.
  static bool ReadbackInFlight(const BlobFX& fx) { return fx.readback_.InFlight(); }
  static int PendingChannel(const BlobFX& fx) { return fx.readback_.pendingChannel_; }
  static int PendingWidth(const BlobFX& fx) { return fx.readback_.pendingWidth_; }
  static int PendingHeight(const BlobFX& fx) { return fx.readback_.pendingHeight_; }
  static GLuint ReadbackBuffer(const BlobFX& fx) { return fx.readback_.buffer_; }
};

}  // namespace kiv
