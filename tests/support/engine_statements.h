// The data file engine's statements as a test uses them where it expects
// them to succeed: each calls the engine and hands back the code the
// statement returns; a failure the engine hands back instead fails the test
// with the failure's text (its operation, code and system error) and gives
// its code.  A test of a failure calls the engine's try form itself and
// checks the failure (expectFailure).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "datafile/engine_hooks.h"
#include "datafile/key_build.h"
#include "datafile/key_file.h"
#include "datafile/key_tree.h"
#include "datafile/memo_file.h"
#include "datafile/open_file.h"
#include "datafile/records.h"
#include "runtime/base/failure.h"

namespace hv::testing_support {

// Success, or the failure's text for the test's message.
inline ::testing::AssertionResult succeeded(const runtime::Failure& f) {
  // A Failure tests true when it holds an error, so an empty one is the success case.
  if (!f) return ::testing::AssertionSuccess();
  // Returning an AssertionResult instead of a bool puts this text into the message of the
  // EXPECT_TRUE around the call, where a bare bool would show only that something was false.
  return ::testing::AssertionFailure()
         << "the engine failed: " << runtime::failureText(f, "  ")
         << " (system error " << f.systemError << ")";
}

// The failure has the code and the operation text given; a path may be
// given by its last component alone ("PEOPLE.K02" for /tmp/x/PEOPLE.K02).
inline ::testing::AssertionResult failedWith(const runtime::Failure& f, int code,
                                             const std::string& operation) {
  // With op "/tmp/x/PEOPLE.K02" (17 characters) and operation "PEOPLE.K02" (10), the last 10
  // characters agree and the one before them, op[6], is '/', so the name is accepted.
  // "/tmp/x/OLDPEOPLE.K02" ends the same way but has 'D' there and is refused. The size test comes
  // first because it has to be strictly longer for that index to exist; equal lengths are settled
  // by the plain comparison.
  const std::string& op = f.operation;
  const bool named = op == operation ||
                     (op.size() > operation.size() &&
                      op.compare(op.size() - operation.size(), operation.size(), operation) == 0 &&
                      op[op.size() - operation.size() - 1] == '/');
  // Both parts have to agree: the right code under another operation's text is still a mismatch,
  // and the message below then shows the wanted pair beside what came back.
  if (f.code == code && named) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "wanted " << operation << ": ERROR CODE:" << code << ", got "
         << (f ? runtime::failureText(f, "  ") : std::string("success"));
}

namespace detail {
// The expectation is non-fatal, so the test runs on after a failure and receives the failure's
// code in place of the statement's own. With a failure of code 8 and returned still 0, the result
// is 8, and a comparison in the test sees the error instead of a false success.
inline int codeOf(const runtime::Failure& f, int returned) {
  // The test framework reports the position of this line, not of the statement in the test, for
  // each wrapper that comes through here. The failure's text, or a SCOPED_TRACE in the test, is
  // what tells the calls apart.
  EXPECT_TRUE(succeeded(f));
  return f ? f.code : returned;
}
// A statement that returns a code: the engine's call, given where to put
// it.
template <typename Call>
int codeOf(Call call) {
  // Starts at 0, so an engine call that succeeds without storing a code counts as 0.
  int returned = 0;
  // The call is a statement of its own because it fills returned. Written as an argument beside
  // returned in the line below, the two could be evaluated in either order, and the old 0 might be
  // passed on.
  const runtime::Failure f = call(&returned);
  return codeOf(f, returned);
}
// A statement with a result of another kind: a failure fails the test.
template <typename T, typename Call>
T valueOf(Call call) {
  // Value-initialised, so a number is 0 if the engine fails before storing anything. T can't be
  // deduced from the callable, which is why it is the first template parameter and callers spell
  // it out.
  T result{};
  EXPECT_TRUE(succeeded(call(&result)));
  return result;
}
}  // namespace detail

namespace engine {

using datafile::FileDeclaration;
using datafile::OpenFile;

inline int openDataFile(FileDeclaration& d,
                        datafile::OpenPurpose purpose = datafile::OpenPurpose::kOpenStatement) {
  // The lambda captures by reference, which is sound because codeOf calls it before returning and
  // keeps no copy. The same holds for the other wrappers of this form. A non-zero code stored in
  // out doesn't fail the test by itself; only a returned Failure does, so a test has to compare
  // the code as well.
  return detail::codeOf([&](int* out) { return datafile::tryOpenDataFile(d, purpose, out); });
}
inline int createDataFile(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryCreateDataFile(d, out); });
}
inline int closeDataFile(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryCloseDataFile(d, out); });
}
inline int eraseDataFile(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryEraseDataFile(d, out); });
}
inline int renameDataFile(FileDeclaration& d, const std::string& newName) {
  return detail::codeOf([&](int* out) { return datafile::tryRenameDataFile(d, newName, out); });
}
// With no result to hand back, a failure shows only as a failed expectation, and the statements
// after it in the test still run. Their own failures may then be consequences of this one.
inline void commitDataFile(OpenFile& file) { EXPECT_TRUE(succeeded(datafile::tryCommitDataFile(file))); }
inline void pushWrites(OpenFile& file) { EXPECT_TRUE(succeeded(datafile::tryPushWrites(file))); }
inline void writeDataHeader(OpenFile& file, bool renewStamp) {
  EXPECT_TRUE(succeeded(datafile::tryWriteDataHeader(file, renewStamp)));
}
// The engine's hooks as a program installs them, a failure of a close the
// engine makes on its own ending the process with its fatal report.
inline void installEngineHooks() {
  // The datafile:: qualifier is needed: the bare name would find this wrapper, which takes no
  // argument. Unlike the other wrappers there is no expectation here, as the failure arrives
  // later, through the callback. A test that provokes one needs a child process, because the
  // report ends the process it runs in.
  datafile::installEngineHooks([](const runtime::Failure& f) { runtime::fatalError(f); });
}
inline void closeAllOpenFiles() { EXPECT_TRUE(succeeded(datafile::tryCloseAllOpenFiles())); }

