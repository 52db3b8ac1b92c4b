// Vulkan loading, the shader platform macro and the noise program of the Windows build, on wine's vulkan-1.dll.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>
#include <thread>

#include "PlatformTestUtil.h"
#include "core/Directory.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKShader.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace PlatformTest;
using VelkTest::GpuTest;

namespace {

class PlatformVulkanGpuTest : public GpuTest {
protected:
	void TearDown() override {
		VK::library_names[0] = "vulkan-1.dll";
		VK::close();
		GpuTest::TearDown();
	}
};

std::wstring lower(std::wstring text) {
	for(wchar_t &c : text) c = (wchar_t)towlower(c);
	return text;
}

// Runs a Windows program and waits for its exit code; its error output goes to the named file when one is given.
DWORD run_program(const std::string &command, const std::string &errors = std::string()) {
	std::wstring line = wide(command);
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	HANDLE error_file = INVALID_HANDLE_VALUE;
	if(!errors.empty()) {
		SECURITY_ATTRIBUTES inherit = { sizeof(inherit), nullptr, TRUE };
		error_file = CreateFileW(wide(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
		if(error_file == INVALID_HANDLE_VALUE) return ~0u;
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
		startup.hStdError = error_file;
	}
	PROCESS_INFORMATION process = {};
	BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, error_file != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &startup, &process);
	if(error_file != INVALID_HANDLE_VALUE) CloseHandle(error_file);
	if(!started) return ~0u;
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD code = ~0u;
	GetExitCodeProcess(process.hProcess, &code);
	CloseHandle(process.hThread);
	CloseHandle(process.hProcess);
	return code;
}

} // namespace

// The loader comes from the system folder: one planted in the current folder is never loaded.
TEST_F(PlatformVulkanGpuTest, LoaderFromTheSystemFolder) {
	VelkTest::TempDir dir;
	ASSERT_TRUE(write_native(dir.file("vulkan-1.dll"), "not a library"));
	wchar_t current[MAX_PATH];
	ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
	ASSERT_TRUE(SetCurrentDirectoryW(wide(dir.path()).c_str()));
	bool opened = VK::open();
	SetCurrentDirectoryW(current);
	ASSERT_TRUE(opened);
	HMODULE module = GetModuleHandleW(L"vulkan-1.dll");
	ASSERT_NE(module, nullptr);
	wchar_t path[MAX_PATH], system[MAX_PATH];
	ASSERT_NE(GetModuleFileNameW(module, path, MAX_PATH), 0u);
	UINT length = GetSystemDirectoryW(system, MAX_PATH);
	ASSERT_NE(length, 0u);
	EXPECT_EQ(lower(path).compare(0, length, lower(system)), 0) << utf8(path);
	// the Windows instance extensions, each only when the loader offers it
	EXPECT_TRUE(VK::checkExtension("VK_KHR_surface"));
	EXPECT_TRUE(VK::checkExtension("VK_KHR_win32_surface"));
	EXPECT_FALSE(VK::checkExtension("VK_KHR_xlib_surface"));
	EXPECT_GE(VK::getNumAdapters(), 1u);
}

TEST_F(PlatformVulkanGpuTest, MissingLoaderFailsAndIsTriedAgain) {
	VK::library_names[0] = "velk-no-such-loader.dll";
	{
		VelkTest::LogCapture log;
		EXPECT_FALSE(VK::open());
		EXPECT_FALSE(VK::isOpened());
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, "VK::open(): can't load velk-no-such-loader.dll library\n" + system_text(ERROR_MOD_NOT_FOUND) + "\n");
	}
	VK::library_names[0] = "vulkan-1.dll";
	EXPECT_TRUE(VK::open());
	EXPECT_TRUE(VK::isOpened());
}

