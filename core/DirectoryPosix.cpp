/*
 * Implements Directory for POSIX: it reads one directory level with opendir and stat, and serves
 * the static queries and changes through stat, chmod, utime, mkdir, rmdir and related calls.
 * Attributes carry only the owner's read, write and execute bits, so Hidden and Temporary are
 * never reported. Failures are logged with Log::printef and returned as 0, false or an empty
 * string. Recursive removal lists entries without following links, and recursive creation builds
 * each missing prefix of the path in turn.
 */
#include "core/Directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/File.h"
#include "core/Log.h"

namespace Velk {

namespace {

// the file-type bits as the listing classifies them (sockets count as files, block devices as directories)
const uint32_t file_bit = 0x8000;
const uint32_t directory_bit = 0x4000;

// Group and other permissions are ignored: mode 0640 reports Readable | Writable.
Directory::Attributes get_attributes(mode_t mode) {
	Directory::Attributes ret = 0;
	if(mode & S_IRUSR) ret |= Directory::Readable;
	if(mode & S_IWUSR) ret |= Directory::Writable;
	if(mode & S_IXUSR) ret |= Directory::Executable;
	return ret;
}

} // namespace

bool Directory::DirectoryImpl::read_entries(const char* path, bool follow) {
	DIR* dir = opendir(path);
	if(dir == nullptr) {
		Log::printef(Log::Error, "Directory::open(): can't open \"%s\" directory\n", path);
		return false;
	}
	// The name is stored before reading so entry paths can be built from it.
	name = path;
	StringStack<1024> entry_path;
	while(const struct dirent* entry = readdir(dir)) {
		const char* entry_name = entry->d_name;
		if(strcmp(entry_name, ".") == 0 || strcmp(entry_name, "..") == 0) continue;
		entry_path.printf("%s/%s", name.get(), entry_name);
		struct stat st;
		// Entries that can't be stat'ed, such as a link to nothing when following, are skipped
		// silently.
		if((follow ? stat(entry_path.get(), &st) : lstat(entry_path.get(), &st)) != 0) continue;
		// When following, a type with neither bit, such as a FIFO, lands in neither list.
		bool is_file = follow ? (st.st_mode & file_bit) != 0 : !S_ISDIR(st.st_mode);
		bool is_directory = follow ? (st.st_mode & directory_bit) != 0 : S_ISDIR(st.st_mode);
		if(is_file) {
			files.append(File { get_attributes(st.st_mode), uint64_t(st.st_ctime), uint64_t(st.st_atime), uint64_t(st.st_mtime), uint64_t(st.st_size) });
			file_names.append(String(entry_name));
		} else if(is_directory) {
			// The size starts at 0 and is filled in by a recursive open.
			directories.append(Directory { get_attributes(st.st_mode), uint64_t(st.st_ctime), 0 });
			directory_names.append(String(entry_name));
		}
	}
	closedir(dir);
	return true;
}

bool Directory::DirectoryImpl::is_link(const char* path) {
	struct stat st;
	return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool Directory::isFile(const char* name) {
	struct stat st;
	// stat follows links, so a link to a file counts as a file.
	return name != nullptr && stat(name, &st) == 0 && (st.st_mode & file_bit) != 0;
}

bool Directory::isDirectory(const char* name) {
	struct stat st;
	return name != nullptr && stat(name, &st) == 0 && (st.st_mode & directory_bit) != 0;
}

Directory::Attributes Directory::getFileAttributes(const char* name) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::getFileAttributes(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return get_attributes(st.st_mode);
}

bool Directory::setFileAttributes(const char* name, Attributes attributes) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::setFileAttributes(): can't stat \"%s\" file\n", name);
		return false;
	}
	// 07777 keeps the permission and special bits without the file type; the owner bits are then
	// rebuilt from attributes, so mode 0644 with Readable alone becomes 0444.
	mode_t mode = st.st_mode & 07777 & ~mode_t(S_IRWXU);
	if(attributes & Readable) mode |= S_IRUSR;
	if(attributes & Writable) mode |= S_IWUSR;
	if(attributes & Executable) mode |= S_IXUSR;
	if(chmod(name, mode) != 0) {
		Log::printef(Log::Error, "Directory::setFileAttributes(): can't update \"%s\" file\n", name);
		return false;
	}
	return true;
}

uint64_t Directory::getFileMTime(const char* name) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::getFileMTime(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(st.st_mtime);
}

uint64_t Directory::getFileATime(const char* name) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::getFileATime(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(st.st_atime);
}

uint64_t Directory::getFileCTime(const char* name) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::getFileCTime(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(st.st_ctime);
}

