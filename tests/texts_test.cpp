// The manuals of the DOS and Windows archives say what the manual page says:
// every message, the banner, and the rules by which the log is read and the
// list is written. The manual page is the reference; the other two texts are
// written for their platform, but these parts of them must not drift from it.
// The README's list of the test stages must not drift from tools/test either,
// nor what the guides in doc/ say of the tree: its unit tests, and where the
// benchmark builds. (FRESHLST.COM's layout, which only the DOS build knows, is
// tools/test-dos's.)
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "upload/log_scan.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs of blanks, tabs and line ends as one blank, none at either end: the
// texts wrap their lines each at its own width.
std::string squeezed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!out.empty() && out.back() != ' ') {
        out += ' ';
      }
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

// The text of a line of the manual page, without its font changes and with
// the escapes that it uses spelled out.
std::string plain(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char what = line[++i];
    if (what == '-' || what == 'e') {
      out += what == '-' ? '-' : '\\';
    } else if (what == 'f' && i + 1 < line.size()) {
      ++i;  // a font change: \fB, \fI, \fR, \fP
    } else if (what == '(' && i + 2 < line.size()) {
      const std::string_view name = line.substr(i + 1, 2);
      i += 2;
      if (name == "aq") {
        out += '\'';
      } else if (name == "ga") {
        out += '`';
      } else if (name == "lq" || name == "rq" || name == "dq") {
        out += '"';
      } else if (name == "bu") {
        out += '*';
      } else {
        ADD_FAILURE() << "an escape the test does not know: \\(" << name;
      }
    } else if (what != '&') {
      ADD_FAILURE() << "an escape the test does not know: \\" << what;
    }
  }
  return out;
}

// The arguments of a request, quotes removed.
std::vector<std::string> arguments(std::string_view rest) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      const std::size_t end = rest.find('"', i + 1);
      words.emplace_back(rest.substr(i + 1, end - i - 1));
      i = end == std::string_view::npos ? rest.size() : end + 1;
    } else {
      const std::size_t end = std::min(rest.find(' ', i), rest.size());
      words.emplace_back(rest.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// A piece of the manual page: a paragraph, a list item, the tag of a tagged
// paragraph, or a line shown as it is (.nf), with the section it is in.
struct Piece {
  enum class Kind { paragraph, item, tag, line };
  std::string section;
  Kind kind;
  std::string text;
};

std::vector<Piece> pieces_of_manual(const std::string& roff) {
  std::vector<Piece> pieces;
  std::string section;
  Piece::Kind kind = Piece::Kind::paragraph;
  std::string text;
  bool fill = true;
  bool tag_next = false;
  const auto flush = [&] {
    if (!squeezed(text).empty()) {
      pieces.push_back({section, kind, squeezed(text)});
    }
    text.clear();
    kind = Piece::Kind::paragraph;
  };
  std::istringstream lines(roff);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string request = line.starts_with('.') ? line.substr(1, line.find(' ') - 1) : "";
    const std::string rest =
        line.find(' ') == std::string::npos ? "" : plain(line.substr(line.find(' ') + 1));
    std::string words;
    if (request.empty()) {
      words = plain(line);
    } else if (request == "\\\"" || request == "TH") {
      continue;  // a comment, the title line
    } else if (request == "SH") {
      flush();
      section = squeezed(rest);
      continue;
    } else if (request == "PP" || request == "RS" || request == "RE") {
      flush();
      continue;
    } else if (request == "IP") {
      flush();
      kind = Piece::Kind::item;
      continue;
    } else if (request == "TP") {
      flush();
      tag_next = true;
      continue;
    } else if (request == "nf" || request == "fi") {
      flush();
      fill = request == "fi";
      continue;
    } else if (request == "B" || request == "I") {
      for (const std::string& word : arguments(rest)) {
        words += (words.empty() ? "" : " ") + word;
      }
    } else if (request == "BR" || request == "IR" || request == "RI" || request == "BI" ||
               request == "IB" || request == "RB") {
      for (const std::string& word : arguments(rest)) {
        words += word;  // alternating fonts, no space between
      }
    } else {
      ADD_FAILURE() << "a request the test does not know: " << line;
      continue;
    }
    if (tag_next) {
      pieces.push_back({section, Piece::Kind::tag, squeezed(words)});
      tag_next = false;
    } else if (!fill) {
      pieces.push_back({section, Piece::Kind::line, squeezed(words)});
    } else {
      text += ' ' + words;
    }
  }
  flush();
  return pieces;
}

// A paragraph's sentences: each ends at a full stop, a question mark or a
// colon followed by a capital letter.
std::vector<std::string> sentences(const std::string& paragraph) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 2 < paragraph.size(); ++i) {
    const char c = paragraph[i];
    if ((c == '.' || c == '!' || c == ':') && paragraph[i + 1] == ' ' &&
        std::isupper(static_cast<unsigned char>(paragraph[i + 2])) != 0) {
      out.push_back(paragraph.substr(start, i + 1 - start));
      start = i + 2;
    }
  }
  out.push_back(paragraph.substr(start));
  return out;
}

