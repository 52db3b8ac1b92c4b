// Numbers as the bytes of a file, least or most significant first, for files made by hand.
#pragma once

#include <cstdint>
#include <string>

namespace VelkTest {

// appends the low `size` bytes of a number, least significant first, to a string or a byte vector
template <class Bytes> void putLE(Bytes &out, uint64_t value, uint32_t size) {
	for(uint32_t i = 0; i < size; i++) out.push_back((typename Bytes::value_type)(value >> (8 * i)));
}
template <class Bytes> void put16(Bytes &out, uint32_t value) { putLE(out, value, 2); }
template <class Bytes> void put32(Bytes &out, uint32_t value) { putLE(out, value, 4); }
template <class Bytes> void put64(Bytes &out, uint64_t value) { putLE(out, value, 8); }

// least significant byte first
inline std::string le16(uint32_t value) { std::string ret; putLE(ret, value, 2); return ret; }
inline std::string le24(uint32_t value) { std::string ret; putLE(ret, value, 3); return ret; }
inline std::string le32(uint32_t value) { std::string ret; putLE(ret, value, 4); return ret; }

// most significant byte first
inline std::string be16(uint32_t value) { return { (char)(value >> 8), (char)value }; }
inline std::string be32(uint32_t value) { return be16(value >> 16) + be16(value); }

} // namespace VelkTest
