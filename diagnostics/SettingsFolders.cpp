#include "diagnostics/SettingsFolders.h"

#include <cstdlib>

#include "platform/UserFiles.h"

namespace kiv {

const std::vector<std::string>& SettingsFolderList::Folders() {
  if (!folders_.empty()) return folders_;
  if (!queried_) {
    queried_ = true;
    documents_ = sources_.QueryDocumentsFolder();
  }
  if (!documents_.empty()) Append(documents_, false);
  // Values are used as folder text as they are: nothing is expanded, and an empty value gives
  // a path from the root.
  for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"})
    if (const char* value = sources_.Variable(name)) Append(value, true);
  return folders_;
}

void SettingsFolderList::Append(std::string base, bool underDocuments) {
  if (underDocuments) base.append(1, separator_).append("Documents");
  base.append(1, separator_).append("KivFX").append(1, separator_);
  folders_.push_back(std::move(base));
}

namespace {
class SystemFolderSources : public FolderSources {
 public:
  std::string QueryDocumentsFolder() override { return platform::DocumentsFolder(); }
  const char* Variable(const char* name) override { return std::getenv(name); }
};
}  // namespace

const std::vector<std::string>& SettingsFolders() {
  static SystemFolderSources sources;  // one-time creation is thread-safe
  static SettingsFolderList list(sources, platform::kPathSeparator);
  return list.Folders();
}

}  // namespace kiv
