// resources_command.cc: `kohalf resources build|check|list|dump`: make,
// validate, list and print resource packs and single resources.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/commands.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/output_set.h"
#include "tools/kohalf/png_io.h"
#include "tools/resgen/default_pack.h"
#include "tools/resgen/dump.h"
#include "tools/resgen/jobs.h"
#include "tools/resgen/resource_checks.h"
#include "tools/resgen/resource_set.h"

namespace kohalf_tools {
namespace {

using kohalf_resources::Pack;
using kohalf_resources::Resource;
using kohalf_resources::ResourceKind;

// The word that stands for the built-in set wherever a pack is named. LoadNamedPack turns it into
// an empty name for LoadPack, RunCheck uses it to skip reading a file, and RunExtract uses it to
// leave the pack out of its input files. All compare the whole word exactly, so ./builtin still
// names a file.
const char kBuiltin[] = "builtin";

// A new subcommand needs a line here as well as an entry in the table of RunResourcesCommand;
// nothing ties the two together.
const char kUsage[] =
    "Usage: kohalf resources SUBCOMMAND [ARGS...]\n\n"
    "Resource packs: the tables, matrices and calibration data that the module\n"
    "asks for while it prints. kohalf carries the default set built in; PACK may\n"
    "be a pack file or the word 'builtin'. Every subcommand takes --help.\n\n"
    "Subcommands:\n"
    "  build OUT.pack [--from DIR]        make a pack (from resource sources, or the built-in one)\n"
    "  check PACK|FILE [--id N --kind K]  validate a pack, one of its resources, or a single file\n"
    "  list [PACK]                        id, kind, size and a summary of every resource\n"
    "  jobs [PACK]                        the jobs of the selection table and their record fields\n"
    "  dump PACK ID [-o OUT]              print one resource (a matrix as PNG with -o X.png)\n"
    "  extract PACK ID -o FILE            write one resource's raw bytes, as the module takes them\n";

// Shared by list and jobs, which take no option but help; the other handlers build their own list
// so that parsing and the help text come from the same specs.
const std::vector<OptionSpec> kHelpOnly = {{"help", nullptr, "show this help", 'h'}};

// Sets *status only on failure, to the usage exit code that the caller returns at once. On success
// *status stays as it was and the caller goes on with *args.
bool ParseOrFail(int argc, char **argv, const std::vector<OptionSpec> &specs, ParsedArgs *args,
                 int *status) {
  std::string error;
  if (!ParseArgs(argc, argv, 0, specs, args, &error)) {
    *status = Fail(kExitUsage, "resources: %s", error.c_str());
    return false;
  }
  return true;
}

// Because the word builtin is replaced before LoadPack sees it, it is never tried as a path, even
// when a file of that name lies in the current folder.
bool LoadNamedPack(const std::string &name, Pack *pack, std::string *error) {
  return kohalf_resources::LoadPack(name == kBuiltin ? std::string() : name, pack, error);
}

// The string serves as a plain byte container: the length comes from size(), so zero bytes inside
// a pack are written like any others.
bool WriteBytes(const std::string &path, const std::string &bytes, std::string *error) {
  return WriteFileAtomically(
      path,
      [&](std::FILE *file, std::string *e) {
        // A short count is the failure sign. For empty data both sides are 0, so an empty file
        // counts as written.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
        *e = path + ": cannot write";
        return false;
      },
      error);
}

// Parses into 64 bits first and narrows only after the range test. Without the test 4294967296
// would wrap to 0 and name the selection table instead of being refused. *id is left alone on
// failure.
bool ParseId(const std::string &text, int32_t *id) {
  int64_t value = 0;
  if (!ParseInt(text, &value) || value < INT32_MIN || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

// Both ways of making the pack end in the same byte vector, and the output is opened only after
// that vector is complete and, for --from, checked. A build that fails before then leaves an
// earlier OUT.pack as it was.
int RunBuild(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"from", "DIR", "resource sources (resources.txt and its files); default: the built-in set"},
      {"help", nullptr, "show this help", 'h'}};
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, specs, &args, &status)) return status;
  // Help is answered before the arguments are counted, here and in the other handlers, so that
  // --help works without the required names.
  if (args.Has("help")) {
    std::fputs(FormatHelp("kohalf resources build OUT.pack [--from DIR]",
                          "Builds a resource pack from the sources in DIR, checks every resource and\n"
                          "every job of its selection table, and writes it to OUT.pack. Without\n"
                          "--from it writes the built-in pack.", specs).c_str(), stdout);
    return 0;
  }
  if (args.positional().size() != 1) return Fail(kExitUsage, "resources build: give one OUT.pack");
  std::string error;
  std::vector<uint8_t> bytes;
  // The sources pass through four steps, each needing the one before: build the resources,
  // serialize them, parse the serialized bytes back, and check the parsed pack.
  if (args.Has("from")) {
    std::vector<Resource> resources;
    if (!kohalf_resources::BuildResourceSet(*args.Get("from"), &resources, &error) ||
        !kohalf_resources::WritePack(std::move(resources), &bytes, &error)) {
      return Fail(kExitFailure, "resources build: %s", error.c_str());
    }
    // The pack is parsed from the very bytes that will be written, so the checks cover the
    // serialized layout as well as the resources that went into it.
    Pack pack;
    std::vector<std::string> problems;
    // Parse gets a copy or a reference here, not a move as in RunCheck, because the bytes are
    // still needed for writing.
    if (!Pack::Parse(bytes, &pack, &error) || !kohalf_resources::CheckPack(pack, &problems)) {
      // Fail serves only to print the line here; its result is dropped, and the exit status comes
      // from the return that follows.
      for (const std::string &p : problems) Fail(0, "resources build: %s", p.c_str());
      // A failed Parse explains itself in error, while CheckPack reports through problems, already
      // printed by now; the empty test picks the general wording for the second case.
      return Fail(kExitFailure, "resources build: %s not written: %s",
                  args.positional()[0].c_str(),
                  error.empty() ? "the set does not pass its checks" : error.c_str());
    }
  } else {
    // The built-in pack is copied byte for byte, without the parse and check that sources go
    // through.
    bytes.assign(kohalf_resources::DefaultPackData(),
                 kohalf_resources::DefaultPackData() + kohalf_resources::DefaultPackSize());
  }
  if (!WriteBytes(args.positional()[0], std::string(bytes.begin(), bytes.end()), &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  return 0;
}

// A file that is not a pack: checked as one resource of --kind, or of the
// kind that --id has in the built-in set.
int CheckLooseFile(const std::string &path, const ParsedArgs &args, const std::vector<uint8_t> &bytes) {
  // This starting value is never used for a check: each path below either sets the kind or
  // returns.
  ResourceKind kind{};
  if (args.Has("kind")) {
    if (!kohalf_resources::KindFromName(*args.Get("kind"), &kind)) {
      return Fail(kExitUsage, "resources check: unknown kind '%s'", args.Get("kind")->c_str());
    }
  } else {
    // An explicit --kind wins; the built-in set is loaded only when it is missing, to look up the
    // kind by --id.
    Pack builtin;
    std::string error;
    int64_t id = 0;
    const Resource *known = nullptr;
    // A missing --id, one that is not a number, a failed load and an unknown identifier all leave
    // known null and share one usage message, which is why error is not printed.
    if (args.Has("id") && ParseInt(*args.Get("id"), &id) && LoadNamedPack(kBuiltin, &builtin, &error)) {
      known = builtin.Find(static_cast<int32_t>(id));
    }
    if (known == nullptr) {
      return Fail(kExitUsage, "resources check: %s is not a pack; name its --kind (or an --id of "
                  "the built-in set)", path.c_str());
    }
    // The kind is copied out here because known comes from builtin, which ends with this block.
    kind = known->kind;
  }
  std::string error;
  // A loose file has no pack around it, so the context stays as it is by default, where RunCheck
  // fills it from the pack with PackContext.
  kohalf_resources::CheckContext context;
  if (!kohalf_resources::CheckResource(kind, bytes, context, &error)) {
    return Fail(kExitFailure, "%s: %s: %s", path.c_str(), kohalf_resources::KindName(kind), error.c_str());
  }
  std::printf("%s: valid %s\n", path.c_str(), kohalf_resources::KindName(kind));
  return 0;
}

// Takes one of three routes: a file without the pack tag goes to CheckLooseFile, a pack with --id
// has that one resource checked, and any other pack is checked whole. --kind matters only on the
// first route.
int RunCheck(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"id", "N", "check only resource N of the pack (or: a file holding resource N)"},
      {"kind", "KIND", "the kind of a single-resource file: selection, color-table, channel-map,\n"
                       "                              reference, curves, id-list, grid, hybrid-matrix,\n"
                       "                              screen-table, matrix"},
      {"help", nullptr, "show this help", 'h'}};
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, specs, &args, &status)) return status;
  if (args.Has("help")) {
    std::fputs(FormatHelp("kohalf resources check PACK|FILE [--id N] [--kind KIND]",
                          "Checks a pack: its layout, every resource against its format, and every\n"
                          "job of its selection table against the resources that job will ask for.\n"
                          "A file that is not a pack is checked as one resource of KIND.", specs).c_str(),
               stdout);
    return 0;
  }
  if (args.positional().size() != 1) return Fail(kExitUsage, "resources check: give one PACK or FILE");
  const std::string &path = args.positional()[0];
  std::vector<uint8_t> bytes;
  std::string error;
  Pack pack;
  // The built-in set is loaded directly, since there is no file whose first bytes could be looked
  // at.
  if (path == kBuiltin) {
    if (!LoadNamedPack(path, &pack, &error)) return Fail(kExitFailure, "%s", error.c_str());
  } else {
    if (!kohalf_resources::ReadFileBytes(path, kohalf_resources::kMaxPackBytes, "resource", &bytes, &error)) {
      return Fail(kExitFailure, "%s", error.c_str());
    }
    // The size is tested first so that memcmp never reads past a shorter file. A file with the tag
    // but a broken layout goes on to Parse and is reported as a bad pack, not as a loose resource.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "KOHRPACK", 8) != 0) {
      return CheckLooseFile(path, args, bytes);
    }
    // The bytes can be moved because the loose-file route, their only other reader, has already
    // been left.
    if (!Pack::Parse(std::move(bytes), &pack, &error)) {
      return Fail(kExitFailure, "%s: %s", path.c_str(), error.c_str());
    }
  }
  // With --id the result depends on that resource alone: this branch returns before CheckPack, so
  // problems elsewhere in the pack are not reported.
  if (args.Has("id")) {
    int64_t id = 0;
    if (!ParseInt(*args.Get("id"), &id)) return Fail(kExitUsage, "resources check: --id takes a number");
    const Resource *r = pack.Find(static_cast<int32_t>(id));
    if (r == nullptr) return Fail(kExitFailure, "%s: no resource %lld", path.c_str(), static_cast<long long>(id));
    // The context comes from the whole pack although one resource is checked, so the check can
    // take its neighbors into account.
    const kohalf_resources::CheckContext context = kohalf_resources::PackContext(pack);
    if (!kohalf_resources::CheckResource(r->kind, r->bytes, context, &error)) {
      return Fail(kExitFailure, "%s: id %d (%s): %s", path.c_str(), r->id,
                  kohalf_resources::KindName(r->kind), error.c_str());
    }
    std::printf("%s: resource %d is a valid %s\n", path.c_str(), r->id, kohalf_resources::KindName(r->kind));
    return 0;
  }
  std::vector<std::string> problems;
  // Every problem gets its own line before the total, so one run shows the full list. One problem
  // ends in "1 problem", three in "3 problems".
  if (!kohalf_resources::CheckPack(pack, &problems)) {
    for (const std::string &p : problems) Fail(0, "%s: %s", path.c_str(), p.c_str());
    return Fail(kExitFailure, "%s: %zu problem%s", path.c_str(), problems.size(),
                problems.size() == 1 ? "" : "s");
  }
  std::printf("%s: %zu resources, all valid\n", path.c_str(), pack.resources().size());
  return 0;
}

