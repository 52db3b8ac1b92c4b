// Unit texts, the string hash and the colour parser.
#include "core/String.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Velk;

namespace {

// Builds the text from exactly size() bytes of get(), so a comparison never relies on a
// terminating zero.
std::string str(const String &s) { return std::string(s.get(), s.size()); }

// Times are counted in microseconds: second is 1000000, minute 60000000, hour 3600000000 and day
// 86400000000, and year is 365 days.
constexpr uint64_t second = 1000000ull, minute = 60 * second, hour = 60 * minute, day = 24 * hour, year = 365 * day;

} // namespace

TEST(StringFormatUnits, Time) {
	// Each row holds a time in microseconds, the digit count passed to fromTime and the text
	// expected. For example, 5400 s prints as "1:30", 90 s plus 999999 us still prints as "1 m 30
	// s", and day + 1 prints as "1 day 1 us".
	struct { uint64_t t; uint32_t digits; const char *text; } cases[] = {
		{ 0, 2, "0 us" },
		{ 999, 2, "999 us" },
		{ 1500, 2, "1.50 ms" },
		{ 999999, 1, "1000.0 ms" },
		{ 2500000, 3, "2.500 s" },
		{ 59 * second, 0, "59 s" },
		{ minute, 2, "1 m" },
		{ 90 * second, 2, "1 m 30 s" },
		{ 90 * second + 999999, 2, "1 m 30 s" },
		{ 5400 * second, 2, "1:30" },
		{ 10 * hour + 5 * minute + 59 * second, 2, "10:05" },
		{ day, 2, "24:00" },
		{ 3 * day + hour, 2, "3 days 1:00" },
		{ day + 1, 2, "1 day 1 us" },
		{ 2 * day, 2, "2 days" },
		{ year, 2, "365 days" },
		{ year + 2 * day + 3 * minute, 2, "1 year 2 days 3 m" },
		{ 3 * year + 1500, 2, "3 years 1.50 ms" },
	};
	for(auto &c : cases) EXPECT_EQ(str(String::fromTime(c.t, c.digits)), c.text) << c.t;
}

TEST(StringFormatUnits, Sizes) {
	// Each text is produced while the array is built. The rows show fromBytes stepping by 1024
	// (1536 / 1024 = 1.5, so "1.5 KB") and fromNumber stepping by 1000 (1500 gives "1.5 K").
	struct { std::string text; const char *expected; } cases[] = {
		{ str(String::fromBytes(1536, 1)), "1.5 KB" },
		{ str(String::fromBytes(1023, 1)), "1023 B" },
		{ str(String::fromBytes(1024, 2)), "1.00 KB" },
		{ str(String::fromBytes(3ull << 20, 0)), "3 MB" },
		{ str(String::fromBytes((5ull << 30) + (1ull << 29), 1)), "5.5 GB" },
		{ str(String::fromBytes(2048ull << 40, 0)), "2048 TB" },
		{ str(String::fromNumber(999, 2)), "999" },
		{ str(String::fromNumber(1500, 1)), "1.5 K" },
		{ str(String::fromNumber(2500000, 2)), "2.50 M" },
		{ str(String::fromNumber(7000000000ull, 0)), "7 B" },
		{ str(String::fromNumber(4000000000000ull, 0)), "4 T" },
		{ str(String::fromFrequency(50, 2)), "50 Hz" },
		{ str(String::fromFrequency(44100, 1)), "44.1 KHz" },
		{ str(String::fromFrequency(3200000000ull, 1)), "3.2 GHz" },
		{ str(String::fromLength(0.0, 2)), "0" },
		{ str(String::fromLength(5e-7, 1)), "0.5 \xce\xbcm" },
		{ str(String::fromLength(0.0005, 2)), "0.50 mm" },
		{ str(String::fromLength(0.25, 0)), "25 cm" },
		{ str(String::fromLength(12.5, 1)), "12.5 m" },
		{ str(String::fromLength(4200.0, 1)), "4.2 km" },
	};
	for(auto &c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(StringFormatUnits, Angle) {
	// -370.5 keeps its sign and comes out as -10.5 degrees; the half degree is printed as 30
	// minutes and 0.00 seconds.
	EXPECT_EQ(str(String::fromAngle(-370.5, 2)), "-10\xc2\xb0" "30'0.00\"");
	EXPECT_EQ(str(String::fromAngle(45.25, 0)), "45\xc2\xb0");
	EXPECT_EQ(str(String::fromAngle(45.25, 1)), "45\xc2\xb0" "15'");
	// 720 + 1/3 wraps to a third of a degree, which is printed as 20 minutes.
	EXPECT_EQ(str(String::fromAngle(720.0 + 1.0 / 3.0, 2)), "0\xc2\xb0" "20'0.00\"");
}

// the hash against a direct transcription in 32 and 64 bits
TEST(StringFormatUnits, Hash) {
	// The seed is length + 131, so the empty text gives 0 + 131 = 131 with no bytes mixed in.
	EXPECT_EQ(String("").toHashu32(), 131u);
	EXPECT_EQ(String("a").toHashu32(), 132u * 131u + 97u);
	// With offset 5 past a length of 3, the seed is 3 - 5 + 131 = 129 and no byte is added.
	EXPECT_EQ(String("abc").toHashu32(5), (uint32_t)(3 - 5 + 131));
	std::mt19937 rng(3);
	for(int i = 0; i < 200; i++) {
		std::string text;
		for(int n = (int)(rng() % 40); n > 0; n--) text += (char)rng();
		String s(text.data(), (uint32_t)text.size());
		// The offset runs from 0 through size inclusive, so hashing nothing at the end is covered
		// as well.
		uint32_t offset = rng() % (text.size() + 1);
		uint32_t h32 = (uint32_t)(text.size() - offset + 131);
		uint64_t h64 = h32;
		for(size_t k = offset; k < text.size(); k++) {
			// Each byte is sign-extended through signed char before it is added, so bytes above
			// 0x7f add a negative amount.
			h32 = h32 * 131u + (uint32_t)(int32_t)(signed char)text[k];
			h64 = h64 * 131u + (uint64_t)(int64_t)(signed char)text[k];
		}
		ASSERT_EQ(s.toHashu32(offset), h32);
		ASSERT_EQ(s.toHashu64(offset), h64);
	}
}

TEST(StringFormatUnits, Colour) {
	// The rows show the first channel in the low byte and the alpha in the high byte. "#123"
	// doubles each digit into 0x11, 0x22 and 0x33, giving 0xFF332211. Text that does not parse,
	// such as "red", "" or an offset past the end, yields 0xFF00FFFF.
	struct { const char *text; uint32_t offset; uint32_t rgba; } cases[] = {
		{ "#f00", 0, 0xFF0000FFu },
		{ "#00ff00", 0, 0xFF00FF00u },
		{ "#aabbccdd", 0, 0xDDCCBBAAu },
		{ "#123", 0, 0xFF332211u },
		{ "red", 0, 0xFF00FFFFu },
		{ "", 0, 0xFF00FFFFu },
		{ "fill:#0000ff", 5, 0xFFFF0000u },
		{ "#f00", 9, 0xFF00FFFFu },
	};
	for(auto &c : cases) EXPECT_EQ(String(c.text).toRGBAu8(c.offset), c.rgba) << c.text;
}
