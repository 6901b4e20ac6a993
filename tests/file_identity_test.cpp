// The rule by which the Windows build tells that two open files are one, on
// identities as the system might give them.
#include "run/file_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace freshlist {
namespace {

FileIdentity identity(std::uint32_t volume, std::uint64_t index, const std::string& path = "") {
  FileIdentity id;
  id.volume = volume;
  id.index = index;
  std::memcpy(id.path, path.data(), path.size());
  id.path_size = path.size();
  return id;
}

TEST(FileIdentity, OneFileIsToldByVolumeAndIndexOrByItsFinalPath) {
  struct Case {
    const char* what;
    FileIdentity a;
    FileIdentity b;
    bool same;
  };
  const std::string share = R"(\\?\UNC\SERVER\PCB\MAIN\TRANSFER.LOG)";
  const std::vector<Case> cases = {
      {"one volume and index", identity(7, 42), identity(7, 42), true},
      {"another index", identity(7, 42), identity(7, 43), false},
      {"another volume", identity(7, 42), identity(8, 42), false},
      {"an index past 32 bits", identity(7, 1ULL << 40), identity(7, 0), false},
      // A network file system that gives every file the index 0.
      {"index 0 and one final path", identity(7, 0, share), identity(7, 0, share), true},
      {"index 0 and another final path", identity(7, 0, share),
       identity(7, 0, R"(\\?\UNC\SERVER\PCB\GEN\TODAY.LST)"), false},
      {"index 0 and the final path in another case", identity(7, 0, share),
       identity(7, 0, R"(\\?\unc\server\pcb\main\transfer.log)"), true},
      {"index 0 and a final path one longer", identity(7, 0, share), identity(7, 0, share + "X"),
       false},
      {"index 0 and no final path", identity(7, 0), identity(7, 0), false},
      {"index 0 and only one final path", identity(7, 0, share), identity(7, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.what;
    EXPECT_EQ(same_file(c.b, c.a), c.same) << c.what << ", the other way round";
  }
}

}  // namespace
}  // namespace freshlist
