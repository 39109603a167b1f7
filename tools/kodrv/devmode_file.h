// devmode_file.h: a device-mode file of the kodrv tool (the 663 bytes of a
// device mode, nothing else) held the way an application holds it: a
// PrinterContext followed by the device mode, and its atomic replacement on
// disk.
#ifndef KODRV_DEVMODE_FILE_H_
#define KODRV_DEVMODE_FILE_H_

#include <array>
#include <cstdint>
#include <string>

#include "kodrvapi.h"

namespace kodrv {

class DevModeFile {
 public:
  static constexpr int kDevModeOffset = 128;

  // A context for the KORVO RQ-517V; the device mode is all zero.
  DevModeFile();

  PrinterContext *context() { return reinterpret_cast<PrinterContext *>(bytes_.data()); }
  uint8_t *devMode() { return bytes_.data() + kDevModeOffset; }
  const uint8_t *devMode() const { return bytes_.data() + kDevModeOffset; }

  // Points the context at the private area for the header form: the 68-byte
  // form when `newForm` is false.
  void SetForm(bool newForm);

  // Reads `path`, which must hold exactly 663 bytes; the header form follows
  // dmSize (68: the old form). On failure `error` names the file and why.
  bool Load(const std::string &path, std::string *error);

  // Writes the device mode to a temporary file in the folder of `path` and
  // renames it over `path`, so that readers see the old or the new file,
  // never a part. An existing file's permissions are kept.
  bool Save(const std::string &path, std::string *error) const;

 private:
  alignas(8) std::array<uint8_t, kDevModeOffset + KRVD_DEVMODE_SIZE> bytes_{};
};

}  // namespace kodrv

#endif  // KODRV_DEVMODE_FILE_H_
