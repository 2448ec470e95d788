// Files of the record layer: existence, opening modes, removal, result files
// that appear whole or not at all, input files that must not change, and the
// names of the dialogue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "driver/dialogue.hpp"
#include "support/records/record_io.hpp"
#include "support/system/platform.hpp"
#include "testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  static void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  static std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // The names in the directory (recursively), for checking what a run left.
  static std::set<std::string> listing() {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(".")) names.insert(e.path().lexically_relative(".").string());
    return names;
  }
  static inb::TextField name(const std::string& n) {
    inb::TextField f(inb::file_name_length);
    f.assign(n);
    return f;
  }
  inb::testing::ScratchDir dir_{"inbreed-files", true};  // the tests run in it
};

// In a padded field a typed trailing blank looks the same as the padding, so it cannot count. A
// leading blank can, and makes " ped.txt" another name.
TEST_F(Files, ExistenceTrailingBlanksStrippedLeadingKeptDirectoriesCount) {
  inb::Io io = inb::Io::in_memory("");
  write("ped.txt", "1 0 0\n");
  fs::create_directory("sub");
  EXPECT_TRUE(io.fileexists(name("ped.txt")));
  EXPECT_TRUE(io.fileexists(name("ped.txt   ")));
  EXPECT_FALSE(io.fileexists(name(" ped.txt")));
  EXPECT_TRUE(io.fileexists(name("sub")));
  EXPECT_FALSE(io.fileexists(name("")));
  EXPECT_FALSE(io.fileexists(name("nothere")));
}

// A name is refused when a part before a separator ends in a blank or when two separators meet,
// with either slash. Blanks inside a part and single backslashes are fine.
TEST_F(Files, RefusedNames) {
  for (const char* refused : {"a /b", "a \\b", "a//b", "a\\/b", "x/ /y"}) EXPECT_TRUE(inb::name_refused(refused)) << refused;
  for (const char* fine : {"a/b", "sub/dir/x.txt", "a b", "a\\b", "/abs/path"}) EXPECT_FALSE(inb::name_refused(fine)) << fine;
  inb::Io io = inb::Io::in_memory("");
  // The folder "a " really exists, so the false below comes from the refusal and not from a
  // missing file.
  fs::create_directory("a ");
  EXPECT_FALSE(io.fileexists(name("a /")));
  EXPECT_NE(io.diagnostics_text().find("refused"), std::string::npos);
}

TEST_F(Files, AResultFileTakesItsNameOnlyWhenClosedWholeAtTheRunsEnd) {
  inb::Io io = inb::Io::in_memory("");
  write("out.txt", "old\n");
  io.agree_to_replace(name("out.txt"));
  io.openfile(21, name("out.txt"), inb::OpenMode::result);
  io.writefree(21, {7, -12});
  io.writefree(21);
  // Until the run's end the old file is whole; the new lines stand beside it.
  EXPECT_EQ(read("out.txt"), "old\n");
  EXPECT_EQ(listing().size(), 2u);
  io.closefile(21);
  EXPECT_EQ(read("out.txt"), "old\n");
  EXPECT_EQ(listing().size(), 2u);
  io.place_results();
  EXPECT_EQ(read("out.txt"), " 7 -12\r\n \r\n");
  EXPECT_EQ(listing(), std::set<std::string>{"out.txt"});
  EXPECT_EQ(io.exit_status(), inb::exit_ok);
}

TEST_F(Files, AResultFileRemovedOnEveryOtherWayOutLeavesTheOldFile) {
  // Also a result closed whole: only the run's end gives it its name.
  enum class End { remove, finish, destroy, closed_then_finish, closed_then_destroy };
  for (End end : {End::remove, End::finish, End::destroy, End::closed_then_finish, End::closed_then_destroy}) {
    write("out.txt", "old\n");
    {
      inb::Io io = inb::Io::in_memory("");
      io.agree_to_replace(name("out.txt"));
      io.openfile(21, name("out.txt"), inb::OpenMode::result);
      io.openfile(22, name("pos.txt"), inb::OpenMode::scratch);
      io.writefree(21, {1});
      io.writefree(22, {2});
      if (end == End::remove) {
        io.closefile(21, inb::Disposition::remove);
        io.closefile(22);  // a scratch file goes when it is closed
      }
      if (end == End::closed_then_finish || end == End::closed_then_destroy) io.closefile(21);
      if (end == End::finish || end == End::closed_then_finish) io.finish();
    }
    EXPECT_EQ(read("out.txt"), "old\n");
    EXPECT_EQ(listing(), std::set<std::string>{"out.txt"});
  }
}

