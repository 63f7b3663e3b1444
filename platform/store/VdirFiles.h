#pragma once

// Private to the store: file operations on a vdir, written so that no writer
// (us, khal, todoman, vdirsyncer, an editor) loses data to another.

#include "platform/store/ItemRecord.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store::detail {

namespace vdir {

// Largest item file we read, and so the largest we write: bigger ones are
// reported as broken, and a save that would make one is refused.
constexpr int64_t kMaxItemBytes = 8 * 1024 * 1024;
// Largest calendar metadata file (displayname, color) we read.
constexpr int64_t kMaxMetadataBytes = 1024;

std::optional<FileStamp> stampOf(const std::string& path);
// Opens a regular file for reading without waiting (a FIFO would wait for a
// writer); anything else is refused, said once per path on stderr. -1 on failure.
// With `noFollow`, a symbolic link is refused too.
int openRegular(const std::string& path, bool noFollow = false);
// Reads a whole file; false when it cannot be read, is not a regular file or is bigger than `maxBytes`.
bool readFile(const std::string& path, std::string& out, int64_t maxBytes = kMaxItemBytes);
// A calendar's metadata file: a regular file itself (a link is never
// followed: it could name any file root may read), at most kMaxMetadataBytes.
bool readMetadataFile(const std::string& path, std::string& out);
// Atomic write of a small file we own outright (metadata, settings).
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);

// Names a vdir reader treats as items: "*.ics", not hidden.
bool isItemName(const std::string& name);
// A name to ignore when watching: hidden or temporary files.
bool isTemporaryName(const std::string& name);
// The file name of a new item: the UID when it is made only of [A-Za-z0-9_.+-]
// and short, else a random one.
std::string fileNameForUid(const std::string& uid);
std::string randomToken();

// Gone: the file was removed (before or during the replace); nothing written.
enum class ReplaceResult { Done, Changed, Gone, Failed };

// Replaces `dir/name` with `content` when the file still has `expected`.
// When another writer got there first (before or during the replace),
// nothing of theirs is lost: the result is Changed and `theirs` holds the
// version found (its stamp in `theirsStamp`), so the caller can re-apply its
// edit and try again.
// With `expectedContent`, the bytes are compared as well: a file rewritten in
// place within one tick of the file system's clock, at the same size, keeps
// its stamp.
ReplaceResult replaceChecked(const std::string& dir, const std::string& name, const std::string& content,
                             const FileStamp& expected, std::string& theirs, FileStamp& theirsStamp,
                             FileStamp& written, std::string& error, const std::string* expectedContent = nullptr);

// Removes temporary files of our own saves that were cut short (a crash between
// writing and renaming) once they are older than `maxAgeSeconds`; other
// programs' files are never touched. Returns how many went.
int removeStaleTemporaries(const std::string& dir, double maxAgeSeconds);
// Whether a name is one of our temporary files (".<name>.<32 hex>.tmp").
bool isOwnTemporaryName(const std::string& name);

// Tests: runs between our check and our rename.
void setBeforeRenameHookForTesting(std::function<void()> hook);

// Creates `dir/name` only when no such file exists; false with EEXIST in `exists`.
bool createNew(const std::string& dir, const std::string& name, const std::string& content, bool& exists,
               FileStamp& written, std::string& error);

// Removes `dir/name` only when it still has `expected`. Changed: left in place.
ReplaceResult removeChecked(const std::string& dir, const std::string& name, const FileStamp& expected,
                            std::string& error);

} // namespace vdir

} // namespace store::detail