// Shaders see "_WIN32" and not "_LINUX"; threads compiling at once each use their own compiler.
TEST_F(PlatformVulkanGpuTest, ShaderPlatformMacro) {
	VKOffscreen offscreen;
	ASSERT_TRUE(offscreen.create());
	VKAdapter *adapter = offscreen.getAdapter();
	static const char *const source =
		"#version 450\n"
		"#if defined(VELK_VK) && defined(VELK_GLSL) && defined(_WIN32) && _WIN32 == 1 && !defined(_LINUX)\n"
		"layout(local_size_x = 16, local_size_y = 8) in;\n"
		"#else\n"
		"layout(local_size_x = 1) in;\n"
		"#endif\n"
		"layout(std430, binding = 0) buffer Data { uint values[]; } data;\n"
		"void main() { data.values[gl_GlobalInvocationID.x] = 1u; }\n";
	auto compile = [&](bool &ok, uint32_t &x, uint32_t &y) {
		VKShader shader(adapter->index);
		ok = shader.createGLSL(Shader::Compute, source);
		const Array<uint32_t> &modes = shader.getExecutionModes();
		x = modes.size() == 6 ? modes[3] : 0;
		y = modes.size() == 6 ? modes[4] : 0;
	};
	bool ok[3] = {};
	uint32_t x[3] = {}, y[3] = {};
	std::thread first([&] { compile(ok[0], x[0], y[0]); });
	std::thread second([&] { compile(ok[1], x[1], y[1]); });
	first.join();
	second.join();
	compile(ok[2], x[2], y[2]);
	for(int i = 0; i < 3; i++) {
		EXPECT_TRUE(ok[i]) << i;
		EXPECT_EQ(x[i], 16u) << i;
		EXPECT_EQ(y[i], 8u) << i;
	}
}

// noise.exe writes the very files of the Linux build, with a shader cache that is missing or damaged.
TEST_F(PlatformVulkanGpuTest, NoiseProgramMatchesLinux) {
	const char *host_noise = getenv("VELK_HOST_NOISE");
	ASSERT_TRUE(host_noise != nullptr && *host_noise != 0) << "VELK_HOST_NOISE names the Linux build's noise program";
	std::string program = std::string("Z:") + VELK_BINARY_DIR + "/tools/noise/noise.exe";
	ASSERT_TRUE(exists_native(program)) << program;
	VelkTest::TempDir dir;
	VelkTest::CommandResult linux_run = VelkTest::run({ host_noise, "-size", "32", "-seed", "5", "-bits", "16",
		"-o", dir.file("linux.png"), "-h", dir.file("linux.txt") });
	ASSERT_EQ(linux_run.status, 0) << linux_run.err;
	std::string linux_image = VelkTest::readFile(dir.file("linux.png"));
	std::string linux_histogram = VelkTest::readFile(dir.file("linux.txt"));
	ASSERT_FALSE(linux_image.empty());
	ASSERT_FALSE(linux_histogram.empty());

	String home = Directory::getHomeDirectory();
	ASSERT_FALSE(home.empty());
	std::string cache = std::string(home.get()) + "/.velk/noise.cache";
	const struct {
		const char *name;
		const char *cache;  // null: no cache file before the run
	} runs[] = {
		{ "missing", nullptr },
		{ "kept", "" },
		{ "damaged", "this is no cache file at all, and its index is garbage" },
	};
	for(const auto &run : runs) {
		SCOPED_TRACE(run.name);
		if(run.cache == nullptr) {
			DeleteFileW(wide(cache).c_str());
		} else if(*run.cache != 0) {
			ASSERT_TRUE(write_native(cache, run.cache));
		}
		std::string image = dir.file(std::string(run.name) + ".png"), histogram = dir.file(std::string(run.name) + ".txt");
		DWORD code = run_program("\"" + program + "\" -size 32 -seed 5 -bits 16 -o \"" + image + "\" -h \"" + histogram + "\"");
		EXPECT_EQ(code, 0u);
		EXPECT_TRUE(VelkTest::readFile(image) == linux_image);
		EXPECT_EQ(VelkTest::readFile(histogram), linux_histogram);
		// the program keeps its pipelines in the cache file of the user profile
		EXPECT_TRUE(exists_native(cache));
	}
}

