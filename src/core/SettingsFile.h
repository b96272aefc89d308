#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tessival {

struct AppState;

inline constexpr const char* kSettingsFileName = "Tessival.ini";

enum class SettingsLoadResult {
    NoFile,  // first start: every default stays
    Whole,   // read to the end of the scan block
    Partial, // stopped at an unreadable field; what came before the failure was applied, and
             // (unless read-only) the original is kept as "<file>.bad"
    Refused, // nothing may be saved over it: it cannot be read, or (unless read-only) cannot
             // be written or its unreadable part could not be kept; nothing was changed
};

enum class SettingsUse { ReadOnly, ReadWrite };

// Now: the proxy list is read with the rest. WhenAsked: a proxy block as the program writes it
// is only checked, and read into the list when the list is first asked for (see
// CTessivalDoc::DeferProxies); saving an unread block writes its bytes back.
enum class ProxyListRead { Now, WhenAsked };

// The settings file's bytes: the options, then the proxy, web and scan blocks.
std::string EncodeSettings(const AppState& state);
// Applies what can be read, in file order; stops at the first unreadable field.
bool DecodeSettings(std::string_view bytes, AppState& state);

// Reads the settings file into `state`; `note` says what went wrong unless it was read whole.
// ReadWrite: a file that is not read whole is copied to "<file>.bad" first, so the save at the
// end replaces nothing that was not kept; a file the user cannot read or write is named with
// its owner and left alone. ReadOnly writes nothing at all.
SettingsLoadResult LoadSettings(const std::filesystem::path& file, AppState& state,
                                std::string* note = nullptr,
                                SettingsUse use = SettingsUse::ReadWrite,
                                ProxyListRead listRead = ProxyListRead::Now);
// Replaces the settings file (owner-only: it holds proxy passwords). False when it could not
// be written; the previous file then stays as it was. `beforeReplace`: see
// WriteFileReplacingWith.
bool SaveSettings(const std::filesystem::path& file, const AppState& state,
                  std::string* error = nullptr, const std::function<void()>& beforeReplace = {});

} // namespace tessival
