#include "app/backup_reconcile.h"

#include "platform/child_program.h"

namespace hv::app {
namespace {

// The last line of a text, without its line end.
std::string lastLine(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

Reconciled reconcileWithBackup(const std::string& folder) {
  Reconciled r;
  const std::string byHand = "\"hvdat reconcile " + folder + " .\"";
  const std::string hvdat = platform::siblingProgram("hvdat");
  if (hvdat.empty()) {
    r.line = "hvconv: the new files were not reconciled with the backup: hvdat is not beside "
             "hvconv; " + byHand + " does it\n";
    return r;
  }
  std::string out;
  const int code = platform::runChildProgram({hvdat, "reconcile", folder, "."}, &out);
  // Its last line says whether every old record is in the new files, or
  // how many are not; a folder it could not read leaves no such line.
  const std::string said = lastLine(out);
  if (code == 0 && !said.empty()) {
    r.line = "hvconv: " + said + "\n";
  } else if (code == 1 && said.find(" not in the new files") != std::string::npos) {
    r.line = "hvconv: " + said + "; \"hvdat reconcile --list " + folder + " .\" names them\n";
    r.missing = true;
  } else {
    r.line = "hvconv: the new files were not reconciled with the backup (hvdat reconcile ended "
             "with " + (code < 0 ? std::string("a signal or could not start") :
                                    "exit code " + std::to_string(code)) +
             "); " + byHand + " shows why\n";
  }
  return r;
}

}  // namespace hv::app
