// The DOS build's command line: the PSP's command tail split into argv.
#include "dos/command_tail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace freshlist::dos {
namespace {

// The tail as DOS puts it in the PSP: a length byte, the characters, a CR.
std::vector<unsigned char> tail_of(const std::string& text) {
  std::vector<unsigned char> tail(text.size() + 2);
  tail[0] = static_cast<unsigned char>(text.size());
  std::copy(text.begin(), text.end(), tail.begin() + 1);
  tail.back() = '\r';
  return tail;
}

// The words split_command_tail gives for `tail`, after the program's name,
// which it must put first; checks the null after the last.
std::vector<std::string> words_of(const std::vector<unsigned char>& tail) {
  char program[] = "FRESHLST.COM";
  char words[kTailSize + 1];
  char* arguments[kMaxArguments + 1];
  // Left over from an earlier program, as DOS leaves memory.
  std::fill(std::begin(words), std::end(words), 'x');
  const int argc = split_command_tail(tail.data(), program, words, arguments);
  EXPECT_GE(argc, 1);
  EXPECT_EQ(arguments[0], program);
  EXPECT_EQ(arguments[argc], nullptr);
  std::vector<std::string> result;
  for (int i = 1; i < argc; ++i) {
    result.emplace_back(arguments[i]);
  }
  return result;
}

using Words = std::vector<std::string>;

TEST(CommandTail, EmptyGivesTheProgramAlone) {
  EXPECT_EQ(words_of(tail_of("")), Words{});
  EXPECT_EQ(words_of(tail_of(" \t ")), Words{});
}

TEST(CommandTail, SplitsAtBlanksAndTabs) {
  // The shell keeps the blank between the program's name and the first word.
  EXPECT_EQ(words_of(tail_of(R"( C:\PCB\MAIN\TRANSFER.LOG C:\PCB\GEN\TODAY.LST)")),
            (Words{R"(C:\PCB\MAIN\TRANSFER.LOG)", R"(C:\PCB\GEN\TODAY.LST)"}));
  EXPECT_EQ(words_of(tail_of("\tA.LOG \t  B.LST\t")), (Words{"A.LOG", "B.LST"}));
  EXPECT_EQ(words_of(tail_of(" ONE")), Words{"ONE"});
  EXPECT_EQ(words_of(tail_of(" A B C")), (Words{"A", "B", "C"}));
}

TEST(CommandTail, KeepsEveryOtherCharacter) {
  // No quoting, no switches: quotes, slashes and bytes above 127 are parts
  // of words.
  EXPECT_EQ(words_of(tail_of(" \"A B\" /X \x84.LOG")), (Words{"\"A", "B\"", "/X", "\x84.LOG"}));
}

TEST(CommandTail, EndsAtCrBeforeTheLength) {
  std::vector<unsigned char> tail = tail_of(" A.LOG B.LST");
  tail[0] = 40;  // a length past the CR, and what follows it is old memory
  tail.insert(tail.end(), {'C', ' ', 'D'});
  EXPECT_EQ(words_of(tail), (Words{"A.LOG", "B.LST"}));
}

TEST(CommandTail, EndsAtTheLength) {
  std::vector<unsigned char> tail = tail_of(" A.LOG B.LST");
  tail[0] = 8;  // " A.LOG B"
  EXPECT_EQ(words_of(tail), (Words{"A.LOG", "B"}));
}

TEST(CommandTail, HoldsAFullTail) {
  // 127 characters: 64 words of one character, the most there can be.
  std::string text;
  for (std::size_t i = 0; i < 64; ++i) {
    text += i == 0 ? "" : " ";
    text += static_cast<char>('A' + i % 26);
  }
  ASSERT_EQ(text.size(), kTailSize);
  const Words words = words_of(tail_of(text));
  ASSERT_EQ(words.size(), 64U);
  EXPECT_EQ(words.front(), "A");
  EXPECT_EQ(words.back(), std::string(1, static_cast<char>('A' + 63 % 26)));
  EXPECT_EQ(kMaxArguments, 65U);
}

TEST(CommandTail, CutsATailLongerThanThePsp) {
  // A length byte above 127 cannot come from DOS; only 127 characters count.
  std::vector<unsigned char> tail = tail_of(std::string(kTailSize, 'A') + "BCD");
  EXPECT_EQ(words_of(tail), Words{std::string(kTailSize, 'A')});
}

}  // namespace
}  // namespace freshlist::dos