// The sequence setters return nothing, so a nextRecord loop that follows a failed one still runs,
// from whatever position the declaration was left with. Read the first reported failure first.
inline void setSequence(FileDeclaration& d) { EXPECT_TRUE(succeeded(datafile::trySetSequence(d))); }
inline void setSequenceFrom(FileDeclaration& d, uint32_t start) {
  EXPECT_TRUE(succeeded(datafile::trySetSequenceFrom(d, start)));
}
inline void setSequenceAtKey(FileDeclaration& d, int key) {
  EXPECT_TRUE(succeeded(datafile::trySetSequenceAtKey(d, key)));
}
inline void setKeySequence(FileDeclaration& d, int key) {
  EXPECT_TRUE(succeeded(datafile::trySetKeySequence(d, key)));
}
inline void setKeySequenceFrom(FileDeclaration& d, int key, uint32_t start) {
  EXPECT_TRUE(succeeded(datafile::trySetKeySequenceFrom(d, key, start)));
}
inline void setKeySequenceAtValue(FileDeclaration& d, int key) {
  EXPECT_TRUE(succeeded(datafile::trySetKeySequenceAtValue(d, key)));
}
// The code is handed back unjudged, which lets a test loop on it until it changes; an engine
// failure also ends a loop that runs while the code is 0, provided the failure's code is not 0.
inline int nextRecord(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryNextRecord(d, out); });
}
inline int getByKey(FileDeclaration& d, int key) {
  return detail::codeOf([&](int* out) { return datafile::tryGetByKey(d, key, out); });
}
// The number is signed and 64 bits wide and is passed on unchanged, so a test can try negative
// values or ones above 4294967295, which a uint32_t parameter would wrap before the engine saw
// them.
inline int getByNumber(FileDeclaration& d, int64_t n) {
  return detail::codeOf([&](int* out) { return datafile::tryGetByNumber(d, n, out); });
}
inline int getByPosition(FileDeclaration& d, int key, int64_t n) {
  return detail::codeOf([&](int* out) { return datafile::tryGetByPosition(d, key, n, out); });
}
inline int addRecord(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryAddRecord(d, out); });
}
inline int appendRecord(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryAppendRecord(d, out); });
}
inline int endOfFile(FileDeclaration& d) {
  // Starts true so that a failure which stores nothing reads as the end, and a loop that runs
  // until endOfFile gives 1 stops instead of spinning. The failure's code is not handed back here,
  // unlike in the wrappers built on codeOf.
  bool atEnd = true;
  EXPECT_TRUE(succeeded(datafile::tryEndOfFile(d, &atEnd)));
  return atEnd ? 1 : 0;
}
inline uint32_t liveRecordCount(FileDeclaration& d) {
  return detail::valueOf<uint32_t>([&](uint32_t* out) { return datafile::tryLiveRecordCount(d, out); });
}
inline bool readRecord(OpenFile& file, uint32_t n, const char* context = "ERROR IN READ I/O") {
  // Starts false, so a read that fails before storing an answer is not taken for a live record. A
  // false result without a failed expectation is the engine's own answer, and the test goes on as
  // normal.
  bool live = false;
  EXPECT_TRUE(succeeded(datafile::tryReadRecord(file, n, context, &live)));
  return live;
}
inline uint32_t writeMemo(datafile::MemoFile& memo, const std::string& text) {
  return detail::valueOf<uint32_t>([&](uint32_t* out) { return datafile::tryWriteMemo(memo, text, out); });
}

