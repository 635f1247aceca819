// The version record: the engine's own, and the device's answer to a program
// request. The link fills the device's in place, so it lives in a header of
// its own that the link's records can include.
#pragma once

#include <array>
#include <cstdint>

struct QdcVersion {
  std::uint8_t FLAG = 0;
  std::uint8_t VERS = 0;
  std::uint16_t REV = 0;
  std::uint32_t DATE = 0;
  std::array<char, 12> PROG{};
  std::array<char, 80> KUND{};
  std::array<char, 20> SOND{};
  std::uint16_t LDBV = 0;
  std::uint16_t LDBR = 0;
  std::uint32_t IBDT = 0;
  std::uint16_t COPG = 0;
};
