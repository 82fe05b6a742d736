// Register blocks to and from the emulated processor's registers.
#include "services/interrupts.h"

#include "platform/dos/dos_interrupts.h"

namespace qx {
namespace {

// Carries register words between a block of signed words and the unsigned registers of the
// emulated processor, around one software interrupt. The casts keep the bit pattern, so -1 goes in
// as FFFFh and comes back as -1.
uint16_t word_of(const RegisterBlock& block, RegisterWord word) { return static_cast<uint16_t>(block[word]); }

// Flags outside the mask are dropped on the way in only: FFFFh is loaded as 0FD5h, while store
// copies the flags unmasked.
platform::Registers load(const RegisterBlock& block) {
  return platform::Registers{
      .ax = word_of(block, AX),
      .bx = word_of(block, BX),
      .cx = word_of(block, CX),
      .dx = word_of(block, DX),
      .bp = word_of(block, BP),
      .si = word_of(block, SI),
      .di = word_of(block, DI),
      .flags = static_cast<uint16_t>(word_of(block, FLAGS) & kDefinedFlags),
  };
}

void store(const platform::Registers& registers, RegisterBlock& block) {
  block[AX] = static_cast<int16_t>(registers.ax);
  block[BX] = static_cast<int16_t>(registers.bx);
  block[CX] = static_cast<int16_t>(registers.cx);
  block[DX] = static_cast<int16_t>(registers.dx);
  block[BP] = static_cast<int16_t>(registers.bp);
  block[SI] = static_cast<int16_t>(registers.si);
  block[DI] = static_cast<int16_t>(registers.di);
  block[FLAGS] = static_cast<int16_t>(registers.flags);
}

}  // namespace

void Interrupts::call_interrupt(int16_t& interrupt_number, const RegisterBlock& regs_in, RegisterBlock& regs_out) const {
  if (interrupt_number < 0 || interrupt_number > 255) {
    // The -1 tells the caller of the refusal; regs_out keeps what it held.
    interrupt_number = -1;
    return;
  }
  // Loaded in full before anything is stored: the two blocks may be one.
  platform::Registers registers = load(regs_in);
  platform::software_interrupt(interrupt_number, registers, fs_, version_);
  store(registers, regs_out);
}

// For example, -25536 + 65536 gives 40000. A float holds whole numbers of this size exactly.
float to_unsigned(int16_t word) { return word < 0 ? word + 65536.0f : word; }

}  // namespace qx