bool Directory::setFileMTime(const char* name, uint64_t time) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::setFileMTime(): can't stat \"%s\" file\n", name);
		return false;
	}
	// utime sets both times, so the access time read above is passed back unchanged.
	struct utimbuf times;
	times.actime = st.st_atime;
	times.modtime = time_t(time);
	if(utime(name, &times) != 0) {
		Log::printef(Log::Error, "Directory::setFileMTime(): can't update \"%s\" file\n", name);
		return false;
	}
	return true;
}

uint64_t Directory::getFileSize(const char* name) {
	struct stat st;
	if(stat(name, &st) != 0) {
		Log::printef(Log::Error, "Directory::getFileSize(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(st.st_size);
}

bool Directory::removeFile(const char* name) {
	// C remove also removes an empty directory, not only a file.
	if(remove(name) != 0) {
		Log::printef(Log::Error, "Directory::removeFile(): can't remove \"%s\" file\n", name);
		return false;
	}
	return true;
}

bool Directory::changeDirectory(const char* name) {
	if(chdir(name) != 0) {
		Log::printef(Log::Error, "Directory::changeDirectory(): can't change \"%s\" directory\n", name);
		return false;
	}
	return true;
}

bool Directory::renameDirectory(const char* old_name, const char* new_name) {
	if(rename(old_name, new_name) != 0) {
		Log::printef(Log::Error, "Directory::renameDirectory(): can't rename \"%s\" directory\n", old_name);
		return false;
	}
	return true;
}

bool Directory::createDirectory(const char* name, bool recursive) {
	if(!recursive) {
		struct stat st;
		// An existing directory counts as success; the new one asks for 0755, which the process
		// umask may narrow.
		if(stat(name, &st) == 0 && (st.st_mode & directory_bit) != 0) return true;
		if(mkdir(name, 0755) != 0) {
			Log::printef(Log::Error, "Directory::createDirectory(): can't create \"%s\" directory\n", name);
			return false;
		}
		return true;
	}
	StringStack<1024> path(name);
	char* data = path.get();
	uint32_t length = path.size();
	// Each slash ends a prefix that is made in turn, and the last character triggers the whole
	// path: for "a/b/c" the checks are "a", "a/b" and "a/b/c".
	for(uint32_t i = 0; i < length; i++) {
		bool slash = (data[i] == '/');
		if(!slash && i + 1 != length) continue;
		// the root of an absolute path is never created
		if(slash && i == 0) continue;
		// The slash is cut to end the prefix and put back right after, so the buffer holds the
		// full path again before the next step.
		if(slash) data[i] = '\0';
		bool ok = isDirectory(data) || createDirectory(data, false);
		if(slash) data[i] = '/';
		if(!ok) return false;
	}
	return true;
}

bool Directory::removeDirectory(const char* name, bool recursive) {
	struct stat st;
	// lstat: a link named here is not a directory, so its target is never emptied
	if(recursive && lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
		DirectoryImpl listing;
		if(listing.read_entries(name, false)) {
			StringStack<1024> path;
			// Files go first, then subdirectories recursively; these results are not checked, and
			// the rmdir below fails if anything is left.
			for(uint32_t i = 0; i < listing.file_names.size(); i++) {
				path.printf("%s/%s", name, listing.file_names[i].get());
				removeFile(path.get());
			}
			for(uint32_t i = 0; i < listing.directory_names.size(); i++) {
				path.printf("%s/%s", name, listing.directory_names[i].get());
				removeDirectory(path.get(), true);
			}
		}
	}
	// Without recursive, rmdir succeeds only on an empty directory.
	if(rmdir(name) != 0) {
		Log::printef(Log::Error, "Directory::removeDirectory(): can't remove \"%s\" directory\n", name);
		return false;
	}
	return true;
}

String Directory::getCurrentDirectory() {
	char buffer[4096];
	// A path longer than the buffer makes getcwd fail, giving an empty string.
	if(getcwd(buffer, sizeof(buffer)) == nullptr) {
		Log::printe(Log::Error, "Directory::getCurrentDirectory(): can't get current directory\n");
		return String();
	}
	return String(buffer);
}

String Directory::getHomeDirectory() {
	const char* home = getenv("HOME");
	return (home != nullptr) ? String(home) : String();
}

String Directory::getConfigDirectory() {
	return getHomeDirectory();
}

String Directory::getTempDirectory() {
	return String("/tmp");
}

String Directory::getDocumentsDirectory() {
	String line;
	File file;
	// Asks the xdg-user-dir tool; if it can't run or prints nothing, the home directory is
	// returned.
	if(file.popen("xdg-user-dir DOCUMENTS", "r")) {
		file.readLine(line, false, true);
		file.close();
	}
	// A trailing slash is dropped so the name ends without one.
	if(!line.empty() && line.back() == '/') line.removeBack(1);
	if(!line.empty()) return line;
	return getHomeDirectory();
}

Array<String> Directory::getDriveNames() {
	Array<String> ret;
	// POSIX has a single root.
	ret.append(String("/"));
	return ret;
}

} // namespace Velk
