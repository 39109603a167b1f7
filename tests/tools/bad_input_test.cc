// bad_input_test.cc: kohalf and kodrv given bad files, as a user might give
// them: empty, cut short, oversized, not an image or device mode at all, a
// folder, an output that cannot be made, a disk that fills while writing.
// Each run must print one line naming the problem, exit non-zero, leave no
// output behind (not even a temporary file) and leave its input as it was.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"

namespace {

namespace fs = std::filesystem;
using kohalf_testing::ReadText;
using kohalf_testing::RunResult;
using kohalf_testing::TempDir;

void WriteBytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file in the folder with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const TempDir &dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  for (const auto &entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      files[entry.path().string()] = {ReadText(entry.path().string()), fs::last_write_time(entry.path())};
    }
  }
  return files;
}

// Runs a program in `dir` with `prefix` (shell commands such as a file-size
// limit) ahead of it.
RunResult RunIn(const std::string &program, const std::string &arguments, const TempDir &dir,
              const std::string &prefix = "") {
  if (prefix.empty()) return kohalf_testing::RunTool(program, arguments, dir);
  // The limit applies to the program only: RunTool's own redirections are
  // made before it, and an ignored SIGXFSZ turns an oversized write into a
  // failing one (as on a full disk) instead of killing the program.
  return kohalf_testing::RunTool("/bin/sh", "-c \"" + prefix + " exec '" + program + "' " + arguments + "\"", dir);
}

struct Case {
  std::string arguments;
  std::string message;  // part of the one-line error
  std::string prefix = "";
};

// Runs every case and checks the common rules; `outputs` are the names a
// successful run would have made.
void ExpectRefusedCleanly(const std::string &program, const std::vector<Case> &cases, const TempDir &dir,
                          const std::vector<std::string> &outputs) {
  for (const Case &c : cases) {
    const auto before = Snapshot(dir);
    const RunResult result = RunIn(program, c.arguments, dir, c.prefix);
    EXPECT_NE(result.status, 0) << c.arguments;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.arguments << ": " << result.err;
    EXPECT_EQ(Snapshot(dir), before) << c.arguments << ": a file was left, changed or removed";
    for (const std::string &name : outputs) EXPECT_FALSE(fs::exists(dir / name)) << c.arguments << ": " << name;
  }
}

// A PNG image made by the test's own writer, returned as bytes.
std::string SmallPng(const TempDir &dir, int width, int height) {
  kohalf_tools::Image image = kohalf_tools::Image::Make(width, height, 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 37);
  std::string error;
  EXPECT_TRUE(kohalf_tools::WritePng(dir / "made.png", image, &error)) << error;
  std::string bytes = ReadText(dir / "made.png");
  fs::remove(dir / "made.png");
  return bytes;
}

// A PNG stream whose header declares `width` x `height` RGB pixels but
// which carries almost no image data.
std::string LyingPng(uint32_t width, uint32_t height, const std::string &genuine) {
  // Keep the genuine signature and IHDR layout; patch the size and its CRC.
  std::string bytes = genuine;
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  put32(16, width);
  put32(20, height);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 12; i < 29; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put32(29, ~crc);
  return bytes;
}

// A color table resource of 5 points per axis, inks the complements of the
// color and black the smallest of them.
std::string ColorTable() {
  const int n = 5;
  std::string r(76, '\0');
  r[49] = r[51] = 100;  // toneWords[0] and [1]
  r[72] = r[73] = r[74] = static_cast<char>(n);
  r[75] = 4;
  const uint8_t levels[n] = {0, 63, 127, 191, 255};
  for (int axis = 0; axis < 3; ++axis) r.append(reinterpret_cast<const char *>(levels), n);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int c = 0; c < n; ++c) {
        const uint8_t cmy[3] = {static_cast<uint8_t>(255 - levels[a]), static_cast<uint8_t>(255 - levels[b]),
                                static_cast<uint8_t>(255 - levels[c])};
        const char entry[4] = {static_cast<char>(cmy[0]), static_cast<char>(cmy[1]), static_cast<char>(cmy[2]),
                               static_cast<char>(std::min({cmy[0], cmy[1], cmy[2]}))};
        r.append(entry, 4);
      }
  for (int j = 0; j < n; ++j) r.push_back(static_cast<char>(255 - levels[j]));
  r.append(4 * n, '\0');
  return r;
}