// Every result of a run takes its name at its end, all together: until then,
// each old file stands as it was, also beside results already complete.
TEST_F(Files, TheResultsOfARunTakeTheirNamesTogether) {
  write("out.txt", "old\n");
  write("out.txt.SORT", "old sorted\n");
  inb::Io io = inb::Io::in_memory("");
  io.agree_to_replace(name("out.txt"));
  io.agree_to_replace(name("out.txt.SORT"));
  for (int channel : {23, 21, 22}) {
    const char* file = channel == 21 ? "out.txt" : channel == 22 ? "out.txt.SORT" : "rel.txt";
    io.openfile(channel, name(file), inb::OpenMode::result);
    io.writefree(channel, {channel});
    io.closefile(channel);
    EXPECT_EQ(read("out.txt"), "old\n");
    EXPECT_EQ(read("out.txt.SORT"), "old sorted\n");
    EXPECT_FALSE(fs::exists("rel.txt"));
  }
  EXPECT_EQ(listing().size(), 5u);
  io.place_results();
  EXPECT_EQ(read("out.txt"), " 21\r\n");
  EXPECT_EQ(read("out.txt.SORT"), " 22\r\n");
  EXPECT_EQ(read("rel.txt"), " 23\r\n");
  EXPECT_EQ(listing(), (std::set<std::string>{"out.txt", "out.txt.SORT", "rel.txt"}));
  // A result closed after the run's end takes its name when it is closed.
  io.openfile(21, name("late.txt"), inb::OpenMode::result);
  io.writefree(21, {1});
  io.closefile(21);
  EXPECT_EQ(read("late.txt"), " 1\r\n");
  EXPECT_EQ(io.exit_status(), inb::exit_ok);
}

// The file agreed to lose is replaced only when it is still that very file,
// unchanged, at the end: whatever happened to the name between the opening
// of the result and its commit.  When one name is taken, every result stays
// under its temporary name, together.
TEST_F(Files, AResultReplacesOnlyTheVeryFileAgreedToWhateverHappensMeanwhile) {
  struct Case {
    const char* what;
    void (*meanwhile)();
    bool placed;
  } cases[] = {
      {"nothing happens", [] {}, true},
      {"another file takes the name", [] {
         write("other.txt", "someone else's\n");
         fs::rename("other.txt", "out.txt");
       }, false},
      // A file system may give a new file the number of one just removed:
      // here the new file is written into a second name of the agreed file
      // (held by a hard link), which then takes the name.
      {"another file takes the name with the agreed file's number", [] {
         fs::remove("out.txt");
         write("spare", "someone else's\n");
         fs::rename("spare", "out.txt");
       }, false},
      {"the agreed file is written to", [] { std::ofstream("out.txt", std::ios::app) << "more\n"; }, false},
      {"a file appears under a name that was free", [] { write("rel.txt", "someone else's\n"); }, false},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write("out.txt", "old\n");
    fs::create_hard_link("out.txt", "spare");
    inb::Io io = inb::Io::in_memory("");
    io.agree_to_replace(name("out.txt"));
    io.openfile(21, name("out.txt"), inb::OpenMode::result);
    io.openfile(23, name("rel.txt"), inb::OpenMode::result);
    io.writefree(21, {5});
    io.writefree(23, {6});
    c.meanwhile();
    const std::string before = read("out.txt");
    io.closefile(21);
    io.closefile(23);
    io.place_results();
    if (c.placed) {
      EXPECT_EQ(read("out.txt"), " 5\r\n") << c.what;
      EXPECT_EQ(read("rel.txt"), " 6\r\n") << c.what;
      EXPECT_EQ(io.exit_status(), inb::exit_ok) << c.what;
      continue;
    }
    EXPECT_EQ(read("out.txt"), before) << c.what;
    // The complete results stay under the temporary names that the
    // diagnostics give.
    int kept = 0;
    for (const std::string& n : listing()) {
      if (n.find(".tmp-") == std::string::npos) continue;
      ++kept;
      EXPECT_EQ(read(n), n.rfind("out.txt", 0) == 0 ? " 5\r\n" : " 6\r\n") << c.what;
      EXPECT_NE(io.diagnostics_text().find(n), std::string::npos) << c.what;
    }
    EXPECT_EQ(kept, 2) << c.what;
    EXPECT_EQ(io.exit_status(), inb::exit_file_or_storage) << c.what;
  }
}

