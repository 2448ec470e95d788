#pragma once
// The diagnostics of the dialogue (standard error): what the program made of
// an answer, and what to do about it.
#include <optional>
#include <string>
#include <string_view>

#include "support/records/text_field.hpp"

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

// Whether a name holds a control character (a byte below 0x20: a tab, a NUL
// byte, ...), which no file name of the program's files may hold.
bool holds_control_character(std::string_view name);

// A result file name that holds a control character.
std::string control_character_note(std::string_view name);

// A result file name as typed, as the program takes it: without the blanks
// and tabs at its end; when, without the blanks around it, it begins and ends
// with the same quotation mark (" or '), the text between them.
std::string output_name_as_meant(std::string_view typed);

// Whether the named file begins with a UTF-16 byte-order mark (FF FE or FE FF).
bool starts_as_utf16(const std::string& name);

// A pedigree or pair file of UTF-16 text: save it as plain text.
std::string utf16_note(std::string_view name);

// The name read from an answer at step 1 or 7, when the answer as typed (its
// line) holds more than the name: the name as read and how to quote.
// nullopt when the name is the whole answer (quotation marks aside).
std::optional<std::string> cut_answer_note(std::string_view name_as_read, std::string_view typed);

// Under form 3, an inbreeding result name of more than 50 characters: the
// name that the sorted results get.
std::string cut_sorted_name_note(std::string_view sorted_name);

// A result file name whose file is written beside it under a temporary name
// that cannot be made there: the folder is not writable, or that name would
// be too long.
std::string no_temporary_note(std::string_view name, std::string_view target, bool name_too_long);

}  // namespace inb
