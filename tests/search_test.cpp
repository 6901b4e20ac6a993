// Each search backend on its own, compared with plain byte loops: those that
// this processor has without a check at run time (the portable one, the one
// over memchr, SSE2 on x86-64, NEON on ARM64), and AVX2 and AVX-512 where it
// has them, which only files of their own may be built for, through the
// functions of wide_search.h. The bytes lie between pages that cannot be
// read, so that a search reading further than upload/search/byte_search.h
// allows crashes.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "upload/search/byte_search.h"
#include "upload/search/libc.h"
#include "upload/search/portable.h"
#if defined(__x86_64__)
#include "upload/search/sse2.h"
#endif
#if defined(__aarch64__)
#include "upload/search/neon.h"
#endif
#if defined(FRESHLIST_TEST_WIDE_SEARCHES)
#include "wide_search.h"
#endif

namespace freshlist::detail {
namespace {

// Readable bytes with an unreadable page on either side.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (size + page_ - 1) / page_ * page_;
    void* const map =
        mmap(nullptr, size_ + 2 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      ADD_FAILURE() << "mmap failed";
      return;
    }
    map_ = static_cast<char*>(map);
    if (mprotect(map_ + page_, size_, PROT_READ | PROT_WRITE) != 0) {
      ADD_FAILURE() << "mprotect failed";
    }
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() {
    if (map_ != nullptr) {
      munmap(map_, size_ + 2 * page_);
    }
  }

  char* begin() const { return map_ + page_; }
  char* end() const { return map_ + page_ + size_; }

