#pragma once
// The scenes benchmarks play, each named on every line that gives a figure for it: the demo
// clip ("vtest", opaque), its keyed copy ("vtest keyed": the walkers with the key as alpha, made
// as the demo makes it, by scripts/key_clip.sh) and the synthetic moving square. A scene's
// pictures are decoded for one output size before anything is timed; a run cycles through them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Footage.h"
#include "bench/PlugMainParams.h"

namespace kivbench {

// About a second of footage: enough motion for the blob tracker, little enough to hold at 4K.
constexpr int kFootageFrames = 30;

enum class SceneKind { Vtest, VtestKeyed, Synthetic };

struct Scene {
  std::string name;
  std::vector<std::vector<uint8_t>> pictures;  // premultiplied RGBA8, rows bottom-up
};

struct SceneOptions {
  std::vector<SceneKind> kinds = {SceneKind::Vtest, SceneKind::VtestKeyed, SceneKind::Synthetic};
  std::string keyedClip;  // empty: keyed from the demo clip on first use
};

// The word of a scene in "--scenes", and its name on printed lines.
inline const char* SceneWord(SceneKind kind) {
  return kind == SceneKind::Vtest ? "vtest" : kind == SceneKind::VtestKeyed ? "keyed" : "synthetic";
}
inline const char* SceneName(SceneKind kind) {
  return kind == SceneKind::Vtest ? "vtest" : kind == SceneKind::VtestKeyed ? "vtest keyed" : "synthetic moving square";
}

// The usage text of the options TakeSceneOptions understands.
inline const char* const kSceneUsage =
    "[--scenes vtest,keyed,synthetic] [--keyed CLIP_WITH_ALPHA]";

// The arguments without "--scenes LIST" and "--keyed PATH", which go to `options`.
inline std::vector<char*> TakeSceneOptions(int argc, char** argv, SceneOptions& options) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    if (word != "--scenes" && word != "--keyed") {
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 == argc) UsageError(argv[0], word + " expects a value");
    const std::string value = argv[++i];
    if (word == "--keyed") {
      options.keyedClip = value;
      continue;
    }
    options.kinds.clear();
    for (size_t from = 0; from <= value.size();) {
      const size_t comma = std::min(value.find(',', from), value.size());
      const std::string scene = value.substr(from, comma - from);
      bool known = false;
      for (SceneKind kind : {SceneKind::Vtest, SceneKind::VtestKeyed, SceneKind::Synthetic})
        if (scene == SceneWord(kind)) options.kinds.push_back(kind), known = true;
      if (!known) UsageError(argv[0], "--scenes: no scene is called \"" + scene + "\" (vtest, keyed, synthetic)");
      from = comma + 1;
    }
  }
  return rest;
}

// Loads scenes at the sizes asked; owns the keyed copy it makes, in a folder of its own that
// goes when it does. A clip that cannot be read or keyed ends the program with a message.
class SceneLoader {
 public:
  SceneLoader(const char* program, SceneOptions options) : program_(program), options_(std::move(options)) {}
  ~SceneLoader() {
    if (!madeIn_.empty()) std::filesystem::remove_all(madeIn_);
  }
  SceneLoader(const SceneLoader&) = delete;
  SceneLoader& operator=(const SceneLoader&) = delete;

  const std::vector<SceneKind>& Kinds() const { return options_.kinds; }

  Scene Load(SceneKind kind, int w, int h) {
    Scene scene{SceneName(kind), {}};
    if (kind == SceneKind::Synthetic) {
      scene.pictures = {MovingPicture(w, h, 0), MovingPicture(w, h, 3)};
    } else if (kind == SceneKind::Vtest) {
      scene.pictures = DecodeFootage(kDemoClip, w, h, kFootageFrames);
    } else {
      scene.pictures = DecodeFootageWithAlpha(KeyedClip(), w, h, kFootageFrames);
    }
    if (scene.pictures.empty()) Fail(program_, scene.name + ": no frame could be decoded");
    return scene;
  }

 private:
  const std::string& KeyedClip() {
    if (!options_.keyedClip.empty()) return options_.keyedClip;
    char folder[] = "/tmp/kivbench.XXXXXX";
    if (!mkdtemp(folder)) Fail(program_, "cannot make a folder for the keyed clip");
    madeIn_ = folder;
    options_.keyedClip = madeIn_ + "/vtest_keyed.mkv";
    const std::string command = std::string(KIV_SOURCE_DIR) + "/scripts/key_clip.sh " + kDemoClip + " " +
                                std::to_string(kFootageFrames) + " " + options_.keyedClip;
    std::fprintf(stderr, "%s: keying %d frames of %s\n", program_, kFootageFrames, kDemoClip);
    if (std::system(command.c_str()) != 0) Fail(program_, "scripts/key_clip.sh failed");
    return options_.keyedClip;
  }

  const char* program_;
  SceneOptions options_;
  std::string madeIn_;
};

}  // namespace kivbench
