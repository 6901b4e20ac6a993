// Writes a made-up transfer log for the benchmark: entries as a host writes
// them, CR LF ended, of about 60 to 90 characters.
//
//   freshlist_make_log SHAPE BYTES MM-DD-YYYY FILE
//
// SHAPE is one of
//   mixed    uploads and downloads over several years, about 1 % of the lines
//            uploads of the given day, spread through the log; some user names
//            hold a comma, and about one line in 2000 is over 255 characters;
//   uploads  every line an upload of the given day;
//   one-line the mixed entries joined by spaces, with no line end at all;
//   varied   nearly every line an upload of the given day, of another layout
//            than the others': the user's name before the date, from a small
//            set in which one name in six holds a comma (which moves the
//            second comma, so that the line is not listed), names mostly of
//            10 to 13 characters but now and then of any length up to past
//            the 255 kept, descriptions of 5 to 40 characters, a first
//            character that varies, lines ended by CR LF and now and then by
//            CR alone, and a few that end before their name, have no comma
//            after it, are downloads or carry another date;
//   long     every line an upload of the given day, its entry as in uploads,
//            then a comma and letters up to some 240 to 260 characters;
//   alternate every second line an upload of the given day, the others
//            uploads of days of several years.
// The same arguments always give the same file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// xorshift64*: plenty for made-up data, and the same on every machine.
class Random {
 public:
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  unsigned below(unsigned n) { return static_cast<unsigned>((next() >> 32) % n); }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

constexpr std::string_view kFiles[] = {
    "DOOM2SW.ZIP",  "PKZ204G.EXE", "TETRIS.ZIP",   "QMODEM5.ZIP", "ANSIART.ZIP", "BWAVE.ZIP",
    "TELIX322.ZIP", "WOLF3D.ZIP",  "GIFS0193.ARJ", "NEWSLTR.TXT", "LORD403.ZIP", "TDRAW463.ZIP"};
constexpr std::string_view kUsers[] = {
    "MARY ANN SMITH",  "JOHN DOE",     "SMITH, JR.", "ART DECO",       "ANN O'NYMOUS",
    "SYSOP",           "BOB LEE",      "LEE, BOB",   "KAREN VAN DYKE", "DR. FILE",
    "THE GRIM REAPER", "OLD MAN, THE", "JOE"};
constexpr unsigned kBauds[] = {2400, 9600, 14400, 28800, 38400};
// One in six with a comma.
constexpr std::string_view kVariedUsers[] = {"MARY ANN SMITH", "JOHN DOE", "SMITH, JR.",
                                             "ART DECO",       "BOB LEE",  "KAREN VAN DYKE"};
constexpr std::string_view kFirsts = " *#0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void two(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// The entry's time between the commas that follow the date, and those
// commas: ",HH:MM,".
void time_field(std::string& out, Random& random) {
  out += ',';
  two(out, random.below(24));
  out += ':';
  two(out, random.below(60));
  out += ',';
}

// One entry without its line end.
void entry(std::string& out, Random& random, bool upload, std::string_view today) {
  out += upload ? " U,C:\\PCB\\UPLOAD\\" : " D,C:\\PCB\\FILES\\";
  if (random.below(2000) == 0) {
    // A long path: the entry runs past 255 characters.
    for (unsigned i = 0, n = 200 + random.below(200); i < n; ++i) {
      out += static_cast<char>('A' + random.below(26));
    }
    out += '\\';
  }
  out += kFiles[random.below(std::size(kFiles))];
  out += ',';
  if (today.empty()) {
    two(out, 1 + random.below(12));
    out += '-';
    two(out, 1 + random.below(28));
    out += '-';
    out += std::to_string(2019 + random.below(8));
  } else {
    out += today;
  }
  time_field(out, random);
  out += kUsers[random.below(std::size(kUsers))];
  out += ',';
  out += std::to_string(1000 + random.below(4000000));
  out += ',';
  out += std::to_string(kBauds[random.below(std::size(kBauds))]);
}

void letters(std::string& out, Random& random, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    out += static_cast<char>('A' + random.below(26));
  }
}

// One entry of the varied log, with its line end.
void varied_entry(std::string& out, Random& random, std::string_view today) {
  out += kFirsts[random.below(kFirsts.size())];
  const unsigned kind = random.below(100);
  out += kind == 0 ? 'D' : kind == 1 ? 'u' : 'U';
  out += ',';
  out += kVariedUsers[random.below(std::size(kVariedUsers))];
  out += ',';
  if (kind == 2) {
    out += "12-31-1999";
  } else {
    out += today;
  }
  time_field(out, random);
  if (kind == 3) {
    // The line ends before its name, or within the seven characters before.
    out.resize(out.size() - random.below(8));
  } else {
    // A name of 10 to 13 characters, or now and then of any length.
    const unsigned name = random.below(30) == 0 ? 1 + random.below(300) : 10 + random.below(4);
    if (name > 4) {
      letters(out, random, name - 4);
      out += ".ZIP";
    } else {
      letters(out, random, name);
    }
    if (kind != 4) {
      out += ',';
      letters(out, random, 5 + random.below(36));
    }
  }
  out += random.below(20) == 0 ? "\r" : "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    (void)std::fputs(
        "usage: freshlist_make_log mixed|uploads|one-line|varied|long|alternate BYTES MM-DD-YYYY "
        "FILE\n",
        stderr);
    return 2;
  }
  const std::string_view shape = argv[1];
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  const std::string_view today = argv[3];
  if ((shape != "mixed" && shape != "uploads" && shape != "one-line" && shape != "varied" &&
       shape != "long" && shape != "alternate") ||
      today.size() != 10) {
    (void)std::fputs("freshlist_make_log: unknown shape or date\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  const std::string_view line_end = shape == "one-line" ? " " : "\r\n";
  Random random;
  std::string block;
  std::uint64_t written = 0;
  std::uint64_t lines = 0;
  while (written < size) {
    block.clear();
    while (block.size() < (std::size_t{1} << 20)) {
      if (shape == "varied") {
        varied_entry(block, random, today);
        continue;
      }
      if (shape == "uploads") {
        entry(block, random, true, today);
      } else if (shape == "long") {
        const std::size_t start = block.size();
        entry(block, random, true, today);
        block += ',';
        const std::size_t length = block.size() - start;
        const unsigned target = 240 + random.below(20);
        letters(block, random, target > length ? static_cast<unsigned>(target - length) : 0);
      } else if (shape == "alternate") {
        entry(block, random, true, lines++ % 2 == 0 ? today : "");
      } else {
        // About 1 % uploads of the day and 1 % downloads of the day; the rest
        // either, on days of several years.
        const unsigned pick = random.below(100);
        const bool upload = pick == 0 || (pick > 1 && random.below(2) == 0);
        entry(block, random, upload, pick <= 1 ? today : "");
      }
      block += line_end;
    }
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
    if (std::fwrite(block.data(), 1, take, out) != take) {
      std::perror(argv[4]);
      return 1;
    }
    written += take;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
