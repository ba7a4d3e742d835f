#include "host/FrameSink.h"

#include "host/FramePattern.h"
#include "host/FrameSource.h"
#include "host/HostError.h"
#include "host/Subprocess.h"

#include <stb_image_write.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace kivhost {

namespace {

void requireParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = path.substr(0, slash);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw userError("output folder " + folder + " does not exist");
}

class PngSink : public FrameSink {
 public:
  PngSink(std::string path, std::optional<FramePattern> pattern, uint32_t width, uint32_t height)
      : path_(std::move(path)), pattern_(std::move(pattern)), width_(width), height_(height) {}

  void write(Rgba8Image& pixels) override {
    unpremultiply(pixels);
    const std::string path = pattern_ ? pattern_->path(index_) : path_;
    ++index_;
    if (!stbi_write_png(path.c_str(), int(width_), int(height_), 4, pixels.data(), int(width_) * 4))
      throw userError("cannot write " + path);
  }
  void finish() override {}

 private:
  std::string path_;
  std::optional<FramePattern> pattern_;
  uint32_t width_, height_;
  uint32_t index_ = 0;
};

bool ffmpegHasEncoder(const std::string& name) {
  int status = 0;
  const std::string list = captureOutput({"ffmpeg", "-hide_banner", "-encoders"}, status);
  return status == 0 && list.find(" " + name + " ") != std::string::npos;
}

std::vector<std::string> encoderArguments(const std::string& path) {
  const bool webm = path.size() >= 5 && path.compare(path.size() - 5, 5, ".webm") == 0;
  if (webm) {
    if (ffmpegHasEncoder("libvpx-vp9")) return {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"};
    throw userError("ffmpeg has no libvpx-vp9 encoder for " + path);
  }
  if (ffmpegHasEncoder("libx264")) return {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
  return {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"};
}

class VideoSink : public FrameSink {
 public:
  VideoSink(const std::string& path, uint32_t width, uint32_t height, double fps)
      : path_(path), frameBytes_(size_t(width) * height * 4) {
    char size[32], rate[32];
    std::snprintf(size, sizeof size, "%ux%u", width, height);
    std::snprintf(rate, sizeof rate, "%.6g", fps);
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                     "-s", size, "-r", rate, "-i", "-",
                                     // 4:2:0 needs even sizes: pad odd ones by a pixel.
                                     "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    for (const std::string& arg : encoderArguments(path)) argv.push_back(arg);
    argv.push_back(path);
    encoder_ = std::make_unique<Subprocess>(argv, Subprocess::Pipe::WriteStdin);
  }

  void write(Rgba8Image& pixels) override {
    if (std::fwrite(pixels.data(), 1, frameBytes_, encoder_->stream()) != frameBytes_)
      throw userError("ffmpeg stopped accepting frames for " + path_);
  }
  void finish() override {
    const int status = encoder_->finish();
    if (status != 0)
      throw userError("ffmpeg failed to encode " + path_ + " (exit " + std::to_string(status) + ")");
  }

 private:
  std::string path_;
  size_t frameBytes_;
  std::unique_ptr<Subprocess> encoder_;
};

}  // namespace

std::unique_ptr<FrameSink> openFrameSink(const std::string& path, uint32_t width, uint32_t height, double fps,
                                         uint32_t frameCount) {
  requireParentFolder(path);
  std::optional<FramePattern> pattern = FramePattern::parse(path);
  if (!pattern && hasVideoExtension(path)) return std::make_unique<VideoSink>(path, width, height, fps);
  if (!pattern && frameCount != 1)
    throw userError("output " + path + " holds one frame but " + std::to_string(frameCount) +
                    " are rendered: use a pattern like out/%04d.png or a video file");
  return std::make_unique<PngSink>(path, std::move(pattern), width, height);
}

}  // namespace kivhost
