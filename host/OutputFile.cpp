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
  if (files.size() == 1)
    files.front().replaceTarget();
  else
    replaceAll(files);
  std::set<std::string> folders;
  for (OutputFile& file : files) folders.insert(parentFolder(file.destination_));
  for (const std::string& folder : folders) {
    const std::string reason = syncFolder(folder);
    if (!reason.empty()) throw userError("cannot write the folder " + folder + ": " + reason);
  }
}

void OutputFile::replaceTarget() {
  const std::string reason = replaceFile(temp_, destination_);
  if (!reason.empty()) throw userError("cannot replace " + target_ + ": " + reason);
  renamed();
}

void OutputFile::renamed() {
  temp_.clear();  // nothing of it is left to remove
  discardTemp();
}

void OutputFile::replaceAll(std::vector<OutputFile>& files) {
  // A second stop request in the middle would leave old and new frames mixed.
  const HeldInterrupts held;
  // The old files wait under temporary names until every new one is in.
  std::vector<std::string> kept(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string reason = files[i].moveIn(kept[i]);
    if (reason.empty()) continue;
    std::string unrestored;
    for (size_t j = i; j-- > 0;) unrestored += files[j].moveBack(kept[j]);
    throw userError("cannot replace " + files[i].target_ + ": " + reason +
                    (unrestored.empty() ? "; the frames before it were put back as they were" : unrestored));
  }
  for (const std::string& old : kept)
    if (!old.empty()) removeFile(old);
}

std::string OutputFile::moveIn(std::string& kept) {
  if (fileIdentity(destination_)) {
    try {
      kept = createTempBeside(destination_);
    } catch (const HostError& error) {
      return error.what();
    }
    const std::string reason = replaceFile(destination_, kept);
    if (!reason.empty()) {
      removeFile(kept);
      kept.clear();
      return reason;
    }
  }
  const std::string reason = replaceFile(temp_, destination_);
  if (!reason.empty()) {
    if (!kept.empty() && replaceFile(kept, destination_).empty()) kept.clear();
    return reason + (kept.empty() ? "" : "; its old content is in " + kept);
  }
  renamed();
  return {};
}

std::string OutputFile::moveBack(const std::string& kept) {
  if (kept.empty()) {
    removeFile(destination_);
    return {};
  }
  const std::string reason = replaceFile(kept, destination_);
  return reason.empty()
             ? std::string()
             : "; " + target_ + " could not be put back (" + reason + "), its old content is in " + kept;
}

}  // namespace kivhost
