#pragma once
// One instance of a plugin library driven through plugMain as a host drives it: instantiated at
// one size, fed pictures in turn with host times 1/30 s apart, with parameters set between
// frames. A failure ends the program (exit 1) with one line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Footage.h"
#include "bench/PlugMainParams.h"
#include "tests/support/HostFrame.h"
#include "tests/support/PlugMainLibrary.h"

namespace kivbench {

class LibraryInstance {
 public:
  // `pictures` (w x h, premultiplied RGBA8 rows bottom-up) outlive the instance.
  LibraryInstance(const char* program, const kivtest::PlugMainLibrary& lib, int w, int h,
                  const std::vector<std::vector<uint8_t>>& pictures, const std::vector<ParameterSet>& sets = {})
      : program_(program), lib_(lib), pictures_(pictures), host_(w, h, pictures.at(0), w, h) {
    instance_ = lib.Instantiate(uint32_t(w), uint32_t(h));
    if (!instance_) Fail(program_, "instantiation failed");
    for (const ParameterSet& set : sets) Set(set);
  }
  ~LibraryInstance() { lib_.Deinstantiate(instance_); }
  LibraryInstance(const LibraryInstance&) = delete;
  LibraryInstance& operator=(const LibraryInstance&) = delete;

  void Set(const ParameterSet& set) {
    if (lib_.SetParam(instance_, set.index, set.value) != FF_SUCCESS) Fail(program_, "a parameter set failed");
  }

  // The next picture, forth and back through the list so that motion stays continuous.
  void Frame() {
    host_.SetInput(pictures_[CycledPicture(++frame_, pictures_.size())]);
    const double time = frame_ / 30.0;
    lib_.CallP(ffcode::SetTime, &time, instance_);
    host_.Begin();
    const uint32_t result = lib_.CallP(ffcode::ProcessOpenGL, host_.Record(), instance_);
    host_.End();
    if (result != FF_SUCCESS) Fail(program_, "a frame failed");
  }

 private:
  const char* program_;
  const kivtest::PlugMainLibrary& lib_;
  const std::vector<std::vector<uint8_t>>& pictures_;
  kivtest::HostFrame host_;
  void* instance_ = nullptr;
  int frame_ = 0;
};

}  // namespace kivbench
