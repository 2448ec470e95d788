/*
 * Words the diagnostics of the dialogue and holds the small tests of names and answers that go
 * with them. The functions write nothing and end nothing: they return text, a yes or no, or
 * nullopt for "nothing to say", and the dialogue passes the text to Io::diagnostic or to its
 * refusal of an option. Some work on the characters alone, while others ask the platform layer
 * about the file or its folder. No state is kept between calls.
 */
#include "driver/dialogue_notes.hpp"

#include <algorithm>

#include "support/console/diagnostic_text.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

// Starts in lower case because not_found_note and cut_answer_note put it after a semicolon.
constexpr std::string_view quote_hint =
    "a name typed without quotation marks ends at a blank, a comma or a slash: type such a name between "
    "quotation marks, for example \"C:/my data/ped.txt\" or \"/home/me/ped.txt\"";

}  // namespace

// An empty name gets its own wording, since quoting it would show only a pair of quotation marks.
std::string not_found_note(std::string_view name_as_read) {
  if (name_as_read.empty()) return "no file name was read from the answer; " + std::string(quote_hint);
  return "there is no file \"" + shown_bytes(name_as_read) + "\" (the name as read from the answer); " +
         std::string(quote_hint);
}

// Silent for a plain Y or N in either case. Otherwise it says how the answer is taken, judged by
// its first byte: "x" is reported as N. The wording must agree with RunSettings::is_yes, which
// makes the actual decision in ask_yes.
std::optional<std::string> yes_no_note(const TextField& answer) {
  const std::string_view a = answer.trimmed();
  if (a == "Y" || a == "y" || a == "N" || a == "n") return std::nullopt;
  if (a.empty()) return "no answer was read (a comma or a slash): it is taken as N (no)";
  const bool yes = a[0] == 'Y' || a[0] == 'y';
  return "the answer beginning with \"" + shown_bytes(a.substr(0, 1)) + "\" is neither Y nor N: it is taken as " +
         (yes ? "Y (yes)" : "N (no)");
}

// Called once platform::may_write has said no; it only looks for the reason. The tests run from
// the folder to the file, so the first obstacle on the path is the one named, and the last
// sentence is what remains when none was found.
std::string not_writable_note(std::string_view name, std::string_view target) {
  // Said of the name as given; the tests are of the file it stands for.
  const std::string said = "cannot write " + std::string(name) +
                           (target != name ? " (a link to " + std::string(target) + ")" : std::string());
  const std::string folder = folder_of(target);
  // An empty folder means that the name has no folder part, so there is no folder to test.
  if (!folder.empty()) {
    const auto info = platform::file_info(folder);
    if (!info) return said + ": the folder " + folder + " does not exist; give a name in an existing folder";
    if (!info->directory) return said + ": " + folder + " is not a folder; give another name";
  }
  const auto info = platform::file_info(std::string(target));
  if (info && info->directory) return said + ": it is a folder; give a file name";
  return said + ": the file or its folder is not writable; give another name";
}

bool holds_control_character(std::string_view name) {
  // The cast matters where char is signed: a byte such as 0x83 of a Japanese name would be -125,
  // below 0x20, and the name would be refused.
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string control_character_note(std::string_view name) {
  return "the file name \"" + shown_bytes(name) +
         "\" is refused: it holds a control character (a tab, a NUL byte or another byte below 0x20, shown as "
         "\\xNN); type the name without it";
}

// Takes quotation marks off, so that "my data.txt" typed between them names my data.txt. Without
// them only the padding at the end goes: blanks in front stay part of the name.
std::string output_name_as_meant(std::string_view typed) {
  std::string_view name = typed;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  // Blanks in front are skipped only to find an opening quotation mark. A tab in front is not
  // skipped, so it stays in the name and the control character test of read_output_name refuses
  // it.
  std::string_view bare = name;
  while (!bare.empty() && bare.front() == ' ') bare.remove_prefix(1);
  // The size test keeps a lone quotation mark from counting as both the opening and the closing
  // one, where size - 2 would wrap around.
  if (bare.size() >= 2 && (bare.front() == '"' || bare.front() == '\'') && bare.back() == bare.front())
    return std::string(bare.substr(1, bare.size() - 2));
  return std::string(name);
}

// Looks only for a byte order mark, so UTF-16 text without one is not recognised. A file that
// cannot be opened gives false too.
bool starts_as_utf16(const std::string& name) {
  const int fd = platform::open_read(name);
  if (fd < 0) return false;
  char first[2];
  const long got = platform::read_at(fd, first, 2, 0);
  platform::close_fd(fd);
  // The count is tested first: with a file of fewer than two bytes, the array is not fully set.
  return got == 2 && ((first[0] == '\xFF' && first[1] == '\xFE') || (first[0] == '\xFE' && first[1] == '\xFF'));
}

std::string utf16_note(std::string_view name) {
  return std::string(name) +
         " is UTF-16 text (\"Unicode text\" of a spreadsheet or an editor), which the program cannot read: save it "
         "as plain text (ANSI/Shift-JIS or UTF-8; from a spreadsheet as CSV or \"Text (Tab delimited)\") and give "
         "that file";
}

// Compares lengths, not characters, after taking blanks, tabs and an enclosing pair of quotation
// marks off the answer. Typed my data.txt and read as "my", 2 is less than 11 and the note
// appears; typed between quotation marks, both are 11 and there is none.
std::optional<std::string> cut_answer_note(std::string_view name_as_read, std::string_view typed) {
  std::string_view answer = typed;
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.remove_suffix(1);
  while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) answer.remove_prefix(1);
  if (answer.size() >= 2 && (answer.front() == '"' || answer.front() == '\'') && answer.back() == answer.front())
    answer = answer.substr(1, answer.size() - 2);
  if (name_as_read.size() >= answer.size()) return std::nullopt;
  return "note: the name was read as \"" + shown_bytes(name_as_read) + "\" from the answer \"" +
         shown_bytes(typed) + "\"; " + std::string(quote_hint);
}

// Does not test the length itself: check_sorted_file asks for this note only when the result name
// exceeds 50 characters.
std::string cut_sorted_name_note(std::string_view sorted_name) {
  return "note: the inbreeding result file name is longer than 50 characters: the sorted results go to \"" +
         shown_bytes(sorted_name) +
         "\" (its first 50 characters and .SORT); give a shorter name to have the whole name and .SORT";
}

// The caller passes the cause: a temporary name that would be too long, or else a folder that does
// not take a new file. Both texts explain the temporary file, which the user never named.
std::string no_temporary_note(std::string_view name, std::string_view target, bool name_too_long) {
  const std::string said = "cannot write " + std::string(name) +
                           (target != name ? " (a link to " + std::string(target) + ")" : std::string());
  if (name_too_long)
    return said + ": the results are written beside it under a temporary name (" + std::string(target) +
           ".tmp-...) that would be longer than a file name may be there; give a shorter name";
  const std::string folder = folder_of(target);
  return said + ": the results are written beside it and then take its name, but the folder " +
         (folder.empty() ? std::string(".") : folder) + " is not writable; give a name in a folder you may write";
}

// Tests nothing itself: callers ask name_refused first, so a change to that rule needs this
// wording changed too.
std::string refused_name_note(std::string_view name) {
  return "the file name '" + std::string(name) +
         "' is refused: a slash or backslash follows a blank or is followed by a slash; give the name without "
         "them (a blank before a folder separator, or a doubled separator)";
}

}  // namespace inb
