#include "driver/dialogue.hpp"

#include <string>

#include "driver/dialogue_notes.hpp"
#include "support/messages.hpp"
#include "support/platform.hpp"

namespace inb {
namespace {

void line(Io& io, const Message& text) { io.writefixed(console_out, layouts::A, {text}); }
void line(Io& io, const Message& a, const Message& b) { io.writefixed(console_out, layouts::A_A, {a, b}); }

// A yes-or-no answer: a fresh 1-byte item each time, so an empty value or a
// slash means no.
bool ask_yes(Io& io, TextField& answer) {
  answer.clear();
  io.readfree(console_in, {&answer});
  if (const auto note = yes_no_note(answer)) io.diagnostic(*note);
  return RunSettings::is_yes(answer);
}

bool exists(Io& io, const TextField& name) { return io.fileexists(name); }

// The last test of the output file steps: can the user running the program
// write the file this name stands for (its final target when the name is a
// link), and is it, when it exists, a regular file?  When not, a diagnostic
// and the step starts again.
bool writable_or_say_so(Io& io, const TextField& name) {
  const std::string given(name.trimmed());
  const std::string target = platform::final_target(given);
  const auto info = platform::file_info(target);
  if (info && info->kind != platform::FileKind::regular) {
    io.diagnostic("cannot write " + given + ": it is " + platform::kind_text(info->kind) +
                  ", not a regular file; give another name");
    return false;
  }
  if (platform::may_write(target)) return true;
  io.diagnostic(not_writable_note(given, target));
  return false;
}

// An input name that exists but cannot serve as that input counts as no file
// of that name: a diagnostic says what it is.  The pair file is read once, so
// a pipe serves for it.  A file of UTF-16 text cannot serve either.
bool serves_as_input(Io& io, const TextField& name, bool pipe_serves) {
  const std::string given(name.trimmed());
  const auto info = platform::file_info(given);
  if (!info) return true;
  if (info->kind == platform::FileKind::regular) {
    if (!starts_as_utf16(given)) return true;
    io.diagnostic(utf16_note(given));
    return false;
  }
  if (pipe_serves && info->kind == platform::FileKind::pipe) return true;
  io.diagnostic(given + " is " + platform::kind_text(info->kind) + ", not a regular file that can be read");
  return false;
}

// An input name as read: a name holding a control character (a byte below
// 0x20) names no file.
bool exists_as_input(Io& io, const TextField& name) {
  return !holds_control_character(name.trimmed()) && exists(io, name);
}

// The name as read from the answer at step 1 or 7, when the answer holds
// more than the name: a note with how to quote a name.
void note_cut_answer(Io& io, const TextField& name) {
  if (const auto note = cut_answer_note(name.trimmed(), io.answer_typed())) io.diagnostic(*note);
}

// Reads an output file name whole; a blank name (or, with blank_first50, one
// whose first 50 characters are blank) or a refused name asks again.  Tabs
// at its end are padding like blanks; a name between quotation marks is
// the text between them.
void read_output_name(Io& io, const Message& prompt, TextField& name, bool blank_first50) {
  for (;;) {
    line(io, prompt);
    io.readline(console_in, name);
    name.assign(output_name_as_meant(name.view()));
    const bool blank = blank_first50 ? name.view().substr(0, 50).find_first_not_of(' ') == std::string_view::npos
                                     : name.blank();
    if (blank) continue;
    if (name_refused(name.trimmed())) {
      io.diagnostic(refused_name_note(name.trimmed()));
      continue;
    }
    if (holds_control_character(name.trimmed())) {
      io.diagnostic(control_character_note(name.trimmed()));
      continue;
    }
    return;
  }
}

// Step 1.
void ask_pedigree_file(Io& io, RunSettings& s) {
  for (;;) {
    line(io, msg::pedigree_prompt);
    io.readfree(console_in, {&s.infiles[1]});
    // The pedigree file is read several times: a pipe or a device cannot serve.
    const bool there = exists_as_input(io, s.infiles[1]);
    const bool serves = there && serves_as_input(io, s.infiles[1], false);
    if (there) note_cut_answer(io, s.infiles[1]);
    if (serves) return;
    line(io, msg::no_such_file);
    if (!there) io.diagnostic(not_found_note(s.infiles[1].trimmed()));
  }
}

// Step 2.
void ask_parent_option(Io& io, RunSettings& s) {
  line(io, msg::parent_menu_head1, msg::parent_menu_head2);
  io.writefixed(console_out, layouts::X3_A_A, {msg::parent_menu_1a, msg::parent_menu_1b});
  io.writefixed(console_out, layouts::X3_A_A, {msg::parent_menu_2a, msg::parent_menu_2b});
  io.readfree(console_in, {&s.parentopt});
  while (s.parentopt != 1 && s.parentopt != 2) {
    line(io, msg::choose_1_or_2);
    io.readfree(console_in, {&s.parentopt});
  }
}

// Step 3.
void ask_output_form(Io& io, RunSettings& s) {
  line(io, msg::form_menu_head);
  io.writefixed(console_out, layouts::X3_A, {msg::form_menu_1});
  io.writefixed(console_out, layouts::X3_A, {msg::form_menu_2});
  io.writefixed(console_out, layouts::X3_A, {msg::form_menu_3});
  io.readfree(console_in, {&s.outform});
  while (s.outform < 1 || s.outform > 3) {
    line(io, msg::choose_1_2_or_3);
    io.readfree(console_in, {&s.outform});
  }
  if (s.outform == 3) line(io, msg::sort_name_note1, msg::sort_name_note2);
}

// Step 4: returns once an acceptable inbreeding result file name is given.
void ask_result_file(Io& io, RunSettings& s) {
  for (;;) {
    read_output_name(io, msg::result_prompt, s.outfiles[1], s.outform == 3);
    if (exists(io, s.outfiles[1])) {
      if (same_file(s.outfiles[1], s.infiles[1])) {
        line(io, msg::same_as_pedigree);
        continue;
      }
      line(io, msg::already_exists);
      line(io, msg::overwrite_question);
      if (!ask_yes(io, s.overwrite_answer)) continue;
      if (!writable_or_say_so(io, s.outfiles[1])) continue;
      // Replaced only once the new results are complete.
      io.agree_to_replace(s.outfiles[1]);
      return;
    }
    if (!writable_or_say_so(io, s.outfiles[1])) continue;
    return;
  }
}

// Step 5: false sends the dialogue back to step 4.
bool check_sorted_file(Io& io, RunSettings& s) {
  derive_sorted_name(s.outfiles[1], s.outfiles[2]);
  if (s.outfiles[1].trimmed().size() > 50) io.diagnostic(cut_sorted_name_note(s.outfiles[2].trimmed()));
  if (same_file(s.outfiles[2], s.infiles[1])) {
    line(io, msg::same_as_pedigree);
    return false;
  }
  if (same_file(s.outfiles[2], s.outfiles[1])) {
    line(io, msg::same_as_result1, msg::same_name_tail);
    return false;
  }
  if (!exists(io, s.outfiles[2])) return true;
  line(io, msg::sorted_exists1, msg::sorted_exists2);
  line(io, msg::overwrite_question);
  TextField answer(1);
  if (!ask_yes(io, answer)) return false;
  if (!writable_or_say_so(io, s.outfiles[2])) return false;
  io.agree_to_replace(s.outfiles[2]);
  return true;
}

// Step 7: false sends the dialogue back to step 4.
bool ask_pair_file(Io& io, RunSettings& s) {
  for (;;) {
    line(io, msg::pair_prompt);
    io.readfree(console_in, {&s.infiles[2]});
    const bool there = exists_as_input(io, s.infiles[2]);
    const bool serves = there && serves_as_input(io, s.infiles[2], true);
    if (there) note_cut_answer(io, s.infiles[2]);
    if (!serves) {
      line(io, msg::no_such_file);
      if (!there) io.diagnostic(not_found_note(s.infiles[2].trimmed()));
      continue;
    }
    if (same_file(s.infiles[2], s.infiles[1])) {
      line(io, msg::same_as_pedigree);
      continue;
    }
    if (same_file(s.outfiles[1], s.infiles[2]) || (s.outform == 3 && same_file(s.outfiles[2], s.infiles[2]))) {
      line(io, msg::result_same_as_pair1, msg::same_name_tail);
      return false;
    }
    return true;
  }
}

// Step 8.
void ask_relationship_result_file(Io& io, RunSettings& s) {
  TextField& name = s.outfiles[3];
  for (;;) {
    read_output_name(io, msg::relationship_result_prompt, name, false);
    const bool there = exists(io, name);
    if (there && same_file(name, s.infiles[1])) {
      line(io, msg::same_as_pedigree);
      continue;
    }
    if (there && same_file(name, s.infiles[2])) {
      line(io, msg::same_as_pair);
      continue;
    }
    if (same_file(name, s.outfiles[1]) || (s.outform == 3 && same_file(name, s.outfiles[2]))) {
      line(io, msg::same_as_result1, msg::same_name_tail);
      continue;
    }
    if (there) {
      line(io, msg::already_exists);
      line(io, msg::overwrite_question);
      TextField answer(1);
      if (!ask_yes(io, answer)) continue;
      if (!writable_or_say_so(io, name)) continue;
      io.agree_to_replace(name);
      return;
    }
    if (!writable_or_say_so(io, name)) continue;
    return;
  }
}

}  // namespace

bool derive_sorted_name(const TextField& result_name, TextField& sorted_name) {
  const std::string_view first50 = result_name.view().substr(0, 50);
  const auto last = first50.find_last_not_of(' ');
  if (last == std::string_view::npos) return false;
  std::string name(first50.substr(0, last + 1));
  name += ".SORT";
  sorted_name.assign(name);
  return true;
}

bool same_file(const TextField& a, const TextField& b) {
  if (a == b) return true;
  const std::string na = platform::final_target(std::string(a.trimmed()));
  const std::string nb = platform::final_target(std::string(b.trimmed()));
  if (na.empty() || nb.empty()) return false;
  const auto ia = platform::file_info(na), ib = platform::file_info(nb);
  if (ia && ib) return ia->device == ib->device && ia->inode == ib->inode;
  if (ia || ib) return false;
  const auto ca = platform::canonical_location(na), cb = platform::canonical_location(nb);
  return ca && cb && *ca == *cb;
}

void run_dialogue(Io& io, RunSettings& s) {
  ask_pedigree_file(io, s);
  ask_parent_option(io, s);
  ask_output_form(io, s);
  for (;;) {
    // Back at step 4, every earlier consent to lose a file is taken back.
    io.forget_agreements();
    ask_result_file(io, s);
    if (s.outform == 3 && !check_sorted_file(io, s)) continue;
    line(io, msg::relationship_question);
    if (!ask_yes(io, s.relationship_answer)) return;
    if (!ask_pair_file(io, s)) continue;
    ask_relationship_result_file(io, s);
    return;
  }
}

}  // namespace inb
