// Reads through the record layer over a file or the console: the limits of
// the free-form reader's warnings and errors (shown, counted, the tenth range
// error), console slips, the end of the data, skipped lines, whole lines and
// console reads that stop at the end of their line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/records/record_io.hpp"

namespace fs = std::filesystem;
using inb::AtEnd;
using inb::Io;
using inb::ReadItem;
using inb::TextField;

namespace {

// How many times `what` stands in text.
int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A file of the given text, opened on channel 11 of io, in a folder of its
// own that goes with the object.
struct OpenFile {
  fs::path dir;
  std::string name;
  OpenFile(Io& io, const std::string& text, const char* tag) {
    dir = fs::temp_directory_path() / ("inbreed-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    name = (dir / "ped.txt").string();
    std::ofstream(name, std::ios::binary) << text;
    TextField field(inb::file_name_length);
    field.assign(name);
    io.openfile(11, field, inb::OpenMode::input);
  }
  ~OpenFile() { fs::remove_all(dir); }
};

TEST(FreeForm, AtMostFiveWarningsAreShownAndAllAreCountedAtTheEndOfThePass) {
  Io io = Io::in_memory("");
  OpenFile file(io, "1a2b3c4d5e6f7g\n8h\n9i\n1j\n2k\n3l\n", "five");
  std::int64_t a = 0;
  io.readfree(11, {&a});
  EXPECT_EQ(a, 10203040506070);
  for (int k = 0; k < 5; ++k) io.readfree(11, {&a});
  EXPECT_EQ(a, 30);
  io.closefile(11);
  const std::string& diag = io.diagnostics_text();
  EXPECT_EQ(count_of(diag, "warning: "), 6) << diag;
  EXPECT_NE(diag.find(file.name + ", line 5: character 'k' in the number \"2k\" is read as the digit 0, giving 20"
                      " (the line reads \"2k\"); identifiers with letters must be recoded to numbers first (user guide, "
                      "\"Preparing your pedigree file\"); further warnings of this kind are counted at the end of the "
                      "pass\n"),
            std::string::npos) << diag;
  EXPECT_EQ(diag.find("'l'"), std::string::npos);
  // The six stray characters of line 1 are one value's: one warning.
  EXPECT_NE(diag.find("warning: " + file.name + ": and 1 more stray character in numbers"), std::string::npos) << diag;
  EXPECT_EQ(io.exit_status(), inb::exit_warning);
}

TEST(FreeForm, ConsoleSlipsDecideNoStatusAndCountTowardNoLimit) {
  std::string answers;
  for (int k = 0; k < 12; ++k) answers += "99999999999\nx\n";
  Io io = Io::in_memory(answers);
  std::int32_t n = 0;
  for (int k = 0; k < 24; ++k) io.readfree(inb::console_in, {&n});
  EXPECT_EQ(count_of(io.diagnostics_text(), "error: "), 5);
  EXPECT_EQ(count_of(io.diagnostics_text(), "warning: "), 5);
  EXPECT_EQ(io.exit_status(), inb::exit_ok);
  // They leave room for the file's own: its warning is shown, and counts.
  OpenFile file(io, "1x 0 0\n", "slips");
  std::int64_t a = 0, b = 0, c = 0;
  io.readfree(11, {&a, &b, &c});
  io.closefile(11);
  EXPECT_NE(io.diagnostics_text().find(file.name + ", line 1: character 'x'"), std::string::npos) << io.diagnostics_text();
  EXPECT_EQ(io.exit_status(), inb::exit_warning);
}

TEST(FreeForm, TheTenthRangeErrorOfOneWidthEndsTheRun) {
  std::string input;
  for (int k = 0; k < 9; ++k) input += "99999999999 -99999999999999999999\n";
  input += "1 -2147483649\n";
  Io io = Io::in_memory("");
  OpenFile file(io, input, "tenth");
  std::int32_t narrow = 0;
  std::int64_t wide = 0;
  // Nine of each width: counted apart, the run goes on.
  for (int k = 0; k < 9; ++k) io.readfree(11, {&narrow, &wide});
  EXPECT_EQ(narrow, INT32_MAX);
  EXPECT_EQ(wide, INT64_MIN);
  EXPECT_EQ(count_of(io.diagnostics_text(), "error: "), 5);
  EXPECT_EQ(io.exit_status(), inb::exit_range_error);
  std::int32_t one = 0;
  try {
    io.readfree(11, {&one, &narrow});
    FAIL() << "the tenth out-of-range 32-bit value did not end the run";
  } catch (const inb::RunStop& stop) {
    EXPECT_EQ(stop.status, inb::exit_fatal_read);
  }
  EXPECT_EQ(one, 1);
  EXPECT_NE(io.diagnostics_text().find("-2147483649 is out of range for a 32-bit integer; this is the tenth such value "
                                       "of the run: the run ends"),
            std::string::npos);
  io.closefile(11);
}

int stop_status(auto&& read) {
  try {
    read();
  } catch (const inb::RunStop& stop) {
    return stop.status;
  }
  return -1;
}

TEST(FreeForm, EndOfDataBranchOrEndOfTheRun) {
  std::int64_t a = -1, b = -2, c = -3;
  {
    Io io = Io::in_memory("");
    EXPECT_FALSE(io.readfree(inb::console_in, {&a}, AtEnd::branch));
    EXPECT_EQ(stop_status([&] { io.readfree(inb::console_in, {&a}); }), inb::exit_fatal_read);
    EXPECT_NE(io.diagnostics_text().find("standard input ended where an answer was needed"), std::string::npos);
    EXPECT_EQ(io.exit_status(inb::exit_fatal_read), inb::exit_fatal_read);
  }
  {
    Io io = Io::in_memory("1 2");  // items still to fill when the data ends
    EXPECT_FALSE(io.readfree(inb::console_in, {&a, &b, &c}, AtEnd::branch));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, -3);
  }
  {
    Io io = Io::in_memory("\n \n\t\n");  // only empty lines left
    EXPECT_FALSE(io.readfree(inb::console_in, {&a}, AtEnd::branch));
  }
  {
    Io io = Io::in_memory("7,\n");
    EXPECT_EQ(stop_status([&] { io.readfree(inb::console_in, {&a, &b}); }), inb::exit_fatal_read);
  }
  {
    Io io = Io::in_memory("");
    TextField t(4);
    EXPECT_EQ(stop_status([&] { io.readline(inb::console_in, t); }), inb::exit_fatal_read);
    EXPECT_EQ(stop_status([&] { io.skipline(inb::console_in); }), inb::exit_fatal_read);
  }
}

TEST(FreeForm, SkiplineCountsEveryLineReadfreePassesOverEmptyOnes) {
  // Four lines, an empty one among them, the last without LF: the counting
  // pass sees four records, the fourth read of three values meets the end.
  const std::string ped = "1 0 0\n\n2 1 0\r\n3 1 2";
  {
    Io io = Io::in_memory(ped);
    int lines = 0;
    while (io.skipline(inb::console_in, AtEnd::branch)) ++lines;
    EXPECT_EQ(lines, 4);
    EXPECT_FALSE(io.skipline(inb::console_in, AtEnd::branch));
  }
  {
    Io io = Io::in_memory(ped);
    std::int64_t a, s, d;
    io.readfree(inb::console_in, {&a, &s, &d});
    EXPECT_EQ(a, 1);
    io.readfree(inb::console_in, {&a, &s, &d});
    EXPECT_EQ(a * 100 + s * 10 + d, 210);
    io.readfree(inb::console_in, {&a, &s, &d});
    EXPECT_EQ(a * 100 + s * 10 + d, 312);
    EXPECT_EQ(stop_status([&] { io.readfree(inb::console_in, {&a, &s, &d}); }), inb::exit_fatal_read);
  }
  {
    Io io = Io::in_memory("\r\n\r\n");
    EXPECT_TRUE(io.skipline(inb::console_in));
    EXPECT_TRUE(io.skipline(inb::console_in));
    EXPECT_FALSE(io.skipline(inb::console_in, AtEnd::branch));
  }
}

TEST(FreeForm, ReadlineTakesTheLineAsTyped) {
  const std::string long_line(150, 'n');
  const std::string typed = "  a, b/'c'\t\"d\" 3*4 ";
  Io io = Io::in_memory("\xEF\xBB\xBF" + typed + "\r\n" + long_line + "\nshort\n\nabc\rdef\nlast");
  TextField name(inb::file_name_length);
  io.readline(inb::console_in, name);
  EXPECT_EQ(name.view(), typed + std::string(104 - typed.size(), ' '));
  io.readline(inb::console_in, name);
  EXPECT_EQ(name.view(), long_line.substr(0, 104));
  io.readline(inb::console_in, name);
  EXPECT_EQ(name.view(), "short" + std::string(99, ' '));
  io.readline(inb::console_in, name);
  EXPECT_TRUE(name.blank());
  io.readline(inb::console_in, name);
  EXPECT_EQ(name.trimmed(), "abc");
  io.readline(inb::console_in, name);
  EXPECT_EQ(name.trimmed(), "def");
  io.readline(inb::console_in, name);
  EXPECT_EQ(name.trimmed(), "last");
  EXPECT_EQ(io.diagnostics_text(), "");
}

// The console: a read takes the line it needs and never waits for another.
// The pipe does not block, so a read that went on would fail at once.
TEST(FreeForm, AConsoleReadStopsAtTheEndOfItsLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  const int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  {
    Io io(fds[0], null_fd, null_fd);
    auto type = [&](std::string_view line) { ASSERT_EQ(write(fds[1], line.data(), line.size()), static_cast<long>(line.size())); };
    std::int32_t a = 0, b = 0;
    TextField t(8);
    type("5\n");
    io.readfree(inb::console_in, {&a});
    EXPECT_EQ(a, 5);
    type("1 2\r\n");
    io.readfree(inb::console_in, {&a, &b});
    EXPECT_EQ(a * 10 + b, 12);
    type("7 / 9\n");
    io.readfree(inb::console_in, {&a, &b});
    EXPECT_EQ(a, 7);
    type("3*4 5\n");
    io.readfree(inb::console_in, {&a, &b});
    EXPECT_EQ(a * 10 + b, 44);
    type("'q r'\n");
    io.readfree(inb::console_in, {&t});
    EXPECT_EQ(t.trimmed(), "q r");
    type("\n");
    io.skipline(inb::console_in);
    type("whole line\n");
    io.readline(inb::console_in, t);
    EXPECT_EQ(t.trimmed(), "whole li");
    type("\n\n8\n");
    io.readfree(inb::console_in, {&a});
    EXPECT_EQ(a, 8);
  }
  close(fds[0]);
  close(fds[1]);
  close(null_fd);
}

}  // namespace
