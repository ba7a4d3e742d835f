#include "host/OutputFile.h"

#include "host/FileSystem.h"
#include "host/HostError.h"
#include "host/Interrupt.h"
#include "host/Leftovers.h"

#include <set>

namespace kivhost {

OutputFile::OutputFile(std::string target) : target_(std::move(target)), destination_(followLinks(target_)) {
  // A second stop request between making the file and noting it would leave it behind.
  const HeldInterrupts held;
  temp_ = createTempBeside(destination_);
  note_ = noteTempFile(temp_);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      temp_(std::move(other.temp_)),
      note_(other.note_) {
  other.temp_.clear();
  other.note_ = nullptr;
}

OutputFile::~OutputFile() { discardTemp(); }

void OutputFile::discardTemp() {
  if (!temp_.empty()) removeFile(temp_);
  temp_.clear();
  forgetTempFile(note_);
  note_ = nullptr;
}

void OutputFile::commit() {
  std::vector<OutputFile> one;
  one.push_back(std::move(*this));
  commitAll(one);
}

void OutputFile::commitAll(std::vector<OutputFile>& files) {
  // Renamed only once every file is on the device: a crash in between leaves old files or
  // whole new ones, never a name pointing at data that was not written.
  for (OutputFile& file : files) {
    const std::string reason = syncFile(file.temp_);
    if (!reason.empty()) throw userError("cannot write " + file.target_ + ": " + reason);
  }
  std::set<std::string> folders;
  for (OutputFile& file : files) {
    const std::string reason = replaceFile(file.temp_, file.destination_);
    if (!reason.empty()) throw userError("cannot replace " + file.target_ + ": " + reason);
    file.temp_.clear();  // renamed: nothing of it is left to remove
    file.discardTemp();
    folders.insert(parentFolder(file.destination_));
  }
  for (const std::string& folder : folders) {
    const std::string reason = syncFolder(folder);
    if (!reason.empty()) throw userError("cannot write the folder " + folder + ": " + reason);
  }
}

}  // namespace kivhost
