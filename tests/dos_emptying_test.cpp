// The DOS build's emptying of a list that it holds open (dos/emptying.h), on
// DOS calls played here: the steps taken, in order, and what is left when a
// step fails.
#include "dos/emptying.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace freshlist::dos {
namespace {

constexpr std::uint16_t kHeld = 5;   // the handle that denies other writers
constexpr std::uint16_t kFresh = 6;  // the list made anew
constexpr std::uint16_t kHiddenSystemArchive = 0x26;

struct PlayedCalls {
  // What the calls answer.
  bool cuts = false;
  bool spare = true;
  bool renames = true;  // false where DOS moves no open file (SHARE)
  bool renames_back = true;
  bool creates = true;

  // What was done, one word a step.
  std::string steps;
  std::uint16_t attributes = 0xffff;  // those the list was made with

  void step(const std::string& name) { steps += (steps.empty() ? "" : " ") + name; }

  bool cut(std::uint16_t handle, std::uint32_t size) {
    EXPECT_EQ(handle, kHeld);
    EXPECT_EQ(size, 0U);
    step("cut");
    return cuts;
  }
  bool spare_name(const char* /*path*/, char (&name)[kSpareNameSize]) {
    step("spare");
    constexpr char kSpare[] = "C:\\PCB\\A1B2C3D4";
    static_assert(sizeof kSpare <= sizeof name);
    std::memcpy(name, kSpare, sizeof kSpare);
    return spare;
  }
  bool rename(const char* from, const char* to) {
    const bool aside = std::strcmp(from, "C:\\PCB\\TODAY.LST") == 0;
    EXPECT_STREQ(aside ? to : from, "C:\\PCB\\A1B2C3D4");
    step(aside ? "aside" : "back");
    return aside ? renames : renames_back;
  }
  bool make(const char* how, const char* path, std::uint16_t with, std::uint16_t& handle) {
    EXPECT_STREQ(path, "C:\\PCB\\TODAY.LST");
    step(how);
    attributes = with;
    handle = kFresh;
    return creates;
  }
  bool create(const char* path, std::uint16_t with, std::uint16_t& handle) {
    return make("create", path, with, handle);
  }
  bool create_new(const char* path, std::uint16_t with, std::uint16_t& handle) {
    return make("create-new", path, with, handle);
  }
  void close(std::uint16_t handle) { step(handle == kHeld ? "close-held" : "close-other"); }
  void remove(const char* path) {
    step(std::strcmp(path, "C:\\PCB\\A1B2C3D4") == 0 ? "remove-aside" : "remove-list");
  }
};

struct Case {
  const char* what;
  void (*set)(PlayedCalls&);
  bool emptied;
  const char* steps;
};

// The held handle is let go of only once the new list is there, and the old
// list is never deleted before then: no run finds it missing, and a create
// that fails leaves it as it was.
const Case kCases[] = {
    {"a file system that cuts files", [](PlayedCalls& c) { c.cuts = true; }, true, "cut"},
    {"one that does not: moved aside, made anew, the old one deleted", [](PlayedCalls&) {}, true,
     "cut spare aside create-new close-held remove-aside"},
    {"a create that fails puts the old list back", [](PlayedCalls& c) { c.creates = false; }, false,
     "cut spare aside create-new back"},
    {"no open file moved (SHARE): made anew over itself, still held",
     [](PlayedCalls& c) { c.renames = false; }, true, "cut spare aside create close-held"},
    {"no spare name: the same", [](PlayedCalls& c) { c.spare = false; }, true,
     "cut spare create close-held"},
    {"a create over itself that fails leaves the list as it was",
     [](PlayedCalls& c) {
       c.renames = false;
       c.creates = false;
     },
     false, "cut spare aside create"},
};

TEST(DosEmptying, TheListIsNeverMissingNorLost) {
  for (const Case& c : kCases) {
    PlayedCalls calls;
    c.set(calls);
    std::uint16_t handle = kHeld;
    EXPECT_EQ(empty_held_file(calls, "C:\\PCB\\TODAY.LST", kHiddenSystemArchive, handle), c.emptied)
        << c.what;
    EXPECT_EQ(calls.steps, c.steps) << c.what;
    // Open on the empty list, or still on the old one.
    EXPECT_EQ(handle, c.emptied && !calls.cuts ? kFresh : kHeld) << c.what;
  }
}

TEST(DosEmptying, AListMadeAnewKeepsItsHiddenAndSystemAttributes) {
  for (const bool renames : {true, false}) {
    PlayedCalls calls;
    calls.renames = renames;
    std::uint16_t handle = kHeld;
    // Read-only and directory are never among them: such a list is refused.
    ASSERT_TRUE(empty_held_file(calls, "C:\\PCB\\TODAY.LST", 0x3f & ~0x11, handle));
    EXPECT_EQ(calls.attributes, kHiddenSystemArchive) << renames;
  }
}

}  // namespace
}  // namespace freshlist::dos
