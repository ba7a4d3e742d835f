/*
 * Runs ffprobe on the first video stream of a file or device and reads its key=value output into
 * VideoFacts. For a file, the probe runs under ffmpegFileOnly: the file protocol only, and a
 * demuxer whitelist built once from the names in "ffmpeg -demuxers", less those that open other
 * inputs. A file's frames are counted from its packet flags lines, leaving out those flagged D. A
 * device gets no packet listing. A probe that fails, runs out of time or reports no size returns
 * only an error text.
 */
#include "host/VideoProbe.h"

#include "host/FileSystem.h"
#include "host/Subprocess.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace kivhost {

namespace {

// Reading the packet list of a long film takes seconds; a file that never ends takes for ever.
constexpr double kProbeSeconds = 120;

// "30000/1001" gives about 29.97. A bare number is divided by 1, and a zero or unreadable
// denominator gives 0.
double parseRate(const std::string& text) {
  const size_t slash = text.find('/');
  const double num = std::atof(text.substr(0, slash).c_str());
  const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
  return den > 0 ? num / den : 0.0;
}

// Turns of the display matrix: 90 and 270 degrees swap the sides.
bool swapsSides(const std::string& rotation) {
  const long degrees = std::lround(std::atof(rotation.c_str()));
  // The double modulo keeps negative turns in range: -90 gives ((-90 % 180) + 180) % 180 = 90, so
  // the sides swap, while 180 and -180 give 0.
  return ((degrees % 180) + 180) % 180 == 90;
}

// Demuxers that open files or URLs named inside the input, or describe a filter graph.
bool readsOtherFiles(const std::string& demuxer) {
  static const char* const kOpeners[] = {"hls",  "applehttp",          "concat", "dash", "imf", "sdp",
                                         "rtsp", "webm_dash_manifest", "lavfi"};
  for (const char* opener : kOpeners)
    if (demuxer == opener) return true;
  return false;
}

// " D  mov,mp4,m4a,3gp,3g2,mj2 QuickTime / MOV" lines -> "...,mov,mp4,m4a,...".
std::string allowedDemuxers() {
  const CommandResult listing = runToEnd({"ffmpeg", "-hide_banner", "-demuxers"}, kProbeSeconds);
  std::string allowed;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string flags, names;
    // The heading's " D. = Demuxing supported" is no demuxer.
    if (!(fields >> flags >> names) || flags.find('D') == std::string::npos ||
        flags.find_first_not_of("DE") != std::string::npos)
      continue;
    // The second field is a comma list of names. Each name that does not read other files is
    // appended to the joined list.
    std::istringstream list(names);
    for (std::string name; std::getline(list, name, ',');)
      if (!readsOtherFiles(name)) allowed += (allowed.empty() ? "" : ",") + name;
  }
  return allowed;
}

std::map<std::string, std::string> fieldsOf(const std::string& output, uint32_t& shownPackets) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Lines without '=' are skipped. Each key keeps the value of its last line, except flags,
    // which is only counted.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // Packets the edit list drops are flagged D ("_D", "KD").
    if (key == "flags")
      shownPackets += line.find('D', eq) == std::string::npos ? 1 : 0;
    else
      fields[key] = line.substr(eq + 1);
  }
  return fields;
}

std::string probeError(const CommandResult& result) {
  if (result.timedOut)
    return "ffprobe did not finish within " + std::to_string(int(kProbeSeconds)) +
           " s (a stream, or a file that never ends?)";
  // A refusal by the whitelists that ffmpegFileOnly sets is reported as a file that names other
  // files.
  if (result.errorLine.find("not on whitelist") != std::string::npos)
    return "it is a playlist or a list of other files, which kivhost does not follow";
  return result.errorLine.empty() ? "ffprobe found no video stream" : result.errorLine;
}

}  // namespace

std::string ffmpegFileName(const std::string& path) { return "file:" + absolutePath(path); }

std::vector<std::string> ffmpegFileOnly() {
  // The static runs ffmpeg on the first call only; later calls reuse the list.
  static const std::string demuxers = allowedDemuxers();
  return {"-protocol_whitelist", "file", "-format_whitelist", demuxers};
}

VideoFacts probeVideo(const std::string& path, const std::string& device) {
  std::vector<std::string> args{"ffprobe", "-v", "error", "-select_streams", "v:0"};
  std::string entries = "stream=width,height,r_frame_rate,avg_frame_rate:stream_side_data=rotation";
  // Listing a camera's packets would never end.
  if (device.empty()) {
    const std::vector<std::string> fileOnly = ffmpegFileOnly();
    args.insert(args.end(), fileOnly.begin(), fileOnly.end());
    entries += ":packet=flags";
  } else {
    args.insert(args.end(), {"-f", device});
  }
  args.insert(args.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1",
                           device.empty() ? ffmpegFileName(path) : path});
  const CommandResult result = runToEnd(args, kProbeSeconds);
  uint32_t shownPackets = 0;
  std::map<std::string, std::string> fields = fieldsOf(result.output, shownPackets);
  VideoFacts facts;
  facts.width = uint32_t(std::atoi(fields["width"].c_str()));
  facts.height = uint32_t(std::atoi(fields["height"].c_str()));
  // A missing width or height reads as 0 through atoi, so it counts as no video stream even when
  // ffprobe exits with 0.
  if (result.timedOut || !result.exit.succeeded() || facts.width == 0 || facts.height == 0) {
    facts.error = probeError(result);
    return facts;
  }
  facts.sidesSwapped = swapsSides(fields["rotation"]);
  facts.fps = parseRate(fields["avg_frame_rate"]);
  // avg_frame_rate is used first; r_frame_rate is used only when the average is 0 or unreadable.
  if (facts.fps <= 0) facts.fps = parseRate(fields["r_frame_rate"]);
  facts.frames = shownPackets;
  return facts;
}

}  // namespace kivhost
