#pragma once
// The state of one channel of the record layer: the record layer's own
// (record_io.cpp, free_form.cpp, plain_records.cpp), not for other users.
#include <memory>
#include <string>

#include "support/records/record_io.hpp"
#include "support/system/byte_source.hpp"

namespace inb {

struct Io::Channel {
  int number = 0;
  bool connected = false;
  bool console = false;
  std::string name;        // the file name as given, trailing blanks removed
  int fd = -1;
  bool can_write = false;  // opened for writing too
  std::unique_ptr<ResultFile> result;  // a result or scratch file: its temporary name
  bool scratch = false;    // removed when closed
  bool written = false;    // truncated at the first write since opening
  bool one_record_per_line = false;  // a line end inside a read is noted (pedigree records)
  bool ran_over_line = false;        // a read of such records ran over the end of a line
  bool text_checked = false;         // the start of the file was looked at for UTF-16
  long long first_value_offset = -1;  // where the first value of the last free-form read began
  bool watch_rest = false;            // text left on a line by a read is noted
  long long first_rest_offset = -1;
  std::int64_t rest_lines = 0;
  bool values_read = false;          // a free-form read was made since the file was opened
  bool quiet = false;                // the file's values were read before: their diagnostics were shown then
  std::uint64_t hidden_strays = 0, hidden_quoted = 0, hidden_range = 0;  // not shown in this pass
  // Result files of the channel as comma-separated text (with this header
  // line), or with LF line ends; csv and lf say it of the file open now.
  bool csv_wanted = false, lf_wanted = false;
  std::string csv_header;
  bool csv = false, lf = false;
  ByteSource in;
  std::string out;         // lines not yet written to the file
};

}  // namespace inb
