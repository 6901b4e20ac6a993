// The rule by which the Windows build tells that two open files are one, on
// identities as the system might give them.
#include "run/windows/file_identity.h"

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
      // Volumes without a serial number, which number their files alike
      // (two RAM disks; under Wine, two tmpfs): told by their mount points.
      {"no serial, one index, two volumes", identity(0, 2, R"(\\?\M:\)"),
       identity(0, 2, R"(\\?\N:\)"), false},
      {"no serial, one index, two volumes, one mounted in a folder", identity(0, 2, R"(C:\)"),
       identity(0, 2, R"(C:\RAMDISK\)"), false},
      {"no serial, one index, one volume (a hard link)", identity(0, 2, R"(\\?\M:\)"),
       identity(0, 2, R"(\\?\m:\)"), true},
      {"no serial, another index", identity(0, 2, R"(\\?\M:\)"), identity(0, 3, R"(\\?\M:\)"),
       false},
      {"no serial, one index, no mount point", identity(0, 2), identity(0, 2), true},
      {"no serial, one index, one mount point unknown", identity(0, 2, R"(\\?\M:\)"),
       identity(0, 2), true},
      // Two shares may be two folders of one.
      {"no serial, one index, two shares", identity(0, 2, R"(\\?\UNC\SERVER\PCB\)"),
       identity(0, 2, R"(\\?\UNC\SERVER\MAIN\)"), true},
      {"no serial, one index, a share and a drive", identity(0, 2, R"(\\SRV\PCB\)"),
       identity(0, 2, R"(\\?\M:\)"), true},
      {"no serial, one index, a short share", identity(0, 2, R"(\\S\P\)"),
       identity(0, 2, R"(\\?\M:\)"), true},
      // A serial tells the volumes apart: the mount points are not looked at.
      {"one serial and index, two mount points", identity(7, 42, R"(\\?\M:\)"),
       identity(7, 42, R"(\\?\N:\)"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.what;
    EXPECT_EQ(same_file(c.b, c.a), c.same) << c.what << ", the other way round";
  }
}

}  // namespace
}  // namespace freshlist