inline int buildKeys(FileDeclaration& d) {
  return detail::codeOf([&](int* out) { return datafile::tryBuildKeys(d, out); });
}
inline int buildKey(FileDeclaration& d, size_t key) {
  return detail::codeOf([&](int* out) { return datafile::tryBuildKey(d, key, out); });
}

// The key files and their trees.
inline int openKeyFile(datafile::KeyFile& key, const datafile::KeyFileContext& data,
                       const datafile::KeyDeclaration& declaration, unsigned keyNumber,
                       datafile::KeyStatement statement) {
  return detail::codeOf([&](int* out) { return datafile::tryOpenKeyFile(key, data, declaration, keyNumber, statement, out); });
}
inline void closeKeyFile(datafile::KeyFile& key) {
  EXPECT_TRUE(succeeded(datafile::tryCloseKeyFile(key)));
}
inline void writeKeyHeader(datafile::KeyFile& key) {
  EXPECT_TRUE(succeeded(datafile::tryWriteKeyHeader(key)));
}
// The node comes back through out, not as a result. After a failure the test continues with
// whatever out then holds, so checks on its bytes may fail as a consequence.
inline void GETNODE(datafile::KeyFile& key, uint32_t node, datafile::NodeBytes& out) {
  EXPECT_TRUE(succeeded(datafile::tryReadNode(key, node, out)));
}
inline void PUTNODE(datafile::KeyFile& key, uint32_t node, const datafile::NodeBytes& bytes) {
  EXPECT_TRUE(succeeded(datafile::tryWriteNode(key, node, bytes)));
}
inline void putNodeLink(datafile::KeyFile& key, uint32_t node, datafile::NodeLink link,
                        uint32_t value) {
  EXPECT_TRUE(succeeded(datafile::tryWriteNodeLink(key, node, link, value)));
}
inline datafile::SearchResult locateKey(datafile::KeyFile& key, const datafile::KeyValue& value) {
  return detail::valueOf<datafile::SearchResult>([&](datafile::SearchResult* out) { return datafile::tryLocateKey(key, value, out); });
}
// This overload passes a record number along with the value; the number of arguments alone picks
// between the two, and one using-declaration brings both into a test's namespace.
inline datafile::SearchResult locateKey(datafile::KeyFile& key, const datafile::KeyValue& value,
                                        uint32_t record) {
  return detail::valueOf<datafile::SearchResult>([&](datafile::SearchResult* out) { return datafile::tryLocateKey(key, value, record, out); });
}
inline datafile::SearchResult locateOrdinal(datafile::KeyFile& key, uint32_t n) {
  return detail::valueOf<datafile::SearchResult>([&](datafile::SearchResult* out) { return datafile::tryLocateOrdinal(key, n, out); });
}
inline uint32_t positionOrdinal(datafile::KeyPosition& position, datafile::KeyFile& key,
                                uint32_t n) {
  return detail::valueOf<uint32_t>([&](uint32_t* out) { return datafile::tryPositionOrdinal(position, key, n, out); });
}
inline uint32_t positionLast(datafile::KeyPosition& position, datafile::KeyFile& key) {
  return detail::valueOf<uint32_t>([&](uint32_t* out) { return datafile::tryPositionLast(position, key, out); });
}
// The record count comes from the caller and is not looked up here, so a test that adds records
// between steps has to pass the count it means.
inline uint32_t stepNext(datafile::KeyPosition& position, uint32_t recordCount) {
  return detail::valueOf<uint32_t>([&](uint32_t* out) { return datafile::tryStepNext(position, recordCount, out); });
}
inline bool checkDuplicate(datafile::KeyFile& key, const datafile::KeyValue& value) {
  // False unless the engine stores true, so after a failure the result reads as no duplicate; the
  // failed expectation is what shows that the answer wasn't reached.
  bool duplicate = false;
  EXPECT_TRUE(succeeded(datafile::tryCheckDuplicate(key, value, &duplicate)));
  return duplicate;
}
inline int ADDKEY(datafile::KeyFile& key, uint32_t recordNumber,
                  const std::vector<uint8_t>& recordBuffer, datafile::KeyPosition* position) {
  return detail::codeOf([&](int* out) { return datafile::tryAddKey(key, recordNumber, recordBuffer, position, out); });
}
inline int insertKeyValue(datafile::KeyFile& key, uint32_t recordNumber,
                          const datafile::KeyValue& value, datafile::KeyPosition* position) {
  return detail::codeOf([&](int* out) { return datafile::tryInsertKeyValue(key, recordNumber, value, position, out); });
}

