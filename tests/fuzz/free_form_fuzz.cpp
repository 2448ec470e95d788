// Fuzz target: the free-form reader on arbitrary bytes.
//
// The first byte of the input chooses where the data comes from and seeds the
// sequence of reads; the rest is the data.  Sources:
//   0  the console held in memory (Io::in_memory)
//   1  the console on a packet socket, delivered in pieces of 1 to 16 bytes,
//      so that values, CR LF pairs and quotes are split across refills
//   2  a file on channel 11, where the loading pass's plain path is also
//      compared with the free-form reader
// The reads are those the program makes: a 104-byte and a 1-byte text, 32-bit
// and 64-bit integers, three 64-bit integers, two 32-bit counts, a mixed read,
// whole lines and skipped lines, until the data ends (AtEnd::branch).  A
// RunStop of status 16 (end of data in a whole-line read, or the tenth range
// error of one width) ends a sequence normally; anything else thrown, or a
// broken invariant, aborts.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/records/record_io.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "free-form fuzz: %s\n", what);
  std::abort();
}

void require(bool ok, const char* what) {
  if (!ok) fail(what);
}

// The lines of the data as the record layer defines them: a line ends at a
// LF, a CR LF or a lone CR, a last line without a line end is still a line;
// a UTF-8 byte-order mark at the very start belongs to no line.
std::vector<std::string_view> line_texts(std::string_view data) {
  std::vector<std::string_view> lines;
  std::size_t pos = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < data.size()) {
    const std::size_t end = data.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.push_back(data.substr(pos));
      break;
    }
    lines.push_back(data.substr(pos, end - pos));
    pos = end + 1;
    if (data[end] == '\r' && pos < data.size() && data[pos] == '\n') ++pos;
  }
  return lines;
}

std::string padded(std::string_view text, std::size_t length) {
  std::string s(text.substr(0, std::min(text.size(), length)));
  s.resize(length, ' ');
  return s;
}

// A small deterministic sequence of read kinds.
struct Script {
  std::uint32_t state;
  int next() {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % 9);
  }
};

// Reads until the data ends; returns normally at the end of data or on a
// RunStop of status 16.
void read_through(inb::Io& io, int channel, std::uint32_t seed) {
  Script script{seed};
  inb::TextField name(inb::file_name_length), one(1);
  std::int32_t i32 = 0, j32 = 0;
  std::int64_t i64 = 0, a = 0, b = 0, c = 0;
  bool ended = false;
  try {
    for (int step = 0; step < 100000 && !ended; ++step) {
      switch (script.next()) {
        case 0: ended = !io.readfree(channel, {&name}, inb::AtEnd::branch); break;
        case 1: ended = !io.readfree(channel, {&one}, inb::AtEnd::branch); break;
        case 2: ended = !io.readfree(channel, {&i32}, inb::AtEnd::branch); break;
        case 3: ended = !io.readfree(channel, {&i64}, inb::AtEnd::branch); break;
        case 4: ended = !io.readfree(channel, {&a, &b, &c}, inb::AtEnd::branch); break;
        case 5: ended = !io.readfree(channel, {&i32, &j32}, inb::AtEnd::branch); break;
        case 6: ended = !io.readfree(channel, {&i64, &name, &i32, &one}, inb::AtEnd::branch); break;
        case 7: io.readline(channel, name); break;
        default: ended = !io.skipline(channel, inb::AtEnd::branch); break;
      }
      require(name.size() == inb::file_name_length && name.view().size() == inb::file_name_length,
              "a 104-byte text item changed its length");
      require(one.size() == 1 && one.view().size() == 1, "a 1-byte text item changed its length");
      // A value, or a whole line, never reaches past the end of its line.
      require(name.view().find_first_of("\r\n") == std::string_view::npos &&
                  one.view().find_first_of("\r\n") == std::string_view::npos,
              "a text item holds a line end");
    }
    if (ended) {
      // Once the data has ended it stays ended.
      require(!io.readfree(channel, {&a, &b, &c}, inb::AtEnd::branch), "a read after the end of data found data");
      require(!io.skipline(channel, inb::AtEnd::branch), "a skip after the end of data found a line");
      bool stopped = false;
      try {
        io.readline(channel, name);
      } catch (const inb::RunStop& stop) {
        require(stop.status == inb::exit_fatal_read, "a whole-line read after the end stopped with a wrong status");
        stopped = true;
      }
      require(stopped, "a whole-line read after the end of data returned");
    }
  } catch (const inb::RunStop& stop) {
    if (stop.status != inb::exit_fatal_read) fail("a read stopped the run with a status other than 16");
  }
  const int status = io.exit_status();
  require(status == inb::exit_ok || status == inb::exit_warning || status == inb::exit_range_error,
          "the reads left an exit status other than 0, 4 or 8");
}

// Whole lines and skipped lines follow the line rules exactly.
void check_lines(inb::Io& io, int channel, std::string_view data) {
  const std::vector<std::string_view> lines = line_texts(data);
  inb::TextField text(inb::file_name_length);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k % 2 == 0) {
      io.readline(channel, text);
      require(text.view() == padded(lines[k], inb::file_name_length), "a whole line read differs from the line");
    } else {
      require(io.skipline(channel, inb::AtEnd::branch), "a line could not be skipped");
    }
  }
  require(!io.skipline(channel, inb::AtEnd::branch), "a line was skipped beyond the last line");
}

