// Software interrupts as the programs call them: a block of ten signed 16-bit
// register words, call_interrupt to run an interrupt over two such blocks
// (on the emulated DOS of the program's run), and to_unsigned to read a
// register word as the count it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qx {

namespace platform {
class DosFileSystem;
struct DosVersion;
}  // namespace platform

// The words of a RegisterBlock, numbered from 1 in this order.
enum RegisterWord : int { AX = 1, BX, CX, DX, BP, SI, DI, FLAGS, DS, ES };

class RegisterBlock {
 public:
  static constexpr int kWords = 10;

  int16_t& operator[](int word) { return words_.at(static_cast<std::size_t>(word - 1)); }
  int16_t operator[](int word) const { return words_.at(static_cast<std::size_t>(word - 1)); }

 private:
  std::array<int16_t, kWords> words_{};
};

// Carry, parity, auxiliary carry, zero, sign, trap, interrupt enable,
// direction and overflow: the flag bits an interrupt is handed.
inline constexpr uint16_t kDefinedFlags = 0x0FD5;

class Interrupts {
 public:
  Interrupts(const platform::DosFileSystem& fs, const platform::DosVersion& version) : fs_(fs), version_(version) {}

  // Loads AX to DI and the defined flags from words 1 to 8 of `regs_in`, runs
  // the interrupt, and stores the registers as it left them into words 1 to 8
  // of `regs_out`; DS and ES are neither loaded nor stored. A number outside
  // 0-255 runs nothing and becomes -1.
  void call_interrupt(int16_t& interrupt_number, const RegisterBlock& regs_in, RegisterBlock& regs_out) const;

 private:
  const platform::DosFileSystem& fs_;
  const platform::DosVersion& version_;
};

// Register words above 32767 come back negative; as counts they are n + 65536.
float to_unsigned(int16_t word);

}  // namespace qx
