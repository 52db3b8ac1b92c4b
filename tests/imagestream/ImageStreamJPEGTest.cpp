// JPEG stream against outside tools: files made by cjpeg and PIL load equal to djpeg's (or PIL's) decode, files written
// here are what cjpeg writes at the same quality and decode in djpeg and PIL; cut and damaged files are handled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// deterministic smooth gradients with a little noise, so that JPEG (and its chroma subsampling) keeps them close
std::string make_pixels(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed) {
	std::string ret(width * height * channels, '\0');
	uint32_t state = seed * 2654435761u + 7;
	for(uint32_t y = 0; y < height; y++) {
		for(uint32_t x = 0; x < width; x++) {
			for(uint32_t c = 0; c < channels; c++) {
				state = state * 1664525u + 1013904223u;
				uint32_t value = 20 + (c == 1 ? width - 1 - x : x) * 150 / width + y * 40 / height + c * 15 + (state >> 30);
				ret[(y * width + x) * channels + c] = (char)value;
			}
		}
	}
	return ret;
}

std::string make_pnm(uint32_t width, uint32_t height, uint32_t channels, const std::string &pixels) {
	return std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
}

// the pixels of a binary PNM as djpeg writes it
std::string pnm_pixels(const std::string &pnm, uint32_t &width, uint32_t &height, uint32_t &channels) {
	unsigned int w = 0, h = 0, max = 0;
	int offset = 0;
	char kind = 0;
	if(sscanf(pnm.c_str(), "P%c %u %u %u%n", &kind, &w, &h, &max, &offset) != 4) return std::string();
	width = w;
	height = h;
	channels = (kind == '5') ? 1 : 3;
	return pnm.substr(offset + 1);
}

std::string image_pixels(const Image &image) {
	return std::string(reinterpret_cast<const char*>(image.getData()), image.getMipmapSize(0, 1));
}

bool load_bytes(Image &image, const std::string &data, const char *name = "x.jpg") {
	Blob blob(reinterpret_cast<const unsigned char*>(data.data()), data.size(), name);
	return image.load(blob);
}

std::string save_bytes(const Image &image, uint32_t quality, bool *ok = nullptr) {
	Blob blob("out.jpg");
	bool ret = image.save(blob, Image::FlagNone, quality);
	if(ok) *ok = ret;
	return std::string(reinterpret_cast<const char*>(blob.getData()), blob.getSize());
}

Image make_image(Format format, uint32_t width, uint32_t height, uint32_t seed) {
	Image image;
	image.create2D(format, width, height);
	std::string pixels = make_pixels(width, height, getFormatComponents(format), seed);
	memcpy(image.getData(), pixels.data(), pixels.size());
	return image;
}

struct CjpegCase {
	const char *name;
	uint32_t channels;
	std::vector<std::string> options;
};

} // namespace

