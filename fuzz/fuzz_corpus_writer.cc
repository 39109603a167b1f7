// fuzz_corpus_writer.cc: writes starting inputs for every fuzz target into
// DIR/<target>/, built from well-formed resources and call sequences, so a
// fuzzing run starts from inputs that reach deep into each parser.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kodrvapi.h"
#if defined(KOHALF_FUZZ_IMAGE_SEEDS)
#include "tests/tools/image_fixtures.h"
#endif
#if defined(KOHALF_FUZZ_DEFAULT_PACK)
#include <sstream>

#include "tools/resgen/default_pack.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void Write(const std::filesystem::path &dir, const std::string &target, int index, const Bytes &bytes) {
  std::filesystem::create_directories(dir / target);
  std::ofstream out(dir / target / ("seed-" + std::to_string(index)), std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes Matrix(int width, int height, int seed) {
  Bytes m = {static_cast<uint8_t>(width == 256 ? 255 : width), static_cast<uint8_t>(height == 256 ? 255 : height)};
  for (int i = 0; i < width * height; ++i) m.push_back(static_cast<uint8_t>((i * 97 + seed * 31) % 256));
  return m;
}

void AppendWord(Bytes &out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void MatrixSeeds(const std::filesystem::path &dir) {
  const char *lines[] = {"5 2 301 302 303 0 ", "5 3 301 302 303 0 ", "5 6 0 302 303 -1 ",
                         "5 0 0 302 303 3 ", "5 5 301 302 303 0 ", "5 9 0 0 303 0 "};
  int index = 0;
  for (const char *line : lines) {
    for (int colorInput = 0; colorInput < 2; ++colorInput) {
      // inputFormat, colorInput, pixelRepeat, selector, row width.
      Bytes seed = {static_cast<uint8_t>(colorInput ? 3 - index % 3 : 0), static_cast<uint8_t>(colorInput),
                    static_cast<uint8_t>(index % 3 == 2 ? 0xFF : index % 3), 5, 200, 0};
      kohalf_fuzz::AppendChunk(seed, Text(std::string("KEY KERNEL COVER DITHER THRESH OFFSET \r\n") + line +
                                           "\r\nEND \r\n"));
      // One matrix for every identifier the line names (zeros are skipped).
      for (int m = 0; m < 3; ++m) {
        if (std::string(line).find(std::to_string(301 + m)) != std::string::npos) {
          kohalf_fuzz::AppendChunk(seed, Matrix(16, 8 + m, m));
        }
      }
      // Band calls: startX, pixelCount, bitOffset, row, shape, pixels.
      const int calls[][4] = {{0, 64, 0, 0}, {64, 37, 3, 1}, {7, 200, 0, 9}, {0, 1, 6, 2}};
      for (const auto &call : calls) {
        AppendWord(seed, call[0]);
        AppendWord(seed, call[1]);
        seed.push_back(static_cast<uint8_t>(call[2]));
        AppendWord(seed, call[3]);
        seed.push_back(static_cast<uint8_t>(index * 5));
        Bytes pixels;
        for (int i = 0; i < 48; ++i) pixels.push_back(static_cast<uint8_t>(i * 5 * (index + 1)));
        kohalf_fuzz::AppendChunk(seed, pixels);
      }
      Write(dir, "matrix_resources_fuzzer", index++, seed);
    }
  }
}

void KodrvSeeds(const std::filesystem::path &dir) {
  // form, no pokes, then (op, setting index, value) steps over every setting.
  for (int form = 0; form < 2; ++form) {
    Bytes seed = {static_cast<uint8_t>(form), 0};
    for (uint8_t setting = 0; setting < 9; ++setting) {
      for (uint8_t op = 0; op < 4; ++op) {
        seed.insert(seed.end(), {op, setting, 1, 0, 0, 0});
      }
    }
    Write(dir, "kodrv_settings_fuzzer", form, seed);
  }
}

// The default device mode in the 148-byte form or the 68-byte form, as
// kodrv defaults writes it.
Bytes DefaultDevMode(bool newForm) {
  Bytes buffer(128 + KRVD_DEVMODE_SIZE, 0);
  auto *context = reinterpret_cast<PrinterContext *>(buffer.data());
  context->devModeSize = KRVD_DEVMODE_SIZE;
  context->newForm = newForm ? 1 : 0;
  std::snprintf(reinterpret_cast<char *>(buffer.data() + 128), 32, "KORVO RQ-517V");
  if (KRVD_GetOrgDevMode(context, buffer.data() + 128) != 1) std::abort();
  return Bytes(buffer.begin() + 128, buffer.end());
}

void DevModeLoaderSeeds(const std::filesystem::path &dir) {
  // flags (1: also through a file, 3: through a pipe), the file, set lines.
  const std::string sets =
      "copies 5\npaper b5\npaper user 1000 1500\nquality 1 2 257 color\nfixed 257\n"
      "orientation landscape\nlayout second\nsource 7\nmedia 1\ncopies 100\nfixed 2\n30 9\nnosuch 1\n";
  int index = 0;
  for (const bool newForm : {true, false}) {
    for (const uint8_t flags : {0, 1, 3}) {
      Bytes seed = {flags};
      kohalf_fuzz::AppendChunk(seed, DefaultDevMode(newForm));
      seed.insert(seed.end(), sets.begin(), sets.end());
      Write(dir, "devmode_loader_fuzzer", index++, seed);
    }
  }
  // Files that are no device mode: short, one byte long.
  for (const uint8_t flags : {1, 3}) {
    Bytes seed = {flags};
    Bytes longer = DefaultDevMode(true);
    longer.push_back(0);
    kohalf_fuzz::AppendChunk(seed, flags == 1 ? longer : Text("short"));
    Write(dir, "devmode_loader_fuzzer", index++, seed);
  }
}

// A color table resource of n points per axis and c channels.
Bytes ColorTable(int n, int c, uint8_t kind, uint8_t grayFlag) {
  Bytes r(76, 0);
  r[15] = grayFlag;
  r[24] = kind;
  const uint8_t cuts[] = {30, 40, 50, 10, 246, 20, 20, 0, 0, 5, 251, 10};
  for (int k = 0; k < 3; ++k) r[32 + k] = cuts[k], r[36 + k] = cuts[3 + k], r[42 + k] = cuts[9 + k];
  r[39] = cuts[6];
  r[49] = 150;  // toneWords[0]
  r[51] = 100;  // toneWords[1]
  r[72] = r[73] = r[74] = static_cast<uint8_t>(n);
  r[75] = static_cast<uint8_t>(c);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < n; ++i) r.push_back(static_cast<uint8_t>((510 * i + n - 1) / (2 * (n - 1))));
  }
  for (int e = 0; e < n * n * n * c + n + n * c; ++e) r.push_back(static_cast<uint8_t>(e * 61 + 7));
  return r;
}

