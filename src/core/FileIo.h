#pragma once

#include "core/LargeMemory.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessival {

enum class FileAccess { Shared, OwnerOnly };

// The whole file, or nothing when it cannot be opened or read; `error` then says why.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::string* error = nullptr);
// The same, for files that may run to tens of megabytes (a settings file of a million entries).
std::optional<LargeString> ReadWholeLargeFile(const std::filesystem::path& path,
                                              std::string* error = nullptr);

// Writes a temporary file beside `path` and renames it over, so a write that fails part-way
// leaves the previous file as it was; the temporaries of earlier writes of `path` whose
// process died are removed first. OwnerOnly files (they hold passwords) are mode 0600.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes,
                        FileAccess access, std::string* error = nullptr);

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
                            std::string* error = nullptr,
                            const std::function<void()>& beforeReplace = {});

// Removes the temporary files that writes of `file` left when their process died before
// renaming them (only names of the exact form this module writes). Returns how many.
std::size_t RemoveLeftoverTemporaries(const std::filesystem::path& file);

} // namespace tessival