// cjpeg's baseline, progressive, optimised, restart-marker and subsampled files load as djpeg decodes them
TEST(ImageStreamJPEG, LoadsCjpegFilesAsDjpegDecodes) {
	ASSERT_TRUE(requireTool("cjpeg"));
	ASSERT_TRUE(requireTool("djpeg"));
	const CjpegCase cases[] = {
		{ "grey baseline", 1, { "-quality", "90" } },
		{ "grey progressive", 1, { "-progressive" } },
		{ "rgb baseline", 3, { "-quality", "75" } },
		{ "rgb 444", 3, { "-sample", "1x1", "-quality", "98" } },
		{ "rgb 422 restart", 3, { "-sample", "2x1", "-restart", "1" } },
		{ "rgb progressive optimised", 3, { "-progressive", "-optimize" } },
		{ "rgb arithmetic", 3, { "-arithmetic" } },
		{ "rgb without colour transform", 3, { "-rgb" } },
	};
	uint32_t seed = 1;
	for(const CjpegCase &test : cases) {
		SCOPED_TRACE(test.name);
		uint32_t width = 37, height = 21;
		std::vector<std::string> argv = { "cjpeg" };
		argv.insert(argv.end(), test.options.begin(), test.options.end());
		CommandResult jpeg = run(argv, make_pnm(width, height, test.channels, make_pixels(width, height, test.channels, seed++)));
		ASSERT_EQ(jpeg.status, 0) << jpeg.err;
		CommandResult pnm = run({ "djpeg", "-pnm" }, jpeg.out);
		ASSERT_EQ(pnm.status, 0) << pnm.err;
		uint32_t w = 0, h = 0, c = 0;
		std::string expected = pnm_pixels(pnm.out, w, h, c);
		Image image;
		// JFIF and Adobe files differ in their first marker: only the JFIF ones are found by their magic
		bool jfif = ((uint8_t)jpeg.out[3] == 0xe0);
		ASSERT_TRUE(load_bytes(image, jpeg.out, jfif ? nullptr : "x.jpg"));
		EXPECT_EQ(image.getType(), Image::Type2D);
		EXPECT_EQ(image.getFormat(), test.channels == 1 ? FormatRu8n : FormatRGBu8n);
		EXPECT_EQ(image.getWidth(), w);
		EXPECT_EQ(image.getHeight(), h);
		EXPECT_EQ(image.getMetaInfo(), String::null);
		EXPECT_TRUE(image_pixels(image) == expected);
		Image header;
		Blob blob(reinterpret_cast<const unsigned char*>(jpeg.out.data()), jpeg.out.size(), "x.JPEG");
		ASSERT_TRUE(header.info(blob));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getFormat(), image.getFormat());
		EXPECT_EQ(header.getWidth(), width);
		EXPECT_EQ(header.getHeight(), height);
	}
}

// PIL's files: an Exif (APP1) file found by its magic, and a four-component CMYK file whose components arrive as the
// decoder gives them (PIL writes Adobe's inverted CMYK and inverts again when it reads)
TEST(ImageStreamJPEG, LoadsPILFiles) {
	TempDir dir;
	CommandResult made = runPython(R"PY(
import sys
import numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(5)
a = rng.integers(0, 256, size=(19, 23, 4), dtype=np.uint8)
Image.fromarray(a, 'CMYK').save(out + '/cmyk.jpg', quality=92)
np.array(Image.open(out + '/cmyk.jpg')).tofile(out + '/cmyk.raw')
exif = Image.Exif(); exif[0x010e] = 'velk'
Image.fromarray(a[:, :, :3], 'RGB').save(out + '/exif.jpg', exif=exif, quality=85, subsampling=2)
# without its JFIF segment the file opens with the Exif one
data = open(out + '/exif.jpg', 'rb').read()
assert data[2:4] == b'\xff\xe0'
data = data[:2] + data[4 + int.from_bytes(data[4:6], 'big'):]
open(out + '/exif.jpg', 'wb').write(data)
np.array(Image.open(out + '/exif.jpg')).tofile(out + '/exif.raw')
print('ok')
)PY", { dir.path() });
	ASSERT_EQ(made.status, 0) << made.err;

	Image cmyk;
	std::string data = readFile(dir.file("cmyk.jpg"));
	ASSERT_TRUE(load_bytes(cmyk, data));
	ASSERT_EQ(cmyk.getFormat(), FormatRGBAu8n);
	std::string inverted = readFile(dir.file("cmyk.raw"));
	for(char &c : inverted) c = (char)(255 - (uint8_t)c);
	EXPECT_TRUE(image_pixels(cmyk) == inverted);

	data = readFile(dir.file("exif.jpg"));
	ASSERT_EQ((uint8_t)data[3], 0xe1);
	Image exif;
	ASSERT_TRUE(load_bytes(exif, data, nullptr));
	ASSERT_EQ(exif.getFormat(), FormatRGBu8n);
	EXPECT_EQ(exif.getWidth(), 23u);
	EXPECT_TRUE(image_pixels(exif) == readFile(dir.file("exif.raw")));
}

