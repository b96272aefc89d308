#pragma once

// Every option of the program, described once: its name, the kind of value it takes, the rule a
// new value must pass, its default, where it lives and what it means. The command line, the
// options dialog, the folder link and the runs all read these descriptions; the settings file's
// options are bound here to the fields of their groups, the database's are bound by the
// libraries that read and write the database.

#include "core/Options.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tessival {

struct AppState;
struct ActiveCheckSet;

enum class OptionType {
    Flag,     // on or off
    Unsigned, // a whole number within `range`
    Seconds,  // held in milliseconds, shown and typed in whole seconds within `range`
    Choice,   // one of `choices`, held as its index
    Word,     // one of `choices`, held as its text
    Text,     // any text; the library that keeps it may hold a rule of its own
    Address,  // an IPv4 address other than 0.0.0.0, held in host order
};

enum class OptionHome {
    SettingsFile, // a token of the settings file
    Database,     // a row of the database's options table, keyed by the option's name
    StartupEntry, // the desktop's start-up entry itself is the value
    Profile,      // the desktop's window placement profile, beside the window's place
};

// Every option that the settings file holds, by group, as their owners keep them.
struct SettingsOptions {
    GeneralOptions general;
    CheckOptions check;
    DownloadOptions download;
    ScanOptions scan;

    bool operator==(const SettingsOptions&) const = default;
};

// The field of a settings-file option; nothing for the others.
using SettingsField =
    std::variant<std::monostate, std::int32_t GeneralOptions::*, std::uint32_t GeneralOptions::*,
                 std::int32_t CheckOptions::*, std::uint32_t CheckOptions::*,
                 std::int32_t DownloadOptions::*, std::uint32_t DownloadOptions::*,
                 std::uint16_t DownloadOptions::*, std::string DownloadOptions::*,
                 std::uint32_t ScanOptions::*>;

struct OptionSpec {
    std::string_view name; // as `tessival-cli options` lists it; the database's key
    OptionType type;
    OptionHome home;
    // The rule of a new value from the command line or the options dialog, in the units it is
    // typed in (seconds for Seconds).
    UnsignedRange range = {0, 0xFFFFFFFFu};
    // What the owner keeps when a value is loaded or applied, in held units; none: any value.
    std::optional<UnsignedRange> accepts = std::nullopt;
    // The spin buttons' range where it differs from `range`: they do not limit what is typed.
    std::optional<UnsignedRange> spin = std::nullopt;
    // The options dialog refuses a typed number of a settings-file option outside `range`
    // (otherwise only the spin keeps to it); it always does for the database's.
    bool dialogChecksRange = false;
    std::span<const std::string_view> choices = {};
    bool caseless = false;             // a Word typed in any case is held as the choice's spelling
    std::string_view valueWords = {};  // the database's refusal names the value so
    std::string_view defaultText = {}; // the default as the command line writes it
    std::string_view help = {};
    int token = 0; // settings-file token number, counting from 1; 0: none
    SettingsField field = std::monostate{};

    UnsignedRange SpinRange() const { return spin.value_or(range); }
    bool DialogChecksRange() const { return dialogChecksRange || home == OptionHome::Database; }
};

// Every option, in the order the command line lists them.
std::span<const OptionSpec> OptionRegistry();
const OptionSpec* FindOptionSpec(std::string_view name);
// The lookup a binding makes by a name the registry holds (its tests see to that).
const OptionSpec& OptionNamed(std::string_view name);

// A value as held: flags, numbers, choices and addresses in `number`, texts in `text`.
struct OptionValue {
    std::uint32_t number = 0;
    std::string text = {};

    bool operator==(const OptionValue&) const = default;
};

// The value as the command line writes it.
std::string FormatOption(const OptionSpec& spec, const OptionValue& value);
// Reads `text` by the option's rule into `value`; otherwise the refusal, in the voice of where
// the option lives ("Please enter ..." for the dialog's options, "NAME takes ..." for the
// database's), and `value` unchanged.
std::optional<std::string> ParseOption(const OptionSpec& spec, std::string_view text,
                                       OptionValue& value);