// What the other manuals must say as the manual page says it.
struct Shared {
  std::vector<std::string> messages;
  std::vector<std::string> banner;
  std::vector<std::string> rules;
};

Shared shared_parts(const std::vector<Piece>& pieces) {
  Shared shared;
  for (const Piece& piece : pieces) {
    if (piece.section == "SCREEN") {
      if (piece.kind == Piece::Kind::tag) {
        shared.messages.push_back(piece.text);
      } else if (piece.kind == Piece::Kind::line && !piece.text.empty()) {
        shared.banner.push_back(piece.text);
      }
    } else if (piece.section == "THE TRANSFER LOG" || piece.section == "THE LIST FILE") {
      if (piece.kind == Piece::Kind::item) {
        // How an item ends is each list's own.
        std::string rule = piece.text;
        while (!rule.empty() && (rule.back() == ';' || rule.back() == '.')) {
          rule.pop_back();
        }
        shared.rules.push_back(rule);
      } else if (piece.kind == Piece::Kind::line) {
        shared.rules.push_back(piece.text);  // the example's log and list
      } else {
        for (const std::string& sentence : sentences(piece.text)) {
          shared.rules.push_back(sentence);
        }
      }
    }
  }
  return shared;
}

const std::string kDoc = FRESHLIST_SOURCE_DIR "/doc/";

Shared manual_parts() {
  return shared_parts(pieces_of_manual(read_file(kDoc + "freshlist.1")));
}

TEST(PackageTexts, TheManualPageHasTheShapeTheseTestsRead) {
  const Shared manual = manual_parts();
  EXPECT_EQ(manual.messages,
            (std::vector<std::string>{"Can`t open output file!", "Can`t open intput file!",
                                      "Can`t read input file!", "Can`t write output file!"}));
  EXPECT_EQ(manual.banner,
            (std::vector<std::string>{"FRESHLIST 1.0 by QUILLON/[ORBWEAVE] for PCBOARD.",
                                      "This PPE should not be executed stand alone!"}));
  bool has_cap = false;
  for (const std::string& rule : manual.rules) {
    has_cap =
        has_cap || rule == "only the first 255 characters of a line count; the rest is skipped";
  }
  EXPECT_TRUE(has_cap) << "the reader's rules are not where the test looks for them";
  EXPECT_GE(manual.rules.size(), 15U);
}

class PackageText : public ::testing::TestWithParam<const char*> {};

