// Compares two renders of the same frames picture by picture: every PNG in the first folder
// against the file of the same name in the second. Prints the largest difference of any
// channel value in 1/255 and the share of values that differ by at most 1/255, so a change
// meant to keep the picture can be judged on a whole clip; and how many pixels per picture differ
// visibly (some channel by more than 8/255), so a feature's footprint on a clip can be counted.
//   compare_pictures BEFORE_DIR AFTER_DIR
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/KivhostRunner.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: compare_pictures BEFORE_DIR AFTER_DIR\n");
    return 2;
  }
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    std::fprintf(stderr, "compare_pictures: no PNG in %s\n", argv[1]);
    return 2;
  }

  constexpr int kVisible = 8;
  long long values = 0, within = 0, visiblePixels = 0, fewestVisible = -1, mostVisible = 0;
  int largest = 0;
  std::string largestAt;
  for (const auto& name : names) {
    const kivtest::Image before = kivtest::ReadPng((std::filesystem::path(argv[1]) / name).string());
    const kivtest::Image after = kivtest::ReadPng((std::filesystem::path(argv[2]) / name).string());
    if (before.empty() || after.empty() || before.width != after.width || before.height != after.height) {
      std::fprintf(stderr, "compare_pictures: %s is missing, unreadable or of another size\n", name.c_str());
      return 1;
    }
    long long visibleHere = 0;
    bool pixelVisible = false;
    for (size_t i = 0; i < before.rgba.size(); ++i) {
      const int difference = std::abs(int(before.rgba[i]) - int(after.rgba[i]));
      within += difference <= 1;
      pixelVisible = pixelVisible || difference > kVisible;
      if (i % 4 == 3) {
        visibleHere += pixelVisible;
        pixelVisible = false;
      }
      if (difference > largest) {
        largest = difference;
        const size_t texel = i / 4;
        largestAt = name.string() + " at " + std::to_string(texel % size_t(before.width)) + "," +
                    std::to_string(texel / size_t(before.width)) + " channel " + "rgba"[i % 4];
      }
    }
    values += (long long)before.rgba.size();
    visiblePixels += visibleHere;
    fewestVisible = fewestVisible < 0 ? visibleHere : std::min(fewestVisible, visibleHere);
    mostVisible = std::max(mostVisible, visibleHere);
  }
  std::printf("%zu pictures, %lld values: %.4f %% within 1/255 (%lld beyond), largest difference %d/255%s%s\n",
              names.size(), values, 100.0 * double(within) / double(values), values - within, largest,
              largest ? " in " : "", largestAt.c_str());
  std::printf("pixels differing by more than %d/255 per picture: mean %.0f, fewest %lld, most %lld (of %lld)\n",
              kVisible, double(visiblePixels) / double(names.size()), fewestVisible, mostVisible,
              values / 4 / (long long)names.size());
  return 0;
}
