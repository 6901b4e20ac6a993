// The DOS build's names of files on a drive that DOS knows under two letters
// (dos/drives.h), on a PC played here: one floppy drive, which DOS calls A:
// and B:, a hard disk C:, and a second floppy drive that DRIVER.SYS has
// given the letters D: and E:. As on FreeDOS, every call that names a file
// touches its drive, TRUENAME too: under a letter that the drive is not in
// use by, that is where DOS asks for a diskette.
#include "dos/drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dos/names.h"

namespace freshlist::dos {
namespace {

constexpr std::size_t kNameSize = 128;

struct PlayedPc {
  // For each letter from A:, the drive it reaches, or -1 for none.
  std::vector<int> drive_of = {0, 0, 1, 2, 2};
  // For each drive, the letter it is in use by.
  std::vector<char> in_use = {'A', 'C', 'E'};
  // Each letter's current directory, and the current letter.
  std::vector<std::string> directory = {"\\", "\\SUB", "\\PCB", "\\", "\\"};
  char current = 'C';
  // Where the drive map is not told, as on a DOS before 3.2.
  bool tells_map = true;

  // The diskettes that DOS would have asked for.
  std::vector<std::string> prompts;

  [[nodiscard]] int letters_of(int drive) const {
    int letters = 0;
    for (const int reached : drive_of) {
      letters += reached == drive ? 1 : 0;
    }
    return letters;
  }

  // TRUENAME, for the forms the tests name: a letter or none, a path from
  // the root or from that letter's current directory, "." and "..", either
  // case; a device is named under the current letter with a slash. It
  // touches the drive named, as a file call does.
  bool canonical_name(const char* path, char (&name)[kNameSize]) {
    if (!spell_out(path, name)) {
      return false;
    }
    touch(name);
    return true;
  }

