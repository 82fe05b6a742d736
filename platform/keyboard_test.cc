// The keyboard over a stream of key bytes (a pipe standing in for stdin):
// how bytes become keys, and that a signal wakes a wait for keys.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "platform/terminal.h"

namespace qx::platform {
namespace {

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
  std::vector<std::string> keys_until_the_end(Keyboard& keyboard) {
    std::vector<std::string> keys;
    while (auto key = keyboard.wait()) keys.push_back(*key);
    return keys;
  }
  int ends_[2] = {-1, -1};
};

TEST_F(KeyStream, EachByteIsAKeyWithEnterEscAndBackspaceAsATerminalSendsThem) {
  Keyboard keyboard(ends_[0], false);
  type("a\x7f\r\n\n\r\x1b" "b\x08");
  end_input();
  EXPECT_EQ(keys_until_the_end(keyboard),
            (std::vector<std::string>{"a", "\b", "\r", "\r", "\r", "\x1b", "b", "\b"}));
  EXPECT_TRUE(keyboard.exhausted());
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
