#include "host/FrameSource.h"

#include "host/FileSystem.h"
#include "host/FramePattern.h"
#include "host/HostError.h"
#include "host/Subprocess.h"

#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace kivhost {

namespace {

Rgba8Image loadImage(const std::string& path, uint32_t& width, uint32_t& height) {
  if (!isRegularFile(path))
    throw userError("input " + path + (isFolder(path) ? " is a folder" : " does not exist"));
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) throw userError("cannot decode image " + path + ": " + stbi_failure_reason());
  Rgba8Image pixels(data, data + size_t(w) * h * 4);
  stbi_image_free(data);
  width = uint32_t(w);
  height = uint32_t(h);
  return pixels;
}

class StillImageSource : public FrameSource {
 public:
  explicit StillImageSource(const std::string& path) {
    pixels_ = loadImage(path, width_, height_);
    files_ = {path};
    frameCount_ = 1;
    still_ = true;
  }
  bool read(Rgba8Image& pixels) override {
    pixels = pixels_;
    return true;
  }

 private:
  Rgba8Image pixels_;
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
  FramePattern pattern_;
  uint32_t first_ = 0;
  uint32_t next_ = 0;
};

double parseRate(const std::string& text) {
  const size_t slash = text.find('/');
  const double num = std::atof(text.substr(0, slash).c_str());
  const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
  return den > 0 ? num / den : 0.0;
}

// Turns of the display matrix: 90 and 270 degrees swap the sides.
bool swapsSides(const std::string& rotation) {
  const long degrees = std::lround(std::atof(rotation.c_str()));
  return ((degrees % 180) + 180) % 180 == 90;
}

// A video file, or a V4L2 camera (inputFormat "v4l2") read through the same decoder.
class VideoSource : public FrameSource {
 public:
  VideoSource(const std::string& path, std::string inputFormat)
      : path_(path), inputFormat_(std::move(inputFormat)) {
    const bool camera = !inputFormat_.empty();
    if (camera ? !fileIdentity(path) : !isRegularFile(path))
      throw userError("input " + path + (isFolder(path) ? " is a folder" : " does not exist"));
    probe();
    if (camera) frameCount_ = 0;  // endless
    files_ = {path};
  }
  void limit(uint32_t frames) override { limit_ = frames; }
  void rewind() override { decoder_.reset(); }
  std::string endReason() override { return decoder_ ? decoder_->errorSummary() : std::string(); }
  bool read(Rgba8Image& pixels) override {
    // Started on the first read: a decoder told how many frames to give stops by itself
    // instead of complaining about a closed pipe when the host stops early.
    if (!decoder_) {
      std::vector<std::string> args{"ffmpeg", "-v", "error", "-nostdin"};
      if (!inputFormat_.empty()) args.insert(args.end(), {"-f", inputFormat_});
      args.insert(args.end(), {"-i", path_, "-map", "0:v:0"});
      if (limit_) args.insert(args.end(), {"-frames:v", std::to_string(limit_)});
      args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
      decoder_ = std::make_unique<Subprocess>(args, Subprocess::Pipe::ReadStdout);
    }
    pixels.resize(size_t(width_) * height_ * 4);
    return std::fread(pixels.data(), 1, pixels.size(), decoder_->stream()) == pixels.size();
  }

 private:
  void probe() {
    std::vector<std::string> args{"ffprobe", "-v", "error", "-select_streams", "v:0"};
    // Counting a camera's packets would never end.
    if (inputFormat_.empty())
      args.push_back("-count_packets");
    else
      args.insert(args.end(), {"-f", inputFormat_});
    args.insert(args.end(),
                {"-show_entries",
                 "stream=width,height,r_frame_rate,avg_frame_rate,nb_read_packets:stream_side_data=rotation",
                 "-of", "default=noprint_wrappers=1", path_});
    const CommandResult result = runToEnd(args);
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    width_ = uint32_t(std::atoi(fields["width"].c_str()));
    height_ = uint32_t(std::atoi(fields["height"].c_str()));
    if (result.status != 0 || width_ == 0 || height_ == 0)
      throw userError("cannot read video " + path_ + ": " +
                      (result.errorLine.empty() ? "ffprobe found no video stream" : result.errorLine));
    // The decoder turns the picture upright, so the frames arrive with the sides swapped.
    if (swapsSides(fields["rotation"])) std::swap(width_, height_);
    fps_ = parseRate(fields["avg_frame_rate"]);
    if (fps_ <= 0) fps_ = parseRate(fields["r_frame_rate"]);
    frameCount_ = uint32_t(std::atoi(fields["nb_read_packets"].c_str()));
  }

  std::string path_;
  std::string inputFormat_;
  uint32_t limit_ = 0;
  std::unique_ptr<Subprocess> decoder_;
};

}  // namespace

bool hasVideoExtension(const std::string& path) {
  static const char* const kExtensions[] = {".mp4", ".m4v",  ".mov", ".avi", ".mkv", ".webm",
                                            ".mpg", ".mpeg", ".ogv", ".flv", ".wmv", ".ts"};
  const std::string extension = lowerExtension(path);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* known) { return extension == known; });
}

std::unique_ptr<FrameSource> openFrameSource(const std::string& path) {
  if (std::optional<FramePattern> pattern = FramePattern::parse(path))
    return std::make_unique<ImageSequenceSource>(*pattern);
  if (path.rfind("/dev/video", 0) == 0) return std::make_unique<VideoSource>(path, "v4l2");
  if (hasVideoExtension(path)) return std::make_unique<VideoSource>(path, "");
  return std::make_unique<StillImageSource>(path);
}

}  // namespace kivhost
