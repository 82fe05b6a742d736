// Tests of the register blocks and call_interrupt over the emulated DOS.
#include "services/interrupts.h"

#include <gtest/gtest.h>

#include "platform/dos/file_system.h"
#include "platform/dos/settings.h"

namespace qx {
namespace {

// Checks the reading of words as counts and the passage of register blocks through an interrupt.
// The fixture fills the output block with 100 to 109 beforehand, so a word that was not stored
// still shows its old value. Interrupt 21h serves as the probe, with one function that is not
// emulated and one that answers in AX.
TEST(ToUnsigned, NegativeWordsAreCountsAbove32767) {
  const struct {
    int16_t word;
    float count;
  } cases[] = {{0, 0}, {1, 1}, {32767, 32767}, {-32768, 32768}, {-25536, 40000}, {-1, 65535}};
  for (const auto& c : cases) EXPECT_EQ(to_unsigned(c.word), c.count) << c.word;
}

// A block whose words 1 to 10 hold `first`, `first` + 1, ...
RegisterBlock numbered_block(int16_t first) {
  RegisterBlock block;
  for (int word = AX; word <= ES; ++word) block[word] = static_cast<int16_t>(first + word - 1);
  return block;
}

class CallInterrupt : public testing::Test {
 protected:
  void call_interrupt(int16_t& number, const RegisterBlock& regs_in, RegisterBlock& regs_out) const {
    interrupts_.call_interrupt(number, regs_in, regs_out);
  }

  platform::Settings settings_;  // no drive mapped, started in "/"
  // The comma expression sets the directory before the settings are handed over; settings_ is
  // declared first, so it already exists.
  platform::DosFileSystem fs_{(settings_.current_directory = "/", settings_)};
  Interrupts interrupts_{fs_, settings_.dos_version};
  RegisterBlock regs_out_ = numbered_block(100);
};

TEST_F(CallInterrupt, CopiesAxToDiAndTheDefinedFlagsButNotDsAndEs) {
  // Function 2Ah is not emulated: the registers come back as loaded, with carry.
  RegisterBlock regs_in = numbered_block(0x2A00);
  // Sets all 16 flag bits, of which only those in the mask may come back.
  regs_in[FLAGS] = -1;
  int16_t number = 0x21;
  call_interrupt(number, regs_in, regs_out_);
  for (int word = AX; word <= DI; ++word) EXPECT_EQ(regs_out_[word], regs_in[word]) << word;
  EXPECT_EQ(regs_out_[FLAGS], 0x0FD5);
  // DS is word 9 and ES word 10, so the fill from 100 left 108 and 109 there.
  EXPECT_EQ(regs_out_[DS], 108);
  EXPECT_EQ(regs_out_[ES], 109);
  EXPECT_EQ(number, 0x21);
}

TEST_F(CallInterrupt, FlagsOutsideTheMaskAreNotHandedOn) {
  RegisterBlock regs_in = numbered_block(0x2A00);
  regs_in[FLAGS] = static_cast<int16_t>(0xF02A);  // only bits outside 0FD5h
  int16_t number = 0x21;
  call_interrupt(number, regs_in, regs_out_);
  EXPECT_EQ(regs_out_[FLAGS], 0x0001);  // the carry of the unknown function alone
}

TEST_F(CallInterrupt, ReachesDos) {
  RegisterBlock regs_in;
  // AH = 30h asks for the DOS version; the answer 1E03h has major 3 in AL and minor 30 in AH, that
  // is 3.30.
  regs_in[AX] = 0x3000;
  int16_t number = 0x21;
  call_interrupt(number, regs_in, regs_out_);
  EXPECT_EQ(regs_out_[AX], 0x1E03);
  EXPECT_EQ(regs_out_[FLAGS] & 1, 0);
}

TEST_F(CallInterrupt, OneBlockCanBeBothInAndOut) {
  RegisterBlock regs = numbered_block(0x3000);
  int16_t number = 0x21;
  call_interrupt(number, regs, regs);
  EXPECT_EQ(regs[AX], 0x1E03);
  // BX was loaded as 3001h and is untouched by the version call, so it must survive the shared
  // block.
  EXPECT_EQ(regs[BX], 0x3001);
}

TEST_F(CallInterrupt, NumberOutside0To255IsRefusedAndNothingRuns) {
  // 2100h has the 21h in its high byte; it must be refused, not cut down to a byte.
  for (int16_t refused : {256, 0x2100, 32767, -5}) {
    RegisterBlock regs_in = numbered_block(0x3000);
    int16_t number = refused;
    call_interrupt(number, regs_in, regs_out_);
    EXPECT_EQ(number, -1) << refused;
    for (int word = AX; word <= ES; ++word) EXPECT_EQ(regs_out_[word], 100 + word - 1) << refused;
  }
  int16_t highest = 255;
  call_interrupt(highest, RegisterBlock{}, regs_out_);
  EXPECT_EQ(highest, 255);
  // The block went in with all flags clear and the output held 107 here, so 1 shows that the
  // interrupt ran and its carry was stored.
  EXPECT_EQ(regs_out_[FLAGS], 0x0001);
}

}  // namespace
}  // namespace qx
