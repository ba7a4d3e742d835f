/*
 * Decides how rendered frames are stored, then writes them. planOutput turns the output name into
 * an OutputPlan for a single image, a numbered image sequence or a video. It refuses up front when
 * the folder is missing or not writable, a name would be too long, or a target is a folder or one
 * of the input files. openFrameSink then returns either an ImageSink, which writes each frame to
 * its own OutputFile, or a VideoSink, which pipes raw RGBA frames to an ffmpeg child process.
 * write takes one frame at a time, finish checks the result, and commit puts the files in place.
 */
#include "host/FrameSink.h"

#include "host/FileSystem.h"
#include "host/FrameSource.h"
#include "host/HostError.h"
#include "host/ImageWriter.h"
#include "host/OutputFile.h"
#include "host/Subprocess.h"
#include "host/VideoProbe.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kivhost {

namespace {

// The containers an output may be; ffmpeg picks the muxer by the extension.
bool hasVideoExtension(const std::string& path) {
  // Compared with lowerExtension's lowercase text, so ".MP4" matches as well.
  static const char* const kExtensions[] = {".mp4", ".m4v",  ".mov", ".avi", ".mkv", ".webm",
                                            ".mpg", ".mpeg", ".ogv", ".flv", ".wmv", ".ts"};
  const std::string extension = lowerExtension(path);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* known) { return extension == known; });
}

std::optional<OutputFormat> imageFormat(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension == ".png") return OutputFormat::Png;
  if (extension == ".jpg" || extension == ".jpeg") return OutputFormat::Jpeg;
  return std::nullopt;
}

// An image extension wins even for a pattern. A video extension counts only for a single name, so
// "out/%04d.mp4" is refused.
OutputFormat formatOf(const std::string& path, bool isPattern) {
  if (std::optional<OutputFormat> image = imageFormat(path)) return *image;
  if (!isPattern && hasVideoExtension(path)) return OutputFormat::Video;
  const std::string extension = lowerExtension(path);
  const std::string what = extension.empty() ? "has no extension" : "has an unknown extension " + extension;
  throw userError("output " + path + " " + what +
                  (isPattern ? ": a sequence is .png or .jpg" : ": use .png, .jpg or a video such as .mp4"));
}

// The last frame's name is the longest; its temporary name is cut to fit, unless the folder
// takes too short a name for even the marker.
void requireNameFits(const std::string& target, const std::string& folder) {
  const size_t limit = nameLimit(folder);
  const std::string temp = tempNameBeside(target, "XXXXXX", limit).path;
  // Only the file-name part is measured: when there is no separator, npos + 1 wraps to 0 and the
  // whole string counts.
  const size_t longest =
      std::max(target.size() - (lastSeparator(target) + 1), temp.size() - (lastSeparator(temp) + 1));
  if (longest > limit)
    throw userError("output name " + target + " is too long: " + std::to_string(longest) +
                    " bytes, and the folder takes names of up to " + std::to_string(limit));
}

void requireWritableTargets(const OutputPlan& plan, const std::vector<std::string>& inputFiles) {
  // Through a link the new file is made beside the link's target.
  const std::string folder = parentFolder(plan.pattern ? plan.path : followLinks(plan.path));
  if (!isFolder(folder)) throw userError("output folder " + folder + " does not exist");
  if (!canCreateFilesIn(folder)) throw userError("output folder " + folder + " is not writable");
  requireNameFits(plan.target(plan.frameCount - 1), folder);
  std::vector<FileIdentity> inputs;
  for (const std::string& file : inputFiles)
    if (std::optional<FileIdentity> id = fileIdentity(file)) inputs.push_back(*id);
  for (const std::string& target : plan.existingTargets()) {
    if (isFolder(target)) throw userError("output " + target + " is a folder");
    const std::optional<FileIdentity> id = fileIdentity(target);
    // Comparing identities rather than names also catches a hard link, a symlink or a differently
    // spelt path to an input.
    if (id && std::find(inputs.begin(), inputs.end(), *id) != inputs.end())
      throw userError("output " + target + " is an input file: choose another output name");
  }
}

}  // namespace

