// The keyboard over a pipe standing in for stdin: how bytes become keys, with
// and without a terminal, how long a lone Esc waits for the rest of a key's
// sequence, and that a signal wakes a wait for keys.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/terminal.h"
#include "tests/e2e.h"

namespace qx::platform {
namespace {

using std::chrono::milliseconds;

constexpr char kEsc[] = "\x1b";
constexpr std::chrono::seconds kGenerousWait = e2e::kWaitBound;

class KeyStream : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(ends_), 0); }
  void TearDown() override {
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }
  void type(const std::string& bytes) { ASSERT_TRUE(write_all(ends_[1], bytes)); }
  void end_input() {
    close(ends_[1]);
    ends_[1] = -1;
  }
  // Types `rest` from another thread once the keyboard has read everything
  // typed before, so that it comes while the keyboard waits for it.
  std::thread type_once_read(const std::string& rest) {
    return std::thread([this, rest] {
      e2e::Deadline deadline;
      int waiting = 0;
      while (ioctl(ends_[0], FIONREAD, &waiting) == 0 && waiting > 0 && !deadline.passed()) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      type(rest);
    });
  }
  // The next key, or nullopt when none comes within the generous wait; then
  // the input ends, so that the wait does not outlast the test.
  std::optional<std::string> next_key(Keyboard& keyboard) {
    std::future<std::optional<std::string>> key = std::async(std::launch::async, [&] { return keyboard.wait(); });
    if (key.wait_for(kGenerousWait) == std::future_status::ready) return key.get();
    end_input();
    key.wait();
    return std::nullopt;
  }
  std::vector<std::string> keys_until_the_end(Keyboard& keyboard) {
    std::vector<std::string> keys;
    while (auto key = keyboard.wait()) keys.push_back(*key);
    return keys;
  }
  int ends_[2] = {-1, -1};
};

// Bytes typed whole, then the end of the input, and the keys they make.
struct TypedCase {
  const char* name;
  bool terminal;
  std::string typed;
  std::vector<std::string> keys;
};
void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class TypedKeys : public KeyStream, public testing::WithParamInterface<TypedCase> {};

TEST_P(TypedKeys, BecomeTheKeysAPcWouldSee) {
  const TypedCase& c = GetParam();
  Keyboard keyboard(ends_[0], c.terminal);
  type(c.typed);
  end_input();
  EXPECT_EQ(keys_until_the_end(keyboard), c.keys);
  EXPECT_TRUE(keyboard.exhausted());
}

const std::string kUp = extended_key(72);

INSTANTIATE_TEST_SUITE_P(
    Bytes, TypedKeys,
    testing::Values(
        TypedCase{"StreamCrLfIsOneEnter", false, "a\r\nb", {"a", "\r", "b"}},
        TypedCase{"StreamCrIsEnter", false, "\r", {"\r"}},
        TypedCase{"StreamLfIsEnter", false, "\n", {"\r"}},
        TypedCase{"StreamLfCrIsTwoEnters", false, "\n\r", {"\r", "\r"}},
        TypedCase{"StreamCrCrLfIsTwoEnters", false, "\r\r\n", {"\r", "\r"}},
        TypedCase{"StreamCrLfLfIsTwoEnters", false, "\r\n\n", {"\r", "\r"}},
        TypedCase{"StreamDeleteByteIsBackspace", false, "\x7f\x08", {"\b", "\b"}},
        TypedCase{"StreamEscIsAKeyOfItsOwnBeforeAnything", false, "\x1b[A", {kEsc, "[", "A"}},
        TypedCase{"StreamEveryRuleAtOnce", false, "a\x7f\r\n\n\r\x1b" "b\x08",
                  {"a", "\b", "\r", "\r", "\r", kEsc, "b", "\b"}},
        TypedCase{"TerminalArrowIsAnExtendedKey", true, "\x1b[A", {kUp}},
        TypedCase{"TerminalFunctionKeyIsAnExtendedKey", true, "\x1b[15~", {extended_key(63)}},
        TypedCase{"TerminalEscAtTheEndIsEsc", true, "x\x1b", {"x", kEsc}},
        TypedCase{"TerminalDeleteByteIsBackspace", true, "\x7f", {"\b"}}),
    [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// What a person and a terminal need of the wait after Esc: long enough for
// the rest of a sequence that a terminal sends together, too short to notice.
TEST(EscapeTimeout, OfAKeyboardIsTooShortForAPersonToNotice) {
  static_assert(kEscapeTimeout >= milliseconds(10) && kEscapeTimeout <= milliseconds(100));
  SUCCEED();
}

TEST_F(KeyStream, ALoneEscWithNothingAfterItBecomesTheEscKey) {
  Keyboard keyboard(ends_[0], true);
  type(kEsc);
  EXPECT_EQ(next_key(keyboard), std::optional<std::string>(kEsc));
  // What comes after the wait is keys of its own.
  type("[A");
  EXPECT_EQ(next_key(keyboard), std::optional<std::string>("["));
  EXPECT_EQ(next_key(keyboard), std::optional<std::string>("A"));
}

TEST_F(KeyStream, TheRestOfASequenceWithinTheTimeoutCompletesTheKey) {
  Keyboard keyboard(ends_[0], true, kGenerousWait);
  type(kEsc);
  std::thread typist = type_once_read("[A");
  EXPECT_EQ(next_key(keyboard), std::optional<std::string>(kUp));
  typist.join();
}

TEST_F(KeyStream, APollAfterALoneEscWaitsForTheRestOfTheSequence) {
  Keyboard keyboard(ends_[0], true, kGenerousWait);
  type(kEsc);
  std::thread typist = type_once_read("OB");
  EXPECT_EQ(keyboard.poll(), extended_key(80));
  typist.join();
  EXPECT_EQ(keyboard.poll(), "");
}

TEST_F(KeyStream, ASignalThatCameBeforeTheWaitStillEndsIt) {
  install_signal_handlers();
  Keyboard keyboard(ends_[0], false);
  raise(SIGWINCH);  // before the wait: only the wake-up descriptor tells of it
  EXPECT_FALSE(keyboard.wait().has_value());
  EXPECT_TRUE(take_resize());
  type("k");
  EXPECT_EQ(keyboard.wait(), std::optional<std::string>("k"));
}

}  // namespace
}  // namespace qx::platform
