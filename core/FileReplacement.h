// A file written in full under a new name beside the one it replaces and put in its place only by commit, so that a
// save that fails part-way (a full disk) leaves the existing file as it was.
#pragma once

#include "core/File.h"

namespace Velk {

class FileReplacement {
public:
	FileReplacement();
	/// Discards what was not committed.
	~FileReplacement();

	FileReplacement(const FileReplacement&) = delete;
	FileReplacement &operator=(const FileReplacement&) = delete;

	// Opens the stream that is to replace what opening name for writing reaches: the symbolic links at its end are
	// followed and a new file is created, exclusively, in the folder of the file they end at, so that a link is kept
	// and its target replaced. A name that reaches a device or a pipe is opened for writing as it is: it holds no
	// file to keep.
	bool open(const char *name);
	/// The stream to write, named as given to open, so that a format chosen by the name's extension sees it.
	File &getFile() { return file; }
	// Writes out and closes the stream: false when a byte may not have reached the disk, also after a write that
	// fell short whose writer went on.
	bool close();
	// Closes the stream when still open and puts the new file in the target's place. A replaced file keeps its
	// permission bits (and its owner and group where this user may give them); a new one gets the bits a plain
	// create gives.
	bool commit();
	// Closes the stream and removes the new file: the target is left as it was.
	void discard();

	// Whether open, close and commit can succeed for name, asked before work whose result goes there and changing
	// nothing: an existing file (not a folder) that this user may write in a folder that takes new files, a new name
	// in such a folder, or a device or pipe that may be written; links are followed as open follows them. A file
	// or folder the system keeps append-only or immutable, and another user's file in a folder with the sticky bit
	// (unless this user owns the folder or may act for any owner), can't be replaced.
	static bool isReplaceable(const char *name);

	struct ReplacementImpl;

private:
	// the new file's name beside target: its folder, a dot, the start of its name, a dot and eight random letters
	static String make_temporary_name(const String &target, uint32_t attempt);

	// a file that remembers the first write that fell short, and the error of it
	class ReplacementFile : public File {
	public:
		size_t write(const void *src, size_t size) override;
		bool failed = false;
		int error = 0;
	};

	ReplacementFile file;
	ReplacementImpl *impl;
};

} // namespace Velk