void CmSeeds(const std::filesystem::path &dir) {
  Write(dir, "cm_selection_fuzzer", 0,
        Text("junk\r\n/ t\r\nhead\r\n1000 300 Screen A 720 720 Normal 1\r\n\r\n2 0 X Y 1 1 Z 9\r\n/\r\n"
             "None Diffuse Matrix Screen\r\n5 A B\r\nNormal Photo\r\nend\r\n"));
  Write(dir, "cm_selection_fuzzer", 1,
        Text("/\r\nh\r\n1-2 -3 Screen Px 720 720 Normal 1\r\n/\r\nNone Diffuse Matrix Screen\r\nPx A\r\nNormal\r\n"));
  // Job flags, then color table, 980, 990, 900 and the curves.
  const Bytes curveSelection =
      Text("/\r\nh\r\n777 0 Screen A 720 720 Normal 1\r\n777 0 Matrix A 720 720 Normal 1\r\n/\r\n"
           "None Diffuse Matrix Screen\r\n5 A\r\nNormal\r\n");
  Bytes curves;
  for (int k = 0; k < 21; ++k) {
    for (int v = 0; v < 256; ++v) curves.push_back(static_cast<uint8_t>(v + k));
  }
  const struct { uint8_t flags; int n, c; uint8_t kind; } jobs[] = {
      {1, 3, 4, 1}, {0x43, 5, 4, 3}, {0x8b, 2, 3, 1}, {0x31, 4, 4, 0}, {0x97, 3, 1, 2}};
  int index = 0;
  for (const auto &job : jobs) {
    Bytes seed = {job.flags};
    kohalf_fuzz::AppendChunk(seed, ColorTable(job.n, job.c, job.kind, 50));
    kohalf_fuzz::AppendChunk(seed, {1, 1, 0, 2, 3, 0xFE, 0xFF});
    kohalf_fuzz::AppendChunk(seed, {50, 50, 50, 50});
    kohalf_fuzz::AppendChunk(seed, curveSelection);
    kohalf_fuzz::AppendChunk(seed, curves);
    Write(dir, "cm_resources_fuzzer", index++, seed);
  }
}

