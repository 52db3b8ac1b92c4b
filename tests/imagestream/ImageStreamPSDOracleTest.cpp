// PSD files written here read back in ImageMagick, and those PIL reads in PIL, with the channels and samples of the image.
#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "image/Image.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// sample i of the image on the scale of 256
uint32_t value_of(const Image &image, size_t i) {
	const uint8_t *data = image.getData();
	if(isFloatFormat(image.getFormat())) return (uint32_t)(((const float*)data)[i] * 256.0f);
	if(is16BitFormat(image.getFormat())) return ((const uint16_t*)data)[i] / 257;
	return data[i];
}

const char *const Convert = "/usr/bin/convert";

// Reads a written file with ImageMagick (the merged image as stored, and the layer other editors show) and with PIL,
// and compares every channel with the image's samples (little-endian in the raw file).
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
path, raw, channels, depth, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
kind = {8: 'u1', 16: '<u2', 32: '<f4'}[depth]
expected = np.fromfile(raw, dtype=kind).reshape(H, W, channels)
colour = expected[:, :, :3] if channels >= 3 else np.repeat(expected[:, :, :1], 3, axis=2)
alpha = channels in (2, 4)
def magick(frame, *options):
    fmt = ['-define', 'quantum:format=floating-point'] if depth == 32 else []
    spaces = subprocess.run(['/usr/bin/convert', *options, f'{path}[{frame}]', '-format', '%[channels]', 'info:'], check=True, capture_output=True, text=True).stdout
    data = subprocess.run(['/usr/bin/convert', *options, f'{path}[{frame}]', *fmt, '-depth', str(depth), '-endian', 'LSB', 'rgba:-'], check=True, capture_output=True).stdout
    return spaces, np.frombuffer(data, dtype=kind).reshape(H, W, 4)
def same(got, want, what):
    if depth == 32:
        # this ImageMagick keeps 16-bit quanta
        assert np.allclose(got, np.clip(want, 0, 1), rtol=0, atol=1.0 / 65535), what
    else:
        assert np.array_equal(got, want), what
# the merged image as stored; by default ImageMagick takes its colour as blended with white
spaces, rgba = magick(0, '-define', 'psd:alpha-unblend=off')
assert spaces == {1: 'gray', 2: 'graya', 3: 'srgb', 4: 'srgba'}[channels], spaces
same(rgba[:, :, :3], colour, 'ImageMagick colour differs')
if alpha:
    same(rgba[:, :, 3], expected[:, :, -1], 'ImageMagick alpha differs')
    # the layer holds the same colour and the same transparency
    spaces, layer = magick(1)
    assert spaces == {2: 'graya', 4: 'srgba'}[channels], spaces
    same(layer[:, :, :3], colour, 'ImageMagick layer colour differs')
    same(layer[:, :, 3], expected[:, :, -1], 'ImageMagick layer alpha differs')
# PIL reads 8-bit documents only, and of grey ones one channel: it has no grey with alpha, and it finds the
# run-length rows of grey documents of more channels in the wrong place
if depth == 8 and channels != 2:
    im = Image.open(path)
    assert im.size == (W, H), im.size
    assert im.mode == {1: 'L', 3: 'RGB', 4: 'RGBA'}[channels], im.mode
    assert np.array_equal(np.array(im).reshape(H, W, channels), expected), 'PIL samples differ'
# a PIL that reads layers only when asked opens grey with alpha as its grey; this one has no mode for such a
# layer and can't open the file at all
if depth == 8 and channels == 2:
    try:
        im = Image.open(path)
    except Exception:
        im = None
    if im is not None:
        assert np.array_equal(np.array(im.convert('LA'))[:, :, 0], expected[:, :, 0]), 'PIL grey differs'
print('ok')
)PY";

// samples of few values, so that runs occur; floats from 0 to 1 and one pixel beyond. The extra channel of grey
// is a function of the grey, since this ImageMagick keeps one alpha for each grey level of a grey document.
void fill(Image &image, uint32_t seed) {
	uint32_t state = seed * 2654435761u + 1;
	uint32_t components = getFormatComponents(image.getFormat());
	size_t count = (size_t)image.getWidth() * image.getHeight() * components;
	uint8_t *data = image.getData();
	for(size_t i = 0; i < count; i++) {
		state = state * 1664525u + 1013904223u;
		uint32_t value = (state >> 29) * 36 + (uint32_t)(i % components);
		if(components == 2 && (i & 1)) value = 250 - (value_of(image, i - 1) >> 1);
		if(isFloatFormat(image.getFormat())) ((float*)data)[i] = (float)value / 256.0f;
		else if(is16BitFormat(image.getFormat())) ((uint16_t*)data)[i] = (uint16_t)(value * 257);
		else data[i] = (uint8_t)value;
	}
}

} // namespace

TEST(ImageStreamPSDOracle, WrittenChannelsReadBackAlike) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	uint32_t seed = 0;
	for(Format format : { FormatRu8n, FormatRGu8n, FormatRGBu8n, FormatRGBAu8n, FormatRu16n, FormatRGu16n, FormatRGBu16n,
		FormatRGBAu16n, FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 }) {
		SCOPED_TRACE(getFormatName(format));
		Image image;
		ASSERT_TRUE(image.create2D(format, 150, 3));
		fill(image, ++seed);
		std::string path = dir.file("out.psd"), raw = dir.file("out.raw");
		LogCapture log;
		ASSERT_TRUE(image.save(path.c_str())) << log.text;
		ASSERT_TRUE(writeFile(raw, std::string((const char*)image.getData(), image.getDataSize(1))));
		uint32_t depth = is32BitFormat(format) ? 32 : is16BitFormat(format) ? 16 : 8;
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(getFormatComponents(format)), std::to_string(depth), "150", "3" });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		// and the engine reads its own file back unchanged
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str())) << log.text;
		EXPECT_EQ(loaded.getDescription(), image.getDescription());
		EXPECT_EQ(std::string((const char*)loaded.getData(), loaded.getDataSize(1)), std::string((const char*)image.getData(), image.getDataSize(1)));
	}
}
