/*
 * Checks a paged store of memo texts byte for byte. The file images it builds have a six-byte
 * header holding the head of a chain of free blocks, then 256-byte blocks numbered from 1, with
 * 252 bytes of text and a link to the next block, 0 at the end. Most tests write such an image to
 * a scratch directory, open it through the fixture, call the read or write functions and compare
 * the returned block number, the buffer or the whole file. Writes are gathered in a buffer of the
 * open memo, so it has to be flushed before the file's bytes are compared.
 */
#include "datafile/memo_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "runtime/base/error.h"
#include "tests/datafile/old_file_writer.h"
#include "tests/support/engine_statements.h"

namespace hv::datafile {
namespace {

HV_ENGINE_STATEMENTS;

using testfiles::memoBlockBytes;
using testfiles::memoHeaderBytes;
using testfiles::readFileBytes;
using testfiles::writeFileBytes;

// The second argument continues the alphabet where an earlier piece stopped, so letters(252)
// followed by letters(48, 252) equals letters(300). As 252 is not a multiple of 26, the second
// block starts with S instead of A, and swapped or repeated blocks show up in a comparison.
std::string letters(size_t n, size_t from = 0) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + (from + i) % 26);
  return s;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class MemoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (memo_.open()) (void)platform::env().close(memo_.handle);
  }
  // Can be called several times in one test. The returned reference is to the fixture's single
  // memo, so a later call changes what an earlier reference sees.
  MemoFile& openMemo(const std::vector<uint8_t>& bytes) {
    // The file is opened for exclusive use, so the previous handle is closed before the same path
    // is written and opened again. The fresh MemoFile then keeps buffered state from passing
    // between cases.
    if (memo_.open()) (void)platform::env().close(memo_.handle);
    memo_ = MemoFile{};
    memo_.path = dir_.file("TEST.MEM");
    writeFileBytes(memo_.path, bytes);
    EXPECT_EQ(platform::env().open(memo_.path, platform::Access::ReadWrite,
                                   platform::Sharing::Exclusive, &memo_.handle),
              0);
    EXPECT_TRUE(readMemoHeader(memo_));
    return memo_;
  }
  // The file's bytes once the writes gathered in the memo's buffer have
  // been handed to the system.
  std::vector<uint8_t> bytes() {
    if (memo_.open()) {
      EXPECT_EQ(memo_.io.flush(memo_.handle), 0);
    }
    return readFileBytes(memo_.path);
  }

  testfiles::ScratchDirectory dir_;
  MemoFile memo_;
};

TEST_F(MemoTest, CreateWritesAnEmptyHeader) {
  ASSERT_TRUE(testing_support::succeeded(tryCreateMemoFile(dir_.file("NEW.MEM"))));
  EXPECT_EQ(readFileBytes(dir_.file("NEW.MEM")), (std::vector<uint8_t>{0x4D, 0x33, 0, 0, 0, 0}));
}

TEST_F(MemoTest, TextsTakeBlocksOf252Bytes) {
  struct Case {
    std::string text;
    std::vector<uint8_t> file;
  } cases[] = {
      {letters(252), join({memoHeaderBytes(0), memoBlockBytes(0, letters(252))})},
      {letters(253), join({memoHeaderBytes(0), memoBlockBytes(2, letters(252)),
                           memoBlockBytes(0, letters(1, 252))})},
      // The full memo of a cemetery file: 252 + 98.
      {letters(350), join({memoHeaderBytes(0), memoBlockBytes(2, letters(252)),
                           memoBlockBytes(0, letters(98, 252))})},
      // The full memo of a location file: 252 + 252 + 196.
      {letters(700),
       join({memoHeaderBytes(0), memoBlockBytes(2, letters(252)),
             memoBlockBytes(3, letters(252, 252)), memoBlockBytes(0, letters(196, 504))})},
      // Trailing blanks are not stored; blanks inside are.
      {"ONE TWO" + std::string(293, ' '), join({memoHeaderBytes(0), memoBlockBytes(0, "ONE TWO")})},
  };
  // The image starts without blocks, so the first block written is number 1. The last case is 300
  // characters long but needs one block, because its 293 trailing blanks are dropped before the
  // text is divided.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    MemoFile& m = openMemo(memoHeaderBytes(0));
    EXPECT_EQ(writeMemo(m, c.text), 1u);
    EXPECT_EQ(bytes(), c.file);
    // And back, with the trailing blanks restored to the buffer's length.
    std::string buffer(c.text.size(), '?');
    EXPECT_EQ(readMemo(m, 1, &buffer), 0);
    EXPECT_EQ(buffer, c.text);
  }
}

// Block number 0 stands for no memo: writing blanks returns it and leaves the file at its header,
// and reading it succeeds and blanks the whole buffer.
TEST_F(MemoTest, AMemoOfBlanksIsNotStored) {
  MemoFile& m = openMemo(memoHeaderBytes(0));
  EXPECT_EQ(writeMemo(m, std::string(350, ' ')), 0u);
  EXPECT_EQ(bytes(), memoHeaderBytes(0));
  std::string buffer(350, 'x');
  EXPECT_EQ(readMemo(m, 0, &buffer), 0);
  EXPECT_EQ(buffer, std::string(350, ' '));
}

