// kodrv_main.cc: the kodrv program: makes, shows and changes device-mode
// files of the KORVO RQ-517V through the settings library.
//
// Exit status, as kohalf's: 0 success; 1 the job failed (a missing or
// unusable file, a file that is no device mode of this driver, a refused
// value, a setting that cannot be read, a failed write); 2 a bad command
// line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kodrvapi.h"
#include "kodrvapi/devmode_fields.h"
#include "tools/kodrv/devmode_file.h"
#include "tools/kodrv/setting_names.h"
#include "tools/kodrv/setting_text.h"

namespace kodrv {
namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

using Args = std::span<const std::string>;

struct Command {
  const char *name;
  const char *usage;
  const char *help;
  int (*run)(Args args);
};

// Handing the status back lets a caller report and leave in one return statement. Messages go to
// standard error, which keeps standard output for results.
int Error(const std::string &message, int status) {
  std::fprintf(stderr, "kodrv: %s\n", message.c_str());
  return status;
}

// An argument that looks like an option where a FILE or SETTING stands
// ("-x", "--word"; not "-" or a negative number): a usage error, not a file
// name to open. A file so named is reached as ./-x.
bool LooksLikeOption(const std::string &arg) {
  return arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]));
}

int UnknownOption(const char *command, const std::string &arg) {
  return Error(std::string(command) + ": unknown option '" + arg + "' (see kodrv " + command + " --help)",
               kExitUsage);
}

// Takes --force out of `args` wherever it stands; true when it was there.
bool TakeForce(std::vector<std::string> *args) {
  const auto end = std::remove(args->begin(), args->end(), std::string("--force"));
  const bool force = end != args->end();
  args->erase(end, args->end());
  return force;
}

// Replaces the file `lock` names (the file itself, its links followed) with
// `file`, unless it is read only and `force` is false.
int Replace(const DevModeFile &file, const DevModeLock &lock, const std::string &path, bool force) {
  if (!force && !Writable(lock.target())) return Error(path + ": read only (use --force to replace it)", kExitRefused);
  std::string error;
  if (!file.Save(lock.target(), &error)) return Error(error, kExitRefused);
  return 0;
}

// ---- defaults ------------------------------------------------------------

