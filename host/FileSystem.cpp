/*
 * Path-string helpers shared by the host: separator search, parent folder, lowercase extension,
 * errno text, the regular-file requirement and the temporary name beside an output. tempNameBeside
 * only works on strings; its caller passes in the folder's name limit and the unique part.
 */
#include "host/FileSystem.h"

#include "host/HostError.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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
  // A dot before the last separator belongs to a folder, so "dir.v1/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}

std::string errorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

void requireRegularFile(const std::string& role, const std::string& path) {
  const std::string why = unlessRegularFile(path);
  if (!why.empty()) throw userError(role + " " + path + " " + why);
}

TempName tempNameBeside(const std::string& target, const std::string& unique, size_t limit) {
  const size_t slash = lastSeparator(target);
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = target.substr(folder.size());
  const size_t dot = name.rfind('.');
  // The extension stays last: ffmpeg picks the container by it.
  std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const std::string marker = ".kivhost-" + unique;
  // When the marker and extension alone exceed the limit, the extension is given up first.
  if (1 + marker.size() + extension.size() > limit) extension.clear();
  // Example: limit 255 and unique "XXXXXX" give the 15-byte marker ".kivhost-XXXXXX"; with
  // extension ".mp4" that leaves 255-1-15-4 = 235 bytes for the name.
  const size_t room =
      limit > 1 + marker.size() + extension.size() ? limit - 1 - marker.size() - extension.size() : 0;
  if (name.size() > room) {
    size_t cut = room;
    // Stepping back over continuation bytes (10xxxxxx) lands the cut on a character's first byte,
    // which is dropped together with the rest.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;  // inside a UTF-8 character
    name.resize(cut);
  }
  return {folder + "." + name + marker + extension, extension.size()};
}

}  // namespace kivhost