// Identifier list, 32-point grid definition and a 16 x 16 matrix holding
// every value 0..255 once, as the hybrid engine asks for them.
Bytes HybridIdList() {
  Bytes r;
  for (int id : {510, 511, 512, -1}) AppendWord(r, id);
  return r;
}

Bytes HybridGrid() {
  Bytes r;
  AppendWord(r, 32);
  for (int i = 0; i < 32; ++i) r.push_back(static_cast<uint8_t>((255 * i + 15) / 31));
  return r;
}

Bytes HybridMatrix(int side) {
  Bytes r = {static_cast<uint8_t>(side), static_cast<uint8_t>(side), 2, 0};
  const int cells = side * side;
  for (int i = 0; i < cells; ++i) AppendWord(r, (i * 97) % cells);
  return r;
}

void HybridSeeds(const std::filesystem::path &dir) {
  // Params bytes (method index into 0 1 3 4 5 7, variant, colorInput,
  // inputFormat, resolution index into 360x360 720x720 1440x720 720x360
  // 360x720 ..., repeat index into 0 1 -1 2): one per kernel family.
  const uint8_t families[][6] = {
      {2, 0, 1, 3, 1, 0}, {2, 1, 1, 3, 1, 1}, {2, 0, 0, 0, 1, 0}, {0, 0, 1, 3, 1, 0},
      {0, 0, 0, 0, 0, 2}, {1, 0, 1, 3, 1, 0}, {1, 0, 1, 3, 2, 0}, {1, 0, 1, 3, 4, 0},
      {1, 0, 1, 4, 1, 0}, {1, 0, 2, 3, 2, 2}, {1, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 2, 2},
      {1, 0, 0, 0, 4, 1}, {4, 2, 3, 3, 3, 0}};
  int index = 0;
  for (const auto &family : families) {
    Bytes seed(family, family + 6);
    AppendWord(seed, 96);                                // maxPixels
    seed.insert(seed.end(), {15, 0, 0, index % 3 == 0 ? uint8_t{1} : uint8_t{0}, 0});  // 17 points, 4 channels
    kohalf_fuzz::AppendChunk(seed, HybridIdList());
    kohalf_fuzz::AppendChunk(seed, HybridGrid());
    kohalf_fuzz::AppendChunk(seed, HybridMatrix(index % 2 ? 8 : 16));
    kohalf_fuzz::AppendChunk(seed, {});  // a call after the sequence: refused
    const int calls[][4] = {{0, 40, 0, 0}, {40, 33, 3, 0}, {0, 96, 0, 1}, {10, 7, 5, 15}, {0, 1, 0, 17}};
    for (const auto &call : calls) {
      AppendWord(seed, call[0]);
      AppendWord(seed, call[1]);
      seed.push_back(static_cast<uint8_t>(call[2]));
      AppendWord(seed, call[3]);
      seed.push_back(static_cast<uint8_t>(index));
      Bytes pixels;
      for (int i = 0; i < 64; ++i) pixels.push_back(static_cast<uint8_t>(i * 4 * (index + 1)));
      kohalf_fuzz::AppendChunk(seed, pixels);
    }
    Write(dir, "hybrid_resources_fuzzer", index++, seed);
  }
}

