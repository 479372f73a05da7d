// The fuzzer's bytes as OPTIONS.CTL in the working directory, found and read
// by the runtime's reader as start-up reads it, then used by everything that
// takes the national tables: upper-casing and the letter lists, soundex,
// text comparison and key values through the collating table, the month
// texts, the disk-error prompt's lines and the fatal report's AM/PM.  The
// built-in tables are put back after each input.
#include <string>

#include "datafile/key_value.h"
#include "fuzz_support.h"
#include "layouts/soundex.h"
#include "runtime/national/collating.h"
#include "runtime/national/letters.h"
#include "runtime/national/national_tables.h"
#include "runtime/national/options_file.h"
#include "runtime/screen/critical_error.h"
#include "runtime/values/compare.h"

namespace {

using namespace hv;

void useTables() {
  const runtime::NationalTables& t = runtime::nationalTables();
  std::string all(256, ' ');
  for (int c = 0; c < 256; ++c) all[c] = static_cast<char>(c);
  const std::string upper = runtime::toUpper(all);
  const std::string lower = runtime::letters().lowerList();

  for (const std::string& name : {lower, upper, std::string("o'brien van dyke"), all.substr(32)})
    layouts::soundexCode(name.substr(0, 30));

  runtime::compareTexts(lower, upper);
  runtime::compareTexts(all, upper);
  runtime::compareTexts("abc  ", "ABC");

  datafile::KeyDeclaration key;
  key.flags = datafile::KEY_UPPERCASE;
  key.length = 60;
  key.components = {{datafile::FieldType::kString, 0, 0, 60}};
  std::vector<uint8_t> record(all.begin() + 150, all.begin() + 210);
  datafile::makeKeyValue(key, key.flags, record);

  for (int m = 0; m <= 13; ++m) {
    t.monthAbbreviation(m);
    t.monthName(m);
  }
  for (int p = 0; p <= static_cast<int>(runtime::PromptText::kPm); ++p)
    t.text(static_cast<runtime::PromptText>(p));
  for (int e = 0; e <= static_cast<int>(runtime::DeviceErrorText::kPrinterOutOfPaper); ++e)
    t.deviceErrorText(static_cast<runtime::DeviceErrorText>(e));
  for (int r = 0; r <= static_cast<int>(runtime::Response::kFail); ++r) {
    t.responseLine(static_cast<runtime::Response>(r));
    t.responseLetter(static_cast<runtime::Response>(r));
  }
  runtime::diskErrorLine(false);
  runtime::diskErrorLine(true);
  for (int e = 19; e <= 31; ++e) runtime::deviceErrorLine(e);
  runtime::formatFatalReport("OPTIONS.CTL", runtime::kInvalidDataFile);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absolutiseArguments(argc, argv);
  fuzz::prepareProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::writeBytes(runtime::kOptionsFileName, data, size);
  runtime::loadOptionsFile();
  useTables();
  runtime::nationalTables().reset();
  runtime::letters().reset();
  runtime::collatingTable().reset();
  return 0;
}
