#pragma once
// The one door tests have into private state of production classes.
#include "blobs/BlobFX.h"
#include "pipeline/FramePipeline.h"
#include "pipeline/RenderTargetCache.h"
#include "plugin/FXBase.h"

namespace kiv {

struct TestPeer {
  // What the pipeline keeps from frame to frame.
  static const FieldTargets& Fields(FXBase& fx) { return fx.pipeline_.fields_; }
  static Size FieldSize(FXBase& fx) { return fx.pipeline_.fields_.Allocated(); }
  static const CacheRef& ScaledTarget(FXBase& fx) { return fx.pipeline_.scaledTarget_; }
  static bool StabilisationActive(FXBase& fx) { return fx.pipeline_.stabActive_; }
  static const PingPong& Stabilised(FXBase& fx) { return fx.pipeline_.stabilised_; }
  static float FrameDt(FXBase& fx) { return fx.pipeline_.interval_.Dt(); }
  static bool CopyProgramFailed(FXBase& fx) { return fx.pipeline_.copyFailed_; }

  // The instance's debris stage: its pool, its clock and the steps it has run.
  static const DebrisTargets& DebrisPool(FXBase& fx) { return fx.debris_.targets_; }
  static float DebrisClock(FXBase& fx) { return fx.debris_.clock_; }
  static long long DebrisSteps(FXBase& fx) { return fx.debris_.frames_; }
  // The fx target the main pass drew into, which the debris passes read.
  static const ffglex::FFGLFBO* DebrisFxTarget(FXBase& fx) { return fx.debris_.Target(); }

  // Render-target cache entries held for the current context, and one reference's count.
  static int CachedEntryCount() { return CacheRef::EntryCount(); }
  static int CachedRefCount(const CacheRef& ref) { return ref.RefCount(); }

  // The blob readback in flight.
  static bool ReadbackInFlight(const BlobFX& fx) { return fx.readback_.InFlight(); }
  static int PendingChannel(const BlobFX& fx) { return fx.readback_.pendingChannel_; }
  static int PendingWidth(const BlobFX& fx) { return fx.readback_.pendingWidth_; }
  static int PendingHeight(const BlobFX& fx) { return fx.readback_.pendingHeight_; }
  static GLuint ReadbackBuffer(const BlobFX& fx) { return fx.readback_.buffer_; }
  // The detections of the last readback collected.
  static const std::vector<BlobDetection>& Detections(const BlobFX& fx) { return fx.detections_; }
};

}  // namespace kiv