namespace {

class ImageSink : public FrameSink {
 public:
  ImageSink(const OutputPlan& plan, uint32_t width, uint32_t height)
      : plan_(plan), width_(width), height_(height) {}

  void write(Rgba8Image& pixels) override {
    // frameCount bounds the files; for a single image it is 1, so a second frame throws.
    if (files_.size() >= plan_.frameCount) throw userError("more frames than " + plan_.path + " can take");
    // Frames are numbered from 0 in the order written, so frame n lands at target(n).
    files_.emplace_back(plan_.target(uint32_t(files_.size())));
    writeImage(files_.back(), plan_.format, pixels, width_, height_);
  }
  void finish() override {}
  // A sequence is put in place only as a whole, once every frame was written.
  void commit() override { OutputFile::commitAll(files_); }

 private:
  OutputPlan plan_;
  uint32_t width_, height_;
  std::vector<OutputFile> files_;
};

bool ffmpegHasEncoder(const std::string& name) {
  // Runs "ffmpeg -encoders" on every query; a failed run counts as having no encoder.
  const CommandResult result = runToEnd({"ffmpeg", "-hide_banner", "-encoders"});
  // Spaces on both sides make the match a whole word, so "libx264" does not match "libx264rgb".
  return result.exit.succeeded() && result.output.find(" " + name + " ") != std::string::npos;
}

std::string requiredEncoder(const std::string& name, const std::string& path) {
  if (!ffmpegHasEncoder(name)) throw userError("ffmpeg has no " + name + " encoder for " + path);
  return name;
}

std::vector<std::string> encoderArguments(const std::string& path) {
  // The open containers take only their own codecs.
  const std::string extension = lowerExtension(path);
  if (extension == ".webm") return {"-c:v", requiredEncoder("libvpx-vp9", path), "-pix_fmt", "yuv420p"};
  // Theora codes a repeated picture as an empty packet, which Ogg drops: the file would lose
  // frames and time. Key frames are never empty.
  if (extension == ".ogv")
    return {"-c:v", requiredEncoder("libtheora", path), "-g", "1", "-pix_fmt", "yuv420p"};
  // Other containers get H.264 when ffmpeg has libx264, and otherwise ffmpeg's own mpeg4 encoder
  // at fixed quality 3.
  if (ffmpegHasEncoder("libx264")) return {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
  return {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p"};
}

class VideoSink : public FrameSink {
 public:
  VideoSink(const std::string& path, uint32_t width, uint32_t height, double fps, uint32_t frames)
      : file_(path), frameBytes_(size_t(width) * height * 4), framesPlanned_(frames) {
    if (width % 2 || height % 2)
      std::fprintf(stderr, "kivhost: warning: video needs even sides: %ux%u is padded to %ux%u with black\n",
                   width, height, width + width % 2, height + height % 2);
    char size[32], rate[32];
    std::snprintf(size, sizeof size, "%ux%u", width, height);
    // %.6g keeps up to six significant digits, so 29.97 is written as "29.97" and 30 as "30".
    std::snprintf(rate, sizeof rate, "%.6g", fps);
    // -y: the temporary file exists already (made empty and private to this run).
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-protocol_whitelist", "pipe",
                                     "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size, "-r", rate, "-i", "-",
                                     // 4:2:0 needs even sizes.
                                     "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    for (const std::string& arg : encoderArguments(path)) argv.push_back(arg);
    // ffmpeg encodes into OutputFile's temporary path, not the final name; commit moves the file
    // into place later.
    argv.push_back(ffmpegFileName(file_.path()));
    encoder_ = std::make_unique<Subprocess>(argv, Subprocess::Pipe::WriteStdin);
  }

  void write(Rgba8Image& pixels) override {
    // A short write means ffmpeg no longer reads its end of the pipe, for example after it exited
    // on an error.
    if (std::fwrite(pixels.data(), 1, frameBytes_, encoder_->stream()) != frameBytes_) {
      const ChildExit exit = encoder_->finish();  // its messages are complete only once it ended
      throw failure("ffmpeg stopped taking frames (" + exit.describe() + ")", encoder_->errorSummary());
    }
  }
  // ffmpeg may exit 0 after its own writes failed (a full disk): the file is accepted only when
  // it reads back as a video with every frame planned.
  void finish() override {
    const ChildExit exit = encoder_->finish();
    const std::string errors = encoder_->errorSummary();
    if (!exit.succeeded()) throw failure("ffmpeg " + exit.describe(), errors);
    // A probe error or any count other than framesPlanned_ fails the write; for example 97 of 100
    // frames is refused.
    const VideoFacts facts = probeVideo(file_.path());
    if (!facts.error.empty() || facts.frames != framesPlanned_)
      throw failure("the encoded file holds " + std::to_string(facts.frames) + " of " +
                        std::to_string(framesPlanned_) + " frames",
                    errors);
  }
  void commit() override { file_.commit(); }

 private:
  // "cannot write out.mp4: <what>: no space left on device" when ffmpeg's messages name a
  // storage cause, else with ffmpeg's messages.
  HostError failure(const std::string& what, const std::string& ffmpegErrors) const {
    std::string cause = ffmpegErrors;
    // Looks for the strerror text of ENOSPC and EFBIG in ffmpeg's messages; a match replaces those
    // messages with the short reason, and EFBIG wins when both appear.
    for (const int storage : {ENOSPC, EFBIG})
      if (ffmpegErrors.find(std::strerror(storage)) != std::string::npos) cause = errorText(storage);
    return userError("cannot write " + file_.target() + ": " + what + (cause.empty() ? "" : ": " + cause));
  }

  OutputFile file_;
  size_t frameBytes_;
  uint32_t framesPlanned_;
  std::unique_ptr<Subprocess> encoder_;
};

}  // namespace

// A single file is the target for every index, while a pattern spells the index into the name.
std::string OutputPlan::target(uint32_t index) const { return pattern ? pattern->path(index) : path; }

std::vector<std::string> OutputPlan::existingTargets() const {
  if (!pattern) return fileIdentity(path) ? std::vector<std::string>{path} : std::vector<std::string>{};
  std::vector<std::string> found;
  const std::string folder = pattern->folderPart();
  // A pattern with no folder part is looked up in the current folder. Each name is joined back
  // onto the folder as spelt, so indexOf sees the same prefix.
  for (const std::string& name : folderEntries(folder.empty() ? "." : folder)) {
    const std::optional<uint32_t> index = pattern->indexOf(folder + name);
    // Numbered files at or past frameCount are skipped; only those this render would overwrite are
    // checked.
    if (index && *index < frameCount) found.push_back(folder + name);
  }
  return found;
}

OutputPlan planOutput(const std::string& path, uint32_t frameCount,
                      const std::vector<std::string>& inputFiles) {
  if (isFolder(path)) throw userError("output " + path + " is a folder");
  OutputPlan plan;
  plan.path = path;
  plan.pattern = FramePattern::parse(path);
  plan.format = formatOf(path, plan.pattern.has_value());
  plan.frameCount = frameCount;
  // A single PNG or JPEG file holds one frame, while a video or a pattern takes any count.
  if (plan.format != OutputFormat::Video && !plan.pattern && frameCount != 1)
    throw userError("output " + path + " holds one frame but " + std::to_string(frameCount) +
                    " are rendered: use a pattern like out/%04d.png or a video file");
  requireWritableTargets(plan, inputFiles);
  return plan;
}

std::unique_ptr<FrameSink> openFrameSink(const OutputPlan& plan, uint32_t width, uint32_t height,
                                         double fps) {
  // Only the video sink needs the rate and the planned frame count; images need just their size.
  if (plan.format == OutputFormat::Video)
    return std::make_unique<VideoSink>(plan.path, width, height, fps, plan.frameCount);
  return std::make_unique<ImageSink>(plan, width, height);
}

}  // namespace kivhost