// The meaning the command line shows: the help, with the rule where the help does not say it.
std::string OptionMeaning(const OptionSpec& spec);

// Reading and writing a field by its type: flags, numbers, enums (as their index) and texts.
template <typename Field>
OptionValue ReadOptionField(const Field& field)
{
    OptionValue value;
    if constexpr (std::is_same_v<Field, std::string>)
        value.text = field;
    else if constexpr (std::is_same_v<Field, bool>)
        value.number = field ? 1 : 0;
    else
        value.number = static_cast<std::uint32_t>(field);
    return value;
}

template <typename Field>
void WriteOptionField(Field& field, const OptionValue& value)
{
    if constexpr (std::is_same_v<Field, std::string>)
        field = value.text;
    else if constexpr (std::is_same_v<Field, bool>)
        field = value.number != 0;
    else
        field = static_cast<Field>(value.number);
}

template <typename Member>
struct OptionMember;
template <typename Field, typename Group>
struct OptionMember<Field Group::*> {
    using GroupType = Group;
};
// The group a settings-file field belongs to.
template <typename Member>
using OptionGroupOf = typename OptionMember<Member>::GroupType;

// Whether the owner keeps `value` when it is loaded or applied.
inline bool OptionAccepts(const OptionSpec& spec, const OptionValue& value)
{
    return !spec.accepts || spec.accepts->Holds(value.number);
}

// Each field of `offered` that the owner's accept rule keeps, into `current`.
template <typename Group>
void ApplyAcceptRules(Group& current, const Group& offered)
{
    for (const OptionSpec& spec : OptionRegistry()) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    if constexpr (std::is_same_v<OptionGroupOf<decltype(member)>, Group>) {
                        const OptionValue value = ReadOptionField(offered.*member);
                        if (OptionAccepts(spec, value))
                            WriteOptionField(current.*member, value);
                    }
                }
            },
            spec.field);
    }
}

SettingsOptions CollectSettingsOptions(const AppState& state);
// Each group through its owner's accept rule; the check group with `activeChecks`.
void ApplySettingsOptions(AppState& state, const SettingsOptions& options,
                          const ActiveCheckSet& activeChecks);
OptionValue ReadSettingsOption(const OptionSpec& spec, const SettingsOptions& options);
void WriteSettingsOption(const OptionSpec& spec, SettingsOptions& options,
                         const OptionValue& value);
// Every option the settings file holds, from `from` into `into`.
void CopySettingsFileOptions(const SettingsOptions& from, SettingsOptions& into);

// Option names the libraries bind to the database's rows: serving's, in the order listed.
inline constexpr std::string_view kServeListenOption = "serve.listen";
inline constexpr std::string_view kServeFilterOption = "serve.filter";
inline constexpr std::string_view kServeTypesOption = "serve.types";
inline constexpr std::string_view kServePickOption = "serve.pick";
inline constexpr std::string_view kServeUserOption = "serve.user";
inline constexpr std::string_view kServePasswordFileOption = "serve.password-file";
inline constexpr std::string_view kServeIdleTimeoutOption = "serve.idle-timeout";
inline constexpr std::string_view kServeMaxFailuresOption = "serve.max-failures";
inline constexpr std::string_view kServeMaxConnectionsOption = "serve.max-connections";
inline constexpr std::string_view kServeMaxSessionsOption = "serve.max-sessions";
inline constexpr std::string_view kServeRotateOption = "serve.rotate";
inline constexpr std::string_view kServeSessionMinutesOption = "serve.session-minutes";
inline constexpr std::string_view kServeRecheckMinutesOption = "serve.recheck-minutes";
inline constexpr std::string_view kServeAdminListenOption = "serve.admin-listen";
inline constexpr std::string_view kServeAdminTokenFileOption = "serve.admin-token-file";

// The upstream pick rules the serving options take, in the order they are listed.
inline constexpr std::string_view kPickRuleChoices[] = {"round-robin", "fastest", "random",
                                                        "score"};
inline constexpr std::string_view kServeFilterChoices[] = {"all", "working", "not-working"};
inline constexpr std::string_view kServeRotateChoices[] = {"request", "connection"};

} // namespace tessival