// Measurement files: a measuring program's form (CR LF, declared keywords,
// quoted strings) and a hand-written one (comments, fields over two lines,
// strings among the values), each with one patch of the target.
void CgatsSeeds(const std::filesystem::path &dir) {
  Write(dir, "cgats_fuzzer", 0,
        Text("CTI3\r\n\r\nKEYWORD \"DEVICE_CLASS\"\r\nDEVICE_CLASS \"OUTPUT\"\r\n"
             "INSTRUMENTATION \"D50, 2 degree, geometry 45/0\"\r\nNUMBER_OF_FIELDS 11\r\n"
             "BEGIN_DATA_FORMAT\r\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\r\n"
             "END_DATA_FORMAT\r\nNUMBER_OF_SETS 2\r\nBEGIN_DATA\r\n"
             "1 0 0 0 0 84.48 87.62 74.57 95.00 0.00 -2.00\r\n"
             "2 12.55 0 0 0 78.57 82.45 73.14 92.77 -1.83 -4.58\r\nEND_DATA\r\n"));
  Write(dir, "cgats_fuzzer", 1,
        Text("# by hand\nCGATS.17\nORIGINATOR \"a \"\"quoted\"\" name\" # note\nNUMBER_OF_FIELDS 8\n"
             "BEGIN_DATA_FORMAT SAMPLE_ID SAMPLE_NAME\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B END_DATA_FORMAT\n"
             "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 \"A 1\" 100.00 0 0 0 55.5 -37.0 -50.0 # cyan\nEND_DATA\n"));
}

