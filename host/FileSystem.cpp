#include "host/FileSystem.h"

#include <algorithm>
#include <cctype>

namespace kivhost {

size_t lastSeparator(const std::string& path) {
#ifdef _WIN32
  return path.find_last_of("/\\");
#else
  return path.rfind('/');  // a backslash is an ordinary file name character here
#endif
}

std::string parentFolder(const std::string& path) {
  const size_t slash = lastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string lowerExtension(const std::string& path) {
  const size_t slash = lastSeparator(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}

TempName tempNameBeside(const std::string& target, const std::string& unique) {
  const size_t slash = lastSeparator(target);
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = target.substr(folder.size());
  const size_t dot = name.rfind('.');
  // The extension stays last: ffmpeg picks the container by it.
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return {folder + "." + name + ".kivhost-" + unique + extension, extension.size()};
}

}  // namespace kivhost
