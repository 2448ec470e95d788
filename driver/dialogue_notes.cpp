#include "driver/dialogue_notes.hpp"

#include "support/diagnostic_text.hpp"
#include "support/platform.hpp"

namespace inb {
namespace {

constexpr std::string_view quote_hint =
    "a name typed without quotation marks ends at a blank, a comma or a slash: type such a name between "
    "quotation marks, for example \"C:/my data/ped.txt\" or \"/home/me/ped.txt\"";

}  // namespace

std::string not_found_note(std::string_view name_as_read) {
  if (name_as_read.empty()) return "no file name was read from the answer; " + std::string(quote_hint);
  return "there is no file \"" + shown_bytes(name_as_read) + "\" (the name as read from the answer); " +
         std::string(quote_hint);
}

std::optional<std::string> yes_no_note(const TextField& answer) {
  const std::string_view a = answer.trimmed();
  if (a == "Y" || a == "y" || a == "N" || a == "n") return std::nullopt;
  if (a.empty()) return "no answer was read (a comma or a slash): it is taken as N (no)";
  const bool yes = a[0] == 'Y' || a[0] == 'y';
  return "the answer beginning with \"" + shown_bytes(a.substr(0, 1)) + "\" is neither Y nor N: it is taken as " +
         (yes ? "Y (yes)" : "N (no)");
}

std::string not_writable_note(std::string_view name, std::string_view target) {
  // Said of the name as given; the tests are of the file it stands for.
  const std::string said = "cannot write " + std::string(name) +
                           (target != name ? " (a link to " + std::string(target) + ")" : std::string());
  const std::string folder = folder_of(target);
  if (!folder.empty()) {
    const auto info = platform::file_info(folder);
    if (!info) return said + ": the folder " + folder + " does not exist; give a name in an existing folder";
    if (!info->directory) return said + ": " + folder + " is not a folder; give another name";
  }
  const auto info = platform::file_info(std::string(target));
  if (info && info->directory) return said + ": it is a folder; give a file name";
  return said + ": the file or its folder is not writable; give another name";
}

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

std::string refused_name_note(std::string_view name) {
  return "the file name '" + std::string(name) +
         "' is refused: a slash or backslash follows a blank or is followed by a slash; give the name without "
         "them (a blank before a folder separator, or a doubled separator)";
}

}  // namespace inb
