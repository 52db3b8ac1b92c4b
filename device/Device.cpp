// The default create slots and the conveniences that name whole buffers, textures, slices and levels.
#include "device/Device.h"

#include <cstdarg>

#include "core/Log.h"
#include "core/Stream.h"
#include "device/Window.h"

namespace Velk {

// list conveniences copy the pointers into fixed local storage
static constexpr uint32_t MaxListSize = 1024;

// Empty: each backend's destructor releases its own objects.
Device::~Device() {
}

//
// default create slots
//

Query *Device::createQuery(QueryType type) const {
	// Two steps: the backend's no-argument factory makes a blank object, then create fills it; on
	// failure the object is deleted, so the caller gets either a created query that it owns or
	// null.
	Query *query = createQuery();
	if(query == nullptr) return nullptr;
	if(!query->create(type)) {
		delete query;
		return nullptr;
	}
	return query;
}

// Same two steps as createQuery: a fence whose create fails is deleted and null is returned.
Fence *Device::createFence(FenceFlags flags) const {
	Fence *fence = createFence();
	if(fence == nullptr) return nullptr;
	if(!fence->create(flags)) {
		delete fence;
		return nullptr;
	}
	return fence;
}

Sampler *Device::createSampler(SamplerFilter filter, SamplerWrapMode mode, uint32_t anisotropy) const {
	// Filter, anisotropy and wrap mode are set on the blank sampler before create, since create is
	// the step that uses them; setting them after a successful create would not reach it through
	// this path.
	Sampler *sampler = createSampler(nullptr);
	if(sampler == nullptr) return nullptr;
	sampler->setFilter(filter);
	sampler->setAnisotropy(anisotropy);
	sampler->setWrapMode(mode);
	if(!sampler->create()) {
		delete sampler;
		return nullptr;
	}
	return sampler;
}

// A buffer whose create fails is deleted here, so the caller never sees a half-made buffer.
Buffer *Device::createBuffer(Buffer::Flags flags, uint64_t size, Format format) const {
	Buffer *buffer = createBuffer();
	if(buffer == nullptr) return nullptr;
	if(!buffer->create(flags, size, format)) {
		delete buffer;
		return nullptr;
	}
	return buffer;
}

// Same pattern for textures: blank object, create with type, format, size, layers and flags,
// delete on failure.
Texture *Device::createTexture(Texture::Type type, Format format, const Size &size, uint32_t layers, Texture::Flags flags) const {
	Texture *texture = createTexture();
	if(texture == nullptr) return nullptr;
	if(!texture->create(type, format, size, layers, flags)) {
		delete texture;
		return nullptr;
	}
	return texture;
}

Texture *Device::createTexture(Texture::Type type, Format format, const Size &size, Texture::Flags flags) const {
	// Single-layer shortcut: layers is fixed at 1.
	return createTexture(type, format, size, 1, flags);
}

//
// textures by shape and from files
//

Texture *Device::createTexture2D(Format format, uint32_t size, Texture::Flags flags) const {
	// Square 2D texture: width and height both equal size, depth 1.
	return createTexture(Texture::Type2D, format, Size(size, size, 1), flags);
}

Texture *Device::createTexture3D(Format format, uint32_t size, Texture::Flags flags) const {
	// Cube volume: all three extents equal size.
	return createTexture(Texture::Type3D, format, Size(size, size, size), flags);
}

Texture *Device::createTextureCube(Format format, uint32_t size, Texture::Flags flags) const {
	// Cube faces are size by size with depth 1; the six faces come from the cube type, not from
	// the size.
	return createTexture(Texture::TypeCube, format, Size(size, size, 1), flags);
}

Texture *Device::createTexture2D(Format format, uint32_t width, uint32_t height, Texture::Flags flags) const {
	return createTexture(Texture::Type2D, format, Size(width, height, 1), flags);
}

Texture *Device::createTexture3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Texture::Flags flags) const {
	return createTexture(Texture::Type3D, format, Size(width, height, depth), flags);
}

Texture *Device::createTexture2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Texture::Flags flags) const {
	// Layered 2D: depth stays 1 and the layer count goes to createTexture separately.
	return createTexture(Texture::Type2D, format, Size(width, height, 1), layers, flags);
}

Texture *Device::createTextureCube(Format format, uint32_t size, uint32_t layers, Texture::Flags flags) const {
	return createTexture(Texture::TypeCube, format, Size(size, size, 1), layers, flags);
}

