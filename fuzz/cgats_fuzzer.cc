// cgats_fuzzer.cc: the CGATS reader of `kohalf profile build` (measurement
// files from any software) and the measured target read from it.
//
// Input: the file's text. Nothing may crash or read outside the input; a
// refusal is one line; a table that reads must read back the same from
// what FormatCgats writes of it; the target read from it is every patch or
// a refusal.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/profile/cgats.h"

using kohalf_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  kohalf_profile::CgatsTable table;
  std::string error;
  if (!kohalf_profile::ParseCgats(text, "in.ti3", &table, &error)) {
    Require(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  for (const auto &set : table.sets) Require(set.size() == table.fields.size());
  Require(table.setLines.size() == table.sets.size());

  kohalf_profile::CgatsTable again;
  Require(kohalf_profile::ParseCgats(kohalf_profile::FormatCgats(table), "out.ti3", &again, &error));
  Require(again.identifier == table.identifier && again.fields == table.fields && again.sets == table.sets);
  Require(again.keywords.size() == table.keywords.size());
  for (size_t i = 0; i < table.keywords.size(); ++i) {
    Require(again.keywords[i].name == table.keywords[i].name && again.keywords[i].value == table.keywords[i].value);
  }

  std::vector<kohalf_profile::Measurement> patches;
  error.clear();
  if (kohalf_profile::TargetMeasurements(table, "in.ti3", &patches, &error)) {
    Require(patches.size() == static_cast<size_t>(kohalf_profile::kTargetPatches));
  } else {
    Require(!error.empty() && error.find('\n') == std::string::npos && patches.empty());
  }
  return 0;
}
