// The settings-folder candidates: their order and form from controlled sources, the documents
// folder from the XDG user-dirs file (also when something hostile sits in its place), and the
// process-wide list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "diagnostics/SettingsFolders.h"
#include "platform/UserFiles.h"
#include "tests/support/KivhostRunner.h"

namespace {

using Folders = std::vector<std::string>;

// Controlled folder sources for the list under test. QueryDocumentsFolder returns documents and
// counts each call in queries. Variable returns nullptr for a name missing from environment, which
// is how an unset variable differs from one set to "".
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
    // The returned pointer points into the map's own string, so it stays valid only while that
    // entry is neither changed nor erased.
    return it == environment.end() ? nullptr : it->second.c_str();
  }
};

// One row of the table: what is printed on failure, the sources' inputs, the separator handed to
// SettingsFolderList, and the candidates expected in order.
struct ListCase {
  const char* what;
  std::string documents;
  std::map<std::string, std::string> environment;
  char separator;
  Folders expected;
};

// The order is the documents folder, then OneDrive, USERPROFILE and PUBLIC, each followed by
// Documents, KivFX and a separator. For example, "C:\Users\ana" gives
// "C:\Users\ana\Documents\KivFX\". Duplicates are kept, since the first and third entries are
// equal. Unset variables are skipped. A variable set to "" still yields a path from the root.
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
  // Each case gets fresh sources and a fresh list, so no built state carries over between rows.
  for (const ListCase& c : cases) {
    FakeSources sources;
    sources.documents = c.documents;
    sources.environment = c.environment;
    kiv::SettingsFolderList list(sources, c.separator);
    EXPECT_EQ(list.Folders(), c.expected) << c.what;
  }
}

// Once the list is non-empty it is fixed. Folders() keeps returning the same vector, later changes
// to the sources are not seen, and the documents folder was asked for exactly once. Both the
// documents folder and USERPROFILE give "/home/ana/Documents/KivFX/", and the duplicate stays.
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

// When the first build gives nothing, the next Folders() call builds again. The variables are read
// anew, so PUBLIC now counts. The documents folder keeps the first query's empty answer, so
// "/late" never appears and queries stays 1.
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
  // HOME points at the scratch home and XDG_CONFIG_HOME is cleared, so DocumentsFolder looks in
  // $HOME/.config unless a test sets it. These calls change the whole process environment.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    home_ = scratch_.Folder("home");
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. Each call truncates and replaces the previous text.
  void WriteUserDirs(const std::string& folder, const std::string& text) {
    std::ofstream(folder + "/user-dirs.dirs") << text;
  }
  kivtest::ScratchDir scratch_{"user_dirs"};
  std::string home_;
};

// Only an XDG_DOCUMENTS_DIR line with a double-quoted value counts. The value must be absolute or
// begin with "$HOME/". Blanks around "=" and before the name are allowed, backslash escapes apply,
// and the last matching line wins. Anything else falls back to $HOME/Documents. For example,
// "$HOME/" gives the home folder itself, because the trailing slash is dropped.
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
    // "~/Papers" becomes home_ + "/Papers"; an expectation without "~" is used as it stands.
    const std::string expected = c.expected[0] == '~' ? home_ + c.expected.substr(1) : c.expected;
    EXPECT_EQ(platform::DocumentsFolder(), expected) << c.what;
  }
  // No file named ran may appear in the home folder, so the $(touch ran) value was treated only as
  // text.
  EXPECT_FALSE(std::ifstream(home_ + "/ran").good());
}

// The file is read on the host's render thread: whatever sits in its place, the answer comes
// at once, and a huge file is read no further than its first 64 KiB.
TEST_F(UserDirs, HostileFileNeverHoldsTheReader) {
  const std::string file = scratch_.Folder("home/.config") + "/user-dirs.dirs";
  const std::string valid = "XDG_DOCUMENTS_DIR=\"/papers\"\n";
  // At least 70000 bytes, more than 64 KiB (65536). A valid line after the filler lies beyond what
  // is read and is not found, while one before it is.
  std::string filler;
  while (filler.size() < 70000) filler += "# filler line\n";
  // make puts the hostile object at the file's path and reports whether that succeeded.
  struct Case {
    const char* what;
    std::function<bool()> make;
    std::string expected;  // "~" stands for HOME
  };
  const Case cases[] = {
      {"a FIFO without a writer", [&] { return mkfifo(file.c_str(), 0644) == 0; }, "~/Documents"},
      {"a folder", [&] { return mkdir(file.c_str(), 0755) == 0; }, "~/Documents"},
      {"an endless character device", [&] { return symlink("/dev/zero", file.c_str()) == 0; }, "~/Documents"},
      {"a valid line before 70 kB of comments", [&] { return kivtest::WriteFileBytes(file, valid + filler); },
       "/papers"},
      {"a valid line after 70 kB of comments", [&] { return kivtest::WriteFileBytes(file, filler + valid); },
       "~/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    // The read runs on a detached thread, so a blocked read holds only that thread while the test
    // waits on the future with a time limit.
    std::packaged_task<std::string()> read([] { return platform::DocumentsFolder(); });
    std::future<std::string> answer = read.get_future();
    std::thread(std::move(read)).detach();
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      std::fprintf(stderr, "user-dirs.dirs as %s: still reading after 1 s\n", c.what);
      std::_Exit(1);  // the reader cannot be woken: end here rather than hang the suite
    }
    EXPECT_EQ(answer.get(), c.expected[0] == '~' ? home_ + c.expected.substr(1) : c.expected);
    // rmdir removes the folder case. unlink removes the FIFO, symlink or regular file. This frees
    // the path for the next case's mkfifo, mkdir or symlink.
    if (rmdir(file.c_str()) != 0) unlink(file.c_str());
  }
}

// End to end: the plugin's first frame asks for the documents folder, with the log off too.
TEST_F(UserDirs, FifoDoesNotHoldTheFirstFrame) {
  const std::string config = scratch_.Folder("config");
  // XDG_CONFIG_HOME is set to this folder for the child process below, so the FIFO sits where the
  // user-dirs file is looked for.
  ASSERT_EQ(mkfifo((config + "/user-dirs.dirs").c_str(), 0644), 0);
  kivtest::Image still(32, 18);
  // Index 3 and every fourth byte after it is the alpha channel, so the picture is fully opaque.
  for (size_t i = 3; i < still.rgba.size(); i += 4) still.rgba[i] = 255;
  ASSERT_TRUE(kivtest::WritePng(scratch_.Path("in.png"), still));
  kivtest::BackgroundProcess render(
      KIVHOST_PATH,
      {"render", KIV_PLUGIN_PATH, "-i", scratch_.Path("in.png"), "-o", scratch_.Path("out.png"), "-q"},
      {"HOME=" + home_, "XDG_CONFIG_HOME=" + config}, scratch_);
  kivtest::RunResult result;
  // A blocked first frame never ends; kivhost's own start-up takes a few seconds on a busy machine.
  ASSERT_TRUE(render.WaitFor(60, result)) << "the render is held";
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

// An absolute XDG_CONFIG_HOME wins over $HOME/.config, and a relative one is ignored. With neither
// variable set, the answer is "" rather than a guess. The next SetUp sets HOME again.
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

// The process-wide list, read from the real environment. The documents folder falls back to
// $HOME/Documents because no user-dirs file is written. OneDrive set to "" gives
// "/Documents/KivFX/", and unset USERPROFILE is skipped. Unsetting PUBLIC afterwards changes
// neither the list nor its address.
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
