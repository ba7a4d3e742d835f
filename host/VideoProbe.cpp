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

}  // namespace

std::string ffmpegFileName(const std::string& path) { return "file:" + absolutePath(path); }

VideoFacts probeVideo(const std::string& path, const std::string& device) {
  std::vector<std::string> args{"ffprobe", "-v", "error", "-select_streams", "v:0"};
  // Counting a camera's packets would never end.
  if (device.empty())
    args.push_back("-count_packets");
  else
    args.insert(args.end(), {"-f", device});
  args.insert(args.end(),
              {"-show_entries",
               "stream=width,height,r_frame_rate,avg_frame_rate,nb_read_packets:stream_side_data=rotation",
               "-of", "default=noprint_wrappers=1", device.empty() ? ffmpegFileName(path) : path});
  const CommandResult result = runToEnd(args);
  std::map<std::string, std::string> fields;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  VideoFacts facts;
  facts.width = uint32_t(std::atoi(fields["width"].c_str()));
  facts.height = uint32_t(std::atoi(fields["height"].c_str()));
  if (!result.exit.succeeded() || facts.width == 0 || facts.height == 0) {
    facts.error = result.errorLine.empty() ? "ffprobe found no video stream" : result.errorLine;
    return facts;
  }
  facts.sidesSwapped = swapsSides(fields["rotation"]);
  facts.fps = parseRate(fields["avg_frame_rate"]);
  if (facts.fps <= 0) facts.fps = parseRate(fields["r_frame_rate"]);
  facts.frames = uint32_t(std::atoi(fields["nb_read_packets"].c_str()));
  return facts;
}

}  // namespace kivhost
