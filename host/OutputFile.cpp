#include "host/OutputFile.h"

#include "host/FileSystem.h"
#include "host/HostError.h"

namespace kivhost {

OutputFile::OutputFile(std::string target) : target_(std::move(target)), temp_(createTempBeside(target_)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)) {
  other.temp_.clear();
}

OutputFile::~OutputFile() {
  if (!temp_.empty()) removeFile(temp_);
}

void OutputFile::commit() {
  const std::string reason = replaceFile(temp_, target_);
  if (!reason.empty()) {
    removeFile(temp_);
    temp_.clear();
    throw userError("cannot replace " + target_ + ": " + reason);
  }
  temp_.clear();
}

}  // namespace kivhost
