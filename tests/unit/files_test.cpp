// Files of the record layer: existence, opening modes, removal, input files
// that must not change, and the names of the dialogue.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/dialogue.hpp"
#include "support/record_io.hpp"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/inbreed-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::permissions(dir_, fs::perms::all);
    fs::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  static std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static inb::TextField name(const std::string& n) {
    inb::TextField f(inb::file_name_length);
    f.assign(n);
    return f;
  }
  fs::path dir_, old_;
};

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

TEST_F(Files, RefusedNames) {
  for (const char* refused : {"a /b", "a \\b", "a//b", "a\\/b", "x/ /y"}) EXPECT_TRUE(inb::name_refused(refused)) << refused;
  for (const char* fine : {"a/b", "sub/dir/x.txt", "a b", "a\\b", "/abs/path"}) EXPECT_FALSE(inb::name_refused(fine)) << fine;
  inb::Io io = inb::Io::in_memory("");
  fs::create_directory("a ");
  EXPECT_FALSE(io.fileexists(name("a /")));
  EXPECT_NE(io.diagnostics_text().find("refused"), std::string::npos);
}

TEST_F(Files, CreateNewFailsOnAnExistingFileAndWritesCrLfLines) {
  inb::Io io = inb::Io::in_memory("");
  io.openfile(21, name("out.txt"), inb::OpenMode::create_new);
  io.writefree(21, {7, -12});
  io.writefree(21);
  io.closefile(21);
  EXPECT_EQ(read("out.txt"), " 7 -12\r\n \r\n");
  EXPECT_THROW(io.openfile(22, name("out.txt"), inb::OpenMode::create_new), inb::FileFailure);
  EXPECT_EQ(read("out.txt"), " 7 -12\r\n \r\n");  // an existing file is left alone
}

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

TEST_F(Files, AResultFileIsWrittenFromItsBeginning) {
  inb::Io io = inb::Io::in_memory("");
  write("scratch", "a much longer old content\n");
  io.openfile(21, name("scratch"), inb::OpenMode::result);
  io.writefree(21, {3});
  io.closefile(21);
  EXPECT_EQ(read("scratch"), " 3\r\n");
}

TEST_F(Files, ReadOnlyFileIsOpenedForReadingOnly) {
  inb::Io io = inb::Io::in_memory("");
  write("ro.txt", "keep\n");
  chmod("ro.txt", 0444);
  io.openfile(21, name("ro.txt"));
  EXPECT_THROW(io.writefree(21, {1}), inb::FileFailure);
  EXPECT_EQ(read("ro.txt"), "keep\n");
}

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
    EXPECT_EQ(f.status, inb::exit_file);
  }
  EXPECT_NE(io.diagnostics_text().find("ped.txt"), std::string::npos);
}

TEST_F(Files, ADirectoryCannotBeOpened) {
  inb::Io io = inb::Io::in_memory("");
  fs::create_directory("dir");
  EXPECT_THROW(io.openfile(11, name("dir"), inb::OpenMode::input), inb::FileFailure);
  EXPECT_NE(io.diagnostics_text().find("directory"), std::string::npos);
}

TEST_F(Files, ScratchFileIsRemovedWhenTheRunEndsEarly) {
  {
    inb::Io io = inb::Io::in_memory("");
    io.openfile(21, name("out.txt"), inb::OpenMode::result);
    io.register_scratch(name("out.txt"));
    io.writefree(21, {5});
    io.finish();
  }
  EXPECT_FALSE(fs::exists("out.txt"));
}

TEST(SortedName, FirstFiftyCharactersThenSort) {
  inb::TextField out(inb::file_name_length), sorted(inb::file_name_length);
  out.assign("result12.txt");
  ASSERT_TRUE(inb::derive_sorted_name(out, sorted));
  EXPECT_EQ(sorted.trimmed(), "result12.txt.SORT");
  out.assign(std::string(50, 'a') + std::string(10, 'b'));
  ASSERT_TRUE(inb::derive_sorted_name(out, sorted));
  EXPECT_EQ(sorted.trimmed(), std::string(50, 'a') + ".SORT");
  out.assign("dir name/x  ");
  ASSERT_TRUE(inb::derive_sorted_name(out, sorted));
  EXPECT_EQ(sorted.trimmed(), "dir name/x.SORT");
  out.assign(std::string(50, ' ') + "x");
  EXPECT_FALSE(inb::derive_sorted_name(out, sorted));
}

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
}

}  // namespace