Texture *Device::loadTexture(const char *name, Texture::Flags flags, Image::Flags image_flags, uint32_t mipmap) const {
	Image image;
	// Loads into a local Image that is freed on return, so the texture must take its own copy
	// during createTexture; a null name is logged as an empty string.
	if(!image.load(name, image_flags, mipmap, nullptr)) {
		Log::printf(Log::Error, "Device::loadTexture(): can't load \"%s\" image\n", (name != nullptr) ? name : "");
		return nullptr;
	}
	return createTexture(image, flags);
}

Texture *Device::loadTexture(Stream &stream, Texture::Flags flags, Image::Flags image_flags, uint32_t mipmap) const {
	Image image;
	if(!image.load(stream, image_flags, mipmap, nullptr)) {
		// The stream's own name goes into the log, since there is no file name here.
		Log::printf(Log::Error, "Device::loadTexture(): can't load \"%s\" stream\n", stream.getName().get());
		return nullptr;
	}
	return createTexture(image, flags);
}

//
// shaders: the front end logs why a shader fails
//

static Shader *keep_shader(Shader *shader, bool ret) {
	// Takes ownership of shader: on failure it is deleted and null returned, so the caller must
	// not keep the pointer passed in.
	if(ret) return shader;
	delete shader;
	return nullptr;
}

Shader *Device::loadShader(Shader::Type type, const char *name, const char *format, ...) const {
	// The format string and its arguments are expanded into a macro string, and va_end runs before
	// forwarding to the String overload.
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return loadShader(type, name, macros);
}

Shader *Device::loadShader(Shader::Type type, const char *name, const String &macros) const {
	Shader *shader = createShader();
	if(shader == nullptr) return nullptr;
	// Each shader entry point follows this shape: blank shader from the backend, one front-end
	// call, then keep_shader to keep or delete it.
	return keep_shader(shader, shader->load(type, name, macros));
}

Shader *Device::loadShaderGLSL(Shader::Type type, const char *name, const char *format, ...) const {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return loadShaderGLSL(type, name, macros);
}

Shader *Device::loadShaderGLSL(Shader::Type type, const char *name, const String &macros) const {
	Shader *shader = createShader();
	if(shader == nullptr) return nullptr;
	return keep_shader(shader, shader->loadGLSL(type, name, macros));
}

Shader *Device::loadShaderSPIRV(Shader::Type type, const char *name) const {
	Shader *shader = createShader();
	if(shader == nullptr) return nullptr;
	return keep_shader(shader, shader->loadSPIRV(type, name));
}

Shader *Device::createShader(Shader::Type type, const char *source, const char *format, ...) const {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return createShader(type, source, macros);
}

Shader *Device::createShader(Shader::Type type, const char *source, const String &macros) const {
	Shader *shader = createShader();
	if(shader == nullptr) return nullptr;
	return keep_shader(shader, shader->create(type, source, macros));
}

Shader *Device::createShaderGLSL(Shader::Type type, const char *source, const char *format, ...) const {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return createShaderGLSL(type, source, macros);
}

Shader *Device::createShaderGLSL(Shader::Type type, const char *source, const String &macros) const {
	Shader *shader = createShader();
	if(shader == nullptr) return nullptr;
	return keep_shader(shader, shader->createGLSL(type, source, macros));
}

Shader *Device::createShaderSPIRV(Shader::Type type, const Array<uint32_t> &words) const {
	Shader *shader = createShader();
	if(shader == nullptr) return nullptr;
	return keep_shader(shader, shader->createSPIRV(type, words));
}

//
// buffers
//

bool Device::setBuffer(Buffer *buffer, const void *src, uint64_t size) const {
	// Buffer conveniences start at offset 0 and check for null only where the buffer's own size
	// has to be read.
	return setBuffer(buffer, 0, src, size);
}

bool Device::setBuffer(Buffer *buffer, const void *src) const {
	if(buffer == nullptr) return false;
	return setBuffer(buffer, 0, src, buffer->getSize());
}

bool Device::getBuffer(Buffer *buffer, void *dest, uint64_t size) const {
	return getBuffer(buffer, 0, dest, size);
}

bool Device::getBuffer(Buffer *buffer, void *dest) const {
	if(buffer == nullptr) return false;
	return getBuffer(buffer, 0, dest, buffer->getSize());
}

