#include "driver/dialogue.hpp"

#include <string>

#include "driver/dialogue_notes.hpp"
#include "driver/run_options.hpp"
#include "support/console/messages.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

void line(Io& io, const Message& text) { io.writefixed(console_out, layouts::A, {text}); }
void line(Io& io, const Message& a, const Message& b) { io.writefixed(console_out, layouts::A_A, {a, b}); }

// Where the steps get their answers, and what becomes of an answer that the
// dialogue would not take: on the console the step writes its lines and asks
// again; in a run without questions the command line gave the answers, and
// where the dialogue would ask again the run ends before anything is
// computed (status 2), with a diagnostic naming the option and the reason.
struct Turns {
  Io& io;
  const RunOptions* options = nullptr;  // null: the console dialogue

  bool console() const { return options == nullptr; }
  // In a run without questions, ends it: option (with the name given) and why.
  void refuse(std::string_view option, const TextField& name, const std::string& why) const {
    if (console()) return;
    io.diagnostic(std::string(option) + " " + std::string(name.trimmed()) + ": " + why +
                  "; nothing was computed");
    io.stoprun(exit_command_line);
  }
};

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
// link) and create its temporary file beside it, and is it, when it exists,
// a regular file?  When not, a diagnostic and the step starts again.
bool writable_or_say_so(const Turns& t, std::string_view option, const TextField& name) {
  const std::string given(name.trimmed());
  const std::string target = platform::final_target(given);
  const auto info = platform::file_info(target);
  std::string why;
  // The results are written beside the file under a temporary name, which
  // then takes the file's name: its folder must take that name too.
  platform::Beside beside = platform::Beside::allowed;
  if (info && info->kind != platform::FileKind::regular)
    why = "cannot write " + given + ": it is " + platform::kind_text(info->kind) +
          ", not a regular file; give another name";
  else if (!platform::may_write(target))
    why = not_writable_note(given, target);
  else if ((beside = platform::temporary_allowed(target)) != platform::Beside::allowed)
    why = no_temporary_note(given, target, beside == platform::Beside::name_too_long);
  else
    return true;
  t.refuse(option, name, why);
  t.io.diagnostic(why);
  return false;
}

// An input name that exists but cannot serve as that input counts as no file
// of that name: a diagnostic says what it is.  The pair file is read once, so
// a pipe serves for it.  A file of UTF-16 text cannot serve either.
bool serves_as_input(const Turns& t, std::string_view option, const TextField& name, bool pipe_serves) {
  const std::string given(name.trimmed());
  const auto info = platform::file_info(given);
  if (!info) return true;
  if (info->kind == platform::FileKind::regular) {
    if (!starts_as_utf16(given)) return true;
    t.refuse(option, name, "it is UTF-16 text; save it as plain text (ANSI/Shift-JIS or UTF-8)");
    t.io.diagnostic(utf16_note(given));
    return false;
  }
  if (pipe_serves && info->kind == platform::FileKind::pipe) return true;
  t.refuse(option, name,
           std::string("it is ") + platform::kind_text(info->kind) + ", not a regular file that can be read");
  t.io.diagnostic(given + " is " + platform::kind_text(info->kind) + ", not a regular file that can be read");
  return false;
}

// An input name as read: a name holding a control character (a byte below
// 0x20) names no file.
bool exists_as_input(Io& io, const TextField& name) {
  return !holds_control_character(name.trimmed()) && exists(io, name);
}

// The name as read from the answer at step 1 or 7, when the answer holds
// more than the name: a note with how to quote a name.
void note_cut_answer(const Turns& t, const TextField& name) {
  if (!t.console()) return;
  if (const auto note = cut_answer_note(name.trimmed(), t.io.answer_typed())) t.io.diagnostic(*note);
}

// The overwrite question of an existing result file (its first line or
// lines written already on the console): on the console the answer, in a
// run without questions --overwrite.
bool agree_to_overwrite(const Turns& t, std::string_view option, const TextField& name, TextField& answer) {
  if (!t.console()) {
    if (!t.options->overwrite) t.refuse(option, name, "the file exists; give --overwrite to replace it");
    answer.assign("Y");
    return true;
  }
  line(t.io, msg::overwrite_question);
  return ask_yes(t.io, answer);
}

// Reads an output file name whole; a blank name (or, with blank_first50, one
// whose first 50 characters are blank) or a refused name asks again.  On the
// console, tabs at its end are padding like blanks, and a name between
// quotation marks is the text between them.
void read_output_name(const Turns& t, std::string_view option, const std::string* given, const Message& prompt,
                      TextField& name, bool blank_first50) {
  Io& io = t.io;
  for (;;) {
    if (t.console()) {
      line(io, prompt);
      io.readline(console_in, name);
      name.assign(output_name_as_meant(name.view()));
    } else {
      name.assign(*given);
    }
    const bool blank = blank_first50 ? name.view().substr(0, 50).find_first_not_of(' ') == std::string_view::npos
                                     : name.blank();
    if (blank) {
      t.refuse(option, name,
               blank_first50 ? "the first 50 characters of the name, which name the sorted result file, are blank"
                             : "the name is blank");
      continue;
    }
    if (name_refused(name.trimmed())) {
      t.refuse(option, name, refused_name_note(name.trimmed()));
      io.diagnostic(refused_name_note(name.trimmed()));
      continue;
    }
    if (holds_control_character(name.trimmed())) {
      t.refuse(option, name, control_character_note(name.trimmed()));
      io.diagnostic(control_character_note(name.trimmed()));
      continue;
    }
    return;
  }
}

