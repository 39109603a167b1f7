// input_limits_test.cc: what kohalf lets in. Images past the pixel or
// memory budget are refused from their header, before memory is taken for
// them; files read whole are refused from their size (or kind) before they
// are read; running out of memory is one line and exit 1; images come
// through pipes, FIFOs and standard input; a pack given to print passes the
// checks of `resources check`. The runs that must not allocate run under an
// address-space limit, which the sanitizer builds cannot take.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/limits.h"
#include "tools/kohalf/png_io.h"
#include "tools/resgen/default_pack.h"

namespace {

namespace fs = std::filesystem;
using kohalf_testing::ReadText;
using kohalf_testing::RunResult;
using kohalf_testing::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Runs a shell script in `dir`, with $K the kohalf program; `limitMiB`, when
// not 0, limits the address space of the script (and so of kohalf).
RunResult Shell(const std::string &script, const TempDir &dir, int limitMiB = 0) {
  const std::string out = dir / ".stdout", err = dir / ".stderr";
  std::string command = "cd '" + dir.path() + "' && K='" KOHALF_PROGRAM "' && (";
  if (limitMiB > 0 && !kSanitized) command += "ulimit -v " + std::to_string(limitMiB * 1024) + " && ";
  command += script + ") >'" + out + "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
  fs::remove(out);
  fs::remove(err);
  return result;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PutBig32(std::vector<uint8_t> *out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t> *png, const char *type, const std::vector<uint8_t> &data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  PutBig32(png, static_cast<uint32_t>(crc32(0, png->data() + start, static_cast<uInt>(png->size() - start))));
}

// A valid 8-bit gray PNG of `width` x `height` black pixels: a megabyte or
// two on disk for 400 M pixels, made here rather than kept.
std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(&header, width);
  PutBig32(&header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  PutChunk(&png, "IHDR", header);
  z_stream z{};
  deflateInit(&z, 1);
  const std::vector<uint8_t> row(width + 1, 0);  // filter byte and pixels, all zero
  std::vector<uint8_t> idat;
  uint8_t buffer[65536];
  for (uint32_t y = 0; y <= height; ++y) {
    z.next_in = const_cast<Bytef *>(row.data());
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      idat.insert(idat.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  PutChunk(&png, "IDAT", idat);
  PutChunk(&png, "IEND", {});
  return png;
}

// A small RGB picture written by the tools' own writer.
void WriteSmallPng(const std::string &path) {
  kohalf_tools::Image image = kohalf_tools::Image::Make(40, 30, 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 37);
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(path, image, &error)) << error;
}

kohalf_resources::Pack Builtin() {
  kohalf_resources::Pack pack;
  std::string error;
  EXPECT_TRUE(kohalf_resources::LoadPack("", &pack, &error)) << error;
  return pack;
}

// The built-in color table of resource 1001, as a file of its own.
void WriteColorTable(const std::string &path) {
  const kohalf_resources::Pack pack = Builtin();
  const kohalf_resources::Resource *table = pack.Find(1001);
  ASSERT_NE(table, nullptr);
  WriteFile(path, table->bytes);
}

void ExpectOneLineRefusal(const RunResult &result, const std::string &message, const std::string &what) {
  EXPECT_EQ(result.status, 1) << what << ": " << result.err;
  EXPECT_NE(result.err.find(message), std::string::npos) << what << ": " << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << ": " << result.err;
}

TEST(InputLimits, ImagesPastTheBudgetAreRefusedBeforeTheyAreDecoded) {
  TempDir dir;
  WriteFile(dir / "big.png", BlackPng(20000, 20000));  // 400 M pixels, under 2 MB on disk
  WriteSmallPng(dir / "small.png");
  WriteColorTable(dir / "table.bin");
  struct Case {
    const char *script;
    const char *message;
  };
  // 512 MiB of address space: decoding the big image at all would fail.
  const Case cases[] = {
      {"$K print big.png -o out -q",
       "big.png: 20000x20000 is 381 Mpx, over the 256 Mpx pixel limit (--limit-pixels)"},
      // A gray image stays one byte a pixel on its way to the page.
      {"$K print big.png -o out -q --limit-pixels 1G --limit-memory 512M",
       "big.png: 20000x20000 needs about 763 MiB, over the 512 MiB memory limit (--limit-memory)"},
      {"KOHALF_LIMIT_PIXELS=500M $K print big.png -o out -q --limit-memory 512M",
       "needs about 763 MiB, over the 512 MiB memory limit"},
      {"$K preview big.png -o out.png --limit-pixels 1G", "big.png: 20000x20000 needs about 2.2 GiB"},
      {"$K translate big.png -t table.bin -o out --limit-pixels 1G --limit-memory 2G",
       "big.png: 20000x20000 needs about 3.7 GiB, over the 2 GiB memory limit"},
      {"KOHALF_LIMIT_MEMORY=512K $K print small.png -o out -q", "small.png: 40x30 needs about"},
      {"KOHALF_LIMIT_MEMORY=1G $K preview small.png -o out.png --limit-memory 4K", "over the 4 KiB memory limit"},
  };
  for (const Case &c : cases) {
    ExpectOneLineRefusal(Shell(c.script, dir, 512), c.message, c.script);
    EXPECT_FALSE(fs::exists(dir / "out")) << c.script;
    EXPECT_FALSE(fs::exists(dir / "out.png")) << c.script;
  }
  // The budget is a limit, not a ban: a raised one lets the small image through.
  EXPECT_EQ(Shell("KOHALF_LIMIT_MEMORY=512K $K print small.png -o out -q --raw --limit-memory 2G", dir).status, 0);
  EXPECT_TRUE(fs::exists(dir / "out/small.K.png"));

  for (const char *bad : {"--limit-memory lots", "--limit-pixels 0", "--limit-memory -5M", "--limit-memory 2Q"}) {
    const RunResult result = Shell(std::string("$K preview small.png -o out.png ") + bad, dir);
    EXPECT_EQ(result.status, 2) << bad << ": " << result.err;
    EXPECT_NE(result.err.find("is not a size"), std::string::npos) << bad << ": " << result.err;
  }
  const RunResult help = Shell("$K print --help", dir);
  EXPECT_NE(help.out.find("--limit-memory SIZE"), std::string::npos);
  EXPECT_NE(help.out.find("KOHALF_LIMIT_PIXELS"), std::string::npos);
}

TEST(InputLimits, SizesReadAndShownInPowersOf1024) {
  struct Case {
    const char *text;
    uint64_t value;  // 0: refused
  };
  const Case cases[] = {{"300000", 300000},      {"512M", 512u << 20},   {"2G", uint64_t{2} << 30},
                        {"1.5G", uint64_t{3} << 29}, {"64KiB", 64 << 10}, {"8mb", 8 << 20},
                        {"0", 0},                {"-1M", 0},             {"", 0},
                        {"G", 0},                {"1.2.3", 0},           {"5X", 0},
                        {"99999999T", 0}};
  for (const Case &c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(kohalf_tools::ParseSize(c.text, &value), c.value != 0) << c.text;
    if (c.value != 0) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_EQ(kohalf_tools::FormatSize(uint64_t{3} << 29), "1.5 GiB");
  EXPECT_EQ(kohalf_tools::FormatSize(900), "900 bytes");
  EXPECT_EQ(kohalf_tools::FormatSize(uint64_t{256} << 20, "px"), "256 Mpx");
}

TEST(InputLimits, RunningOutOfMemoryIsOneLineAndExit1) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
  TempDir dir;
  WriteFile(dir / "mid.png", BlackPng(5000, 5000));
  // From too little memory to start to enough for the whole job: each run
  // either prints or fails with one line, never with the runtime's abort.
  std::filesystem::copy_file(dir / "mid.png", dir / "mid2.png");
  int failed = 0;
  for (int mib : {40, 80, 120, 160, 200, 250}) {
    const RunResult result = Shell("$K print mid.png mid2.png -o out -q --raw -j 2", dir, mib);
    const std::string what = std::to_string(mib) + " MiB: exit " + std::to_string(result.status) + ", " + result.err;
    ASSERT_TRUE(result.status == 0 || result.status == 1) << what;
    if (result.status == 0) continue;
    ++failed;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what;
    // Whichever allocation fails first (the decoder's, a thread's, the
    // module's, a writer's or libpng's) names the memory.
    EXPECT_TRUE(result.err.starts_with("kohalf: cannot start a thread while") ||
                result.err.find("out of memory") != std::string::npos ||
                result.err.find("Out of memory") != std::string::npos ||
                result.err.find("insufficient memory") != std::string::npos ||
                result.err.find("does not fit in memory") != std::string::npos ||
                result.err.find("memory could not be allocated") != std::string::npos)
        << what;
    fs::remove_all(dir / "out");
  }
  EXPECT_GT(failed, 0) << "no run was short of memory";
}

TEST(InputLimits, WholeFilesAreRefusedFromTheirSizeOrKindUnread) {
  TempDir dir;
  WriteSmallPng(dir / "small.png");
  for (const char *name : {"sparse.pack", "sparse.table"}) {
    std::ofstream(dir / name).close();
    fs::resize_file(dir / name, uint64_t{1536} << 20);  // 1.5 GiB of nothing
  }
  struct Case {
    const char *script;
    const char *message;
  };
  const Case cases[] = {
      {"$K print small.png -o out -q --resources /dev/zero", "/dev/zero: a character device, not a resource pack"},
      {"$K resources check /dev/zero", "/dev/zero: a character device"},
      {"$K resources list /dev/zero", "/dev/zero: a character device"},
      {"$K translate small.png -t /dev/zero -o out", "/dev/zero: a character device, not a color table"},
      {"$K print small.png -o out -q --resources sparse.pack",
       "sparse.pack: 1610612736 bytes, larger than the 64 MiB a resource pack may have"},
      {"$K resources check sparse.pack", "larger than the 64 MiB"},
      {"$K translate small.png -t sparse.table -o out", "sparse.table: 1610612736 bytes, larger than the"},
      {"$K print small.png -o out -q --resources .", "a folder"},
  };
  for (const Case &c : cases) {
    ExpectOneLineRefusal(Shell(c.script, dir, 512), c.message, c.script);
    EXPECT_FALSE(fs::exists(dir / "out")) << c.script;
  }
  // A pipe is read until it passes the limit, and then refused.
  ExpectOneLineRefusal(Shell("head -c 70000000 /dev/zero | $K resources check /dev/stdin", dir, 512),
                       "larger than the 64 MiB", "a pipe past the limit");
}

TEST(InputLimits, ImagesComeThroughPipesFifosAndStandardInput) {
  TempDir dir;
  WriteSmallPng(dir / "small.png");
  ASSERT_EQ(Shell("$K preview small.png -o file.png", dir).status, 0);
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  const char *const scripts[] = {
      "$K preview - -o stdin.png <small.png",
      "cat small.png | $K preview - -o pipe.png",
      "cat small.png | $K preview /dev/stdin -o devstdin.png",
      "cat small.png >fifo.png & $K preview fifo.png -o fifo-out.png",
  };
  for (const char *script : scripts) {
    const RunResult result = Shell(script, dir);
    EXPECT_EQ(result.status, 0) << script << ": " << result.err;
  }
  const std::string expected = ReadText(dir / "file.png");
  for (const char *out : {"stdin.png", "pipe.png", "devstdin.png", "fifo-out.png"}) {
    EXPECT_EQ(ReadText(dir / out), expected) << out;
  }

  RunResult result = Shell("cat small.png | $K print - -o out -q --raw", dir);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(dir / "out/stdin.K.png"));
  result = Shell("cat small.png | $K translate - -t table.bin -o t", dir);
  EXPECT_NE(result.err.find("table.bin: cannot open"), std::string::npos) << result.err;
  WriteColorTable(dir / "table.bin");
  result = Shell("$K translate - -t table.bin -o t <small.png", dir);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(dir / "t.proof.png"));
  // Standard input that is not an image is named as such.
  ExpectOneLineRefusal(Shell("echo hello | $K preview - -o x.png", dir), "standard input: not an image kohalf reads", "echo");
}

TEST(InputLimits, PrintRefusesAPackThatFailsTheResourceChecks) {
  TempDir dir;
  WriteSmallPng(dir / "small.png");
  // The built-in pack and one matrix too short to be one, which no job of
  // the pack asks for: it prints, but it is not a valid pack.
  std::vector<kohalf_resources::Resource> resources = Builtin().resources();
  resources.push_back({4242, kohalf_resources::ResourceKind::kMatrix, {1, 2, 3}});
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(kohalf_resources::WritePack(resources, &bytes, &error)) << error;
  WriteFile(dir / "bad.pack", bytes);

  const RunResult check = Shell("$K resources check bad.pack", dir);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.err.find("id 4242"), std::string::npos) << check.err;
  ExpectOneLineRefusal(Shell("$K print small.png -o out -q --resources bad.pack", dir), "bad.pack: id 4242",
                       "print");
  EXPECT_FALSE(fs::exists(dir / "out"));
  // The same pack without the bad matrix prints.
  resources.pop_back();
  ASSERT_TRUE(kohalf_resources::WritePack(resources, &bytes, &error)) << error;
  WriteFile(dir / "good.pack", bytes);
  EXPECT_EQ(Shell("$K print small.png -o out -q --raw --resources good.pack", dir).status, 0);
}

}  // namespace