// Maps size bytes from offset 0; the one-argument form below maps the whole buffer.
void *Device::mapBuffer(Buffer *buffer, uint64_t size) const {
	return mapBuffer(buffer, 0, size);
}

void *Device::mapBuffer(Buffer *buffer) const {
	if(buffer == nullptr) return nullptr;
	return mapBuffer(buffer, 0, buffer->getSize());
}

bool Device::copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t size) const {
	return copyBuffer(dest, dest_offset, src, 0, size);
}

bool Device::copyBuffer(Buffer *dest, Buffer *src, uint64_t size) const {
	return copyBuffer(dest, 0, src, 0, size);
}

bool Device::copyBuffer(Buffer *dest, Buffer *src) const {
	// The size comes from src; dest is forwarded unchecked.
	if(src == nullptr) return false;
	return copyBuffer(dest, 0, src, 0, src->getSize());
}

bool Device::clearBuffer(Buffer *buffer, Format format, const void *value, uint64_t size) const {
	return clearBuffer(buffer, format, 0, value, size);
}

bool Device::clearBuffer(Buffer *buffer, Format format, const void *value) const {
	if(buffer == nullptr) return false;
	return clearBuffer(buffer, format, 0, value, buffer->getSize());
}

// Clears the whole buffer with no format and no value.
bool Device::clearBuffer(Buffer *buffer) const {
	if(buffer == nullptr) return false;
	return clearBuffer(buffer, FormatUnknown, 0, nullptr, buffer->getSize());
}

bool Device::bindBuffer(Buffer *buffer, uint64_t offset, uint64_t size, bool bind, Fence *fence) const {
	// The addresses of the offset and size parameters serve as one-element arrays, valid only for
	// the duration of this call.
	return bindBuffer(buffer, &offset, &size, 1, bind, fence);
}

bool Device::flushBuffers(std::initializer_list<Buffer*> buffers, Buffer::Flags flags) const {
	// Pointers are copied into a fixed stack array of MaxListSize entries.
	Buffer *list[MaxListSize];
	uint32_t count = 0;
	for(Buffer *buffer : buffers) {
		// Entries beyond MaxListSize are dropped without a log, so only the first 1024 buffers are
		// flushed.
		if(count == MaxListSize) break;
		list[count++] = buffer;
	}
	return flushBuffers(list, count, flags);
}

//
// textures
//

// the whole level m of a texture, m taken modulo 32
static Region whole_level(const Texture *texture, uint32_t mipmap) {
	// Masking keeps the level within 0 to 31, so level 33 is read as level 1.
	return texture->getRegion(mipmap & 31u);
}

bool Device::setTexture(Texture *texture, const Origin &origin, const Image &image) const {
	if(texture == nullptr) return false;
	return setTexture(texture, origin, texture->getSlice(), image, image.getSlice());
}

bool Device::setTexture(Texture *texture, const Slice &slice, const Image &image) const {
	return setTexture(texture, Origin(), slice, image, image.getSlice());
}

bool Device::setTexture(Texture *texture, const Image &image) const {
	if(texture == nullptr) return false;
	return setTexture(texture, Origin(), texture->getSlice(), image, image.getSlice());
}

bool Device::getTexture(Texture *texture, Image &image, const Slice &slice) const {
	if(texture == nullptr) return false;
	// The slice argument selects the image's part, while the texture side always uses its full
	// slice.
	return getTexture(texture, texture->getSlice(), image, slice);
}

bool Device::getTexture(Texture *texture, Image &image) const {
	if(texture == nullptr) return false;
	return getTexture(texture, texture->getSlice(), image, image.getSlice());
}

bool Device::copyTexture(Texture *dest, const Origin &origin, Texture *src, const Region &region) const {
	if(dest == nullptr || src == nullptr) return false;
	return copyTexture(dest, origin, dest->getSlice(), src, region, src->getSlice());
}

bool Device::copyTexture(Texture *dest, const Slice &dest_slice, Texture *src, const Slice &src_slice) const {
	if(src == nullptr) return false;
	// Copies the whole source level picked by src_slice; dest is not read here, so it is not
	// null-checked.
	return copyTexture(dest, Origin(), dest_slice, src, whole_level(src, src_slice.mipmap), src_slice);
}