  bool spell_out(const char* path, char (&name)[kNameSize]) {
    std::string text = path;
    for (char& c : text) {
      c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (text.rfind("\\\\", 0) == 0) {
      std::strncpy(name, text.c_str(), kNameSize);
      return true;
    }
    char letter = current;
    if (text.size() >= 2 && text[1] == ':') {
      letter = text[0];
      text.erase(0, 2);
    }
    const auto index = static_cast<std::size_t>(letter - 'A');
    if (letter < 'A' || index >= drive_of.size()) {
      return false;
    }
    if (text == "NUL") {
      std::strncpy(name, (std::string(1, letter) + ":/NUL").c_str(), kNameSize);
      return true;
    }
    std::vector<std::string> parts;
    const std::string from = text.rfind('\\', 0) == 0 ? text : directory[index] + "\\" + text;
    std::size_t at = 0;
    while (at <= from.size()) {
      const std::size_t end = std::min(from.find('\\', at), from.size());
      const std::string part = from.substr(at, end - at);
      if (part == "..") {
        if (!parts.empty()) {
          parts.pop_back();
        }
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      at = end + 1;
    }
    std::string full = std::string(1, letter) + ":";
    for (const std::string& part : parts) {
      full += "\\" + part;
    }
    if (parts.empty()) {
      full += "\\";
    }
    std::strncpy(name, full.c_str(), kNameSize);
    return true;
  }

  // IOCTL 440Eh; 0 for the current letter.
  std::uint8_t letter_in_use(std::uint8_t drive_number) {
    const auto index =
        static_cast<std::size_t>(drive_number == 0 ? current - 'A' : drive_number - 1);
    if (!tells_map || index >= drive_of.size() || drive_of[index] < 0) {
      return 0;
    }
    const int drive = drive_of[index];
    if (letters_of(drive) == 1) {
      return 0;
    }
    return static_cast<std::uint8_t>(in_use[static_cast<std::size_t>(drive)] - 'A' + 1);
  }

  // IOCTL 440Fh: the drive is in use by that letter (0: the current one)
  // from then on, without a question.
  void use_letter(std::uint8_t drive_number) {
    const char letter = drive_number == 0 ? current : static_cast<char>('A' - 1 + drive_number);
    const auto index = static_cast<std::size_t>(letter - 'A');
    if (tells_map && index < drive_of.size() && drive_of[index] >= 0) {
      in_use[static_cast<std::size_t>(drive_of[index])] = letter;
    }
  }

  // A file call on `path`, as DOS makes it.
  void file_call(const char* path) {
    char full[kNameSize];
    ASSERT_TRUE(canonical_name(path, full)) << path;
  }

  // Under a letter that its drive is not in use by, DOS asks for the
  // diskette, and the drive is in use by that letter from then on.
  void touch(const char (&full)[kNameSize]) {
    if (full[1] != ':' || full[2] != '\\') {
      return;
    }
    const int drive = drive_of[static_cast<std::size_t>(full[0] - 'A')];
    char& letter = in_use[static_cast<std::size_t>(drive)];
    if (letter != full[0]) {
      prompts.push_back(std::string("Insert diskette for drive ") + full[0] + ":");
      letter = full[0];
    }
  }
};

// The name by which a run compares the file at `path` with the other. The
// naming leaves the drive in use by the letter it was.
std::string compared_name(PlayedPc& pc, const char* path) {
  char name[kNameSize];
  bool moved = false;
  const std::vector<char> in_use = pc.in_use;
  EXPECT_TRUE(name_in_use(pc, path, name, moved)) << path;
  EXPECT_EQ(pc.in_use, in_use) << path;
  return name;
}

TEST(DosDrives, OneFileUnderBothLettersOfItsDriveIsOneFile) {
  struct Case {
    const char* log;
    const char* list;
    bool same;
  };
  // A: is in use, B:'s current directory is \SUB, C:'s \PCB, the current
  // letter C:.
  const Case cases[] = {
      {"A:\\L.LOG", "B:\\L.LOG", true},
      {"B:\\L.LOG", "A:\\L.LOG", true},
      {"a:\\l.log", "b:\\SUB\\..\\L.LOG", true},
      {"B:L.LOG", "A:\\SUB\\L.LOG", true},
      {"B:.\\L.LOG", "A:SUB\\L.LOG", true},
      {"D:\\HOST\\L.LOG", "E:\\HOST\\L.LOG", true},
      {"A:\\L.LOG", "A:\\L.LOG", true},
      {"C:L.LOG", "\\PCB\\L.LOG", true},
      // Other files on the same drive, and files on other drives.
      {"B:L.LOG", "A:\\L.LOG", false},
      {"A:\\L.LOG", "B:\\M.LOG", false},
      {"A:\\L.LOG", "C:\\L.LOG", false},
      {"B:\\L.LOG", "D:\\L.LOG", false},
      {"D:\\L.LOG", "C:\\L.LOG", false},
  };
  // Whichever letter each drive of two was last used by.
  for (const char* in_use : {"ACE", "BCD", "ACD", "BCE"}) {
    for (const Case& c : cases) {
      PlayedPc pc;
      pc.in_use = {in_use[0], in_use[1], in_use[2]};
      const std::string log = compared_name(pc, c.log);
      const std::string list = compared_name(pc, c.list);
      EXPECT_EQ(same_name(log.c_str(), list.c_str()), c.same)
          << c.log << " as " << log << ", " << c.list << " as " << list << ", " << in_use;
      EXPECT_TRUE(pc.prompts.empty()) << c.log << " " << c.list << ": " << pc.prompts.front();
    }
  }
}

// From A: or B:, names without a letter are the current letter's, whichever
// letter the drive was last used by.
TEST(DosDrives, NamesFromEitherLetterOfTheDriveAreOneName) {
  struct Case {
    char current;
    const char* log;
    const char* list;
    bool same;
  };
  // B:'s current directory is \SUB.
  const Case cases[] = {
      {'A', "L.LOG", "B:\\L.LOG", true},       {'A', "L.LOG", "B:..\\L.LOG", true},
      {'B', "L.LOG", "A:\\SUB\\L.LOG", true},  {'B', "\\L.LOG", "A:L.LOG", true},
      {'A', ".\\L.LOG", "b:..\\l.log", true},  {'B', "L.LOG", "M.LOG", false},
      {'B', "L.LOG", "C:\\SUB\\L.LOG", false}, {'A', "L.LOG", "B:L.LOG", false},
  };
  for (const char in_use : {'A', 'B'}) {
    for (const Case& c : cases) {
      PlayedPc pc;
      pc.current = c.current;
      pc.in_use[0] = in_use;
      const std::string log = compared_name(pc, c.log);
      const std::string list = compared_name(pc, c.list);
      EXPECT_EQ(same_name(log.c_str(), list.c_str()), c.same)
          << c.current << ": " << c.log << " as " << log << ", " << c.list << " as " << list;
      EXPECT_TRUE(pc.prompts.empty()) << c.log << " " << c.list << ": " << pc.prompts.front();
      EXPECT_EQ(log[0], in_use) << c.current << ": " << c.log;
    }
  }
}

TEST(DosDrives, EveryFileCallGoesToTheLetterInUse) {
  struct Case {
    const char* path;
    char in_use;          // A: or B:, the letter drive 0 is in use by
    const char* reached;  // the path the run calls DOS with
  };
  const Case cases[] = {
      // Under the other letter: its full name under the letter in use.
      {"B:\\L.LOG", 'A', "A:\\L.LOG"},
      {"b:l.log", 'A', "A:\\SUB\\L.LOG"},
      {"B:\\X\\..\\L.LST", 'A', "A:\\L.LST"},
      {"A:\\L.LOG", 'B', "B:\\L.LOG"},
      {"A:L.LOG", 'B', "B:\\L.LOG"},
      {"E:\\HOST\\T.LST", 'A', "E:\\HOST\\T.LST"},
      {"D:\\HOST\\T.LST", 'A', "E:\\HOST\\T.LST"},
      // Under the letter in use, or on a drive of one letter: as given.
      {"A:\\L.LOG", 'A', "A:\\L.LOG"},
      {"a:l.log", 'A', "a:l.log"},
      {"B:L.LOG", 'B', "B:L.LOG"},
      {"C:\\PCB\\L.LOG", 'A', "C:\\PCB\\L.LOG"},
      {"L.LOG", 'B', "L.LOG"},
      {"..\\L.LOG", 'A', "..\\L.LOG"},
      // Neither a device nor a network name has a drive to ask for.
      {"B:NUL", 'A', "B:NUL"},
      {"\\\\HOST\\PCB\\L.LOG", 'A', "\\\\HOST\\PCB\\L.LOG"},
  };
  for (const Case& c : cases) {
    PlayedPc pc;
    pc.in_use[0] = c.in_use;
    char name[kNameSize];
    const char* reached = path_in_use(pc, c.path, name);
    EXPECT_STREQ(reached, c.reached) << c.path;
    // Every call of a run's, again and again: not one diskette asked for.
    for (int call = 0; call < 3; ++call) {
      pc.file_call(reached);
    }
    EXPECT_TRUE(pc.prompts.empty()) << c.path << ": " << pc.prompts.front();
    if (std::strcmp(c.reached, c.path) == 0) {
      EXPECT_EQ(reached, c.path) << "the path itself";
    }
  }
}

// The run of the PC with one floppy drive: A:\L.LOG as the log, B:\L.LOG as
// the list, with the file calls a run makes, turn by turn.
TEST(DosDrives, ALogAndAListUnderBothLettersAskForNoDiskette) {
  PlayedPc pc;
  char log_name[kNameSize];
  char list_name[kNameSize];
  const char* log = path_in_use(pc, "A:\\L.LOG", log_name);
  const char* list = path_in_use(pc, "B:\\OUT.LST", list_name);
  for (int turn = 0; turn < 4; ++turn) {
    pc.file_call(turn % 2 == 0 ? log : list);
  }
  EXPECT_TRUE(pc.prompts.empty()) << pc.prompts.front();
  EXPECT_STREQ(list, "A:\\OUT.LST");
}

TEST(DosDrives, WhereDosTellsNoMapTheNamesStayAsTheyAre) {
  PlayedPc pc;
  pc.tells_map = false;
  char name[kNameSize];
  bool moved = true;
  EXPECT_TRUE(name_in_use(pc, "B:\\L.LOG", name, moved));
  EXPECT_STREQ(name, "B:\\L.LOG");
  EXPECT_FALSE(moved);
  const char* path = "B:\\L.LOG";
  EXPECT_EQ(path_in_use(pc, path, name), path);
  // Nor when DOS cannot spell the name out.
  pc.tells_map = true;
  const char* nowhere = "Q:\\L.LOG";
  moved = true;
  EXPECT_FALSE(name_in_use(pc, nowhere, name, moved));
  EXPECT_FALSE(moved);
  EXPECT_EQ(path_in_use(pc, nowhere, name), nowhere);
}

}  // namespace
}  // namespace freshlist::dos
