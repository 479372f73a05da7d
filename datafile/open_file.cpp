#include "datafile/open_file.h"

namespace hv::datafile {

OpenFileHolder::OpenFileHolder() = default;

OpenFileHolder::~OpenFileHolder() {
  if (file_ && file_->isOpen() && file_->declaration != nullptr)
    closeDataFile(*file_->declaration);
}

OpenFile& openFileOf(FileDeclaration& decl) {
  auto& slot = decl.openFile.file_;
  if (!slot) {
    slot = std::make_unique<OpenFile>();
    slot->declaration = &decl;
  }
  return *slot;
}

int closeDataFile(FileDeclaration& decl) {
  OpenFile& file = openFileOf(decl);
  if (!file.isOpen()) return 37;
  file.state = OpenState::kClosed;
  return 0;
}

}  // namespace hv::datafile