int RunDefaults(Args args) {
  bool oldForm = false;
  bool force = false;
  std::vector<std::string> files;
  for (const std::string &arg : args) {
    if (arg == "--old-form") {
      oldForm = true;
    } else if (arg == "--force") {
      force = true;
    } else if (arg.starts_with("-")) {
      return Error("defaults: unknown option '" + arg + "'", kExitUsage);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) return Error("defaults: expected one FILE (see kodrv defaults --help)", kExitUsage);
  DevModeFile file;
  file.SetForm(!oldForm);
  std::strncpy(reinterpret_cast<char *>(file.devMode()), "KORVO RQ-517V", 31);
  if (KRVD_GetOrgDevMode(file.context(), file.devMode()) != 1) {
    return Error("defaults: the library refused to make a device mode", kExitRefused);
  }
  // Locked like a change, so that it does not come between the reading and
  // the writing of a set on the same file.
  DevModeLock lock;
  std::string error;
  if (!lock.Acquire(files[0], &error)) return Error(error, kExitRefused);
  return Replace(file, lock, files[0], force);
}

// ---- show and get ----------------------------------------------------------

bool LoadFile(const std::string &path, DevModeFile *file, int *status) {
  std::string error;
  if (file->Load(path, &error)) return true;
  *status = Error(error, kExitRefused);
  return false;
}

// The line that says a loaded file is no device mode of this driver.
std::string Foreign(const std::string &path, const std::string &field) {
  return path + ": not a device mode of the KORVO RQ-517V (" + field + ")";
}

// Values are decoded straight from the bytes through the field table, without asking the library,
// so this shows what is stored even where a setting is reported as unavailable.
void PrintFields(const DevModeFile &file) {
  std::printf("\nfields (offset, bytes, value):\n");
  for (const kodrvapi::DevModeField *field : kodrvapi::kDevModeFields) {
    const uint8_t *bytes = file.devMode() + field->offset;
    std::string value;
    if (field->type == kodrvapi::FieldType::kText) {
      // A text field may fill its whole width with no terminator, so the search for the end stops
      // at the width.
      const std::size_t length = strnlen(reinterpret_cast<const char *>(bytes), field->width);
      value.assign(1, '"').append(reinterpret_cast<const char *>(bytes), length).push_back('"');
    } else {
      const int32_t number = kodrvapi::DecodeField(bytes, *field);
      char hex[16];
      // The cast makes a set top bit print as plain hexadecimal: a decoded -1 gives 0xFFFFFFFF.
      // With the terminator that is 11 characters, which fits the buffer.
      std::snprintf(hex, sizeof hex, "0x%X", static_cast<uint32_t>(number));
      value = field->type == kodrvapi::FieldType::kUint32 ? hex : std::to_string(number);
    }
    std::printf("  %-16s %3u %3u  %s\n", field->name, field->offset, field->width, value.c_str());
  }
}

int RunShow(Args args) {
  for (const std::string &arg : args) {
    if (LooksLikeOption(arg)) return UnknownOption("show", arg);
  }
  if (args.size() != 1) return Error("show: expected one FILE (see kodrv show --help)", kExitUsage);
  DevModeFile file;
  int status = 0;
  if (!LoadFile(args[0], &file, &status)) return status;
  // A file that is no device mode of this driver is shown all the same, to
  // see what it holds, after the line that says so; the status says so too.
  const std::string foreign = ForeignField(file.context());
  if (!foreign.empty()) status = Error(Foreign(args[0], foreign), kExitRefused);
  std::fflush(stderr);
  std::printf("%s: %s form\n", args[0].c_str(), file.context()->newForm != 0 ? "148-byte" : "68-byte");
  for (const SettingName &setting : Settings()) {
    int32_t result = 0;
    std::string value = DescribeValue(file.context(), setting.id, &result);
    if (result != KRVD_OK) value = "unavailable (" + DescribeFailure(file.context(), setting.id, result, false) + ")";
    std::printf("%-12s %3d  %s\n", setting.name, setting.id, value.c_str());
    std::printf("%-12s      allowed: %s\n", "", DescribeRange(file.context(), setting.id).c_str());
  }
  PrintFields(file);
  return status;
}

int RunGet(Args args) {
  for (const std::string &arg : args) {
    if (LooksLikeOption(arg)) return UnknownOption("get", arg);
  }
  if (args.size() != 2) return Error("get: expected FILE SETTING (see kodrv get --help)", kExitUsage);
  const auto setting = FindSetting(args[1]);
  if (!setting) return Error("get: unknown setting '" + args[1] + "'", kExitUsage);
  DevModeFile file;
  int status = 0;
  if (!LoadFile(args[0], &file, &status)) return status;
  // As show: the value is printed, after the line that says the file is no
  // device mode of this driver.
  const std::string foreign = ForeignField(file.context());
  if (!foreign.empty()) status = Error(Foreign(args[0], foreign), kExitRefused);
  int32_t result = 0;
  const std::string value = DescribeValue(file.context(), setting->id, &result);
  if (result != KRVD_OK) {
    return Error(args[1] + " cannot be read: " + DescribeFailure(file.context(), setting->id, result, false),
                 kExitRefused);
  }
  std::printf("%s\n", value.c_str());
  return status;
}

// fixed off: the library takes a fixed preset only in force, and a quality
// preset in force is what ends one. The quality preset of level 1 in color
// for the same medium prints as the fixed preset did (its rows are those of
// the fixed-preset table). Nothing changes when no fixed preset is in force.
int32_t EndFixedPreset(PrinterContext *context, bool *changed) {
  KrvdFixedPreset fixed{};
  *changed = false;
  const int32_t read = KRVD_GetData(context, KRVD_FIXED_PRESET, &fixed);
  if (read != KRVD_OK || fixed.inForce == 0) return read;
  KrvdQualityPreset preset{};
  preset.inForce = 1;
  preset.level = 1;
  preset.mediaId = fixed.mediaId;
  preset.color = 2;
  *changed = true;
  return KRVD_SetData(context, KRVD_QUALITY_PRESET, reinterpret_cast<intptr_t>(&preset));
}

// ---- set -------------------------------------------------------------------

std::string Joined(Args values) {
  std::string text;
  // The separator goes in only once there is text before it: 1, 2 and 5 become "1 2 5".
  for (const std::string &value : values) text += (text.empty() ? "" : " ") + value;
  return text;
}

int RunSet(Args given) {
  std::vector<std::string> kept(given.begin(), given.end());
  const bool force = TakeForce(&kept);
  const Args args(kept);
  // Values may be negative numbers (the library refuses them), so only the
  // FILE and SETTING places are taken for options.
  for (std::size_t i = 0; i < std::min<std::size_t>(args.size(), 2); ++i) {
    if (LooksLikeOption(args[i])) return UnknownOption("set", args[i]);
  }
  if (args.size() < 3) return Error("set: expected FILE SETTING VALUE... (see kodrv set --help)", kExitUsage);
  const auto setting = FindSetting(args[1]);
  if (!setting) return Error("set: unknown setting '" + args[1] + "'", kExitUsage);
  SetValue value;
  std::string error;
  if (!ParseValue(*setting, args.subspan(2), &value, &error)) return Error("set: " + error, kExitUsage);
  // The file is locked before it is read and until its replacement is in
  // place, so a concurrent set waits and then reads this one's result.
  DevModeLock lock;
  if (!lock.Acquire(args[0], &error)) return Error(error, kExitRefused);
  DevModeFile file;
  if (lock.fd() < 0) {
    // Nothing to lock: reading says why it is no device mode, and a device
    // mode that is no regular file (a pipe) cannot be replaced.
    int status = 0;
    if (!LoadFile(args[0], &file, &status)) return status;
    return Error(args[0] + ": not a regular file, cannot be changed", kExitRefused);
  }
  if (!file.LoadFrom(lock.fd(), args[0], &error)) return Error(error, kExitRefused);
  const std::string foreign = ForeignField(file.context());
  if (!foreign.empty() && !force) {
    return Error(Foreign(args[0], foreign) + ", not changed (use --force to change it)", kExitRefused);
  }
  const intptr_t passed = value.isRecord ? reinterpret_cast<intptr_t>(value.record.data()) : value.integer;
  bool changed = true;
  const int32_t result = value.endFixed ? EndFixedPreset(file.context(), &changed)
                                        : KRVD_SetData(file.context(), setting->id, passed);
  if (result != KRVD_OK) {
    // Nothing is saved: the file stays as it was, byte for byte.
    return Error(args[1] + " " + Joined(args.subspan(2)) + " refused: " +
                     DescribeFailure(file.context(), setting->id, result, true) +
                     "; allowed: " + DescribeRange(file.context(), setting->id),
                 kExitRefused);
  }
  if (!changed) return 0;
  return Replace(file, lock, args[0], force);
}

// ---- info ------------------------------------------------------------------

int RunInfo(Args args) {
  if (!args.empty()) return Error("info: takes no arguments (see kodrv info --help)", kExitUsage);
  DevModeFile file;
  // No file is involved: the defaults are made in memory first, because the ranges printed below
  // are worked out from this context.
  KRVD_GetOrgDevMode(file.context(), file.devMode());
  DriverInfo info{};
  const int32_t size = KRVD_GetDrivInfo(file.context(), &info);
  // The precision stops the print after 32 characters even if the name has no terminator.
  std::printf("model: %.32s (information code %u, %d bytes)\n", info.modelName, info.infoCode, size);
  std::printf("device mode: %d bytes\n\nsettings (name, identifier, level: allowed values with the default device mode):\n",
              KRVD_DEVMODE_SIZE);
  for (const SettingName &setting : Settings()) {
    std::printf("  %-12s %3d  %d: %s\n", setting.name, setting.id, KRVD_GetCmdLevel(file.context(), setting.id),
                DescribeRange(file.context(), setting.id).c_str());
  }
  return 0;
}

// ---- the command table and help ----------------------------------------------

const Command kCommands[] = {
    {"defaults", "kodrv defaults FILE [--old-form] [--force]",
     "Writes the default device mode to FILE (replacing it if it exists; a\n"
     "symbolic link is followed and stays a link).\n"
     "  --old-form  use the 68-byte header form instead of the 148-byte form.\n"
     "  --force     replace FILE even if it is read only.\n",
     RunDefaults},
    {"show", "kodrv show FILE",
     "Prints every setting of FILE by name with its value and allowed values,\n"
     "then every device-mode field with its offset, width and value. A FILE\n"
     "that is no device mode of this driver (a wrong device name, dmSize,\n"
     "dmDriverExtra or dmSpecVersion, or a setting outside the library's\n"
     "ranges) is shown too, after a line naming the wrong field, and the exit\n"
     "status is 1.\n",
     RunShow},
    {"get", "kodrv get FILE SETTING",
     "Prints the value of one setting. SETTING is a name or a number:\n"
     "copies 10, orientation 20, paper 30, source 40, color 50, media 60,\n"
     "quality 70, layout 80, fixed 200. As with show, a FILE that is no\n"
     "device mode of this driver is named so and the exit status is 1.\n",
     RunGet},
    {"set", "kodrv set FILE SETTING VALUE... [--force]",
     "Checks VALUE and writes it into FILE, replacing the file atomically (a\n"
     "symbolic link is followed and stays a link; the file keeps its mode).\n"
     "FILE is locked meanwhile, so concurrent sets on one file each keep\n"
     "their change. A refused value is reported with the reason and the\n"
     "allowed values, the file is left unchanged and the exit status is 1;\n"
     "so is a read-only FILE, or a FILE that is no device mode of this driver\n"
     "(the wrong field is named), unless --force is given.\n"
     "  --force  change FILE even if it is read only or no device mode of\n"
     "           this driver.\n"
     "Values:\n",
     RunSet},
    {"info", "kodrv info", "Prints the driver information and the settings with their levels and ranges.\n",
     RunInfo},
};

void PrintCommandHelp(const Command &command) {
  std::printf("usage: %s\n\n%s", command.usage, command.help);
  if (std::strcmp(command.name, "set") == 0) {
    for (const SettingName &setting : Settings()) std::printf("  %-12s %s\n", setting.name, setting.values);
    std::printf("Names, taken in place of the number (any case) and shown after it:\n"
                "  paper   A4 9, B5 13, A6 260, postcard 263, double-postcard 264,\n"
                "          114x164mm 269, letter 1, legal 5, user 256\n"
                "  media   standard 1, special-1 257, special-2 258, special-3 259,\n"
                "          special-4 260, transparency 2\n"
                "  source  auto 7\n"
                "fixed off ends a fixed preset with the quality preset of level 1 in\n"
                "color for the same medium, which prints as the fixed preset did.\n");
  }
}

void PrintHelp() {
  std::printf("kodrv: makes, shows and changes device-mode files of the KORVO RQ-517V.\n\nusage:\n");
  for (const Command &command : kCommands) std::printf("  %s\n", command.usage);
  std::printf("  kodrv --version\n  kodrv COMMAND --help\n\n"
              "Exit status: 0 success, 1 the job failed (a missing or unusable file,\n"
              "a refused value, a failed write), 2 bad command line.\n");
}

// A help flag counts at any position after the command, so "kodrv set FILE paper --help" prints
// help and changes nothing. It also means that -h can never be passed on as a file name or value.
bool WantsHelp(Args args) {
  for (const std::string &arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

int Main(Args args) {
  if (args.empty()) {
    PrintHelp();
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp();
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("kodrv %d.%d.%d\n", KODRVAPI_VERSION_MAJOR, KODRVAPI_VERSION_MINOR, KODRVAPI_VERSION_PATCH);
    return 0;
  }
  for (const Command &command : kCommands) {
    if (args[0] != command.name) continue;
    if (WantsHelp(args.subspan(1))) {
      PrintCommandHelp(command);
      return 0;
    }
    return command.run(args.subspan(1));
  }
  return Error("unknown command '" + args[0] + "' (see kodrv --help)", kExitUsage);
}

}  // namespace
}  // namespace kodrv

int main(int argc, char **argv) {
  // Everything below works on spans into this vector, so it has to live until Main returns.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kodrv::Main(args);
}
