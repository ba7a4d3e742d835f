#pragma once
// The per-user "KivFX" folders where the diagnostics look for the marker "perf_on" and write
// "perf.log": an ordered list of candidates, each ending in a separator so that a file name can
// be appended. Nothing is checked or created on disk.
#include <string>
#include <vector>

namespace kiv {

// Where a list's parts come from; the process uses the system's documents folder and its
// environment.
class FolderSources {
 public:
  virtual ~FolderSources() = default;
  // The documents folder (UTF-8, no trailing separator), or empty.
  virtual std::string QueryDocumentsFolder() = 0;
  // An environment variable's value, or null when it is not set.
  virtual const char* Variable(const char* name) = 0;
};

class SettingsFolderList {
 public:
  SettingsFolderList(FolderSources& sources, char separator) : sources_(sources), separator_(separator) {}

  // Documents folder, then "OneDrive", "USERPROFILE" and "PUBLIC" + Documents, each + KivFX.
  // The documents folder is asked for once; a list that came out empty is built again on the
  // next call, a non-empty one never (later environment changes are not seen).
  const std::vector<std::string>& Folders();

 private:
  void Append(std::string base, bool underDocuments);

  FolderSources& sources_;
  const char separator_;
  bool queried_ = false;
  std::string documents_;
  std::vector<std::string> folders_;
};

// The process-wide list, shared by every instance.
const std::vector<std::string>& SettingsFolders();

}  // namespace kiv