TEST_P(PackageText, SaysWhatTheManualPageSays) {
  const std::string text = read_file(kDoc + GetParam());
  ASSERT_FALSE(text.empty()) << GetParam() << " is missing";
  const std::string said = squeezed(text);
  const Shared manual = manual_parts();
  for (const auto* part : {&manual.messages, &manual.banner, &manual.rules}) {
    for (const std::string& piece : *part) {
      EXPECT_TRUE(said.find(piece) != std::string::npos)
          << GetParam() << " does not say, as the manual page does:\n  " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, PackageText,
                         ::testing::Values("freshlst-dos.txt", "README-windows.txt"));

// The names `test-NAME` that `pattern` finds in `text`, each the first group
// of a match.
std::set<std::string> stage_names(const std::string& text, const std::regex& pattern) {
  std::set<std::string> names;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
       match != std::sregex_iterator(); ++match) {
    names.insert((*match)[1].str());
  }
  return names;
}

// The README names the stages that tools/test runs (its list under
// "Layout"), no more and no fewer.
TEST(Readme, NamesTheStagesThatToolsTestRuns) {
  const std::string suite = read_file(FRESHLIST_SOURCE_DIR "/tools/test");
  const std::set<std::string> run =
      stage_names(suite, std::regex(R"re("\$root/tools/(test-[a-z0-9-]+)")re"));
  ASSERT_GE(run.size(), 5U) << "tools/test is missing, or calls its stages otherwise";

  const std::string readme = squeezed(read_file(FRESHLIST_SOURCE_DIR "/README.md"));
  const std::string lead = "the stages that `tools/test` runs (";
  const std::size_t from = readme.find(lead);
  ASSERT_NE(from, std::string::npos) << "README.md: no list of " << lead << "...)";
  const std::size_t to = readme.find(')', from + lead.size());
  ASSERT_NE(to, std::string::npos);
  const std::set<std::string> listed =
      stage_names(readme.substr(from + lead.size(), to - from - lead.size()),
                  std::regex("`(test-[a-z0-9-]+)`"));
  EXPECT_EQ(listed, run) << "README.md lists other stages than tools/test runs";
}

// doc/testing.md names every test source of tests/, and none that is not
// there.
TEST(Guides, NameTheTestsThatExist) {
  std::set<std::string> there;
  for (const auto& entry : std::filesystem::directory_iterator(FRESHLIST_SOURCE_DIR "/tests")) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, std::regex(R"([a-z0-9_]+_test\.cpp)"))) {
      there.insert("tests/" + name);
    }
  }
  ASSERT_GE(there.size(), 5U) << "no tests/*_test.cpp where the test looks for them";
  const std::string guide = read_file(kDoc + std::string("testing.md"));
  std::set<std::string> named;
  const std::regex source(R"(`(tests/[a-z0-9_]+_test\.cpp)`)");
  for (auto match = std::sregex_iterator(guide.begin(), guide.end(), source);
       match != std::sregex_iterator(); ++match) {
    named.insert((*match)[1].str());
  }
  EXPECT_EQ(named, there) << "doc/testing.md names other tests than tests/ holds";
}

// doc/speed.md says where bench/run builds the program and the log maker.
TEST(Guides, SayWhereTheBenchmarkBuilds) {
  const std::string run = read_file(FRESHLIST_SOURCE_DIR "/bench/run");
  std::smatch built;
  ASSERT_TRUE(
      std::regex_search(run, built, std::regex(R"re(\nbuild="\$root/(build/[a-z0-9-]+)")re")))
      << "bench/run names its build folder otherwise";
  const std::string guide = squeezed(read_file(kDoc + std::string("speed.md")));
  std::smatch said;
  ASSERT_TRUE(std::regex_search(
      guide, said, std::regex(R"(a log maker \(`bench/make_log\.cpp`\) into `([^`]+)`)")))
      << "doc/speed.md no longer says where bench/run builds";
  EXPECT_EQ(said[1].str(), built[1].str());
}

// doc/speed.md names the searches whose scan takes an index of line ends
// where most lines are listed: of those that this build has, exactly the ones
// that do.
TEST(Guides, NameTheSearchesThatIndexLines) {
  const std::string guide = squeezed(read_file(kDoc + std::string("speed.md")));
  std::smatch said;
  ASSERT_TRUE(std::regex_search(
      guide, said, std::regex(R"(So the vector searches \(([^)]*)\) scan such reads otherwise)")))
      << "doc/speed.md no longer names the searches that index lines where the test looks";
  std::set<std::string> named;
  const std::string list = said[1].str();
  const std::regex word("[^, ]+");
  for (auto name = std::sregex_iterator(list.begin(), list.end(), word);
       name != std::sregex_iterator(); ++name) {
    named.insert(name->str());
  }
  // Each search as the guides write it, by its name in the program.
  const std::vector<std::pair<std::string, std::string>> kWritten = {
      {"avx512", "AVX-512"}, {"avx2", "AVX2"},   {"neon", "NEON"},
      {"sse2", "SSE2"},      {"libc", "memchr"}, {"portable", "portable"}};
  const std::string built = FRESHLIST_SEARCHES;
  std::size_t seen = 0;
  for (unsigned i = 0; i < freshlist::detail::kBackends; ++i) {
    const auto search = static_cast<freshlist::detail::Backend>(i);
    const std::string name = freshlist::detail::search_name(search);
    std::string written;
    for (const auto& [program, guides] : kWritten) {
      written = program == name ? guides : written;
    }
    ASSERT_FALSE(written.empty()) << "the test does not know how the guides write " << name;
    if (("," + built + ",").find("," + name + ",") != std::string::npos) {
      ++seen;
      EXPECT_EQ(named.contains(written), freshlist::detail::search_indexes_lines(search))
          << name
          << (named.contains(written) ? " is named, but does not index lines"
                                      : " indexes lines, but is not named");
    }
  }
  EXPECT_GE(seen, 2U) << "FRESHLIST_SEARCHES: " << built;
}

}  // namespace
