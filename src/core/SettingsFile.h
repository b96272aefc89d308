#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessival {

struct AppState;

inline constexpr const char* kSettingsFileName = "Tessival.ini";

enum class SettingsLoadResult {
    NoFile,  // first start: every default stays
    Whole,   // read to the end of the scan block
    Partial, // stopped at an unreadable field, or could not be read at all; what came
             // before the failure was applied, and the original is kept as "<file>.bad"
};

// The settings file's bytes: tokens 1 to 36, then the proxy, web and scan blocks.
std::string EncodeSettings(const AppState& state);
// Applies what can be read, in file order; stops at the first unreadable field.
bool DecodeSettings(std::string_view bytes, AppState& state);

// Reads the settings file into `state`. A file that is not read whole is copied to
// "<file>.bad" (moved there when it cannot be read at all), so the save at the end does not
// silently replace what could not be read; `note` then says so.
SettingsLoadResult LoadSettings(const std::filesystem::path& file, AppState& state,
                                std::string* note = nullptr);
// Replaces the settings file (owner-only: it holds proxy passwords). False when it could not
// be written; the previous file then stays as it was.
bool SaveSettings(const std::filesystem::path& file, const AppState& state,
                  std::string* error = nullptr);

} // namespace tessival
