// output_set.h: the files of one run written as one result. Every output
// is written into a private folder of the run inside the output folder
// (.kohalf-PID-START.tmp) and renamed into place only when all of them are
// complete, so a failure leaves the earlier results exactly as they were
// and a success replaces them as a set.
//
// While a set is open, SIGINT, SIGTERM and SIGHUP remove the run's private
// folder (and the output folder when the run made it) and end the process
// with 128 + the signal; the renames are never cut in half by one. A run
// killed outright leaves its private folder behind; the next run into the
// same folder removes it once no live process owns it.
//
// Runs into one folder compute at once but commit one after the other,
// under an advisory lock on the folder.
#ifndef KOHALF_TOOLS_KOHALF_OUTPUT_SET_H_
#define KOHALF_TOOLS_KOHALF_OUTPUT_SET_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kohalf_tools {

class OutputSet {
 public:
  OutputSet();
  ~OutputSet();  // an uncommitted set leaves nothing of itself behind
  OutputSet(const OutputSet &) = delete;
  OutputSet &operator=(const OutputSet &) = delete;

  // Opens the set for outputs in `folder` (which exists; `createdFolder`
  // says this run made it, so that it goes again when the run fails).
  // Removes what dead runs left in the folder. Signals are handled from here
  // on, in every thread started after this call. `output` names the
  // outputs in a message.
  bool Begin(const std::string &folder, bool createdFolder, const std::string &output, std::string *error);

  // An input of the run: no output may replace it (compared by device and
  // inode, so another name, link or spelling of it is caught too).
  void AddInput(const std::string &path);

  // Where output `name` (a file name in the folder) is written. Safe to call
  // from any thread once Begin succeeded.
  std::string TempPath(const std::string &name) const;

  // Output `name` has been written, complete, at TempPath(name).
  void Add(const std::string &name);

  // `message` of a writer given a TempPath, with the output's own path in it.
  std::string InOutputTerms(const std::string &message) const;

  // Whether `names` may be written into the folder: none is a folder, an
  // input of the run or (without `force`) a read-only file.
  bool Check(const std::vector<std::string> &names, bool force, std::string *error) const;

  // Checks the added outputs again and renames them into place, all or
  // none, then syncs the folder.
  bool Commit(bool force, std::string *error);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::vector<std::string> names_;
  std::vector<std::pair<dev_t, ino_t>> inputs_;
};

// Ends the run as failed from a signal handler (async-signal-safe): the
// open set's private folder is removed as on a failure, and the process
// exits with status 1. Never returns.
[[noreturn]] void FailRunFromHandler();

// The folder part of an output path ("." when it has none) and its file name.
std::string FolderOf(const std::string &path);
std::string FileNameOf(const std::string &path);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_OUTPUT_SET_H_
