// tool_runner.h: runs a command-line program from a test and captures its
// exit status and standard error.
#ifndef KOHALF_TESTS_TOOLS_TOOL_RUNNER_H_
#define KOHALF_TESTS_TOOLS_TOOL_RUNNER_H_

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kohalf_testing {

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// A temporary folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/kohalf-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string &leaf) const { return path_ + "/" + leaf; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program arguments` through the shell from `dir` (arguments are the
// test's own, quoted by the caller where needed).
inline RunResult RunTool(const std::string &program, const std::string &arguments,
                         const TempDir &dir) {
  const std::string out = dir / ".stdout", err = dir / ".stderr";
  const std::string command = "cd '" + dir.path() + "' && '" + program + "' " + arguments +
                              " >'" + out + "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  RunResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

#ifdef KOHALF_PROGRAM
// Runs the kohalf program built with the tests: `kohalf ARGUMENTS` in `dir`.
inline RunResult Kohalf(const std::string &arguments, const TempDir &dir) {
  return RunTool(KOHALF_PROGRAM, arguments, dir);
}
#endif

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_TOOLS_TOOL_RUNNER_H_
