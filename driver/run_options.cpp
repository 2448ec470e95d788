/*
 * Turns the arguments of a run without questions into a RunOptions, or into an exit status when
 * there is nothing to run. One argument that names an option in the table is enough to choose this
 * path; otherwise all of them go to handle_arguments. The table says for each option what kind of
 * value it takes and which RunOptions member receives it, so a single loop parses them all. Rules
 * that span several options are checked after that loop. The first breach throws, and
 * read_command_line turns it into one message and exit_command_line.
 */
#include "driver/run_options.hpp"

#include <array>
#include <vector>

#include "driver/arguments.hpp"
#include "support/records/text_field.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

// An empty word marks an unused slot of the fixed-size choices array; code that walks the array
// must skip it.
struct Choice {
  std::string_view word;
  std::int32_t value;
};

// An option: its name, whether it takes a value, and where it goes.
struct OptionSpec {
  std::string_view name;
  enum { file, choice, flag } kind;
  std::string RunOptions::*text = nullptr;     // file
  // Null for --format too: its result is a bool, so options_of stores it in csv by a branch of its
  // own.
  std::int32_t RunOptions::*number = nullptr;  // choice
  std::array<Choice, 3> choices{};             // choice
  bool RunOptions::*on = nullptr;              // flag
};

const std::array<OptionSpec, 11>& option_specs() {
  // The entries are positional, so a flag must pass nullptr, nullptr and {} to reach its last
  // member.
  static const std::array<OptionSpec, 11> specs{{
      {"--pedigree", OptionSpec::file, &RunOptions::pedigree},
      {"--unlisted", OptionSpec::choice, nullptr, &RunOptions::parentopt, {{{"ignore", 1}, {"common", 2}}}},
      {"--output", OptionSpec::file, &RunOptions::output},
      {"--order", OptionSpec::choice, nullptr, &RunOptions::outform, {{{"file", 1}, {"sorted", 2}, {"both", 3}}}},
      {"--pairs", OptionSpec::file, &RunOptions::pairs},
      {"--relationships", OptionSpec::file, &RunOptions::relationships},
      {"--overwrite", OptionSpec::flag, nullptr, nullptr, {}, &RunOptions::overwrite},
      {"--matings", OptionSpec::file, &RunOptions::matings},
      {"--mating-results", OptionSpec::file, &RunOptions::mating_results},
      {"--format", OptionSpec::choice, nullptr, nullptr, {{{"fixed", 0}, {"csv", 1}}}},
      {"--summary", OptionSpec::file, &RunOptions::summary},
  }};
  return specs;
}

// The option an argument names ("--name" or "--name=value"), or null.
const OptionSpec* option_named(std::string_view argument) {
  // Without '=' the find gives npos and the whole argument is the name; "--order=both" is cut to
  // "--order".
  const std::string_view name = argument.substr(0, argument.find('='));
  for (const OptionSpec& option : option_specs())
    if (option.name == name) return &option;
  return nullptr;
}

// Not derived from std::exception, so only the handler in read_command_line that names it takes
// it.
class WrongCommandLine {
 public:
  std::string why;
};

[[noreturn]] void wrong(std::string why) { throw WrongCommandLine{std::move(why)}; }

std::string choices_text(const OptionSpec& option) {
  std::string text;
  for (const Choice& c : option.choices) {
    if (c.word.empty()) continue;
    if (!text.empty()) text += " or ";
    text += c.word;
  }
  return text;
}

RunOptions options_of(std::span<const std::string_view> arguments) {
  RunOptions o;
  // Views of the names in the static table, not of the arguments, so both spellings of an option
  // compare equal.
  std::vector<std::string_view> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const OptionSpec* option = option_named(argument);
    if (option == nullptr)
      wrong("the argument '" + std::string(argument) +
            "' is no option of a run without questions (inbreed --help lists them)");
    for (std::string_view s : seen)
      if (s == option->name) wrong(std::string(option->name) + " is given twice");
    seen.push_back(option->name);
    const auto equals = argument.find('=');
    if (option->kind == OptionSpec::flag) {
      if (equals != std::string_view::npos) wrong(std::string(option->name) + " takes no value");
      o.*(option->on) = true;
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as the value whatever it looks like, even another option's
      // name, and the loop then skips it.
      value = arguments[++i];
    } else {
      wrong(std::string(option->name) +
            (option->kind == OptionSpec::file ? " needs a file name" : " needs a value: " + choices_text(*option)));
    }
    if (option->kind == OptionSpec::file) {
      // Serves only to find an empty or all-blank name; the value is stored whole, and its blanks
      // count towards the length limit.
      const auto last = value.find_last_not_of(' ');
      if (last == std::string_view::npos)
        wrong(std::string(option->name) + " needs a file name; the name given is blank");
      if (value.size() > file_name_length)
        wrong(std::string(option->name) + " " + std::string(value) + ": a file name may have at most " +
              std::to_string(file_name_length) + " bytes");
      o.*(option->text) = std::string(value);
      continue;
    }
    const Choice* found = nullptr;
    // Without the test for an empty word, "--unlisted=" would match the unused third slot and
    // store 0. "--order=both" matches the third entry and sets outform to 3.
    for (const Choice& c : option->choices)
      if (!c.word.empty() && c.word == value) found = &c;
    if (found == nullptr)
      wrong(std::string(option->name) + ": '" + std::string(value) + "' is no choice; give " + choices_text(*option));
    if (option->number != nullptr)
      o.*(option->number) = found->value;
    else
      o.csv = found->value == 1;
  }
  auto given = [&](std::string_view name) {
    for (std::string_view s : seen)
      if (s == name) return true;
    return false;
  };
  if (!given("--pedigree"))
    wrong("a run without questions needs --pedigree FILE (the pedigree file); without options the program asks");
  if (!given("--unlisted"))
    wrong(
        "--unlisted ignore|common is needed: how to treat parents that are not listed as animals (ignore: as "
        "unknown parents; common: a number used twice or more as a common base parent)");
  if (!given("--output")) wrong("--output FILE is needed: the inbreeding result file");
  // Unequal means just one of the two was given; both or neither pass.
  if (given("--pairs") != given("--relationships"))
    wrong(given("--pairs") ? "--pairs needs --relationships FILE, the relationship result file"
                           : "--relationships needs --pairs FILE, the pair file");
  if (given("--matings") != given("--mating-results"))
    wrong(given("--matings") ? "--matings needs --mating-results FILE, the file for the matings' coefficients"
                             : "--mating-results needs --matings FILE, the mating list");
  return o;
}

void put(int fd, std::string_view text) { platform::write_all(fd, text.data(), text.size()); }

}  // namespace

CommandLine read_command_line(std::span<const std::string_view> arguments, int out_fd, int err_fd) {
  bool scripted = false;
  for (const std::string_view a : arguments)
    if (a != "--version" && a != "--help" && option_named(a) != nullptr) scripted = true;
  // No option of the table was named, so the answer is whatever handle_arguments returns, with no
  // RunOptions.
  if (!scripted) return {handle_arguments(arguments, out_fd, err_fd), std::nullopt};
  // Either word wins over the options wherever it stands, even as another option's value, and is
  // handed on alone so that the other arguments are not looked at.
  for (const std::string_view a : arguments)
    if (a == "--version" || a == "--help") return {handle_arguments(std::span(&a, 1), out_fd, err_fd), std::nullopt};
  try {
    return {std::nullopt, options_of(arguments)};
  } catch (const WrongCommandLine& w) {
    put(err_fd, "inbreed: " + w.why + "; nothing was computed\n");
    return {exit_command_line, std::nullopt};
  }
}

}  // namespace inb
