// The settings-folder candidates: their order and form from controlled sources, the documents
// folder from the XDG user-dirs file, and the process-wide list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "diagnostics/SettingsFolders.h"
#include "platform/UserFiles.h"
#include "tests/support/KivhostRunner.h"

namespace {

using Folders = std::vector<std::string>;

struct FakeSources : kiv::FolderSources {
  std::string documents;
  std::map<std::string, std::string> environment;
  int queries = 0;

  std::string QueryDocumentsFolder() override {
    ++queries;
    return documents;
  }
  const char* Variable(const char* name) override {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  }
};

struct ListCase {
  const char* what;
  std::string documents;
  std::map<std::string, std::string> environment;
  char separator;
  Folders expected;
};

TEST(SettingsFolders, CandidatesInOrderEachEndingInASeparator) {
  const std::vector<ListCase> cases = {
      {"all four sources",
       "C:\\Users\\ana\\Documents",
       {{"OneDrive", "D:\\OneDrive"}, {"USERPROFILE", "C:\\Users\\ana"}, {"PUBLIC", "C:\\Users\\Public"}},
       '\\',
       {"C:\\Users\\ana\\Documents\\KivFX\\", "D:\\OneDrive\\Documents\\KivFX\\",
        "C:\\Users\\ana\\Documents\\KivFX\\", "C:\\Users\\Public\\Documents\\KivFX\\"}},
      {"set but empty variable: a path from the root",
       "",
       {{"USERPROFILE", ""}},
       '\\',
       {"\\Documents\\KivFX\\"}},
      {"no documents folder",
       "",
       {{"PUBLIC", "/pub"}, {"OneDrive", "/od"}},
       '/',
       {"/od/Documents/KivFX/", "/pub/Documents/KivFX/"}},
      {"values are text, never expanded",
       "/home/ana/Documents",
       {{"USERPROFILE", "$HOME/`id`"}},
       '/',
       {"/home/ana/Documents/KivFX/", "$HOME/`id`/Documents/KivFX/"}},
      {"nothing known", "", {}, '/', {}},
  };
  for (const ListCase& c : cases) {
    FakeSources sources;
    sources.documents = c.documents;
    sources.environment = c.environment;
    kiv::SettingsFolderList list(sources, c.separator);
    EXPECT_EQ(list.Folders(), c.expected) << c.what;
  }
}

TEST(SettingsFolders, BuiltOnceWithOneQuery) {
  FakeSources sources;
  sources.documents = "/home/ana/Documents";
  sources.environment = {{"USERPROFILE", "/home/ana"}};
  kiv::SettingsFolderList list(sources, '/');
  const Folders* first = &list.Folders();
  sources.environment["PUBLIC"] = "/pub";  // later changes are not seen
  sources.documents = "/elsewhere";
  EXPECT_EQ(&list.Folders(), first);
  EXPECT_EQ(*first, (Folders{"/home/ana/Documents/KivFX/", "/home/ana/Documents/KivFX/"}));
  EXPECT_EQ(sources.queries, 1);
}

TEST(SettingsFolders, EmptyListIsBuiltAgainWithoutAnotherQuery) {
  FakeSources sources;
  kiv::SettingsFolderList list(sources, '/');
  EXPECT_TRUE(list.Folders().empty());
  sources.documents = "/late";  // not asked again
  sources.environment["PUBLIC"] = "/pub";
  EXPECT_EQ(list.Folders(), Folders{"/pub/Documents/KivFX/"});
  EXPECT_EQ(sources.queries, 1);
}

// --- the documents folder on Linux: XDG user-dirs, else $HOME/Documents -----------------------

class UserDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    home_ = scratch_.Folder("home");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void WriteUserDirs(const std::string& folder, const std::string& text) {
    std::ofstream(folder + "/user-dirs.dirs") << text;
  }
  kivtest::ScratchDir scratch_{"user_dirs"};
  std::string home_;
};

TEST_F(UserDirs, DocumentsFolderFromTheDocumentedForms) {
  const std::string config = scratch_.Folder("home/.config");
  struct Case {
    const char* what;
    std::string file;
    std::string expected;  // "~" stands for HOME
  };
  const std::vector<Case> cases = {
      {"under $HOME", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "~/Papers"},
      {"absolute, trailing slash dropped", "  XDG_DOCUMENTS_DIR = \"/srv/papers/\"\n", "/srv/papers"},
      {"escaped quote and backslash", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\\\"\n", "~/My \"Docs\\"},
      {"the last line wins", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
      {"$HOME alone is the home folder", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "~"},
      {"commented out", "# XDG_DOCUMENTS_DIR=\"/a\"\n", "~/Documents"},
      {"command substitution is not run", "XDG_DOCUMENTS_DIR=\"$(touch ran)\"\n", "~/Documents"},
      {"other variables are not expanded", "XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", "~/Documents"},
      {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Papers\n", "~/Documents"},
      {"unterminated quote", "XDG_DOCUMENTS_DIR=\"/a\n", "~/Documents"},
      {"relative path", "XDG_DOCUMENTS_DIR=\"Papers\"\n", "~/Documents"},
  };
  for (const Case& c : cases) {
    WriteUserDirs(config, c.file);
    const std::string expected = c.expected[0] == '~' ? home_ + c.expected.substr(1) : c.expected;
    EXPECT_EQ(platform::DocumentsFolder(), expected) << c.what;
  }
  EXPECT_FALSE(std::ifstream(home_ + "/ran").good());
}

TEST_F(UserDirs, ConfigFolderFromXdgConfigHomeWhenAbsolute) {
  WriteUserDirs(scratch_.Folder("xdg"), "XDG_DOCUMENTS_DIR=\"/from/xdg\"\n");
  WriteUserDirs(scratch_.Folder("home/.config"), "XDG_DOCUMENTS_DIR=\"/from/home\"\n");
  setenv("XDG_CONFIG_HOME", scratch_.Path("xdg").c_str(), 1);
  EXPECT_EQ(platform::DocumentsFolder(), "/from/xdg");
  setenv("XDG_CONFIG_HOME", "xdg", 1);  // relative: ignored
  EXPECT_EQ(platform::DocumentsFolder(), "/from/home");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(platform::DocumentsFolder(), "");
}

TEST_F(UserDirs, ProcessListFromTheEnvironment) {
  setenv("OneDrive", "", 1);
  unsetenv("USERPROFILE");
  setenv("PUBLIC", "/pub", 1);
  const Folders* first = &kiv::SettingsFolders();
  EXPECT_EQ(*first, (Folders{home_ + "/Documents/KivFX/", "/Documents/KivFX/", "/pub/Documents/KivFX/"}));
  unsetenv("PUBLIC");
  EXPECT_EQ(&kiv::SettingsFolders(), first);
  EXPECT_EQ(kiv::SettingsFolders().size(), 3u);
}

}  // namespace
