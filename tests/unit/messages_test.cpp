// The console texts are written as Shift-JIS bytes: the compile-time
// conversion is checked against the C library's own CP932 converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "support/console/messages.hpp"

namespace {

std::string to_cp932(std::string_view utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string in(utf8), out(in.size() * 2 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

TEST(Messages, EveryTextIsItsCp932Encoding) {
  for (const inb::Message* m : inb::all_messages) EXPECT_EQ(m->bytes, to_cp932(m->utf8)) << m->utf8;
}

TEST(Messages, FieldLengthsInBytes) {
  // Texts before numbers that must stand in one column.
  EXPECT_EQ(inb::msg::row_of_animal.bytes.size(), 19u);
  EXPECT_EQ(inb::msg::animal_and_parent.bytes.size(), 19u);
  EXPECT_EQ(inb::msg::row_blank.bytes.size(), 19u);
  EXPECT_EQ(inb::msg::added_common.bytes.size(), 29u);
  EXPECT_EQ(inb::msg::animals_of_file.bytes.size(), 29u);
  EXPECT_EQ(inb::msg::all_animals.bytes.size(), 29u);
  EXPECT_EQ(inb::msg::progress_first.bytes.size(), 32u);
  EXPECT_EQ(inb::msg::progress_next.bytes.size(), 32u);
  EXPECT_EQ(inb::msg::phase_sort.bytes.size(), 18u);
}

}  // namespace
