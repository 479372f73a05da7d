#include "runtime/program/command_tail.h"

#include <array>

namespace hv::runtime {
namespace {

// The cast keeps bytes above 127 from counting as blanks where char is signed.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string commandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

bool splitCommandTail(std::string_view tail, std::vector<std::string>* args) {
  args->clear();
  size_t i = 0;
  while (true) {
    while (i < tail.size() && isBlank(tail[i])) ++i;
    if (i >= tail.size()) break;
    std::string arg;
    while (i < tail.size() && !isBlank(tail[i]) && tail[i] != ',') arg += tail[i++];
    // A comma at the very end adds no empty argument: "5," gives just 5.
    if (i < tail.size() && tail[i] == ',') ++i;  // the comma ends it
    args->push_back(std::move(arg));
    if (args->size() > kMaxArguments) return false;
  }
  return true;
}

namespace {

enum class Form { kSwitchGroup, kLetter, kPositional };

// Where an argument goes: its form and, for a letter or a position, the
// slot it sets (-1 for a positional argument that finds no slot left).
struct Placement {
  Form form;
  int slot;
};

// The forms of the arguments and the slots they set, as takeOptions takes
// them: switch groups and letters first, wherever they stand, then the
// remaining arguments in their order into the slots still free.
std::vector<Placement> placeArguments(const std::vector<std::string>& args) {
  std::vector<Placement> placed;
  placed.reserve(args.size());
  std::array<bool, kOptionCount> set{};
  for (const std::string& arg : args) {
    if (!arg.empty() && arg[0] == '/') {
      for (char c : arg) {
        int i = optionIndex(c);
        if (i >= 0) set[static_cast<size_t>(i)] = true;
      }
      placed.push_back({Form::kSwitchGroup, -1});
      continue;
    }
    int i = arg.empty() ? -1 : optionIndex(arg[0]);
    if (i >= 0) set[static_cast<size_t>(i)] = true;
    placed.push_back({i >= 0 ? Form::kLetter : Form::kPositional, i});
  }
  size_t next = 0;
  for (Placement& p : placed) {
    if (p.form != Form::kPositional) continue;
    while (next < kOptionCount && set[next]) ++next;
    if (next < kOptionCount) {
      p.slot = static_cast<int>(next);
      set[next] = true;
    }
  }
  return placed;
}

bool isNumber(std::string_view value) {
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) value.remove_prefix(1);
  if (value.empty()) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isYesOrNo(std::string_view value) {
  return !value.empty() &&
         (value[0] == 'Y' || value[0] == 'y' || value[0] == 'N' || value[0] == 'n');
}

// Whether the option of a slot takes the value (not empty).
bool takesValue(int slot, std::string_view value) {
  switch (kOptionLetters[static_cast<size_t>(slot)]) {
    case 'X': return true;
    case 'V': return isNumber(value);
    default: return isYesOrNo(value);
  }
}

bool isSwitchGroupOfLetters(std::string_view arg) {
  bool letter = false;
  for (char c : arg) {
    if (c == '/') continue;
    if (optionIndex(c) < 0) return false;
    letter = true;
  }
  return letter;
}

bool understood(const std::string& arg, const Placement& p) {
  switch (p.form) {
    case Form::kSwitchGroup: return isSwitchGroupOfLetters(arg);
    case Form::kLetter: {
      if (arg.size() == 1) return true;
      if (arg[1] != '=') return false;  // "foo" is no F
      const std::string_view value = std::string_view(arg).substr(2);
      return value.empty() || takesValue(p.slot, value);
    }
    case Form::kPositional:
      if (arg.empty()) return true;
      // X is not used: a word that reaches it only by its place means nothing.
      if (p.slot < 0 || kOptionLetters[static_cast<size_t>(p.slot)] == 'X') return false;
      return takesValue(p.slot, arg);
  }
  return false;
}

}  // namespace

void takeOptions(const std::vector<std::string>& args, Options* options) {
  for (std::string& s : options->slots) s.clear();
  const std::vector<Placement> placed = placeArguments(args);
  for (size_t n = 0; n < args.size(); ++n) {
    const std::string& arg = args[n];
    const Placement& p = placed[n];
    if (p.form == Form::kSwitchGroup) {
      for (char c : arg) {
        int i = optionIndex(c);
        if (i >= 0) options->slots[static_cast<size_t>(i)].assign(1, ' ');
      }
    } else if (p.form == Form::kLetter) {
      size_t eq = arg.find('=');
      std::string value =
          eq == std::string::npos ? std::string() : arg.substr(eq + 1, kOptionSlotSize);
      options->slots[static_cast<size_t>(p.slot)] = value.empty() ? " " : value;
    } else if (p.slot >= 0) {
      options->slots[static_cast<size_t>(p.slot)] = arg.substr(0, kOptionSlotSize);
    }
  }
}

size_t firstArgumentNotUnderstood(const std::vector<std::string>& args) {
  const std::vector<Placement> placed = placeArguments(args);
  for (size_t n = 0; n < args.size(); ++n)
    if (!understood(args[n], placed[n])) return n;
  return args.size();
}

bool parseCommandTail(std::string_view tail, Options* options) {
  std::vector<std::string> args;
  if (!splitCommandTail(tail, &args)) return false;
  takeOptions(args, options);
  interpretOptions(options);
  return true;
}

}  // namespace hv::runtime