class BadInput : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(BadInput, KohalfRefusesBadImagesAndTables) {
  const std::string png = SmallPng(dir, 40, 30);
  WriteBytes(dir / "empty.png", "");
  WriteBytes(dir / "signature.png", png.substr(0, 8));
  WriteBytes(dir / "header.png", png.substr(0, 33));
  WriteBytes(dir / "cut.png", png.substr(0, png.size() / 2));
  WriteBytes(dir / "notes.png", "just some words\n");
  WriteBytes(dir / "noise.png", std::string(5000, '\xA7'));
  WriteBytes(dir / "claims.png", LyingPng(65535, 65535, png));
  WriteBytes(dir / "wide.png", LyingPng(70000, 2, png));
  WriteBytes(dir / "good.png", png);
  WriteBytes(dir / "short.table", std::string(40, '\0'));
  WriteBytes(dir / "empty.table", "");
  WriteBytes(dir / "good.table", ColorTable());
  fs::create_directory(dir / "folder.png");
  const std::vector<Case> cases = {
      {"preview empty.png -o out.png", "empty.png: the file is empty"},
      {"preview signature.png -o out.png", "signature.png: "},
      {"preview header.png -o out.png", "header.png: "},
      {"preview cut.png -o out.png", "cut.png: "},
      {"preview notes.png -o out.png", "notes.png: not an image kohalf reads (PNG, JPEG, TIFF, PNM/PAM, WebP)"},
      {"preview noise.png -o out.png", "noise.png: not an image kohalf reads"},
      {"preview claims.png -o out.png", "claims.png: damaged PNG: a file of"},
      {"preview wide.png -o out.png", "wide.png: image of 70000x2 pixels is too large"},
      {"preview folder.png -o out.png", "folder.png: "},
      {"translate good.png -t short.table -o out", "short.table: the color table was refused"},
      {"translate good.png -t empty.table -o out", "empty.table: the color table was refused"},
      {"translate good.png -t good.png -o out", "good.png: the color table was refused"},
      {"translate cut.png -t short.table -o out", "cut.png: "},
      // Outputs that cannot be made: a folder that is a file, one that is
      // missing, and a disk that fills up while the image is written.
      {"preview good.png -o notes.png/out.png", "notes.png/out.png: cannot create"},
      {"preview good.png -o missing/out.png", "missing/out.png: cannot create"},
      {"preview good.png -o out.png", "out.png: ", "trap '' XFSZ; ulimit -f 1;"},
      // The chart's four ink pictures fit under 64 KB each, its proof does not:
      // the run fails and takes the ink pictures with it.
      {"translate -t good.table -o out", "out.proof.png: ", "trap '' XFSZ; ulimit -f 128;"},
  };
  ExpectRefusedCleanly(KOHALF_PROGRAM, cases, dir,
                       {"out.png", "out.C.png", "out.M.png", "out.Y.png", "out.K.png", "out.proof.png"});

  // kohalf print: images, resource packs and output folders.
  WriteBytes(dir / "empty.pack", "");
  WriteBytes(dir / "short.pack", "KOHRPACK");
  const std::string small = " -q --paper 30x30 --resolution 360x360";
  const std::vector<Case> printCases = {
      {"print cut.png -o pages" + small, "cut.png: "},
      {"print good.png cut.png -o pages" + small, "cut.png: "},
      {"print claims.png -o pages" + small, "claims.png: damaged PNG: a file of"},
      {"print notes.png -o pages" + small, "notes.png: not an image kohalf reads (PNG, JPEG, TIFF, PNM/PAM, WebP)"},
      {"print good.png --resources empty.pack -o pages" + small, "empty.pack: "},
      {"print good.png --resources short.pack -o pages" + small, "short.pack: "},
      {"print good.png --resources good.png -o pages" + small, "good.png: "},
      {"print good.png -o notes.png" + small, "notes.png"},
      // The planes fit under 15 KB each, the proof does not.
      {"print good.png -o pages" + small, "proof.png: ", "trap '' XFSZ; ulimit -f 30;"},
  };
  ExpectRefusedCleanly(KOHALF_PROGRAM, printCases, dir,
                       {"pages/good.C.png", "pages/good.K.png", "pages/proof.png", "pages/cut.C.png"});
  const RunResult printed = RunIn(KOHALF_PROGRAM, "print good.png -o pages" + small, dir);
  EXPECT_EQ(printed.status, 0) << printed.err;
  EXPECT_TRUE(fs::exists(dir / "pages/proof.png"));
  // The same run with room to write succeeds (so the refusals above are the
  // bad inputs' doing).
  const RunResult whole = RunIn(KOHALF_PROGRAM, "translate -t good.table -o out", dir);
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(fs::exists(dir / "out.proof.png"));
}

std::string DefaultDevMode(const TempDir &dir) {
  const RunResult made = RunIn(KODRV_PROGRAM, "defaults made.dm", dir);
  EXPECT_EQ(made.status, 0) << made.err;
  std::string bytes = ReadText(dir / "made.dm");
  fs::remove(dir / "made.dm");
  return bytes;
}

TEST_F(BadInput, KodrvRefusesFilesThatAreNotDeviceModes) {
  const std::string devMode = DefaultDevMode(dir);
  ASSERT_EQ(devMode.size(), 663u);
  WriteBytes(dir / "empty.dm", "");
  WriteBytes(dir / "short.dm", devMode.substr(0, 662));
  WriteBytes(dir / "long.dm", devMode + '\0');
  WriteBytes(dir / "huge.dm", devMode + std::string(1 << 20, '\x55'));
  WriteBytes(dir / "image.dm", SmallPng(dir, 8, 8));
  WriteBytes(dir / "good.dm", devMode);
  fs::create_directory(dir / "folder.dm");
  std::vector<Case> cases;
  for (const char *file : {"empty.dm", "short.dm", "long.dm", "huge.dm", "image.dm", "folder.dm"}) {
    const std::string name = file;
    const std::string message = name + ": not a device mode (";
    for (const std::string &arguments : {"show " + name, "get " + name + " copies", "set " + name + " copies 3"}) {
      cases.push_back({arguments, message});
    }
  }
  // Writes that cannot be made leave the old file whole.
  // A write limit of 512 bytes: room for the message, not for the 663 bytes.
  cases.push_back({"set good.dm copies 3", "cannot write good.dm: File too large", "trap '' XFSZ; ulimit -f 1;"});
  cases.push_back({"defaults good.dm", "cannot write good.dm: File too large", "trap '' XFSZ; ulimit -f 1;"});
  cases.push_back({"defaults empty.dm/new.dm", "empty.dm/new.dm: "});
  cases.push_back({"defaults missing/new.dm", "missing/new.dm: "});
  ExpectRefusedCleanly(KODRV_PROGRAM, cases, dir, {"new.dm"});
}

}  // namespace