// The 600 letters take 252 + 252 + 96 bytes in blocks 2, 3 and 4, and the returned number is that
// of the first.
TEST_F(MemoTest, MemosFollowOneAnotherAtTheEnd) {
  MemoFile& m = openMemo(memoHeaderBytes(0));
  EXPECT_EQ(writeMemo(m, "FIRST"), 1u);
  EXPECT_EQ(writeMemo(m, letters(600)), 2u);
  EXPECT_EQ(bytes(),
            join({memoHeaderBytes(0), memoBlockBytes(0, "FIRST"), memoBlockBytes(3, letters(252)),
                  memoBlockBytes(4, letters(252, 252)), memoBlockBytes(0, letters(96, 504))}));
}

TEST_F(MemoTest, TheFreeChainIsUsedFirst) {
  // Ten blocks; the free chain is 9 -> 5 -> 0.
  auto oldFile = [] {
    std::vector<uint8_t> f = memoHeaderBytes(9);
    for (uint32_t n = 1; n <= 10; ++n) {
      // The header points to 9, block 9 links to 5, and the 0 in block 5 ends the chain. The other
      // blocks also hold 0 but are not reachable from the header, so they must stay untouched.
      uint32_t link = n == 9 ? 5 : 0;
      auto b = memoBlockBytes(link, "OLD " + std::to_string(n));
      f.insert(f.end(), b.begin(), b.end());
    }
    return f;
  };
  // Block numbers start at 1 and the header takes six bytes, so block 9 begins at 6 + 8 * 256 =
  // 2054.
  auto block = [](std::vector<uint8_t>& f, uint32_t n, const std::vector<uint8_t>& b) {
    std::copy(b.begin(), b.end(), f.begin() + 6 + (n - 1) * 256);
  };
  {
    SCOPED_TRACE("two blocks: 9 and 5");
    MemoFile& m = openMemo(oldFile());
    EXPECT_EQ(writeMemo(m, letters(300)), 9u);
    std::vector<uint8_t> expected = oldFile();
    // Both free blocks are used up, so the head of the free chain in the header becomes 0.
    std::copy_n(memoHeaderBytes(0).begin(), 6, expected.begin());
    block(expected, 9, memoBlockBytes(5, letters(252)));
    block(expected, 5, memoBlockBytes(0, letters(48, 252)));
    EXPECT_EQ(bytes(), expected);
  }
  {
    SCOPED_TRACE("three blocks: 9, 5 and a new one");
    MemoFile& m = openMemo(oldFile());
    EXPECT_EQ(writeMemo(m, letters(600)), 9u);
    std::vector<uint8_t> expected = oldFile();
    std::copy_n(memoHeaderBytes(0).begin(), 6, expected.begin());
    block(expected, 9, memoBlockBytes(5, letters(252)));
    // The free chain ends at block 5, so the third piece goes into a new block 11 after the ten
    // existing ones, and block 5 links to it.
    block(expected, 5, memoBlockBytes(11, letters(252, 252)));
    auto last = memoBlockBytes(0, letters(96, 504));
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(bytes(), expected);
    std::string buffer(700, ' ');
    EXPECT_EQ(readMemo(m, 9, &buffer), 0);
    EXPECT_EQ(buffer, letters(600) + std::string(100, ' '));
  }
}

// The 100 stray bytes count as the start of block 2. They are kept and followed by 156 zeros to
// make 256, so the new memo begins on a block boundary as block 3.
TEST_F(MemoTest, APartialBlockAtTheEndIsFilledUpFirst) {
  std::vector<uint8_t> start =
      join({memoHeaderBytes(0), memoBlockBytes(0, "ONE"), std::vector<uint8_t>(100, 'z')});
  MemoFile& m = openMemo(start);
  EXPECT_EQ(writeMemo(m, "NEXT"), 3u);
  EXPECT_EQ(bytes(), join({start, std::vector<uint8_t>(156, 0), memoBlockBytes(0, "NEXT")}));
}

TEST_F(MemoTest, ReadingTurnsTrailingZerosIntoBlanksButKeepsInnerOnes) {
  // The length is given explicitly because a string built from the literal alone would end at the
  // inner zero.
  std::string text = std::string("AB\0CD", 5);
  MemoFile& m = openMemo(join({memoHeaderBytes(0), memoBlockBytes(0, text)}));
  std::string buffer(10, '?');
  EXPECT_EQ(readMemo(m, 1, &buffer), 0);
  EXPECT_EQ(buffer, std::string("AB\0CD     ", 10));
}

