// The data file statements as the conversion's procedures use them: each
// calls the engine, which hands back its failure, and makes the fatal
// report of that failure here, at the program's edge, with the plain words
// hvconv's operator gets.  What a statement returns is the code the program
// examines (NEXT 0 or 33, GET 0 or 35, ADD 0 or 40, OPEN's code, ...).
#pragma once

#include <cstdint>
#include <string>

#include "datafile/declaration.h"
#include "datafile/open_file.h"
#include "runtime/base/failure.h"

namespace hv::app {

// The fatal report of a failure, with hvconv's words for a full disk when
// the failure names the file it kept from being written.
[[noreturn]] void reportFailure(runtime::Failure f);
// A failure ends the program with its report; success goes on.
inline void stopIfFailed(const runtime::Failure& f) {
  if (f) reportFailure(f);
}

// OPEN, CREATE, CLOSE, erase and rename: the statement's code.
int openDataFile(datafile::FileDeclaration& decl,
                 datafile::OpenPurpose purpose = datafile::OpenPurpose::kOpenStatement);
int createDataFile(datafile::FileDeclaration& decl);
int closeDataFile(datafile::FileDeclaration& decl);
int eraseDataFile(datafile::FileDeclaration& decl);
int renameDataFile(datafile::FileDeclaration& decl, const std::string& newName);
// Commits what was written to an open data file and its companions.
void commitDataFile(datafile::OpenFile& file);

// SET, NEXT (0 or 33), GET by key (0 or 35), ADD (0 or 40), APPEND (0),
// EOF (1 or 0) and the live-record count.
void setSequence(datafile::FileDeclaration& decl);
void setKeySequence(datafile::FileDeclaration& decl, int key);
int nextRecord(datafile::FileDeclaration& decl);
int getByKey(datafile::FileDeclaration& decl, int key);
int addRecord(datafile::FileDeclaration& decl);
int appendRecord(datafile::FileDeclaration& decl);
int endOfFile(datafile::FileDeclaration& decl);
uint32_t liveRecordCount(datafile::FileDeclaration& decl);

// BUILD of every key of a file: 0 or 40.
int buildKeys(datafile::FileDeclaration& decl);

// Closes every file the engine has open (--check between databases, the
// proof against a backup).
void closeAllOpenFiles();

// Connects the engine to the program at start (datafile/engine_hooks.h),
// with the fatal report for a failure of a close the engine makes on its
// own.
void installEngineHooks();

}  // namespace hv::app
