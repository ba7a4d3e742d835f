#pragma once

// One output file written safely: the writer fills a temporary file beside the target, and only
// commit() puts it in place of the target. Destroyed uncommitted (an error, an interrupt), it
// removes the temporary file and the target stays as it was. A target that is a symbolic link
// is written through: the temporary file sits beside the link's target and replaces that, so
// the link stays a link.

#include <string>
#include <vector>

namespace kivhost {

struct TempFileNote;

class OutputFile {
 public:
  explicit OutputFile(std::string target);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where the writer writes.
  const std::string& path() const { return temp_; }
  // The name the user gave.
  const std::string& target() const { return target_; }
  // Syncs the temporary file to storage, renames it over the target and syncs the folder.
  // Throws a user error when any step fails (the temporary file is then removed).
  void commit();
  // The same for several files: every one is synced before the first is renamed, and they go
  // in all or none: when one cannot be renamed, the ones already in get their old content back.
  static void commitAll(std::vector<OutputFile>& files);

 private:
  void discardTemp();
  void replaceTarget();
  void renamed();
  static void replaceAll(std::vector<OutputFile>& files);
  // Puts the new file in place, the old one (if any) aside under a temporary name in `kept`;
  // "" on success, else why, with nothing of this file changed.
  std::string moveIn(std::string& kept);
  // Undoes moveIn: "" on success, else what could not be put back.
  std::string moveBack(const std::string& kept);

  std::string target_;
  std::string destination_;  // the target with its links followed
  std::string temp_;
  TempFileNote* note_ = nullptr;
};

}  // namespace kivhost
