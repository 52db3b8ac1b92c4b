// Damaged copies of good input, for readers that may refuse them but must never crash or read outside the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VelkTest {

// Hands each of `copies` damaged copies of good to load, with the log kept quiet. Each copy has one to four bytes
// changed, or one to four bits flipped, or its end cut, or runs of up to 15 bytes repeated in place; the copies are
// the same on every run.
void loadDamaged(const std::string &good, uint32_t copies, const std::function<void(const std::string &bytes)> &load);

} // namespace VelkTest
