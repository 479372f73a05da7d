#include "app/statements.h"

#include "app/plain_words.h"
#include "datafile/engine_hooks.h"
#include "datafile/key_build.h"
#include "datafile/records.h"

namespace hv::app {

void reportFailure(runtime::Failure f) {
  if (!f.diskFullFile.empty()) f.note = diskFullWords(f.diskFullFile);
  runtime::fatalError(f);
}

int openDataFile(datafile::FileDeclaration& decl, datafile::OpenPurpose purpose) {
  int returned = 0;
  stopIfFailed(datafile::tryOpenDataFile(decl, purpose, &returned));
  return returned;
}

int createDataFile(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryCreateDataFile(decl, &returned));
  return returned;
}

int closeDataFile(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryCloseDataFile(decl, &returned));
  return returned;
}

int eraseDataFile(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryEraseDataFile(decl, &returned));
  return returned;
}

int renameDataFile(datafile::FileDeclaration& decl, const std::string& newName) {
  int returned = 0;
  stopIfFailed(datafile::tryRenameDataFile(decl, newName, &returned));
  return returned;
}

void commitDataFile(datafile::OpenFile& file) { stopIfFailed(datafile::tryCommitDataFile(file)); }

void setSequence(datafile::FileDeclaration& decl) { stopIfFailed(datafile::trySetSequence(decl)); }

void setKeySequence(datafile::FileDeclaration& decl, int key) {
  stopIfFailed(datafile::trySetKeySequence(decl, key));
}

int nextRecord(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryNextRecord(decl, &returned));
  return returned;
}

int getByKey(datafile::FileDeclaration& decl, int key) {
  int returned = 0;
  stopIfFailed(datafile::tryGetByKey(decl, key, &returned));
  return returned;
}

int addRecord(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryAddRecord(decl, &returned));
  return returned;
}

int appendRecord(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryAppendRecord(decl, &returned));
  return returned;
}

int endOfFile(datafile::FileDeclaration& decl) {
  bool atEnd = true;
  stopIfFailed(datafile::tryEndOfFile(decl, &atEnd));
  return atEnd ? 1 : 0;
}

uint32_t liveRecordCount(datafile::FileDeclaration& decl) {
  uint32_t count = 0;
  stopIfFailed(datafile::tryLiveRecordCount(decl, &count));
  return count;
}

int buildKeys(datafile::FileDeclaration& decl) {
  int returned = 0;
  stopIfFailed(datafile::tryBuildKeys(decl, &returned));
  return returned;
}

void closeAllOpenFiles() { stopIfFailed(datafile::tryCloseAllOpenFiles()); }

void installEngineHooks() {
  datafile::installEngineHooks([](const runtime::Failure& f) { reportFailure(f); });
}

}  // namespace hv::app
