#pragma once

// One output file written safely: the writer fills a temporary file beside the target, and only
// commit() puts it in place of the target. Destroyed uncommitted (an error, an interrupt), it
// removes the temporary file and the target stays as it was.

#include <string>

namespace kivhost {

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
  const std::string& target() const { return target_; }
  // Throws a user error when the rename fails (the temporary file is then removed).
  void commit();

 private:
  std::string target_;
  std::string temp_;
};

}  // namespace kivhost
