#pragma once
// The command line.  The program asks for its files in the dialogue; the only
// arguments it acts on are --version and --help.
#include <optional>
#include <span>
#include <string_view>

namespace inb {

// The program's name and version, as the packages are named.
std::string_view program_version();

// Acts on the arguments (without the program name): --version or --help
// writes its text to out_fd and gives the exit status 0, or 12 when the text
// cannot be written (the dialogue is not started); any other argument gets a note on err_fd that it is ignored, and
// nullopt tells the caller to run the dialogue as usual.
std::optional<int> handle_arguments(std::span<const std::string_view> arguments, int out_fd, int err_fd);

}  // namespace inb
