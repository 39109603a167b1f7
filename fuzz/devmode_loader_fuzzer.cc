// devmode_loader_fuzzer.cc: the kodrv tool's device-mode loading and
// display, and sets on what it loaded. The input is a flags byte, a chunk
// taken as the device-mode file's bytes, then lines of "SETTING VALUE..." as
// kodrv set takes them.
//
// Checked: a file is loaded exactly when it holds 663 bytes, from a regular
// file and from a pipe alike, and then holds those bytes; every setting
// can be described; a set whose value is refused (-1, -2) leaves the
// context and device mode byte for byte as they were. A failure after the
// check (-7: a lookup of the write itself) may keep what was written before
// it, as the library describes; kodrv saves nothing then.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kodrvapi.h"
#include "kodrvapi/devmode_fields.h"
#include "tools/kodrv/devmode_file.h"
#include "tools/kodrv/setting_names.h"
#include "tools/kodrv/setting_text.h"

namespace {

using kohalf_fuzz::Require;

// A pipe holds this much without a reader (the smallest buffer a system
// gives); longer files go through a memory file only.
constexpr size_t kPipeBytes = 4096;

bool WriteAll(int fd, const std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Loads `bytes` the way kodrv reads a file: through a regular (memory)
// file, or a pipe when `pipe` is set and they fit. False when the system
// gives neither (nothing is checked then).
bool LoadThroughFile(const std::vector<uint8_t> &bytes, bool viaPipe, kodrv::DevModeFile *file, bool *loaded) {
  std::string error;
  if (viaPipe && bytes.size() <= kPipeBytes) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    const bool written = WriteAll(ends[1], bytes);
    close(ends[1]);
    *loaded = written && file->LoadFrom(ends[0], "pipe", &error);
    close(ends[0]);
    return written;
  }
  const int fd = memfd_create("devmode", MFD_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && lseek(fd, 0, SEEK_SET) == 0;
  *loaded = written && file->LoadFrom(fd, "file", &error);
  close(fd);
  Require(*loaded || !error.empty());
  return written;
}

std::vector<uint8_t> Snapshot(kodrv::DevModeFile &file) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(file.context());
  return std::vector<uint8_t>(bytes, bytes + kodrv::DevModeFile::kDevModeOffset + KRVD_DEVMODE_SIZE);
}

// What kodrv show prints, made and thrown away.
void Show(kodrv::DevModeFile &file) {
  (void)kodrv::ForeignField(file.context());
  for (const kodrv::SettingName &setting : kodrv::Settings()) {
    int32_t result = 0;
    const std::string value = kodrv::DescribeValue(file.context(), setting.id, &result);
    if (result != KRVD_OK) {
      (void)kodrv::DescribeFailure(file.context(), setting.id, result, false);
    } else {
      Require(!value.empty());
    }
    (void)kodrv::DescribeRange(file.context(), setting.id);
  }
  for (const kodrvapi::DevModeField *field : kodrvapi::kDevModeFields) {
    (void)kodrvapi::DecodeField(file.devMode() + field->offset, *field);
  }
}

void Set(kodrv::DevModeFile &file, const std::string &line) {
  std::istringstream words(line);
  std::vector<std::string> args;
  for (std::string word; words >> word && args.size() < 8;) args.push_back(word);
  if (args.empty()) return;
  const auto setting = kodrv::FindSetting(args[0]);
  if (!setting) return;
  kodrv::SetValue value;
  std::string error;
  if (!kodrv::ParseValue(*setting, std::span<const std::string>(args).subspan(1), &value, &error)) {
    Require(!error.empty());
    return;
  }
  const std::vector<uint8_t> before = Snapshot(file);
  const intptr_t passed = value.isRecord ? reinterpret_cast<intptr_t>(value.record.data()) : value.integer;
  const int32_t result = KRVD_SetData(file.context(), setting->id, passed);
  if (result != KRVD_OK) {
    Require(result == KRVD_UNAVAILABLE || Snapshot(file) == before);
    (void)kodrv::DescribeFailure(file.context(), setting->id, result, true);
    (void)kodrv::DescribeRange(file.context(), setting->id);
  } else {
    int32_t read = 0;
    (void)kodrv::DescribeValue(file.context(), setting->id, &read);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kohalf_fuzz::FuzzInput in(data, size);
  const uint8_t flags = in.Byte();
  const std::vector<uint8_t> bytes = in.Chunk();

  kodrv::DevModeFile file;
  const bool assigned = file.Assign(bytes);
  Require(assigned == (bytes.size() == KRVD_DEVMODE_SIZE));
  if ((flags & 1) != 0) {
    kodrv::DevModeFile loaded;
    bool ok = false;
    if (LoadThroughFile(bytes, (flags & 2) != 0, &loaded, &ok)) {
      Require(ok == assigned);
      Require(!ok || Snapshot(loaded) == Snapshot(file));
    }
  }
  if (!assigned) return 0;

  Show(file);
  std::string line;
  while (!in.empty()) {
    const char c = static_cast<char>(in.Byte());
    if (c != '\n') {
      line.push_back(c);
      if (line.size() < 256) continue;
    }
    Set(file, line);
    line.clear();
  }
  Set(file, line);
  Show(file);
  return 0;
}
