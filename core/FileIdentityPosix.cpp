// POSIX side of File::isSame: a file is known by its device and inode, a name not made yet by its folder's; without
// case, names in one folder by their last parts.
#include "core/File.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/FileLinkPosix.h"

namespace Velk {

namespace {

// What a name reaches: the file itself, or the folder that opening it for writing would create it in and the
// name it would take there.
struct FileIdentity {
	dev_t device = 0;
	ino_t inode = 0;
	bool exists = false;
	String leaf;
};

bool get_identity(const char *path, FileIdentity &ret) {
	if(path == nullptr || path[0] == '\0') return false;
	String target;
	if(!follow_links(path, target)) return false;
	struct stat info;
	if(stat(target.get(), &info) == 0) {
		ret.device = info.st_dev;
		ret.inode = info.st_ino;
		ret.exists = true;
		return true;
	}
	if(errno != ENOENT) return false;
	const char *slash = strrchr(target.get(), '/');
	String folder = (slash == nullptr) ? String(".") : (slash == target.get()) ? String("/") : String(target.get(), (uint32_t)(slash - target.get()));
	ret.leaf = (slash == nullptr) ? target : String(slash + 1);
	// "name/" is a folder that isn't there: nothing can be created by that name
	if(ret.leaf.empty() || stat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
	ret.device = info.st_dev;
	ret.inode = info.st_ino;
	return true;
}

// the folder that opening path for writing creates or finds its file in, and the name there, links followed
bool get_entry(const char *path, struct stat &folder, String &leaf) {
	if(path == nullptr || path[0] == '\0') return false;
	String target;
	if(!follow_links(path, target)) return false;
	const char *slash = strrchr(target.get(), '/');
	String name = (slash == nullptr) ? String(".") : (slash == target.get()) ? String("/") : String(target.get(), (uint32_t)(slash - target.get()));
	leaf = (slash == nullptr) ? target : String(slash + 1);
	return !leaf.empty() && stat(name.get(), &folder) == 0 && S_ISDIR(folder.st_mode);
}

} // namespace

bool File::isSameIgnoringCase(const char *path_0, const char *path_1) {
	if(isSame(path_0, path_1)) return true;
	struct stat folder_0, folder_1;
	String leaf_0, leaf_1;
	if(!get_entry(path_0, folder_0, leaf_0) || !get_entry(path_1, folder_1, leaf_1)) return false;
	return folder_0.st_dev == folder_1.st_dev && folder_0.st_ino == folder_1.st_ino && leaf_0.lower() == leaf_1.lower();
}

bool File::isSame(const char *path_0, const char *path_1) {
	FileIdentity identity_0, identity_1;
	if(!get_identity(path_0, identity_0) || !get_identity(path_1, identity_1)) return false;
	if(identity_0.exists != identity_1.exists || identity_0.device != identity_1.device || identity_0.inode != identity_1.inode) return false;
	return identity_0.exists || identity_0.leaf == identity_1.leaf;
}

} // namespace Velk
