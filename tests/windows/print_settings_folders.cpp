// Prints the process's settings-folder candidates, one a line, so the Windows leg can see the
// shell query, the environment and the path conversion as Windows (here Wine) serves them.
// usage: print_settings_folders [FILE]
// With FILE, each line ends in a tab and 1 when the folder holds FILE, else 0.
#include <cstdio>

#include "diagnostics/SettingsFolders.h"
#include "platform/UserFiles.h"

int main(int argc, char** argv) {
  for (const std::string& folder : kiv::SettingsFolders()) {
    if (argc > 1)
      std::printf("%s\t%d\n", folder.c_str(), int(platform::FileExists(folder + argv[1])));
    else
      std::printf("%s\n", folder.c_str());
  }
  return 0;
}
