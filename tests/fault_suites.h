// The fault suites that hold for several programs: their cases and fixtures.
// tests/faults_test.cc holds what each case checks; every program's own
// faults_<program>_test.cc instantiates them with its cases.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e.h"
#include "tests/fault_support.h"

namespace qx::e2e {

// A command tail far longer than DOS's 127 characters.
extern const std::string kLongTail;

// Names and entries that are no file to work on: refused, nothing touched.
struct RefusedCase {
  std::string name;
  std::function<void(const TempDir&)> setup;
  std::string argument;
  std::string zorbel_screen_end;  // PLIMSO shows its usage screen for all of them
};
inline void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
// Refused alike by ZORBEL and PLIMSO.
const std::vector<RefusedCase>& refused_cases();
class RefusedFile : public testing::TestWithParam<std::tuple<std::string, RefusedCase>> {};

// Contents no text file has: copied byte for byte all the same.
struct ContentCase {
  std::string name;
  std::function<std::string()> content;
};
inline void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.name; }
// Given alike to ZORBEL and PLIMSO.
const std::vector<ContentCase>& odd_contents();
class OddContent : public testing::TestWithParam<std::tuple<std::string, ContentCase>> {};

// The names a program gives its scratch files, taken by the user's own entries.
struct ScratchCase {
  std::string program;
  std::string scratch;  // as the user named it
  std::string kind;     // File, Directory, LinkToAFile or DanglingLink
};
inline void PrintTo(const ScratchCase& c, std::ostream* out) { *out << c.program << " " << c.scratch << " " << c.kind; }
// Each of the kinds of entry at each of the program's scratch names.
std::vector<ScratchCase> scratch_cases(const std::string& program, const std::vector<std::string>& scratch_names);
class ScratchNameTaken : public testing::TestWithParam<ScratchCase> {};
// The scratch name as the user spelt it, and the kind of entry there.
std::string scratch_case_name(const ScratchCase& c);

// Read-only directories and files.
struct PermissionCase {
  std::string name;
  std::string program;
  std::string argument;
  mode_t directory_mode;       // of WORK, where the program runs
  std::string read_only_file;  // made mode 0444; "" for none
  std::string keys;
  int status;
  std::string screen_end;
  std::string deleted = "";  // the one file the action was free to delete
};
inline void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }
class ReadOnly : public testing::TestWithParam<PermissionCase> {};

// A disk that fills up (a real one: a small tmpfs, where it can be mounted).
class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.failure();
  }
  TempDir dir_;
  SmallDisk disk_{dir_, 1 << 20};
};

// Ctrl-C and SIGTERM while a program waits for a key.
struct WaitCase {
  std::string name;
  std::string program;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  std::string keys;
  std::string screen_shows;
};
inline void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }
class SignalWhileWaiting : public testing::TestWithParam<std::tuple<int, WaitCase>> {};

// Ctrl-C and SIGTERM (the signal, the program) in the middle of a long copy.
class SignalDuringCopy : public testing::TestWithParam<std::tuple<int, std::string>> {};

// A command tail far longer than DOS's: the program, its arguments and keys.
class LongCommandTail : public testing::TestWithParam<std::tuple<std::string, std::vector<std::string>, std::string>> {
};

// The name of a (program, case) pair: the case's.
inline constexpr auto case_name_alone = [](const auto& info) { return std::get<1>(info.param).name; };

// Each case once with Ctrl-C's SIGINT and once with SIGTERM.
template <typename Cases>
auto with_each_end_signal(const Cases& cases) {
  return testing::Combine(testing::Values(SIGINT, SIGTERM), testing::ValuesIn(cases));
}
// "Interrupt" or "Terminate": the signal's part of a case's name.
std::string signal_name(int signal_number);
std::string wait_case_name(const testing::TestParamInfo<SignalWhileWaiting::ParamType>& info);
std::string copy_case_name(const testing::TestParamInfo<SignalDuringCopy::ParamType>& info);

}  // namespace qx::e2e