// Step 1.
void ask_pedigree_file(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  for (;;) {
    if (t.console()) {
      line(io, msg::pedigree_prompt);
      io.readfree(console_in, {&s.infiles[1]});
    } else {
      s.infiles[1].assign(t.options->pedigree);
    }
    // The pedigree file is read several times: a pipe or a device cannot serve.
    const bool there = exists_as_input(io, s.infiles[1]);
    const bool serves = there && serves_as_input(t, "--pedigree", s.infiles[1], false);
    if (there) note_cut_answer(t, s.infiles[1]);
    if (serves) return;
    if (!there) t.refuse("--pedigree", s.infiles[1], "there is no such file");
    line(io, msg::no_such_file);
    if (!there) io.diagnostic(not_found_note(s.infiles[1].trimmed()));
  }
}

// Step 2.
void ask_parent_option(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  if (!t.console()) {
    s.parentopt = t.options->parentopt;
    return;
  }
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
void ask_output_form(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  if (!t.console()) {
    s.outform = t.options->outform;
    return;
  }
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
void ask_result_file(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  const std::string_view option = "--output";
  for (;;) {
    read_output_name(t, option, t.console() ? nullptr : &t.options->output, msg::result_prompt, s.outfiles[1],
                     s.outform == 3);
    if (exists(io, s.outfiles[1])) {
      if (same_file(s.outfiles[1], s.infiles[1])) {
        t.refuse(option, s.outfiles[1], "it is the pedigree file");
        line(io, msg::same_as_pedigree);
        continue;
      }
      if (t.console()) line(io, msg::already_exists);
      if (!agree_to_overwrite(t, option, s.outfiles[1], s.overwrite_answer)) continue;
      if (!writable_or_say_so(t, option, s.outfiles[1])) continue;
      // Replaced only once the new results are complete.
      io.agree_to_replace(s.outfiles[1]);
      return;
    }
    if (!writable_or_say_so(t, option, s.outfiles[1])) continue;
    return;
  }
}

// Step 5: false sends the dialogue back to step 4.
bool check_sorted_file(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  derive_sorted_name(s.outfiles[1], s.outfiles[2]);
  if (s.outfiles[1].trimmed().size() > 50) io.diagnostic(cut_sorted_name_note(s.outfiles[2].trimmed()));
  const std::string option = "--output (with --order both, the sorted result file " +
                             std::string(s.outfiles[2].trimmed()) + ")";
  if (same_file(s.outfiles[2], s.infiles[1])) {
    t.refuse(option, s.outfiles[1], "the sorted result file is the pedigree file");
    line(io, msg::same_as_pedigree);
    return false;
  }
  if (same_file(s.outfiles[2], s.outfiles[1])) {
    t.refuse(option, s.outfiles[1], "the sorted result file is the inbreeding result file");
    line(io, msg::same_as_result1, msg::same_name_tail);
    return false;
  }
  // A new sorted file may stand elsewhere than the inbreeding result file
  // (a name cut at 50 characters, a link): its folder is tested too.
  if (!exists(io, s.outfiles[2])) return writable_or_say_so(t, option, s.outfiles[2]);
  if (t.console()) line(io, msg::sorted_exists1, msg::sorted_exists2);
  TextField answer(1);
  if (!agree_to_overwrite(t, option, s.outfiles[1], answer)) return false;
  if (!writable_or_say_so(t, option, s.outfiles[2])) return false;
  io.agree_to_replace(s.outfiles[2]);
  return true;
}

// Step 7: false sends the dialogue back to step 4.
bool ask_pair_file(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  const std::string_view option = "--pairs";
  for (;;) {
    if (t.console()) {
      line(io, msg::pair_prompt);
      io.readfree(console_in, {&s.infiles[2]});
    } else {
      s.infiles[2].assign(t.options->pairs);
    }
    const bool there = exists_as_input(io, s.infiles[2]);
    const bool serves = there && serves_as_input(t, option, s.infiles[2], true);
    if (there) note_cut_answer(t, s.infiles[2]);
    if (!serves) {
      if (!there) t.refuse(option, s.infiles[2], "there is no such file");
      line(io, msg::no_such_file);
      if (!there) io.diagnostic(not_found_note(s.infiles[2].trimmed()));
      continue;
    }
    if (same_file(s.infiles[2], s.infiles[1])) {
      t.refuse(option, s.infiles[2], "it is the pedigree file");
      line(io, msg::same_as_pedigree);
      continue;
    }
    if (same_file(s.outfiles[1], s.infiles[2]) || (s.outform == 3 && same_file(s.outfiles[2], s.infiles[2]))) {
      t.refuse(option, s.infiles[2], same_file(s.outfiles[1], s.infiles[2])
                                         ? "it is the inbreeding result file of --output"
                                         : "it is the sorted result file of --output");
      line(io, msg::result_same_as_pair1, msg::same_name_tail);
      return false;
    }
    return true;
  }
}

// Step 8.
void ask_relationship_result_file(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  const std::string_view option = "--relationships";
  TextField& name = s.outfiles[3];
  for (;;) {
    read_output_name(t, option, t.console() ? nullptr : &t.options->relationships, msg::relationship_result_prompt,
                     name, false);
    const bool there = exists(io, name);
    if (there && same_file(name, s.infiles[1])) {
      t.refuse(option, name, "it is the pedigree file");
      line(io, msg::same_as_pedigree);
      continue;
    }
    if (there && same_file(name, s.infiles[2])) {
      t.refuse(option, name, "it is the pair file");
      line(io, msg::same_as_pair);
      continue;
    }
    if (same_file(name, s.outfiles[1]) || (s.outform == 3 && same_file(name, s.outfiles[2]))) {
      t.refuse(option, name, same_file(name, s.outfiles[1]) ? "it is the inbreeding result file of --output"
                                                            : "it is the sorted result file of --output");
      line(io, msg::same_as_result1, msg::same_name_tail);
      continue;
    }
    if (there) {
      if (t.console()) line(io, msg::already_exists);
      TextField answer(1);
      if (!agree_to_overwrite(t, option, name, answer)) continue;
      if (!writable_or_say_so(t, option, name)) continue;
      io.agree_to_replace(name);
      return;
    }
    if (!writable_or_say_so(t, option, name)) continue;
    return;
  }
}

// The steps in their order, with the dialogue's ways back to step 4.
void settle(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  ask_pedigree_file(t, s);
  ask_parent_option(t, s);
  ask_output_form(t, s);
  for (;;) {
    // Back at step 4, every earlier consent to lose a file is taken back.
    io.forget_agreements();
    ask_result_file(t, s);
    if (s.outform == 3 && !check_sorted_file(t, s)) continue;
    if (t.console()) {
      line(io, msg::relationship_question);
      if (!ask_yes(io, s.relationship_answer)) return;
    } else {
      s.relationship_answer.assign(t.options->pairs.empty() ? "N" : "Y");
      if (!s.relationship_yes()) return;
    }
    if (!ask_pair_file(t, s)) continue;
    ask_relationship_result_file(t, s);
    return;
  }
}

// The files that only the command line names: the mating list (an input like
// the pair file) and the results of the matings and the summary, which must
// be no other file of the run and are replaced only with --overwrite.
void check_extra_files(const Turns& t, RunSettings& s) {
  Io& io = t.io;
  const RunOptions& o = *t.options;
  s.csv = o.csv;
  struct Named {
    const TextField* name;
    const char* what;
  };
  std::vector<Named> others{{&s.infiles[1], "the pedigree file"}, {&s.outfiles[1], "the inbreeding result file"}};
  if (s.outform == 3) others.push_back({&s.outfiles[2], "the sorted result file"});
  if (s.relationship_yes()) {
    others.push_back({&s.infiles[2], "the pair file"});
    others.push_back({&s.outfiles[3], "the relationship result file"});
  }
  auto clash = [&](std::string_view option, const TextField& name) {
    for (const Named& other : others)
      if (same_file(name, *other.name)) t.refuse(option, name, std::string("it is ") + other.what);
  };
  if (!o.matings.empty()) {
    s.matings.assign(o.matings);
    const bool there = exists(io, s.matings);
    if (!there) t.refuse("--matings", s.matings, "there is no such file");
    serves_as_input(t, "--matings", s.matings, true);
    clash("--matings", s.matings);
    others.push_back({&s.matings, "the mating list"});
  }
  auto result_name = [&](std::string_view option, TextField& name, const std::string& given, const char* what) {
    name.assign(given);
    if (name_refused(name.trimmed())) t.refuse(option, name, refused_name_note(name.trimmed()));
    clash(option, name);
    if (exists(io, name)) {
      TextField answer(1);
      agree_to_overwrite(t, option, name, answer);
      writable_or_say_so(t, option, name);
      io.agree_to_replace(name);
    } else {
      writable_or_say_so(t, option, name);
    }
    others.push_back({&name, what});
  };
  if (!o.mating_results.empty())
    result_name("--mating-results", s.mating_results, o.mating_results, "the mating results file");
  if (o.summary == "-")
    s.summary.assign("-");
  else if (!o.summary.empty())
    result_name("--summary", s.summary, o.summary, "the summary file");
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

void run_dialogue(Io& io, RunSettings& s) { settle(Turns{io, nullptr}, s); }

void settle_without_questions(Io& io, RunSettings& s, const RunOptions& options) {
  const Turns t{io, &options};
  settle(t, s);
  check_extra_files(t, s);
}

}  // namespace inb
