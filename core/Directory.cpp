/*
 * Keeps a directory listing as parallel arrays of names and entry records, filled by the platform
 * layer's read_entries and queried by index. A recursive open lists each subdirectory into a
 * reused child listing and merges its entries back under names prefixed by that subdirectory, then
 * sorts both lists with their records kept alongside. isOpened and close both rely on the stored
 * name being empty when nothing is listed.
 */
#include "core/Directory.h"

#include <cstring>

#include "core/Sort.h"

namespace Velk {

bool Directory::DirectoryImpl::Compare::operator()(const String& s0, const String& s1) const {
	// Bytewise order, so "B" sorts before "a".
	return strcmp(s0.get(), s1.get()) < 0;
}

bool Directory::DirectoryImpl::open(const char* path, bool recursive) {
	if(!read_entries(path, true)) return false;
	if(recursive) {
		DirectoryImpl child;
		// Only entries present before merging are walked; those appended from a child were already
		// walked by the child's own recursive open.
		uint32_t num_directories = directory_names.size();
		for(uint32_t i = 0; i < num_directories; i++) {
			// Paths are built from the opened name, while stored names stay relative to it.
			StringStack<1024> child_path(name);
			child_path += '/';
			child_path += directory_names[i];
			// a link to a directory is listed but not entered: it may lead out of the tree or back up into it
			if(is_link(child_path.get())) continue;
			if(!child.open(child_path.get(), true)) continue;
			// The child's file list holds files from every level below it, so this count includes
			// nested files.
			directories[i].size = child.files.size();
			for(uint32_t j = 0; j < child.files.size(); j++) {
				files.append(child.files[j]);
				file_names.append(directory_names[i] + "/" + child.file_names[j]);
			}
			for(uint32_t j = 0; j < child.directories.size(); j++) {
				directories.append(child.directories[j]);
				directory_names.append(directory_names[i] + "/" + child.directory_names[j]);
			}
			// Clearing the child before it is reused keeps the next subdirectory's entries from
			// piling onto these.
			child.close();
		}
	}
	// Each name array is sorted together with its record array so the indexes stay matched.
	quickSort(file_names.data(), files.data(), file_names.size(), Compare());
	quickSort(directory_names.data(), directories.data(), directory_names.size(), Compare());
	return true;
}

void Directory::DirectoryImpl::close() {
	if(name.empty()) return;
	name.clear();
	files.clear();
	file_names.clear();
	directories.clear();
	directory_names.clear();
}

// The listing is owned through impl; copying is deleted, so only one Directory frees it.
Directory::Directory() : impl(new DirectoryImpl()) {
}

Directory::~Directory() {
	delete impl;
}

bool Directory::open(const char* name, bool recursive) {
	if(name == nullptr) return false;
	return impl->open(name, recursive);
}

void Directory::close() {
	impl->close();
}

bool Directory::isOpened() const {
	return !impl->name.empty();
}

const String& Directory::getName() const {
	return impl->name;
}

uint32_t Directory::getNumFiles() const {
	return impl->files.size();
}

uint32_t Directory::getNumDirectories() const {
	return impl->directories.size();
}

const String& Directory::getFileName(uint32_t index) const {
	return impl->file_names[index];
}

const String& Directory::getDirectoryName(uint32_t index) const {
	return impl->directory_names[index];
}

Directory::Attributes Directory::getFileAttributes(uint32_t index) const {
	return impl->files[index].attributes;
}

Directory::Attributes Directory::getDirectoryAttributes(uint32_t index) const {
	return impl->directories[index].attributes;
}

uint64_t Directory::getFileCTime(uint32_t index) const {
	return impl->files[index].ctime;
}

uint64_t Directory::getFileATime(uint32_t index) const {
	return impl->files[index].atime;
}

uint64_t Directory::getFileMTime(uint32_t index) const {
	return impl->files[index].mtime;
}

uint64_t Directory::getFileSize(uint32_t index) const {
	return impl->files[index].size;
}

uint64_t Directory::getDirectoryCTime(uint32_t index) const {
	return impl->directories[index].ctime;
}

uint32_t Directory::getDirectorySize(uint32_t index) const {
	return impl->directories[index].size;
}

const Array<String>& Directory::getFiles() const {
	return impl->file_names;
}

const Array<String>& Directory::getDirectories() const {
	return impl->directory_names;
}

} // namespace Velk
