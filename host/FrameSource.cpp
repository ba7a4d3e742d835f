#include "host/FrameSource.h"

#include "host/FileSystem.h"
#include "host/FramePattern.h"
#include "host/HostError.h"
#include "host/Subprocess.h"
#include "host/VideoProbe.h"

#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kivhost {

namespace {

// Decoded in the file's own channels and spread to RGBA once: a grey or colour picture without
// alpha never has two RGBA copies in memory.
Rgba8Image loadImage(const std::string& path, uint32_t& width, uint32_t& height) {
  requireRegularFile("input", path);
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 0);
  if (!data) throw userError("cannot decode image " + path + ": " + stbi_failure_reason());
  const size_t count = size_t(w) * h;
  Rgba8Image pixels(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const stbi_uc* from = data + i * channels;
    uint8_t* to = &pixels[i * 4];
    const bool grey = channels < 3;
    to[0] = from[0];
    to[1] = grey ? from[0] : from[1];
    to[2] = grey ? from[0] : from[2];
    to[3] = channels == 2 ? from[1] : channels == 4 ? from[3] : 255;
  }
  stbi_image_free(data);
  width = uint32_t(w);
  height = uint32_t(h);
  return pixels;
}

// Gives its picture once: the caller keeps it for every frame.
class StillImageSource : public FrameSource {
 public:
  explicit StillImageSource(const std::string& path) {
    pixels_ = loadImage(path, width_, height_);
    files_ = {path};
    frameCount_ = 1;
    still_ = true;
  }
  bool read(Rgba8Image& pixels) override {
    if (given_) throw std::logic_error("a still is read once");
    pixels = std::move(pixels_);
    given_ = true;
    return true;
  }

 private:
  Rgba8Image pixels_;
  bool given_ = false;
};

class ImageSequenceSource : public FrameSource {
 public:
  explicit ImageSequenceSource(const FramePattern& pattern) : pattern_(pattern) {
    // Like ffmpeg's image2 reader: the first frame is numbered 0 to 4.
    first_ = 0;
    while (first_ <= 4 && !isRegularFile(pattern_.path(first_))) ++first_;
    if (first_ > 4) throw userError("input sequence " + pattern_.text() + " has no frame numbered 0 to 4");
    uint32_t count = 0;
    while (isRegularFile(pattern_.path(first_ + count))) files_.push_back(pattern_.path(first_ + count++));
    frameCount_ = count;
    requireNoLaterFrames();
    loadImage(pattern_.path(first_), width_, height_);
  }
  void rewind() override { next_ = 0; }
  bool read(Rgba8Image& pixels) override {
    if (next_ >= frameCount_) return false;
    const std::string path = pattern_.path(first_ + next_++);
    uint32_t w = 0, h = 0;
    pixels = loadImage(path, w, h);
    if (w != width_ || h != height_)
      throw userError("frame " + path + " is " + std::to_string(w) + "x" + std::to_string(h) +
                      ", the sequence is " + std::to_string(width_) + "x" + std::to_string(height_));
    return true;
  }

 private:
  // A missing frame in the middle would silently cut the render short.
  void requireNoLaterFrames() const {
    const std::string folder = pattern_.folderPart();
    const uint32_t missing = first_ + frameCount_;
    for (const std::string& name : folderEntries(folder.empty() ? "." : folder)) {
      const std::optional<uint32_t> index = pattern_.indexOf(folder + name);
      if (index && *index > missing)
        throw userError("input sequence " + pattern_.text() + " has a gap: " + pattern_.path(missing) +
                        " is missing (" + folder + name + " comes later)");
    }
  }

  FramePattern pattern_;
  uint32_t first_ = 0;
  uint32_t next_ = 0;
};