// the writer is libjpeg's defaults at the quality given, so it writes what cjpeg writes; djpeg and PIL decode it
TEST(ImageStreamJPEG, SavesAsCjpegAtTheQualityGiven) {
	ASSERT_TRUE(requireTool("cjpeg"));
	ASSERT_TRUE(requireTool("djpeg"));
	struct Case {
		Format format;
		uint32_t quality;
	};
	const Case cases[] = { { FormatRu8n, 95 }, { FormatRu8, 30 }, { FormatRGBu8n, 95 }, { FormatRGBu8, 100 }, { FormatRGBu8n, 1 } };
	uint32_t seed = 11;
	for(const Case &test : cases) {
		SCOPED_TRACE(std::string(getFormatName(test.format)) + " quality " + std::to_string(test.quality));
		uint32_t width = 45, height = 17, channels = getFormatComponents(test.format);
		Image image = make_image(test.format, width, height, seed++);
		bool ok = false;
		std::string jpeg = save_bytes(image, test.quality, &ok);
		ASSERT_TRUE(ok);
		CommandResult reference = run({ "cjpeg", "-baseline", "-quality", std::to_string(test.quality) }, make_pnm(width, height, channels, image_pixels(image)));
		ASSERT_EQ(reference.status, 0) << reference.err;
		EXPECT_TRUE(jpeg == reference.out);
		CommandResult pnm = run({ "djpeg", "-pnm" }, jpeg);
		ASSERT_EQ(pnm.status, 0) << pnm.err;
		uint32_t w = 0, h = 0, c = 0;
		std::string decoded = pnm_pixels(pnm.out, w, h, c);
		ASSERT_EQ(w, width);
		ASSERT_EQ(h, height);
		ASSERT_EQ(c, channels);
		Image back;
		ASSERT_TRUE(load_bytes(back, jpeg));
		EXPECT_TRUE(image_pixels(back) == decoded);
		if(test.quality >= 95) {
			std::string pixels = image_pixels(image);
			int worst = 0;
			for(size_t i = 0; i < pixels.size(); i++) worst = std::max(worst, std::abs((int)(uint8_t)pixels[i] - (int)(uint8_t)decoded[i]));
			EXPECT_LE(worst, 12);
		}
	}
	// PIL agrees about the 95-quality colour file
	TempDir dir;
	Image image = make_image(FormatRGBu8n, 40, 24, 3);
	ASSERT_TRUE(image.save(dir.file("pil.jpg").c_str()));
	writeFile(dir.file("pil.raw"), image_pixels(image));
	CommandResult check = runPython(R"PY(
import sys
import numpy as np
from PIL import Image
im = Image.open(sys.argv[1])
assert im.format == 'JPEG' and im.mode == 'RGB' and im.size == (40, 24), (im.format, im.mode, im.size)
q = im.quantization
assert q[0][0] == 2 and q[1][0] == 2, q
diff = np.abs(np.array(im).astype(int) - np.fromfile(sys.argv[2], dtype=np.uint8).reshape(24, 40, 3))
assert diff.max() <= 12, diff.max()
print('ok')
)PY", { dir.file("pil.jpg"), dir.file("pil.raw") });
	EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// two and four components are written without a colour transform and come back with as many components
TEST(ImageStreamJPEG, SavesComponentsWithoutColourTransform) {
	const Format formats[] = { FormatRGu8n, FormatRGBAu8n, FormatRGBAu8 };
	for(Format format : formats) {
		SCOPED_TRACE(getFormatName(format));
		Image image = make_image(format, 24, 16, 4);
		bool ok = false;
		std::string jpeg = save_bytes(image, 100, &ok);
		ASSERT_TRUE(ok);
		Image back;
		ASSERT_TRUE(load_bytes(back, jpeg));
		uint32_t components = getFormatComponents(format);
		EXPECT_EQ(back.getFormat(), components == 2 ? FormatRGu8n : FormatRGBAu8n);
		std::string a = image_pixels(image), b = image_pixels(back);
		ASSERT_EQ(a.size(), b.size());
		int worst = 0;
		for(size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs((int)(uint8_t)a[i] - (int)(uint8_t)b[i]));
		EXPECT_LE(worst, 6);
	}
}

// images JPEG can't hold are refused before a file is made
TEST(ImageStreamJPEG, RefusesImagesItCantHold) {
	TempDir dir;
	struct Case {
		Image::Type type;
		Format format;
		uint32_t layers;
		const char *message;
	};
	const Case cases[] = {
		{ Image::Type2D, FormatRu16n, 1, "ImageStreamJPEG::save(): can't save Ru16n image\n" },
		{ Image::Type2D, FormatRf32, 1, "ImageStreamJPEG::save(): can't save Rf32 image\n" },
		{ Image::Type2D, FormatRGBAu8ns, 1, "ImageStreamJPEG::save(): can't save RGBAu8ns image\n" },
		{ Image::Type2D, FormatRGBu8n, 2, "ImageStreamJPEG::save(): can't save 2D array image\n" },
		{ Image::Type3D, FormatRGBu8n, 1, "ImageStreamJPEG::save(): can't save 3D image\n" },
		{ Image::TypeCube, FormatRGBu8n, 1, "ImageStreamJPEG::save(): can't save Cube image\n" },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.message);
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(8, 8, test.type == Image::Type3D ? 2 : 1), test.layers));
		LogCapture log;
		std::string path = dir.file("refused.jpg");
		EXPECT_FALSE(image.save(path.c_str()));
		EXPECT_TRUE(log.contains(test.message)) << log.text;
		EXPECT_TRUE(readFile(path).empty());
		Blob blob("x.jpg");
		EXPECT_FALSE(image.save(blob));
		EXPECT_EQ(blob.getSize(), 0u);
	}
	// a header without pixels has nothing to write
	Image header;
	ASSERT_TRUE(header.create2D(FormatRGBu8n, 8u, 8u, false, Image::FlagInfo));
	LogCapture log;
	Blob blob("x.jpg");
	EXPECT_FALSE(header.save(blob));
	EXPECT_EQ(blob.getSize(), 0u);
}