int RunList(int argc, char **argv) {
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, kHelpOnly, &args, &status)) return status;
  if (args.Has("help")) {
    std::fputs(FormatHelp("kohalf resources list [PACK]",
                          "Lists the resources of PACK (default: the built-in set): identifier,\n"
                          "kind, size in bytes and a one-line summary.", kHelpOnly).c_str(), stdout);
    return 0;
  }
  if (args.positional().size() > 1) return Fail(kExitUsage, "resources list: give at most one PACK");
  Pack pack;
  std::string error;
  // The two arms have different types and meet in a temporary string, which lasts until
  // LoadNamedPack returns.
  if (!LoadNamedPack(args.positional().empty() ? kBuiltin : args.positional()[0], &pack, &error)) {
    return Fail(kExitFailure, "%s", error.c_str());
  }
  // The widths 6, 13 and 7 must match those of the row format below, or headings and values drift
  // apart.
  std::printf("%6s  %-13s  %7s  %s\n", "id", "kind", "bytes", "summary");
  for (const Resource &r : pack.resources()) {
    std::printf("%6d  %-13s  %7zu  %s\n", r.id, kohalf_resources::KindName(r.kind), r.bytes.size(),
                kohalf_resources::Summarize(r).c_str());
  }
  return 0;
}

// Works from resource 0 alone: finds it, makes sure of its kind, parses it, and prints one line
// for each job that JobsOfSelection derives from the table.
int RunJobs(int argc, char **argv) {
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, kHelpOnly, &args, &status)) return status;
  if (args.Has("help")) {
    std::fputs(FormatHelp("kohalf resources jobs [PACK]",
                          "Lists the jobs that the selection table (resource 0) of PACK (default: the\n"
                          "built-in set) serves, with the DeviceRecord and HalftoneParams fields that\n"
                          "reach each one and the color table and halftone resource it names.\n"
                          "A job is named by its engine, its planes (COLOR or GRAY), its resolution and\n"
                          "its table mode. DIFFUSION, SCREEN and MATRIX print photographs; TWOLEVEL\n"
                          "(method 0) prints two levels per ink, for text and flat graphics.",
                          kHelpOnly).c_str(), stdout);
    return 0;
  }
  if (args.positional().size() > 1) return Fail(kExitUsage, "resources jobs: give at most one PACK");
  // Kept as a string of its own because the default name is needed again in the messages further
  // down.
  const std::string name = args.positional().empty() ? kBuiltin : args.positional()[0];
  Pack pack;
  std::string error;
  if (!LoadNamedPack(name, &pack, &error)) return Fail(kExitFailure, "%s", error.c_str());
  const Resource *selection = pack.Find(0);
  kohalf_resources::SelectionTable table;
  // The kind is tested as well as the presence, so that a pack holding something else as resource
  // 0 gets this message and not a parse error.
  if (selection == nullptr || selection->kind != ResourceKind::kSelection) {
    return Fail(kExitFailure, "%s: no selection table (resource 0)", name.c_str());
  }
  if (!kohalf_resources::ParseSelectionTable(selection->bytes, &table, &error)) {
    return Fail(kExitFailure, "%s: resource 0: %s", name.c_str(), error.c_str());
  }
  // The twelve headings share their order and widths with the row format in the loop; a column
  // added to one must be added to the other.
  std::printf("%-34s %6s %7s %11s %10s %10s %10s %6s %11s %12s %5s %8s\n", "job", "method", "variant",
              "inputFormat", "colorInput", "resolution", "selectCode", "number", "modeRequest",
              "modeOverride", "table", "halftone");
  for (const kohalf_resources::JobKeys &j : kohalf_resources::JobsOfSelection(table)) {
    // Both resolutions are joined into one text, such as 720x720, because they share a single
    // column.
    const std::string resolution = std::to_string(j.resolutionX) + "x" + std::to_string(j.resolutionY);
    std::printf("%-34s %6d %7d %11d %10d %10s %10d %6d %11d %12d %5d %8d\n", j.name.c_str(), j.method,
                j.variant, j.inputFormat, j.colorInput, resolution.c_str(), j.selectCode,
                j.selectNumber, j.modeRequest, j.modeOverride, j.colorTableId, j.halftoneId);
  }
  return 0;
}