 private:
  std::size_t page_ = 0;
  std::size_t size_ = 0;
  char* map_ = nullptr;
};

constexpr char kLfByte = '\n';

// Bytes that the searches look for, their neighbours, and bytes with the high
// bit set, which a signed compare or a carry between bytes would get wrong.
const std::string kAlphabet =
    std::string("\r\x1a,\n\x19\x1b\x0c\x0e+-a1262") + '\0' + "\x80\xff\x9a";

char random_byte(std::mt19937& random) {
  return kAlphabet[random() % kAlphabet.size()];
}

template <typename Search>
class SearchTest : public ::testing::Test {
 protected:
  // The wide searches where the processor has them; the check itself is
  // built as for any processor, here.
  void SetUp() override {
    if constexpr (requires { Search::available(); }) {
      if (!Search::available()) {
        GTEST_SKIP() << Search::kName << " is not here";
      }
    }
  }
};

#if defined(FRESHLIST_TEST_WIDE_SEARCHES)
using Searches = ::testing::Types<PortableSearch, LibcSearch, Sse2Search, WideSearch<WideAvx2>,
                                  WideSearch<WideAvx512>>;
#elif defined(__x86_64__)
using Searches = ::testing::Types<PortableSearch, LibcSearch, Sse2Search>;
#elif defined(__aarch64__)
using Searches = ::testing::Types<PortableSearch, LibcSearch, NeonSearch>;
#else
using Searches = ::testing::Types<PortableSearch, LibcSearch>;
#endif

class SearchNames {
 public:
  template <typename Search>
  static std::string GetName(int) {
    return Search::kName;
  }
};

TYPED_TEST_SUITE(SearchTest, Searches, SearchNames);

// The marks of the 64 bytes at `at`; a Ctrl-Z among the CRs where the search
// stops at it.
BlockMarks marks_by_bytes(const char* at, bool ctrl_z_too) {
  BlockMarks marks{0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    const bool ends = at[i] == kCr || (ctrl_z_too && at[i] == kCtrlZ);
    marks.crs |= static_cast<std::uint64_t>(ends) << i;
    marks.commas |= static_cast<std::uint64_t>(at[i] == ',') << i;
  }
  return marks;
}

// One marked byte at each place gives exactly that place's bit, whatever
// surrounds it; the bytes next to them (LF, '+', '-') give none, and neither
// does Ctrl-Z, but among the CRs of a search that stops at it.
TYPED_TEST(SearchTest, BlockMarksGiveEachByteItsOwnBit) {
  const GuardedBytes bytes(64);
  char* const at = bytes.end() - 64;
  for (const char fill : {'a', '\x80', '\xff', '\x0c', '\x0e'}) {
    for (unsigned i = 0; i < 64; ++i) {
      for (const char mark : {kCr, ',', kLfByte, kCtrlZ, '+', '-'}) {
        std::memset(at, fill, 64);
        at[i] = mark;
        const BlockMarks marks = TypeParam::block_marks(at);
        const std::uint64_t bit = std::uint64_t{1} << i;
        const bool ends = mark == kCr || (TypeParam::kStopsAtCtrlZ && mark == kCtrlZ);
        EXPECT_EQ(marks.crs, ends ? bit : 0) << "byte " << i;
        EXPECT_EQ(marks.commas, mark == ',' ? bit : 0) << "byte " << i;
      }
    }
  }
  // And all 64 at once.
  for (const char mark : {kCr, ','}) {
    std::memset(at, mark, 64);
    const BlockMarks marks = TypeParam::block_marks(at);
    EXPECT_EQ(marks.crs, mark == kCr ? ~std::uint64_t{0} : 0);
    EXPECT_EQ(marks.commas, mark == ',' ? ~std::uint64_t{0} : 0);
  }
}

TYPED_TEST(SearchTest, BlockMarksAgreeWithTheBytesAtEveryOffset) {
  const GuardedBytes bytes(128);
  std::mt19937 random(64);
  for (int round = 0; round < 200; ++round) {
    for (char* b = bytes.begin(); b != bytes.end(); ++b) {
      *b = random_byte(random);
    }
    for (std::size_t offset = 0; offset < 64; ++offset) {
      const char* const at = bytes.end() - 64 - offset;
      const BlockMarks got = TypeParam::block_marks(at);
      const BlockMarks want = marks_by_bytes(at, TypeParam::kStopsAtCtrlZ);
      ASSERT_EQ(got.crs, want.crs) << "round " << round << ", offset " << offset;
      ASSERT_EQ(got.commas, want.commas) << "round " << round << ", offset " << offset;
      const LineEnds ends = TypeParam::line_ends(at);
      ASSERT_EQ(ends.crs, marks_by_bytes(at, false).crs)
          << "round " << round << ", offset " << offset;
      ASSERT_EQ(ends.ctrl_z, std::memchr(at, kCtrlZ, 64) != nullptr)
          << "round " << round << ", offset " << offset;
    }
  }
}

// The searches' data is followed by what they look for, which the caller
// puts there, and then by the rest of kSearchOverrun bytes, the last that
// the buffer holds.
struct ForwardData {
  explicit ForwardData(std::size_t size) : bytes(size + kSearchOverrun) {
    data = bytes.end() - kSearchOverrun - size;
    std::memset(bytes.begin(), 'a', static_cast<std::size_t>(bytes.end() - bytes.begin()));
  }
  GuardedBytes bytes;
  char* data = nullptr;
};

const char* first_byte(const char* from, char c) {
  while (*from != c) {
    ++from;
  }
  return from;
}

TYPED_TEST(SearchTest, FindsTheFirstByte) {
  constexpr std::size_t kSize = 300;
  const ForwardData forward(kSize);
  char* const data = forward.data;
  for (const char sought : {kCr, kCtrlZ, ','}) {
    // One at each place, searched for from every place before it.
    for (std::size_t place = 0; place < kSize; ++place) {
      std::memset(data, 'a', kSize);
      data[kSize] = sought;
      data[place] = sought;
      for (std::size_t from = 0; from <= place; ++from) {
        ASSERT_EQ(TypeParam::find_byte(data + from, sought), data + place)
            << "place " << place << ", from " << from;
      }
      ASSERT_EQ(TypeParam::find_byte(data + place + 1, sought), data + kSize) << place;
    }
    // Random bytes, among them its neighbours and the others sought.
    std::mt19937 random(13);
    for (int round = 0; round < 300; ++round) {
      for (std::size_t i = 0; i < kSize; ++i) {
        data[i] = random() % 40 == 0 ? random_byte(random) : 'a';
      }
      data[kSize] = sought;
      for (std::size_t from = 0; from <= kSize; ++from) {
        ASSERT_EQ(TypeParam::find_byte(data + from, sought), first_byte(data + from, sought))
            << "round " << round << ", from " << from;
      }
    }
  }
}

// The first place that holds the stamp, or a Ctrl-Z when the search stops
// there too.
const char* first_stamp(const char* from, const char* stamp, bool or_ctrl_z) {
  while (std::memcmp(from, stamp, kStampLength) != 0 && !(or_ctrl_z && *from == kCtrlZ)) {
    ++from;
  }
  return from;
}

TYPED_TEST(SearchTest, FindsTheFirstStamp) {
  // Stamps whose characters repeat in them, or whose start is their end,
  // as well as the plain one.
  for (const std::string stamp : {"12-21-2026", "02-20-2002", "11-11-1111", "12-22-2022"}) {
    // Pieces that share some of the characters that the searches test first.
    const std::string pieces[] = {stamp,
                                  stamp.substr(0, 9),
                                  stamp.substr(1),
                                  "02-21-2026",
                                  "12-21-2016",
                                  "12-11-2026",
                                  "12-21-2027",
                                  "1",
                                  "6",
                                  "2",
                                  ",",
                                  "\r\n",
                                  "\x1a",
                                  "aaaaaaaaaaaaaaaa",
                                  "\x80\xff"};
    const typename TypeParam::Stamp want(stamp.c_str());
    constexpr std::size_t kSize = 400;
    const ForwardData forward(kSize);
    char* const data = forward.data;
    std::mt19937 random(21);
    for (int round = 0; round < 400; ++round) {
      std::string text;
      while (text.size() < kSize) {
        text += pieces[random() % std::size(pieces)];
      }
      std::memcpy(data, text.data(), kSize);
      // After the data, as the scan puts them: a CR and the stamp.
      data[kSize] = kCr;
      std::memcpy(data + kSize + 1, stamp.data(), kStampLength);
      for (std::size_t from = 0; from <= kSize; from += 1 + random() % 3) {
        ASSERT_EQ(TypeParam::find_stamp(data + from, want),
                  first_stamp(data + from, stamp.c_str(), TypeParam::kStopsAtCtrlZ))
            << stamp << ", round " << round << ", from " << from;
      }
    }
    // A stamp cut off by the data's end is not found in it.
    std::memset(data, 'a', kSize);
    std::memcpy(data + kSize - kStampLength + 1, stamp.data(), kStampLength - 1);
    data[kSize] = kCr;
    std::memcpy(data + kSize + 1, stamp.data(), kStampLength);
    EXPECT_EQ(TypeParam::find_stamp(data, want), data + kSize + 1) << stamp;
  }
}

const char* last_cr(const char* from, const char* to) {
  for (const char* at = to; at != from; --at) {
    if (at[-1] == kCr) {
      return at - 1;
    }
  }
  return nullptr;
}

// `from` lies kSearchUnderrun bytes after the first readable byte, and those
// bytes are all CRs, which must never be reported.
TYPED_TEST(SearchTest, FindsTheLastCrAndNoneBeforeTheRange) {
  constexpr std::size_t kSize = 300;
  const GuardedBytes bytes(kSearchUnderrun + kSize);
  char* const from = bytes.begin() + kSearchUnderrun;
  std::memset(bytes.begin(), kCr, kSearchUnderrun);
  const auto range_end = static_cast<std::size_t>(bytes.end() - from);
  std::mt19937 random(32);
  for (int round = 0; round < 400; ++round) {
    const int spread = 1 + round % 60;
    for (char* b = from; b != bytes.end(); ++b) {
      *b = random() % static_cast<unsigned>(spread) == 0 ? random_byte(random) : 'a';
    }
    for (std::size_t size = 0; size <= 80; ++size) {
      // Ranges at the start, which the underrun guards, and ending at the
      // last readable byte.
      for (const std::size_t start : {std::size_t{0}, range_end - size}) {
        const char* const begin = from + start;
        ASSERT_EQ(TypeParam::find_last_cr(begin, begin + size), last_cr(begin, begin + size))
            << "round " << round << ", start " << start << ", size " << size;
      }
    }
  }
  // A CR at each place of a range that holds no other.
  for (std::size_t size = 1; size <= 80; ++size) {
    std::memset(from, 'a', range_end);
    for (std::size_t place = 0; place < size; ++place) {
      from[place] = kCr;
      EXPECT_EQ(TypeParam::find_last_cr(from, from + size), from + place) << size << " " << place;
      from[place] = 'a';
    }
    EXPECT_EQ(TypeParam::find_last_cr(from, from + size), nullptr) << size;
  }
}

// The count over two words that the scan finds a line's end with: every
// place of the one mark, each word empty on its own, and both.
TEST(BitCounts, FirstSetBitOfTwoWords) {
  for (std::size_t bit = 0; bit < 128; ++bit) {
    const std::uint64_t low = bit < 64 ? std::uint64_t{1} << bit : 0;
    const std::uint64_t high = bit >= 64 ? std::uint64_t{1} << (bit - 64) : 0;
    EXPECT_EQ(countr_zero128(low, high), bit);
    // Marks above the first do not count, in either word.
    EXPECT_EQ(countr_zero128(low | (low << 1), high | ~std::uint64_t{0} << 63), bit);
  }
  EXPECT_EQ(countr_zero128(0, 0), 128U);
}

}  // namespace
}  // namespace freshlist::detail