// A file replaced keeps its permission bits (a private file stays private);
// a new one gets the usual bits.
TEST_F(Files, AReplacedResultKeepsThePermissionBitsOfTheOldFile) {
  for (const mode_t mode : {0600, 0640, 0604}) {
    write("out.txt", "old\n");
    chmod("out.txt", mode);
    inb::Io io = inb::Io::in_memory("");
    io.agree_to_replace(name("out.txt"));
    io.openfile(21, name("out.txt"), inb::OpenMode::result);
    io.writefree(21, {1});
    io.closefile(21);
    io.place_results();
    struct stat st;
    ASSERT_EQ(stat("out.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(read("out.txt"), " 1\r\n");
  }
  const mode_t mask = umask(022);
  inb::Io io = inb::Io::in_memory("");
  io.openfile(21, name("new.txt"), inb::OpenMode::result);
  io.closefile(21);
  io.place_results();
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat("new.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The temporary file beside a result must be possible there: its name not
// too long for the folder, the folder writable.
TEST_F(Files, TheTemporaryFileBesideAResultMustFitItsFolder) {
  using inb::platform::Beside;
  const long name_max = pathconf(".", _PC_NAME_MAX);
  ASSERT_GT(name_max, 20);
  const std::string longest(static_cast<std::size_t>(name_max), 'a');
  EXPECT_EQ(inb::platform::temporary_allowed(longest), Beside::name_too_long);
  EXPECT_EQ(inb::platform::temporary_allowed(longest.substr(0, static_cast<std::size_t>(name_max) - 20)),
            Beside::allowed);
  fs::create_directory("ro");
  chmod("ro", 0555);
  // root may write any folder: that case runs end to end as another user.
  if (geteuid() != 0) {
    EXPECT_EQ(inb::platform::temporary_allowed("ro/out.txt"), Beside::folder_not_writable);
  }
  chmod("ro", 0755);
}

TEST_F(Files, OnlyAFileTheUserAgreedToLoseIsReplaced) {
  struct Case {
    const char* what;
    bool agreed;
    bool replaced_meanwhile;  // another file put under the name after the agreement
    bool placed;
  } cases[] = {
      {"agreed", true, false, true},
      {"not agreed", false, false, false},
      {"agreed, but another file took the name", true, true, false},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    write("out.txt", "old\n");
    inb::Io io = inb::Io::in_memory("");
    if (c.agreed) io.agree_to_replace(name("out.txt"));
    if (c.replaced_meanwhile) {
      write("other.txt", "someone else's\n");
      fs::rename("other.txt", "out.txt");
    }
    const std::string before = read("out.txt");
    io.openfile(21, name("out.txt"), inb::OpenMode::result);
    io.writefree(21, {5});
    io.closefile(21);
    io.place_results();
    const auto left = listing();
    if (c.placed) {
      EXPECT_EQ(read("out.txt"), " 5\r\n") << c.what;
      EXPECT_EQ(left.size(), 1u) << c.what;
      EXPECT_EQ(io.exit_status(), inb::exit_ok) << c.what;
    } else {
      // The file there stays; the complete results stay under the
      // temporary name that the diagnostic gives.
      EXPECT_EQ(read("out.txt"), before) << c.what;
      ASSERT_EQ(left.size(), 2u) << c.what;
      const std::string kept = *left.begin() == "out.txt" ? *left.rbegin() : *left.begin();
      EXPECT_EQ(read(kept), " 5\r\n") << c.what;
      EXPECT_NE(io.diagnostics_text().find(kept), std::string::npos) << c.what;
      EXPECT_EQ(io.exit_status(), inb::exit_file_or_storage) << c.what;
    }
  }
}

TEST_F(Files, AResultNameThatIsALinkIsWrittenAtItsFinalTarget) {
  fs::create_directory("sub");
  fs::create_symlink("sub/final.txt", "hop");
  fs::create_symlink("hop", "link.txt");  // a link to a link to a file not there yet
  inb::Io io = inb::Io::in_memory("");
  io.openfile(21, name("link.txt"), inb::OpenMode::result);
  io.writefree(21, {3});
  io.closefile(21);
  io.place_results();
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(read("sub/final.txt"), " 3\r\n");
  EXPECT_EQ(listing(), (std::set<std::string>{"hop", "link.txt", "sub", "sub/final.txt"}));
}

// Without a mode, openfile takes an existing file or makes a new one. Closing with remove deletes
// it either way, and no agreement is asked for.
TEST_F(Files, OpenOrCreateThenDeleteRemovesOrLeavesNothing) {
  inb::Io io = inb::Io::in_memory("");
  write("old.txt", "old\n");
  io.openfile(21, name("old.txt"));
  io.closefile(21, inb::Disposition::remove);
  EXPECT_FALSE(fs::exists("old.txt"));
  io.openfile(21, name("none.txt"));
  io.closefile(21, inb::Disposition::remove);
  EXPECT_FALSE(fs::exists("none.txt"));
}

// Opening succeeds although the file cannot be written; the failure comes with the first write and
// leaves the contents as they were.
TEST_F(Files, ReadOnlyFileIsOpenedForReadingOnly) {
  inb::Io io = inb::Io::in_memory("");
  write("ro.txt", "keep\n");
  chmod("ro.txt", 0444);
  io.openfile(21, name("ro.txt"));
  EXPECT_THROW(io.writefree(21, {1}), inb::FileFailure);
  EXPECT_EQ(read("ro.txt"), "keep\n");
}

// One Io is used throughout because it remembers the input file between openings: the second
// opening finds it unchanged, the third finds 12 bytes where there were 6 and throws.
TEST_F(Files, InputFilesAreNeverCreatedAndMustNotChange) {
  inb::Io io = inb::Io::in_memory("");
  EXPECT_THROW(io.openfile(11, name("missing.ped"), inb::OpenMode::input), inb::FileFailure);
  EXPECT_FALSE(fs::exists("missing.ped"));

  write("ped.txt", "1 0 0\n");
  io.openfile(11, name("ped.txt"), inb::OpenMode::input);
  io.closefile(11);
  io.openfile(11, name("ped.txt"), inb::OpenMode::input);  // unchanged: fine
  io.closefile(11);
  write("ped.txt", "1 0 0\n2 0 0\n");
  try {
    io.openfile(11, name("ped.txt"), inb::OpenMode::input);
    FAIL() << "a changed input file was opened";
  } catch (const inb::FileFailure& f) {
    EXPECT_EQ(f.status, inb::exit_file_or_storage);
  }
  EXPECT_NE(io.diagnostics_text().find("ped.txt"), std::string::npos);
}

// A directory counts as existing for fileexists, so opening needs its own refusal, with a
// diagnostic that says what is wrong.
TEST_F(Files, ADirectoryCannotBeOpened) {
  inb::Io io = inb::Io::in_memory("");
  fs::create_directory("dir");
  EXPECT_THROW(io.openfile(11, name("dir"), inb::OpenMode::input), inb::FileFailure);
  EXPECT_NE(io.diagnostics_text().find("directory"), std::string::npos);
}

TEST(SortedName, FirstFiftyCharactersThenSort) {
  inb::TextField out(inb::file_name_length), sorted(inb::file_name_length);
  out.assign("result12.txt");
  ASSERT_TRUE(inb::derive_sorted_name(out, sorted));
  EXPECT_EQ(sorted.trimmed(), "result12.txt.SORT");
  // The cut comes before the suffix: the ten b's go and the result has 55 characters.
  out.assign(std::string(50, 'a') + std::string(10, 'b'));
  ASSERT_TRUE(inb::derive_sorted_name(out, sorted));
  EXPECT_EQ(sorted.trimmed(), std::string(50, 'a') + ".SORT");
  out.assign("dir name/x  ");
  ASSERT_TRUE(inb::derive_sorted_name(out, sorted));
  EXPECT_EQ(sorted.trimmed(), "dir name/x.SORT");
  // The x is character 51, so the first fifty are all blank and no name is left to add the suffix
  // to.
  out.assign(std::string(50, ' ') + "x");
  EXPECT_FALSE(inb::derive_sorted_name(out, sorted));
}

// Existing files are the same when the names lead to one inode, through "..", "./" or a link.
// Names of files not there yet are matched by their folder and last part, so new.txt and
// ./sub/../new.txt agree but sub/new.txt differs.
TEST_F(Files, SameFileByTextOrByInode) {
  write("ped.txt", "1 0 0\n");
  fs::create_directory("sub");
  fs::create_symlink("ped.txt", "link.txt");
  EXPECT_TRUE(inb::same_file(name("ped.txt"), name("ped.txt  ")));
  EXPECT_TRUE(inb::same_file(name("ped.txt"), name("./ped.txt")));
  EXPECT_TRUE(inb::same_file(name("ped.txt"), name("sub/../ped.txt")));
  EXPECT_TRUE(inb::same_file(name("ped.txt"), name("link.txt")));
  EXPECT_TRUE(inb::same_file(name("new.txt"), name("./sub/../new.txt")));
  EXPECT_FALSE(inb::same_file(name("ped.txt"), name("PED.TXT")));
  EXPECT_FALSE(inb::same_file(name("new.txt"), name("ped.txt")));
  EXPECT_FALSE(inb::same_file(name("new.txt"), name("sub/new.txt")));
  // A dangling link stands for its target.
  fs::create_symlink("sub/later.txt", "dangling");
  // The target is taken relative to the link's own folder, so the link matches sub/later.txt
  // though neither name leads to a file yet.
  EXPECT_TRUE(inb::same_file(name("dangling"), name("sub/later.txt")));
  EXPECT_FALSE(inb::same_file(name("dangling"), name("later.txt")));
}

}  // namespace