// a cut file loads with libjpeg's warning; an empty one fails with "Empty input file" and a cleared image
TEST(ImageStreamJPEG, CutAndEmptyStreams) {
	Image image = make_image(FormatRGBu8n, 160, 120, 9);
	std::string jpeg = save_bytes(image, 95);
	ASSERT_GT(jpeg.size(), 2000u);
	{
		LogCapture log;
		Image cut;
		EXPECT_TRUE(load_bytes(cut, jpeg.substr(0, jpeg.size() / 2))) << log.text;
		EXPECT_EQ(cut.getWidth(), 160u);
		EXPECT_TRUE(log.contains("ImageStreamJPEG::output_message(): Premature end of JPEG file\n")) << log.text;
	}
	{
		LogCapture log;
		Image empty = make_image(FormatRu8n, 4, 4, 1);
		Blob blob("empty.jpg");
		EXPECT_FALSE(empty.info(blob));
		EXPECT_FALSE(empty.isCreated());
		EXPECT_TRUE(log.contains("ImageStreamJPEG::output_message(): Empty input file\nImageStreamJPEG::info(): can't info image\n")) << log.text;
		log.clear();
		EXPECT_FALSE(empty.load(blob));
		EXPECT_TRUE(log.contains("ImageStreamJPEG::load(): can't load image\n")) << log.text;
	}
	{
		// a file that is not JPEG at all is refused by libjpeg
		LogCapture log;
		Image other;
		Blob blob(reinterpret_cast<const unsigned char*>("not a jpeg file"), 15, "x.jpg");
		EXPECT_FALSE(other.load(blob));
		EXPECT_TRUE(log.contains("ImageStreamJPEG::load(): can't load image\n")) << log.text;
	}
}

// damaged bytes anywhere either fail with a message or load an image of the header's size, never more
TEST(ImageStreamJPEG, DamagedFilesFailCleanly) {
	Image image = make_image(FormatRGBu8n, 40, 40, 13);
	std::string jpeg = save_bytes(image, 80);
	uint32_t state = 99;
	for(int round = 0; round < 300; round++) {
		std::string damaged = jpeg;
		int hits = 1 + round % 4;
		for(int i = 0; i < hits; i++) {
			state = state * 1664525u + 1013904223u;
			size_t at = (state >> 8) % std::min<size_t>(damaged.size(), round < 150 ? 700 : damaged.size());
			state = state * 1664525u + 1013904223u;
			damaged[at] = (char)(state >> 24);
		}
		LogCapture log;
		Image back;
		if(load_bytes(back, damaged, "x.jpg")) {
			EXPECT_EQ(back.getMipmapSize(0, 1), (size_t)back.getWidth() * back.getHeight() * getFormatComponents(back.getFormat()));
		} else {
			EXPECT_FALSE(log.messages.empty());
		}
	}
}
