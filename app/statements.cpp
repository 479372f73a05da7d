/*
 * Wraps the data file engine's calls as statements that either succeed or end the program. The
 * engine hands back a failure as a value, and each wrapper passes it to stopIfFailed, which
 * reports it and does not return. Callers therefore see only the result codes of calls that
 * worked, such as 33 from NEXT, and need no failure check of their own.
 */
#include "app/statements.h"

#include "app/plain_words.h"
#include "datafile/engine_hooks.h"
#include "datafile/key_build.h"
#include "datafile/records.h"

namespace hv::app {
namespace {

// A statement with a result: the engine's call, given where to put it; a
// failure ends the program with its report.
template <typename T, typename Call>
T resultOf(Call call) {
  // The value starts as zero or false, so it is defined even if a call succeeds without setting
  // it.
  T result{};
  // The call is made inside the argument, so the result is filled before the failure is tested,
  // and the return is reached only on success.
  stopIfFailed(call(&result));
  return result;
}

}  // namespace

// The failure is taken by value so that the note can be changed without touching the caller's
// copy. The note is replaced only when a full disk's file is named; other failures keep theirs.
void reportFailure(runtime::Failure f) {
  if (!f.diskFullFile.empty()) f.note = diskFullWords(f.diskFullFile);
  runtime::fatalError(f);
}

int openDataFile(datafile::FileDeclaration& decl, datafile::OpenPurpose purpose) {
  return resultOf<int>([&](int* out) { return datafile::tryOpenDataFile(decl, purpose, out); });
}

int createDataFile(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryCreateDataFile(decl, out); });
}

int closeDataFile(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryCloseDataFile(decl, out); });
}

int eraseDataFile(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryEraseDataFile(decl, out); });
}

int renameDataFile(datafile::FileDeclaration& decl, const std::string& newName) {
  return resultOf<int>([&](int* out) { return datafile::tryRenameDataFile(decl, newName, out); });
}

void commitDataFile(datafile::OpenFile& file) { stopIfFailed(datafile::tryCommitDataFile(file)); }

void setSequence(datafile::FileDeclaration& decl) { stopIfFailed(datafile::trySetSequence(decl)); }

void setKeySequence(datafile::FileDeclaration& decl, int key) {
  stopIfFailed(datafile::trySetKeySequence(decl, key));
}

int nextRecord(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryNextRecord(decl, out); });
}

int getByKey(datafile::FileDeclaration& decl, int key) {
  return resultOf<int>([&](int* out) { return datafile::tryGetByKey(decl, key, out); });
}

int addRecord(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryAddRecord(decl, out); });
}

int appendRecord(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryAppendRecord(decl, out); });
}

int endOfFile(datafile::FileDeclaration& decl) {
  // The engine answers with a bool, turned here into the 1 or 0 that the program examines.
  return resultOf<bool>([&](bool* out) { return datafile::tryEndOfFile(decl, out); }) ? 1 : 0;
}

uint32_t liveRecordCount(datafile::FileDeclaration& decl) {
  return resultOf<uint32_t>([&](uint32_t* out) { return datafile::tryLiveRecordCount(decl, out); });
}

int buildKeys(datafile::FileDeclaration& decl) {
  return resultOf<int>([&](int* out) { return datafile::tryBuildKeys(decl, out); });
}

void closeAllOpenFiles() { stopIfFailed(datafile::tryCloseAllOpenFiles()); }

void installEngineHooks() {
  // A close made by the engine itself has no wrapper around it, so its failure reaches the same
  // report through this handler.
  datafile::installEngineHooks([](const runtime::Failure& f) { reportFailure(f); });
}

}  // namespace hv::app
