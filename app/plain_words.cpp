#include "app/plain_words.h"

namespace hv::app {

std::string stoppedText(const std::string& where) {
  return "hvconv: stopped " + where + "; run hvconv again in this directory to finish the work\n";
}

}  // namespace hv::app