// What a block's text gives a reader, whatever its zero bytes: the text
// ends at its last byte that is not zero, and only the zeros after it read
// as blanks.  The cases put that byte on either side of the eight-byte
// words the end is looked for in.
TEST(MemoBlockText, TheTextEndsAtItsLastByteThatIsNotZero) {
  struct Case {
    std::string text;  // the first bytes of the text, zeros after them
    size_t length;
  };
  // The 18 zeros cover at least one whole eight-byte word wherever the words begin, so a search
  // from the front that stopped at a zero word would miss the C.
  const std::string gap = std::string("AB") + std::string(18, '\0') + "C";
  const Case cases[] = {
      {"", 0},
      {"A", 1},
      {letters(8), 8},
      {letters(9), 9},
      {std::string("AB\0CD", 5), 5},
      {gap, 21},
      {letters(244), 244},
      {letters(245), 245},
      {letters(251), 251},
      {letters(252), 252},
      {std::string(251, '\0') + "Z", 252},
  };
  for (const Case& c : cases) {
    // The link is not zero, so link bytes counted as text would give a wrong length, most plainly
    // for the empty text.
    const std::vector<uint8_t> bytes = memoBlockBytes(77, c.text);
    EXPECT_EQ(memoBlockTextLength(bytes.data()), c.length) << c.text.size();
    const MemoBlock b = decodeMemoBlockAsRead(bytes.data());
    EXPECT_EQ(b.link, 77u);
    std::string want = c.text.substr(0, c.length);
    want.resize(kMemoTextPerBlock, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.text), kMemoTextPerBlock), want)
        << c.text.size();
  }
}

TEST_F(MemoTest, ReadingStopsWhereTheBufferOrTheChainEnds) {
  // A chain of three blocks read into a buffer that takes 260 bytes.
  MemoFile& m =
      openMemo(join({memoHeaderBytes(0), memoBlockBytes(2, letters(252)),
                     memoBlockBytes(3, letters(252, 252)), memoBlockBytes(0, letters(10, 504))}));
  // The buffer takes 252 bytes from block 1 and 8 from block 2, and block 3 is not needed.
  std::string buffer(260, ' ');
  EXPECT_EQ(readMemo(m, 1, &buffer), 0);
  EXPECT_EQ(buffer, letters(260));
  // A chain shorter than the buffer leaves the rest blank.
  std::string big(1000, 'x');
  // Reading can start at any block of a chain: from block 2 it yields 252 + 10 = 262 letters, then
  // 738 blanks.
  EXPECT_EQ(readMemo(m, 2, &big), 0);
  EXPECT_EQ(big, letters(262, 252) + std::string(738, ' '));
}

TEST_F(MemoTest, DamagedChainsAreInvalidMemoFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t link;
  } cases[] = {
      {"block beyond the end", join({memoHeaderBytes(0), memoBlockBytes(0, "A")}), 2},
      {"block cut short",
       join({memoHeaderBytes(0), memoBlockBytes(2, letters(252)), std::vector<uint8_t>(100, 0)}),
       1},
      {"chain that comes back to itself",
       join({memoHeaderBytes(0), memoBlockBytes(1, letters(252))}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoFile& m = openMemo(c.file);
    // At 700 bytes the buffer is larger than one block's text, so the link of block 1 has to be
    // followed. For the block that links to itself, the read must fail instead of filling the
    // buffer with repeats.
    std::string buffer(700, ' ');
    EXPECT_TRUE(testing_support::failedWith(tryReadMemo(m, c.link, &buffer),
                                            runtime::kInvalidMemoFile, m.path));
  }
}

// The 600 letters need three blocks, so the write has to go along the free chain. In the first
// case block 2 links to itself, and in the second the head names block 50 of a one-block file. The
// flushed file must equal the starting image, so the failure may not leave a partly written memo
// or a changed header.
TEST_F(MemoTest, ARunawayFreeChainIsAnInvalidMemoFileAndWritesNothing) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"free chain in a circle", join({memoHeaderBytes(2), memoBlockBytes(0, "A"),
                                       memoBlockBytes(2, "B"), memoBlockBytes(0, "C")})},
      {"free head beyond the end", join({memoHeaderBytes(50), memoBlockBytes(0, "A")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoFile& m = openMemo(c.file);
    uint32_t first = 0;
    EXPECT_TRUE(testing_support::failedWith(tryWriteMemo(m, letters(600), &first),
                                            runtime::kInvalidMemoFile, dir_.file("TEST.MEM")));
    EXPECT_EQ(bytes(), c.file);
  }
}

// One header has a different signature; the other has the right one but only five of the six
// bytes. The memo is opened by hand because the fixture's helper expects the header to be
// accepted.
TEST_F(MemoTest, AForeignOrShortHeaderIsRefused) {
  for (const std::vector<uint8_t>& header :
       {memoHeaderBytes(0, 0x3343), std::vector<uint8_t>{0x4D, 0x33, 0, 0, 0}}) {
    writeFileBytes(dir_.file("BAD.MEM"), header);
    MemoFile m;
    m.path = dir_.file("BAD.MEM");
    ASSERT_EQ(platform::env().open(m.path, platform::Access::ReadWrite,
                                   platform::Sharing::Exclusive, &m.handle),
              0);
    EXPECT_FALSE(readMemoHeader(m));
    (void)platform::env().close(m.handle);
  }
}

}  // namespace
}  // namespace hv::datafile
