// Build-time packer: compresses a kernel source into a zlib stream and writes it as a C++ array of 256-byte rows.
// Byte 0 of a row is 254 minus its payload length; a row starting with 255 ends the array.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

// Reads the whole file into a buffer one byte longer than its length, so an empty file still gets
// an allocation. size is set only once every byte is read, and null means the open, seek, tell,
// allocation or read failed.
static unsigned char *read_file(const char *name, unsigned long &size) {
	FILE *file = fopen(name, "rb");
	if(file == nullptr) return nullptr;
	unsigned char *data = nullptr;
	size = 0;
	if(fseek(file, 0, SEEK_END) == 0) {
		long end = ftell(file);
		if(end >= 0 && fseek(file, 0, SEEK_SET) == 0) {
			data = (unsigned char*)malloc((size_t)end + 1);
			if(data != nullptr && fread(data, 1, (size_t)end, file) == (size_t)end) size = (unsigned long)end;
			else {
				free(data);
				data = nullptr;
			}
		}
	}
	fclose(file);
	return data;
}

int main(int argc, char **argv) {
	if(argc != 4) {
		fprintf(stderr, "usage: %s <source> <array name> <output.cpp>\n", argv[0]);
		return 1;
	}
	unsigned long size = 0;
	unsigned char *source = read_file(argv[1], size);
	if(source == nullptr) {
		fprintf(stderr, "%s: can't read \"%s\"\n", argv[0], argv[1]);
		return 1;
	}
	// compressBound gives the most bytes compress2 can write for size input bytes, and compress2
	// then lowers packed_size to the length it actually wrote.
	uLongf packed_size = compressBound(size);
	unsigned char *packed = (unsigned char*)malloc(packed_size);
	if(packed == nullptr || compress2(packed, &packed_size, source, size, Z_BEST_COMPRESSION) != Z_OK) {
		fprintf(stderr, "%s: can't compress \"%s\"\n", argv[0], argv[1]);
		return 1;
	}

	FILE *file = fopen(argv[3], "wb");
	if(file == nullptr) {
		fprintf(stderr, "%s: can't create \"%s\"\n", argv[0], argv[3]);
		return 1;
	}
	const char *base = strrchr(argv[1], '/');
	fprintf(file, "// Packed from %s (%lu bytes) by the kernel packer.\n", base ? base + 1 : argv[1], size);
	fprintf(file, "namespace Velk {\n\nextern const unsigned char %s[][256];\n", argv[2]);
	fprintf(file, "const unsigned char %s[][256] = {\n", argv[2]);
	// Each row carries up to 254 payload bytes. For example, 600 packed bytes give rows of 254,
	// 254 and 92 bytes, whose first bytes are 0, 0 and 162.
	for(uLongf offset = 0; offset < packed_size; offset += 254) {
		uLongf count = (packed_size - offset < 254) ? packed_size - offset : 254;
		fprintf(file, "\t{ %lu,", 254 - count);
		// A line break before every 24th byte of a row keeps the generated lines short.
		for(uLongf i = 0; i < count; i++) fprintf(file, "%s%u,", (i % 24 == 0) ? "\n\t\t" : " ", packed[offset + i]);
		fprintf(file, "\n\t},\n");
	}
	fprintf(file, "\t{ 255 },\n};\n\n} // namespace Velk\n");
	// ferror catches a failed fprintf and fclose a failed flush. On either failure the partly
	// written file is removed, so no truncated array is left behind.
	bool status = (ferror(file) == 0);
	if(fclose(file) != 0) status = false;
	free(packed);
	free(source);
	if(!status) {
		fprintf(stderr, "%s: can't write \"%s\"\n", argv[0], argv[3]);
		remove(argv[3]);
		return 1;
	}
	return 0;
}