// 0 once the memo is read.
inline int readMemo(datafile::MemoFile& memo, uint32_t link, std::string* buffer) {
  // tryReadMemo has no place for a code, so 0 is supplied as the statement's own. The result is 0
  // on success and the failure's code otherwise, while the text goes straight to the caller's
  // buffer.
  runtime::Failure f = datafile::tryReadMemo(memo, link, buffer);
  return detail::codeOf(f, 0);
}
inline bool readMemoHeader(datafile::MemoFile& memo) {
  // Two outcomes stay apart here: an engine failure fails the test, while a header the engine
  // reads and finds unsound only gives false. A test of a damaged header can therefore expect
  // false without the wrapper failing it.
  bool sound = false;
  EXPECT_TRUE(succeeded(datafile::tryReadMemoHeader(memo, &sound)));
  return sound;
}

}  // namespace engine
}  // namespace hv::testing_support

// The statements above by their names, for a test file's namespace.
#define HV_ENGINE_STATEMENTS                          \
  using ::hv::testing_support::engine::ADDKEY;         \
  using ::hv::testing_support::engine::GETNODE;        \
  using ::hv::testing_support::engine::PUTNODE;        \
  using ::hv::testing_support::engine::checkDuplicate; \
  using ::hv::testing_support::engine::closeKeyFile;   \
  using ::hv::testing_support::engine::insertKeyValue; \
  using ::hv::testing_support::engine::locateKey;      \
  using ::hv::testing_support::engine::locateOrdinal;  \
  using ::hv::testing_support::engine::openKeyFile;    \
  using ::hv::testing_support::engine::positionLast;   \
  using ::hv::testing_support::engine::positionOrdinal; \
  using ::hv::testing_support::engine::putNodeLink;    \
  using ::hv::testing_support::engine::stepNext;       \
  using ::hv::testing_support::engine::writeKeyHeader; \
  using ::hv::testing_support::engine::addRecord;      \
  using ::hv::testing_support::engine::buildKey;       \
  using ::hv::testing_support::engine::buildKeys;      \
  using ::hv::testing_support::engine::appendRecord;   \
  using ::hv::testing_support::engine::closeAllOpenFiles; \
  using ::hv::testing_support::engine::closeDataFile;  \
  using ::hv::testing_support::engine::commitDataFile; \
  using ::hv::testing_support::engine::createDataFile; \
  using ::hv::testing_support::engine::endOfFile;      \
  using ::hv::testing_support::engine::eraseDataFile;  \
  using ::hv::testing_support::engine::getByKey;       \
  using ::hv::testing_support::engine::getByNumber;    \
  using ::hv::testing_support::engine::getByPosition;  \
  using ::hv::testing_support::engine::installEngineHooks; \
  using ::hv::testing_support::engine::liveRecordCount; \
  using ::hv::testing_support::engine::nextRecord;     \
  using ::hv::testing_support::engine::openDataFile;   \
  using ::hv::testing_support::engine::pushWrites;     \
  using ::hv::testing_support::engine::readMemo;       \
  using ::hv::testing_support::engine::readMemoHeader; \
  using ::hv::testing_support::engine::readRecord;     \
  using ::hv::testing_support::engine::renameDataFile; \
  using ::hv::testing_support::engine::setKeySequence; \
  using ::hv::testing_support::engine::setKeySequenceAtValue; \
  using ::hv::testing_support::engine::setKeySequenceFrom; \
  using ::hv::testing_support::engine::setSequence;    \
  using ::hv::testing_support::engine::setSequenceAtKey; \
  using ::hv::testing_support::engine::setSequenceFrom; \
  using ::hv::testing_support::engine::writeDataHeader; \
  using ::hv::testing_support::engine::writeMemo