int RunDump(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"output", "OUT", "write here instead of standard output; a matrix to OUT.png is a picture", 'o'},
      {"help", nullptr, "show this help", 'h'}};
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, specs, &args, &status)) return status;
  if (args.Has("help")) {
    std::fputs(FormatHelp("kohalf resources dump PACK ID [-o OUT]",
                          "Prints resource ID of PACK ('builtin' for the built-in set) readably:\n"
                          "tables as text, matrices as numbers, or as a gray PNG (dark cells take\n"
                          "dots first) when OUT ends in .png.", specs).c_str(), stdout);
    return 0;
  }
  if (args.positional().size() != 2) return Fail(kExitUsage, "resources dump: give PACK and ID");
  int64_t id = 0;
  if (!ParseInt(args.positional()[1], &id)) {
    return Fail(kExitUsage, "resources dump: ID '%s' is not a number", args.positional()[1].c_str());
  }
  Pack pack;
  std::string error;
  if (!LoadNamedPack(args.positional()[0], &pack, &error)) return Fail(kExitFailure, "%s", error.c_str());
  const Resource *r = pack.Find(static_cast<int32_t>(id));
  if (r == nullptr) {
    return Fail(kExitFailure, "%s: no resource %lld (see kohalf resources list)",
                args.positional()[0].c_str(), static_cast<long long>(id));
  }
  // A missing -o and an empty one both become an empty string here, and both lead to standard
  // output.
  const std::string out = args.Get("output").value_or("");
  // The length must exceed 4, so a.png is a picture but a bare .png is not. The comparison is by
  // exact case: a.PNG gets text.
  const bool png = out.size() > 4 && out.compare(out.size() - 4, 4, ".png") == 0;
  if (png) {
    Image picture;
    // Once OUT ends in .png there is no way back to text: a resource that MatrixPicture cannot
    // draw ends the command with its error.
    if (!kohalf_resources::MatrixPicture(*r, &picture.width, &picture.height, &picture.pixels, &error)) {
      return Fail(kExitFailure, "resources dump: %s", error.c_str());
    }
    // MatrixPicture fills in only size and pixels, so the channel count has to be set before
    // WritePng reads the picture.
    picture.channels = 1;
    if (!WritePng(out, picture, &error)) return Fail(kExitFailure, "%s", error.c_str());
    return 0;
  }
  std::string text;
  if (!kohalf_resources::DumpText(*r, &text, &error)) {
    return Fail(kExitFailure, "resource %d (%s): %s", r->id, kohalf_resources::KindName(r->kind),
                error.c_str());
  }
  if (out.empty()) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (!WriteBytes(out, text, &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

// Settles the arguments and loads the resource before anything is done about the output, so a
// wrong ID or an unreadable pack ends the command with the output untouched.
int RunExtract(int argc, char **argv) {
  const std::vector<OptionSpec> specs = {
      {"output", "FILE", "write the resource here (required)", 'o'},
      {"force", nullptr, "replace a read-only output file"},
      {"help", nullptr, "show this help", 'h'}};
  ParsedArgs args;
  int status = 0;
  if (!ParseOrFail(argc, argv, specs, &args, &status)) return status;
  if (args.Has("help")) {
    std::fputs(FormatHelp("kohalf resources extract PACK ID -o FILE",
                          "Writes the bytes of resource ID of PACK ('builtin' for the built-in set)\n"
                          "to FILE exactly as the module takes them in its Set resource calls: a\n"
                          "color table for translate, or a resource to change and build into a pack\n"
                          "of its own. The file replaces an earlier one only once complete.",
                          specs).c_str(), stdout);
    return 0;
  }
  if (args.positional().size() != 2) return Fail(kExitUsage, "resources extract: give PACK and ID");
  int32_t id = 0;
  if (!ParseId(args.positional()[1], &id)) {
    return Fail(kExitUsage, "resources extract: ID '%s' is not a number", args.positional()[1].c_str());
  }
  const auto output = args.Get("output");
  if (!output) return Fail(kExitUsage, "resources extract: give -o FILE");
  // The path is split in two: the file name goes to Check, TempPath and Add, the folder to Begin.
  const std::string name = FileNameOf(*output);
  if (name.empty()) return Fail(kExitUsage, "resources extract: -o FILE needs a file name, not only a folder");
  std::vector<uint8_t> bytes;
  std::string error;
  const std::string &packName = args.positional()[0];
  if (!LoadPackResource(packName, id, &bytes, &error)) return Fail(kExitFailure, "%s", error.c_str());

  const bool force = args.Has("force");
  OutputSet outputs;
  // The output steps depend on their order: Begin, then the inputs, Check, writing to the
  // temporary path, Add, and Commit last.
  if (!outputs.Begin(FolderOf(*output), false, *output, &error)) return Fail(kExitFailure, "%s", error.c_str());
  // The built-in set has no file, so there is no input to register for it.
  if (packName != kBuiltin) outputs.AddInput(packName);
  if (!outputs.Check({name}, force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  const std::string temp = outputs.TempPath(name);
  std::FILE *file = std::fopen(temp.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // errno is saved at once because the fclose below may overwrite it before the message is made.
  int reason = errno;
  // fclose runs whenever the file was opened, whatever became of the write, and can itself reveal
  // that buffered data did not reach the disk. Its errno replaces the reason only when the write
  // had succeeded, so the first failure is the one reported.
  if (file != nullptr && std::fclose(file) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) return Fail(kExitFailure, "%s: cannot write: %s", output->c_str(), std::strerror(reason));
  outputs.Add(name);
  if (!outputs.Commit(force, &error)) return Fail(kExitFailure, "%s", error.c_str());
  return 0;
}

}  // namespace

// Returns false for anything that should be taken as a plain path, and sets *pack and *id only
// when it returns true.
bool SplitResourceName(const std::string &name, std::string *pack, int32_t *id) {
  // The last colon splits the name, so a pack path may contain colons itself: a:b:12 gives pack
  // a:b and resource 12. A colon in first place leaves no pack name and is refused.
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  int32_t value = 0;
  if (!ParseId(name.substr(colon + 1), &value)) return false;
  struct stat info{};
  // An existing path wins over the PACK:ID reading, so a file really named x:5 can still be opened
  // as a file.
  if (stat(name.c_str(), &info) == 0) return false;
  *pack = name.substr(0, colon);
  *id = value;
  return true;
}

bool LoadPackResource(const std::string &pack, int32_t id, std::vector<uint8_t> *bytes, std::string *error) {
  // The pack lives only for this call, so the caller receives a copy of the resource's bytes and
  // no pointer into it.
  Pack loaded;
  if (!LoadNamedPack(pack, &loaded, error)) return false;
  const Resource *r = loaded.Find(id);
  if (r == nullptr) {
    *error = pack + ": no resource " + std::to_string(id) + " (see kohalf resources list)";
    return false;
  }
  *bytes = r->bytes;
  return true;
}

// The handlers are local to this source, and this table is their way out. Each takes the same argc
// and argv form and returns the exit status.
int RunResourcesCommand(int argc, char **argv) {
  return RunSubcommand("resources", kUsage,
                       {{"build", RunBuild}, {"check", RunCheck}, {"list", RunList}, {"dump", RunDump}, {"jobs", RunJobs},
                        {"extract", RunExtract}},
                       argc, argv);
}

}  // namespace kohalf_tools