// A video file, or a V4L2 camera (inputFormat "v4l2") read through the same decoder.
class VideoSource : public FrameSource {
 public:
  VideoSource(const std::string& path, std::string inputFormat, const VideoFacts& facts)
      : path_(path), inputFormat_(std::move(inputFormat)) {
    // The decoder turns the picture upright, so the frames arrive with the sides swapped.
    width_ = facts.sidesSwapped ? facts.height : facts.width;
    height_ = facts.sidesSwapped ? facts.width : facts.height;
    fps_ = facts.fps;
    frameCount_ = inputFormat_.empty() ? facts.frames : 0;  // a camera is endless
    files_ = {path};
  }
  void limit(uint32_t frames) override { limit_ = frames; }
  void rewind() override { decoder_.reset(); }
  std::string endReason() override { return decoder_ ? decoder_->errorSummary() : std::string(); }
  bool read(Rgba8Image& pixels) override {
    if (!decoder_) start();
    pixels.resize(size_t(width_) * height_ * 4);
    if (std::fread(pixels.data(), 1, pixels.size(), decoder_->stream()) == pixels.size()) return true;
    // A short read is the end only when the decoder says so by its exit status.
    requireDecoderSucceeded(decoder_->finish());
    return false;
  }
  void finish() override {
    if (!decoder_ || !decoder_->stream()) return;
    char rest[4096];
    while (std::fread(rest, 1, sizeof rest, decoder_->stream()) > 0) {
    }
    requireDecoderSucceeded(decoder_->finish());
  }
  unsigned decodingErrors() override { return decoder_ ? decoder_->errorLineCount() : 0; }

 private:
  // Started on the first read: a decoder told how many frames to give stops by itself
  // instead of complaining about a closed pipe when the host stops early.
  void start() {
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin"};
    if (inputFormat_.empty()) {
      const std::vector<std::string> fileOnly = ffmpegFileOnly();
      args.insert(args.end(), fileOnly.begin(), fileOnly.end());
      args.insert(args.end(), {"-i", ffmpegFileName(path_)});
    } else {
      args.insert(args.end(), {"-f", inputFormat_, "-i", path_});
    }
    // Every decoded frame once, as the probe counted them: no frame repeated or dropped to
    // make a constant rate.
    args.insert(args.end(), {"-map", "0:v:0", "-fps_mode", "passthrough"});
    if (limit_) args.insert(args.end(), {"-frames:v", std::to_string(limit_)});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    decoder_ = std::make_unique<Subprocess>(args, Subprocess::Pipe::ReadStdout);
  }
  void requireDecoderSucceeded(const ChildExit& exit) {
    if (exit.succeeded()) return;
    const std::string errors = decoder_->errorSummary();
    throw userError("cannot decode " + path_ + ": ffmpeg " + exit.describe() +
                    (errors.empty() ? "" : ": " + errors));
  }

  std::string path_;
  std::string inputFormat_;
  uint32_t limit_ = 0;
  std::unique_ptr<Subprocess> decoder_;
};

// GIF is the one picture format that animates: stb reads only its first frame.
bool isGif(const std::string& path) {
  const std::string magic = fileStart(path, 6);
  return magic == "GIF87a" || magic == "GIF89a";
}

VideoFacts probeOrRefuse(const std::string& path, const std::string& device, const std::string& failure) {
  VideoFacts facts = probeVideo(path, device);
  if (!facts.error.empty()) throw userError(failure + facts.error);
  return facts;
}

}  // namespace

std::unique_ptr<FrameSource> openFrameSource(const std::string& path) {
  if (std::optional<FramePattern> pattern = FramePattern::parse(path))
    return std::make_unique<ImageSequenceSource>(*pattern);
  if (path.rfind("/dev/video", 0) == 0) {
    if (!fileIdentity(path)) throw userError("input " + path + " does not exist");
    return std::make_unique<VideoSource>(path, "v4l2",
                                         probeOrRefuse(path, "v4l2", "cannot read camera " + path + ": "));
  }
  requireRegularFile("input", path);
  // A picture stb reads is a still; anything else is whatever ffmpeg makes of it, whatever the
  // extension says.
  int width = 0, height = 0, channels = 0;
  const bool picture = stbi_info(path.c_str(), &width, &height, &channels) != 0;
  if (picture && !isGif(path)) return std::make_unique<StillImageSource>(path);
  const VideoFacts facts = probeOrRefuse(path, "", "cannot read " + path + " as a picture or a video: ");
  if (picture && facts.frames <= 1) return std::make_unique<StillImageSource>(path);  // a still GIF
  return std::make_unique<VideoSource>(path, "", facts);
}

}  // namespace kivhost