// A folder whose access list lets this user only read it is refused as the place of an output before the device
// opens: exit code 1, the option's message, nothing written. The read-only attribute plays no part.
TEST(PlatformNoiseProgram, RefusesAFolderItMayNotWriteTo) {
	std::string program = std::string("Z:") + VELK_BINARY_DIR + "/tools/noise/noise.exe";
	ASSERT_TRUE(exists_native(program)) << program;
	VelkTest::TempDir dir;
	const std::string locked = dir.file("locked");
	ASSERT_TRUE(CreateDirectoryW(wide(locked).c_str(), nullptr));
	ReadOnlySecurity security(locked);
	ASSERT_TRUE(security.isSet());
	const struct {
		const char *option, *name, *message;
	} cases[] = {
		{ "-o", "noise.png", ": can't save output image" },
		{ "-f", "forward.exr", ": can't save forward image" },
		{ "-h", "histogram.txt", ": can't save histogram" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.option);
		std::string errors = dir.file("errors.txt");
		DWORD code = run_program("\"" + program + "\" -size 16 -seed 1 " + c.option + " \"" + locked + "/" + c.name + "\"", errors);
		EXPECT_EQ(code, 1u);
		std::string text = VelkTest::readFile(errors);
		EXPECT_NE(text.find(c.message), std::string::npos) << text;
		EXPECT_EQ(text.find("offscreen"), std::string::npos) << text;
		EXPECT_FALSE(exists_native(locked + "/" + c.name));
	}
}

// A save that fails after the image is written, here the histogram to the host's /dev/full (which wine opens as a
// device refusing every byte; Windows has none), leaves the existing image as it was with nothing beside it. A device
// that takes the bytes, NUL, is written as it is, and the image is then replaced.
TEST_F(PlatformVulkanGpuTest, FailingSaveLeavesTheImage) {
	std::string program = std::string("Z:") + VELK_BINARY_DIR + "/tools/noise/noise.exe";
	ASSERT_TRUE(exists_native(program)) << program;
	VelkTest::TempDir dir, logs;
	const std::string image = dir.file("noise.png"), errors = logs.file("errors.txt");
	ASSERT_TRUE(write_native(image, "old"));
	auto count = [&dir]() {
		Directory listing;
		return listing.open(dir.path().c_str()) ? listing.getNumFiles() + listing.getNumDirectories() : 0u;
	};
	HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	if(ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
		HANDLE full = CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
		ASSERT_NE(full, INVALID_HANDLE_VALUE);
		CloseHandle(full);
		DWORD code = run_program("\"" + program + "\" -size 16 -seed 1 -o \"" + image + "\" -h Z:/dev/full", errors);
		EXPECT_EQ(code, 1u);
		std::string text = VelkTest::readFile(errors);
		EXPECT_NE(text.find(": can't save histogram"), std::string::npos) << text;
		EXPECT_EQ(VelkTest::readFile(image), "old");
		EXPECT_EQ(count(), 1u);
	}
	DWORD code = run_program("\"" + program + "\" -size 16 -seed 1 -o \"" + image + "\" -h NUL", errors);
	EXPECT_EQ(code, 0u) << VelkTest::readFile(errors);
	EXPECT_EQ(VelkTest::readFile(image).substr(0, 4), "\x89PNG");
	EXPECT_EQ(count(), 1u);
}

// Names reach the program as they were given, also outside the ANSI code page: the very files are made (ü € 中).
TEST_F(PlatformVulkanGpuTest, NamesOutsideTheCodePageReachTheProgram) {
	std::string program = std::string("Z:") + VELK_BINARY_DIR + "/tools/noise/noise.exe";
	ASSERT_TRUE(exists_native(program)) << program;
	VelkTest::TempDir dir, logs;
	const std::string name = "\xc3\xbc \xe2\x82\xac \xe4\xb8\xad";
	const std::string image = dir.file(name + ".png"), histogram = dir.file(name + ".txt"), errors = logs.file("errors.txt");
	DWORD code = run_program("\"" + program + "\" -size 16 -seed 1 -o \"" + image + "\" -h \"" + histogram + "\"", errors);
	EXPECT_EQ(code, 0u) << VelkTest::readFile(errors);
	EXPECT_TRUE(exists_native(image));
	EXPECT_TRUE(exists_native(histogram));
	Directory listing;
	ASSERT_TRUE(listing.open(dir.path().c_str()));
	EXPECT_EQ(listing.getNumFiles(), 2u);
}
