#pragma once

#include "core/LargeMemory.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

enum class FileAccess { Shared, OwnerOnly };

// Whether an OwnerOnly write may replace a file that another user owns outside that user's own
// folder (one made first in a shared folder, to be handed the passwords). The new file is the
// writer's either way.
enum class ForeignFile { Refuse, Replace };

// The whole file, or nothing when it cannot be opened or read; `error` then says why.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::string* error = nullptr);
// The same, for files that may run to tens of megabytes (a settings file of a million entries).
std::optional<LargeString> ReadWholeLargeFile(const std::filesystem::path& path,
                                              std::string* error = nullptr);

// Writes a temporary file beside `path` and renames it over, so a write that fails part-way
// leaves the previous file as it was; the temporaries of earlier writes of `path` whose
// process died are removed first. OwnerOnly files (they hold passwords) are mode 0600. Root
// writing into another user's own folder leaves the file to that user.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes,
                        FileAccess access, std::string* error = nullptr,
                        ForeignFile foreign = ForeignFile::Refuse);

// Takes the next piece of a file; false when it, or one before it, could not be written. The
// piece is written while the caller goes on, so its bytes must stay as they are until the next
// call; an empty piece only waits until the last one is written.
using PieceWriter = std::function<bool(std::string_view piece)>;

// As WriteFileReplacing, with the bytes handed over piece by piece as `produce` makes them
// (it returns false when it could not make them all): no copy of the whole file is held, one
// piece is written while the next is made, and the disk writes the first pieces meanwhile.
// `beforeReplace`, when given, runs once the new file is written and synced and before it
// replaces the old one (whether or not the write worked): work that must be on disk before
// the file that depends on it.
bool WriteFileReplacingWith(const std::filesystem::path& path, FileAccess access,
                            const std::function<bool(const PieceWriter& write)>& produce,
                            std::string* error = nullptr, ForeignFile foreign = ForeignFile::Refuse,
                            const std::function<void()>& beforeReplace = {});

// Creates `folder` and any missing parents for their owner only (0700), as the desktop's
// base-directory rules ask; folders that exist are left as they are. False, with `error`,
// when one could not be made.
bool CreatePrivateFolders(const std::filesystem::path& folder, std::error_code& error);

// Removes the temporary files that writes of `file` left when their process died before
// renaming them (only names of the exact form this module writes). Returns how many.
std::size_t RemoveLeftoverTemporaries(const std::filesystem::path& file);

} // namespace tessival
