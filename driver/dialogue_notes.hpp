#pragma once
// The diagnostics of the dialogue (standard error): what the program made of
// an answer, and what to do about it.
#include <optional>
#include <string>
#include <string_view>

#include "support/text_field.hpp"

namespace inb {

// A pedigree or pair file name that names no file: the name as read, and how
// to type a name with blanks, commas or slashes.
std::string not_found_note(std::string_view name_as_read);

// A yes-or-no answer that was neither Y nor N (or no answer at all): what it
// was taken as.  nullopt for Y, y, N and n.
std::optional<std::string> yes_no_note(const TextField& answer);

// A result file name that cannot be written: a folder that does not exist,
// or a file or folder that the user may not write.  target is the file the
// name stands for (its final target when the name is a link).
std::string not_writable_note(std::string_view name, std::string_view target);

// A name that the record layer refuses.
std::string refused_name_note(std::string_view name);

// A result file name whose file is written beside it under a temporary name
// that cannot be made there: the folder is not writable, or that name would
// be too long.
std::string no_temporary_note(std::string_view name, std::string_view target, bool name_too_long);

}  // namespace inb
