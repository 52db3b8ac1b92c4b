// Directory listings and file-system helpers: attributes, times, creation, removal and special folders.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/String.h"

namespace Velk {

class Directory {
public:
	// bit set shared by every platform; the POSIX build reports only the owner's permissions
	using Attributes = uint32_t;
	enum : uint32_t {
		Readable = 1,
		Writable = 2,
		Hidden = 4,
		Executable = 8,
		Temporary = 16,
	};

	Directory();
	~Directory();
	Directory(const Directory&) = delete;
	Directory& operator=(const Directory&) = delete;

	// Lists the directory (with every level below it when recursive) into two lists sorted by name.
	bool open(const char* name, bool recursive = false);
	void close();
	bool isOpened() const;
	const String& getName() const;

	uint32_t getNumFiles() const;
	uint32_t getNumDirectories() const;
	const String& getFileName(uint32_t index) const;
	const String& getDirectoryName(uint32_t index) const;
	Attributes getFileAttributes(uint32_t index) const;
	Attributes getDirectoryAttributes(uint32_t index) const;
	uint64_t getFileCTime(uint32_t index) const;
	uint64_t getFileATime(uint32_t index) const;
	uint64_t getFileMTime(uint32_t index) const;
	uint64_t getFileSize(uint32_t index) const;
	uint64_t getDirectoryCTime(uint32_t index) const;
	// files found anywhere below the directory by a recursive listing
	uint32_t getDirectorySize(uint32_t index) const;
	const Array<String>& getFiles() const;
	const Array<String>& getDirectories() const;

	static bool isFile(const char* name);
	static bool isDirectory(const char* name);
	static Attributes getFileAttributes(const char* name);
	static bool setFileAttributes(const char* name, Attributes attributes);
	static uint64_t getFileMTime(const char* name);
	static uint64_t getFileATime(const char* name);
	static uint64_t getFileCTime(const char* name);
	static bool setFileMTime(const char* name, uint64_t time);
	static uint64_t getFileSize(const char* name);

	static bool removeFile(const char* name);
	static bool changeDirectory(const char* name);
	static bool renameDirectory(const char* old_name, const char* new_name);
	// recursive creates every missing parent first
	static bool createDirectory(const char* name, bool recursive = false);
	// recursive removes the contents first; symbolic links inside are removed, never followed
	static bool removeDirectory(const char* name, bool recursive = false);

	static String getCurrentDirectory();
	static String getHomeDirectory();
	static String getConfigDirectory();
	static String getTempDirectory();
	static String getDocumentsDirectory();
	static Array<String> getDriveNames();

private:
	class DirectoryImpl {
	public:
		struct File {
			uint32_t attributes;
			uint64_t ctime;
			uint64_t atime;
			uint64_t mtime;
			uint64_t size;
		};
		struct Directory {
			uint32_t attributes;
			uint64_t ctime;
			uint32_t size;
		};
		// byte order of the names, as strcmp gives it
		struct Compare {
			bool operator()(const String& s0, const String& s1) const;
		};

		bool open(const char* name, bool recursive);
		void close();

		// platform layer: appends the entries of one directory. follow classifies entries by what they
		// point at; without it only real directories are directories and every other entry (links
		// included) is a file, which is what a removal needs
		bool read_entries(const char* name, bool follow);
		static bool is_link(const char* name);

		String name;
		Array<File> files;
		Array<String> file_names;
		Array<Directory> directories;
		Array<String> directory_names;
	};

	DirectoryImpl* impl;
};

} // namespace Velk
