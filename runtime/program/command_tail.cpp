/*
 * Joins the program's arguments into one string, cuts it again at blanks and commas, and spreads
 * the pieces over the option slots. Word boundaries set by the shell do not survive this: one
 * argument holding "a b" becomes two. The options are touched after the split has succeeded, and
 * interpretOptions runs last because it works on the filled slots.
 */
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

void takeOptions(const std::vector<std::string>& args, Options* options) {
  std::array<bool, kOptionCount> set{};
  for (std::string& s : options->slots) s.clear();
  // Positional arguments wait until the named ones have claimed their slots: in "5 X=3" the 5 goes
  // to V. The pointers stay valid because args is not changed here.
  std::vector<const std::string*> remaining;
  for (const std::string& arg : args) {
    if (!arg.empty() && arg[0] == '/') {
      for (char c : arg) {
        int i = optionIndex(c);
        if (i < 0) continue;
        options->slots[static_cast<size_t>(i)].assign(1, ' ');
        set[static_cast<size_t>(i)] = true;
      }
      continue;
    }
    int i = arg.empty() ? -1 : optionIndex(arg[0]);
    if (i < 0) {
      remaining.push_back(&arg);
      continue;
    }
    size_t eq = arg.find('=');
    std::string value =
        eq == std::string::npos ? std::string() : arg.substr(eq + 1, kOptionSlotSize);
    options->slots[static_cast<size_t>(i)] = value.empty() ? " " : value;
    set[static_cast<size_t>(i)] = true;
  }
  size_t next = 0;
  for (const std::string* arg : remaining) {
    while (next < kOptionCount && set[next]) ++next;
    if (next >= kOptionCount) break;
    options->slots[next] = arg->substr(0, kOptionSlotSize);
    set[next] = true;
  }
}

bool parseCommandTail(std::string_view tail, Options* options) {
  std::vector<std::string> args;
  if (!splitCommandTail(tail, &args)) return false;
  takeOptions(args, options);
  interpretOptions(options);
  return true;
}

}  // namespace hv::runtime
