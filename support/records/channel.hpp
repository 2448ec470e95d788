#pragma once
// The state of one channel of the record layer: Io's own (record_io.cpp),
// not for other users.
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
  ReadState read;          // what the free-form reader noted of the file since it was opened
  // Result files of the channel as comma-separated text (with this header
  // line), or with LF line ends; csv and lf say it of the file open now.
  bool csv_wanted = false, lf_wanted = false;
  std::string csv_header;
  bool csv = false, lf = false;
  ByteSource in;
  std::string out;         // lines not yet written to the file
  // A result file's bytes written so far, and how many of them the system
  // was asked to send on to the storage device.
  long long sent = 0, sent_back = 0;
  // Written by another thread (Io::begin_aside): a failed write is kept
  // here, with its error number, instead of ending the run.
  bool aside = false, aside_failed = false;
  int aside_error = 0;
};

}  // namespace inb
