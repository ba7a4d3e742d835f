#include "host/OutputFile.h"

#include "host/FileSystem.h"
#include "host/HostError.h"

#include <cerrno>
#include <cstring>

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
  if (!replaceFile(temp_, target_)) {
    const std::string reason = std::strerror(errno);
    removeFile(temp_);
    temp_.clear();
    throw userError("cannot replace " + target_ + ": " + reason);
  }
  temp_.clear();
}

}  // namespace kivhost