bool Device::copyTexture(Texture *dest, Texture *src) const {
	if(dest == nullptr || src == nullptr) return false;
	return copyTexture(dest, Origin(), dest->getSlice(), src, src->getRegion(), src->getSlice());
}

bool Device::clearTexture(Texture *texture, const Region &region, const void *value) const {
	if(texture == nullptr) return false;
	return clearTexture(texture, region, texture->getSlice(), value);
}

bool Device::clearTexture(Texture *texture, const Slice &slice, const void *value) const {
	if(texture == nullptr) return false;
	// The region is the whole level picked by the slice, masked like the copy above.
	return clearTexture(texture, whole_level(texture, slice.mipmap), slice, value);
}

bool Device::clearTexture(Texture *texture, const void *value) const {
	if(texture == nullptr) return false;
	return clearTexture(texture, texture->getRegion(), texture->getSlice(), value);
}

bool Device::bindTexture(Texture *texture, const Region &region, const Slice &slice, bool bind, Fence *fence) const {
	// region and slice serve as one-element arrays of their own addresses.
	return bindTexture(texture, &region, 1, &slice, 1, bind, fence);
}

bool Device::bindTexture(Texture *texture, const Region &region, bool bind, Fence *fence) const {
	if(texture == nullptr) return false;
	// A local copy of the full slice is made because the slot needs an address to point at.
	Slice slice = texture->getSlice();
	return bindTexture(texture, &region, 1, &slice, 1, bind, fence);
}

bool Device::bindTexture(Texture *texture, const Slice &slice, bool bind, Fence *fence) const {
	if(texture == nullptr) return false;
	Region region = whole_level(texture, slice.mipmap);
	return bindTexture(texture, &region, 1, &slice, 1, bind, fence);
}

// Builds the mip chain over the texture's full slice.
bool Device::createMipmaps(Texture *texture) const {
	if(texture == nullptr) return false;
	return createMipmaps(texture, texture->getSlice());
}

bool Device::flushTexture(Texture *texture, Texture::Flags flags) const {
	if(texture == nullptr) return false;
	return flushTexture(texture, texture->getSlice(), flags);
}

bool Device::flushTextures(std::initializer_list<Texture*> textures, Texture::Flags flags) const {
	Texture *list[MaxListSize];
	uint32_t count = 0;
	for(Texture *texture : textures) {
		if(count == MaxListSize) break;
		list[count++] = texture;
	}
	return flushTextures(list, count, flags);
}

// Same fixed list as flushBuffers: queries beyond MaxListSize are dropped without a log.
bool Device::copyQueries(std::initializer_list<Query*> queries, Buffer *buffer, uint64_t offset, uint64_t stride) const {
	Query *list[MaxListSize];
	uint32_t count = 0;
	for(Query *query : queries) {
		if(count == MaxListSize) break;
		list[count++] = query;
	}
	return copyQueries(list, count, buffer, offset, stride);
}

//
// targets
//

Target *Device::createTarget(Window *window) const {
	// A missing or not-yet-created window is refused before its surface is read.
	if(window == nullptr || !window->isCreated()) {
		Log::print(Log::Error, "Device::createTarget(): window is not created\n");
		return nullptr;
	}
	return createTarget(window->getSurface());
}

Target *Device::createTarget(std::initializer_list<Texture*> textures, Target::Operation operation) const {
	Target *target = createTarget();
	if(target == nullptr) return nullptr;
	// index counts colour slots in use and count counts list entries visited, so the two differ
	// once nulls or depth textures appear.
	uint32_t index = 0, count = 0;
	for(Texture *texture : textures) {
		// Entries beyond MaxListSize end the loop.
		if(count++ == MaxListSize) break;
		// A null entry uses no colour slot: {colorA, nullptr, depth, colorB} puts colorA at 0,
		// colorB at 1 and depth in the depth slot.
		if(texture == nullptr) continue;
		Format format = texture->getFormat();
		// Colour textures take consecutive slots in list order; those past Target::MaxColors are
		// skipped without a log, and textures of neither kind are ignored.
		if(isColorFormat(format)) {
			if(index < Target::MaxColors) target->setColorTexture(index++, texture, operation);
		} else if(isDepthFormat(format)) {
			// Every depth-format texture in the list is passed to setDepthTexture in turn.
			target->setDepthTexture(texture, operation);
		}
	}
	// The target is returned even when no texture was attached.
	return target;
}

} // namespace Velk