std::string scratch_file() {
  static std::string path;
  if (path.empty()) {
    char tmpl[] = "/tmp/inbreed-fuzz-free-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) fail("cannot create a scratch file");
    close(fd);
    path = tmpl;
    std::atexit([] { std::remove(path.c_str()); });
  }
  return path;
}

void write_file(const std::string& path, std::string_view data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write the scratch file");
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) fail("cannot write the scratch file");
  if (std::fclose(f) != 0) fail("cannot write the scratch file");
}

// The loading pass's plain path, when it takes the file, reads what count
// free-form reads of three integers read, and each such read takes exactly
// one line: the next whole line is the line after the record's.  The records
// are the file's lines that hold more than blanks and tabs, all of them or
// all but the last; the counting pass counts them and the lines.
void compare_plain_path(const inb::TextField& name, std::string_view data, bool all_records) {
  const std::vector<std::string_view> lines = line_texts(data);
  std::vector<std::size_t> record_lines;  // the index in lines of each record
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k].find_first_not_of(" \t") != std::string_view::npos) record_lines.push_back(k);
  {
    inb::Io io = inb::Io::in_memory("");
    io.openfile(11, name, inb::OpenMode::input);
    require(io.count_records(11) == static_cast<std::int64_t>(record_lines.size()),
            "the record count differs from the lines that are not blank");
    io.closefile(11);
  }
  {
    const std::size_t count = all_records || record_lines.empty() ? record_lines.size() : record_lines.size() - 1;
    if (count == 0) return;
    inb::Io io = inb::Io::in_memory("");
    const auto n = static_cast<std::int64_t>(count);
    std::vector<std::int64_t> fa(count + 2, -7), fb(count + 2, -7), fc(count + 2, -7);
    io.openfile(11, name, inb::OpenMode::input);
    require(io.count_lines(11) == static_cast<std::int64_t>(lines.size()), "the line count differs from the lines");
    const bool taken = io.read_plain_records(11, n, 1, fa, fb, fc);
    io.closefile(11);
    if (!taken) return;
    require(io.diagnostics_text().empty(), "the plain path wrote a diagnostic");
    std::vector<std::int64_t> sa(count + 2, -7), sb(count + 2, -7), sc(count + 2, -7);
    io.openfile(11, name, inb::OpenMode::input);
    for (std::size_t r = 1; r <= count; ++r) {
      sa[r] = sb[r] = sc[r] = 0;
      io.readfree(11, {&sa[r], &sb[r], &sc[r]});
    }
    require(fa == sa && fb == sb && fc == sc, "the plain path read other values than the free-form reader");
    require(io.diagnostics_text().empty(), "a plain record gave a diagnostic in the free-form reader");
    const std::size_t after = record_lines[count - 1] + 1;
    if (after < lines.size()) {
      inb::TextField text(inb::file_name_length);
      io.readline(11, text);
      require(text.view() == padded(lines[after], inb::file_name_length),
              "a read of three integers consumed more than its line");
    }
    io.closefile(11);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  const std::uint8_t control = bytes[0];
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::uint32_t seed = control >> 2;
  switch (control % 3) {
    case 0: {
      inb::Io io = inb::Io::in_memory(std::string(data));
      read_through(io, inb::console_in, seed);
      inb::Io lines = inb::Io::in_memory(std::string(data));
      check_lines(lines, inb::console_in, data);
      break;
    }
    case 1: {
      // Pieces of 1 .. 16 bytes, their sizes taken from the data itself; a
      // packet socket hands each piece to one read, whatever the timing.
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) fail("cannot create a packet socket");
      std::thread writer([&] {
        for (std::size_t pos = 0; pos < data.size();) {
          const std::size_t piece = std::min<std::size_t>(data.size() - pos, 1 + ((data[pos] ^ control) & 15));
          if (send(sv[1], data.data() + pos, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) break;
          pos += piece;
        }
        shutdown(sv[1], SHUT_WR);
      });
      const int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd < 0) fail("cannot open /dev/null");
      {
        inb::Io io(sv[0], null_fd, null_fd);
        read_through(io, inb::console_in, seed);
      }
      shutdown(sv[0], SHUT_RDWR);
      writer.join();
      close(null_fd);
      close(sv[0]);
      close(sv[1]);
      break;
    }
    default: {
      const std::string path = scratch_file();
      write_file(path, data);
      inb::TextField name(inb::file_name_length);
      name.assign(path);
      {
        inb::Io io = inb::Io::in_memory("");
        io.openfile(11, name, inb::OpenMode::input);
        read_through(io, 11, seed);
      }
      {
        inb::Io io = inb::Io::in_memory("");
        io.openfile(11, name, inb::OpenMode::input);
        check_lines(io, 11, data);
        io.closefile(11);
      }
      compare_plain_path(name, data, (control & 4) != 0);
      break;
    }
  }
  return 0;
}