#if defined(KOHALF_FUZZ_IMAGE_SEEDS)
// Image files of every format for the image reader, written through the
// libraries the reader uses (as its tests write them): each kind and layout
// it decodes, with profiles and orientations, a header past the budget, and
// 1-bit PNG dot planes. The first byte of each input chooses the reader
// (even: the image reader, odd: the dot-plane reader).
Bytes Prefixed(uint8_t reader, const Bytes &file) {
  Bytes out = {reader};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

void ImageSeeds(const std::filesystem::path &dir) {
  namespace f = kohalf_fixtures;
  int index = 0;
  const char *target = "image_reader_fuzzer";
  auto seed = [&](const Bytes &file, uint8_t reader = 0) {
    if (!file.empty()) Write(dir, target, index++, Prefixed(reader, file));
  };
  const Bytes rgb = f::Pattern(7, 5, 3), rgba = f::Pattern(7, 5, 4), gray = f::Pattern(7, 5, 1);
  // PNG: every color type, 16 bits, a palette with tRNS, interlaced, chunks.
  seed(f::WritePng({.rows = rgb, .icc = f::Profile(300), .exif = f::ExifBlock(6, false)}));
  seed(f::WritePng({.colorType = PNG_COLOR_TYPE_GRAY, .interlaced = true, .rows = gray, .gamma = 0.45455, .chrm = true}));
  seed(f::WritePng({.colorType = PNG_COLOR_TYPE_RGB_ALPHA, .depth = 16, .rows = f::Pattern(7, 5, 8), .srgb = true}));
  seed(f::WritePng({.colorType = PNG_COLOR_TYPE_GRAY_ALPHA, .rows = f::Pattern(7, 5, 2)}));
  seed(f::WritePng({.colorType = PNG_COLOR_TYPE_PALETTE, .depth = 4, .rows = Bytes(20, 0x12),
                    .palette = {{0, 0, 0}, {200, 10, 30}, {255, 255, 255}}, .trnsAlpha = {0, 128}}));
  seed(f::WritePng({.width = 20, .colorType = PNG_COLOR_TYPE_GRAY, .depth = 1, .rows = Bytes(15, 0x5a)}), 1);
  seed(f::WritePng({.width = 3000, .height = 3000, .colorType = PNG_COLOR_TYPE_GRAY, .depth = 1,
                    .rows = Bytes(size_t{375} * 3000, 0)}));  // past the budget
  // JPEG: baseline, progressive, gray, Adobe CMYK and YCCK, EXIF and ICC.
  seed(f::WriteJpeg({.samples = rgb, .exif = f::ExifBlock(8, true), .icc = f::Profile(500)}));
  seed(f::WriteJpeg({.width = 16, .height = 16, .progressive = true, .samples = f::Smooth(16, 16, 3)}));
  seed(f::WriteJpeg({.space = JCS_GRAYSCALE, .samples = gray}));
  seed(f::WriteJpeg({.space = JCS_CMYK, .samples = rgba}));
  seed(f::WriteJpeg({.space = JCS_CMYK, .ycck = true, .samples = rgba}));
  // TIFF: strips and tiles, planes, 16 bits, palette, CMYK, alpha, YCbCr.
  seed(f::WriteTiff({.orientation = 5, .data = rgb, .icc = f::Profile(200)}));
  seed(f::WriteTiff({.width = 20, .height = 18, .separate = true, .tile = 16, .compression = COMPRESSION_LZW,
                     .data = f::Pattern(20, 18, 3)}));
  seed(f::WriteTiff({.samples = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISWHITE,
                     .compression = COMPRESSION_ADOBE_DEFLATE, .data = f::Pattern(7, 5, 2)}));
  {
    f::TiffSpec palette{.samples = 1, .photometric = PHOTOMETRIC_PALETTE, .data = gray};
    palette.colormap.assign(3 * 256, 0x8000);
    seed(f::WriteTiff(palette));
  }
  seed(f::WriteTiff({.samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .compression = COMPRESSION_PACKBITS, .data = rgba}));
  seed(f::WriteTiff({.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA, .data = rgba}));
  seed(f::WriteTiff({.width = 16, .height = 16, .photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG,
                     .data = f::Smooth(16, 16, 3)}));
  // PNM and PAM.
  seed(f::Text("P1\n# c\n3 2\n1 0 1\n0 1 0\n"));
  seed(f::Text("P2 2 2 300 0 100 200 300\n"));
  seed(f::Text("P3\n1 1\n255\n1 2 3\n"));
  seed(f::Concat(f::Text("P4\n9 2\n"), Bytes{0xa5, 0x80, 0x5a, 0x00}));
  seed(f::Concat(f::Text("P5\n7 5\n255\n"), gray));
  seed(f::Concat(f::Text("P6 7 5 65535\n"), f::Pattern(7, 5, 6)));
  seed(f::Concat(f::Text("P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), rgba));
  // WebP: lossless, lossy, alpha, a profile.
  seed(f::WriteWebp(7, 5, 3, rgb, -1, f::Profile(200)));
  seed(f::WriteWebp(7, 5, 4, rgba));
  seed(f::WriteWebp(16, 16, 3, f::Smooth(16, 16, 3), 80));
  // Formats not read.
  seed(f::Text("GIF89a\x07\0\x05\0"));
  seed(f::Concat(Bytes{0, 0, 0, 0x18}, f::Text("ftypheic\0\0\0\0mif1heic")));
  seed(f::Text("<svg xmlns='http://www.w3.org/2000/svg'/>"));
}
#endif

#if defined(KOHALF_FUZZ_DEFAULT_PACK)
// Inputs made of the resources of the default set that is built into the
// tools: the resources every real job hands over.
void DefaultPackSeeds(const std::filesystem::path &dir) {
  kohalf_resources::Pack pack;
  std::string error;
  if (!kohalf_resources::LoadPack("", &pack, &error)) {
    std::fprintf(stderr, "fuzz_corpus_writer: %s\n", error.c_str());
    std::exit(1);
  }
  auto bytes = [&](int32_t id) {
    const kohalf_resources::Resource *r = pack.Find(id);
    return r == nullptr ? Bytes() : r->bytes;
  };
  int index = 100;
  Write(dir, "cm_selection_fuzzer", index++, bytes(0));
  Write(dir, "cm_selection_fuzzer", index++, bytes(900));
  // Job flags: calibration with color input, modes, gray option; the
  // matrix engine's tables with flag 32.
  const struct { uint8_t flags; int32_t table; } cm[] = {{0x01, 1001}, {0x0b, 1011}, {0x21, 1101},
                                                         {0x63, 1112}, {0x00, 1002}};
  for (const auto &job : cm) {
    Bytes seed = {job.flags};
    for (int32_t id : {job.table, 980, 990, 900, 950}) kohalf_fuzz::AppendChunk(seed, bytes(id));
    Write(dir, "cm_resources_fuzzer", index++, seed);
  }
  // Hybrid: identifier list, grid, the matrix the resolution picks.
  const struct { uint8_t params[6]; int32_t list, matrix; } hybrid[] = {
      {{2, 0, 1, 3, 1, 0}, 501, 511}, {{1, 0, 1, 3, 2, 0}, 501, 512}, {{1, 0, 1, 3, 4, 0}, 502, 513},
      {{2, 1, 0, 0, 0, 1}, 501, 511}, {{0, 0, 1, 3, 3, 2}, 501, 512}};
  for (const auto &job : hybrid) {
    Bytes seed(job.params, job.params + 6);
    AppendWord(seed, 200);
    seed.insert(seed.end(), {15, 0, 0, 0, 0});
    for (int32_t id : {job.list, 510, job.matrix}) kohalf_fuzz::AppendChunk(seed, bytes(id));
    kohalf_fuzz::AppendChunk(seed, {});
    for (int call = 0; call < 3; ++call) {
      AppendWord(seed, call * 50);
      AppendWord(seed, 50 + call);
      seed.insert(seed.end(), {static_cast<uint8_t>(call), static_cast<uint8_t>(call), 0, 0});
      kohalf_fuzz::AppendChunk(seed, {0, 10, 200, 90, 0, 250, 250, 250});
    }
    Write(dir, "hybrid_resources_fuzzer", index++, seed);
  }
  // Pack reader: a small pack of real resources, and single resources of
  // every kind (odd first byte, then the kind's index).
  {
    std::vector<kohalf_resources::Resource> small;
    for (int32_t id : {0, 300, 311, 321, 501, 510, 980, 990, 900}) {
      if (const kohalf_resources::Resource *r = pack.Find(id)) small.push_back(*r);
    }
    Bytes packBytes;
    if (kohalf_resources::WritePack(small, &packBytes, &error)) {
      Bytes seed = {0};
      seed.insert(seed.end(), packBytes.begin(), packBytes.end());
      Write(dir, "pack_fuzzer", index++, seed);
      // libkohalfpack's reader takes the pack bytes alone.
      Write(dir, "kohalfpack_fuzzer", index++, packBytes);
    }
    for (int32_t id : {0, 1001, 980, 990, 950, 501, 510, 511, 300, 321}) {
      const kohalf_resources::Resource *r = pack.Find(id);
      if (r == nullptr) continue;
      Bytes seed = {7, static_cast<uint8_t>(static_cast<uint32_t>(r->kind) - kohalf_resources::kFirstKind)};
      seed.insert(seed.end(), r->bytes.begin(), r->bytes.end());
      Write(dir, "pack_fuzzer", index++, seed);
    }
  }
  // Matrix engine: the screen table, then the matrices its line names in
  // the order they are asked for (coverage, color dither, threshold).
  const Bytes screens = bytes(300);
  for (int selector = 201; selector <= 205; ++selector) {
    Bytes seed = {3, 1, 0, static_cast<uint8_t>(selector), 200, 0};
    kohalf_fuzz::AppendChunk(seed, screens);
    std::istringstream lines(std::string(screens.begin(), screens.end()));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int key = 0, kernel = 0, ids[3] = {0, 0, 0};
      if (fields >> key >> kernel >> ids[0] >> ids[1] >> ids[2] && key == selector) {
        for (int id : ids) {
          if (id != 0) kohalf_fuzz::AppendChunk(seed, bytes(id));
        }
      }
    }
    for (int call = 0; call < 3; ++call) {
      AppendWord(seed, call * 50);
      AppendWord(seed, 60);
      seed.insert(seed.end(), {static_cast<uint8_t>(call), static_cast<uint8_t>(call), 0, 0});
      kohalf_fuzz::AppendChunk(seed, {0, 10, 200, 90, 0, 250, 250, 250});
    }
    Write(dir, "matrix_resources_fuzzer", index++, seed);
  }
}
#endif

// Call sequences through the 16-bit argument frames: the caller's 4 KB
// (a DeviceRecord form, HalftoneParams forms of both engines, a
// PreviewExtra form, an option list with gamma and preview curves, an
// identifier word and variables), then target bytes and argument lists.
// A token 0xFF0000nn is the n-th token handed out; far pointers 0x20000
// and 0x30000 are the pixel and plane areas, 0x40000 + 0x10000 * n the
// n-th resource (selection, color table, hybrid list, grid, matrix, screen
// table, three matrices).
class BridgeSeed {
 public:
  static constexpr uint32_t kRegion = 0x10000;
  BridgeSeed() : region_(1200, 0) {
    const int16_t device[12] = {0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0};
    for (int i = 0; i < 12; ++i) Word16(2 * i, device[i]);
    Params(64, 3);
    Params(96, 2);
    Word16(128, 1);  // sharpenMode
    Word32(160, 2);
    Word32(164, 1);
    Word32(168, kRegion + 192);
    Word32(172, 256);
    Word32(176, kRegion + 256);
    Word32(192, 180);  // gamma
    for (int i = 0; i < 768; ++i) region_[256 + i] = static_cast<uint8_t>(i % 256);
  }
  BridgeSeed &Call(int target, std::initializer_list<std::pair<uint32_t, int>> arguments) {
    calls_.push_back(static_cast<uint8_t>(target));
    for (const auto &[value, bytes] : arguments) {
      for (int i = 0; i < bytes; ++i) calls_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return *this;
  }
  Bytes Input() const {
    Bytes out;
    kohalf_fuzz::AppendChunk(out, region_);
    out.insert(out.end(), calls_.begin(), calls_.end());
    return out;
  }

 private:
  void Word16(size_t at, int v) {
    region_[at] = static_cast<uint8_t>(v);
    region_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Word32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) region_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Params(size_t at, int method) {
    const int words[10] = {method, 0, 3, 1, 720, 720, 0, 0, 0, 1024};
    for (int i = 0; i < 10; ++i) Word16(at + 2 * i, words[i]);
  }
  Bytes region_;
  Bytes calls_;
};

void BridgeSeeds(const std::filesystem::path &dir) {
  constexpr uint32_t R = BridgeSeed::kRegion, kId = R + 1100, kRes = 0x40000, kStep = 0x10000;
  auto token = [](uint32_t n) { return std::pair<uint32_t, int>{0xFF000000u + n, 4}; };
  auto d = [](uint32_t v) { return std::pair<uint32_t, int>{v, 4}; };
  auto w = [](uint32_t v) { return std::pair<uint32_t, int>{v, 2}; };
  int index = 0;
  // A color object, its LutBlock and a halftoning object of each engine:
  // resources, band calls, translations and deletes in order.
  for (int engine = 0; engine < 2; ++engine) {
    BridgeSeed seed;
    const uint32_t params = R + (engine == 0 ? 64 : 96);
    seed.Call(8, {d(R), d(0), d(0), d(R + 160), d(params), d(0), d(0), d(kId), d(R + 1104)});
    seed.Call(7, {token(0), d(kRes), d(kId)}).Call(7, {token(0), d(kRes + kStep), d(kId)});
    seed.Call(4, {token(0)});
    seed.Call(3, {d(params), d(0), token(1), d(0), d(kId), d(R + 1108)});
    const uint32_t resources[2][4] = {{2, 3, 4, 4}, {5, 6, 7, 8}};
    for (uint32_t r : resources[engine]) seed.Call(2, {token(2), d(kRes + kStep * r), d(kId)});
    for (uint32_t row = 0; row < 3; ++row) {
      seed.Call(1, {token(2), d(0x20000), d(0x30000), d(512), w(row), w(300), w(row * 7), w(0), w(row), w(0), d(0)});
    }
    seed.Call(5, {token(0), w(64), d(0x20000), d(0x30000), d(0), d(0)});
    seed.Call(0, {token(2)}).Call(6, {token(0)});
    Write(dir, "thunk16_bridge_fuzzer", index++, seed.Input());
  }
  // A preview translator with the options, a translation and a delete;
  // then the same calls with the token of the deleted one.
  BridgeSeed preview;
  preview.Call(11, {d(R), d(0), d(0), d(R + 160), d(R + 128), d(0), w(1), d(R + 1112)});
  preview.Call(9, {token(0), w(200), d(0x20000), d(0x30000), d(0), d(0)});
  preview.Call(10, {token(0)}).Call(9, {token(0), w(200), d(0x20000), d(0x30000), d(0), d(0)});
  preview.Call(10, {token(0)});
  Write(dir, "thunk16_bridge_fuzzer", index++, preview.Input());
}


}  // namespace

// Preview translator: layout, sharpening mode, adjustMode byte, six setting
// bytes (value + 50), option flags (1 gamma, 2 curves, 4 an unknown key
// first, 8 gamma repeated, 16 no count), gamma word, curves chunk, then
// translation calls (count word, flags byte, pixel chunk).
void PreviewSeeds(const std::filesystem::path &dir) {
  struct Job {
    uint8_t layout, sharpen;
    int settings[6];
    uint8_t flags;
    int gamma;
  };
  const Job jobs[] = {
      {1, 0, {0, 0, 0, 0, 0, 0}, 0, 150},       {3, 0, {0, 0, 0, 0, 0, 0}, 0, 150},
      {2, 1, {20, -30, 40, 5, -5, 10}, 1, 220}, {3, 2, {-50, 50, 0, 0, 0, 0}, 0, 150},
      {1, 3, {0, 0, -40, 0, 0, 0}, 5, 100},     {3, 0, {0, 0, 30, 0, 0, 0}, 2, 150},
      {2, 3, {0, 0, 0, 0, 0, 0}, 2 | 8, 300},   {1, 0, {50, 50, 50, 50, 50, 50}, 1 | 8, 0},
      {4, 0, {0, 0, 0, 0, 0, 0}, 0, 150},       {1, 0, {0, 0, 0, 0, 0, 0}, 1 | 16, 400},
  };
  int index = 0;
  for (const Job &job : jobs) {
    Bytes seed = {job.layout, job.sharpen, 0};
    for (int v : job.settings) seed.push_back(static_cast<uint8_t>(v + 50));
    seed.push_back(job.flags);
    // The word the target reads as this gamma: 60..319 directly, 0 and
    // wider values past 60000.
    AppendWord(seed, job.gamma == 0 ? 60000 : job.gamma <= 300 ? job.gamma - 60 : 60000 + job.gamma - 301);
    Bytes curves;
    if (job.flags & 2) {
      for (int i = 0; i < 768; ++i) curves.push_back(static_cast<uint8_t>(255 - (i % 256) / (1 + i / 256)));
    }
    kohalf_fuzz::AppendChunk(seed, curves);
    // A run long enough to sharpen, a short one in place, an empty one.
    const int calls[][2] = {{64, 0}, {4, 1}, {0, 0}, {300, 1}};
    for (const auto &call : calls) {
      AppendWord(seed, call[0]);
      seed.push_back(static_cast<uint8_t>(call[1]));
      Bytes pixels;
      for (int i = 0; i < 96; ++i) pixels.push_back(static_cast<uint8_t>(i % 7 == 0 ? 250 : i * 23 + index));
      kohalf_fuzz::AppendChunk(seed, pixels);
    }
    Write(dir, "preview_translator_fuzzer", index++, seed);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_corpus_writer DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  MatrixSeeds(dir);
  KodrvSeeds(dir);
  DevModeLoaderSeeds(dir);
  CmSeeds(dir);
  BridgeSeeds(dir);
  HybridSeeds(dir);
  CgatsSeeds(dir);
  PreviewSeeds(dir);
#if defined(KOHALF_FUZZ_IMAGE_SEEDS)
  ImageSeeds(dir);
#endif
#if defined(KOHALF_FUZZ_DEFAULT_PACK)
  DefaultPackSeeds(dir);
#endif
  return 0;
}
