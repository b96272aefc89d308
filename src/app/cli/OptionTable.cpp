#include "app/cli/OptionTable.h"

#include "core/DataFolder.h"
#include "core/OptionRegistry.h"
#include "system/AutostartEntry.h"
#include "system/SystemMessages.h"

namespace tessival::cli {

namespace {

// Read and written where the options dialog reads and applies them, by the same accept rules.
OptionRow SettingsFileRow(const OptionSpec& spec)
{
    return {std::string(spec.name), OptionMeaning(spec),
            [&spec](const AppState& s) {
                return FormatOption(spec, ReadSettingsOption(spec, CollectSettingsOptions(s)));
            },
            [&spec](AppState& s, const std::string& text) -> std::optional<std::string> {
                SettingsOptions options = CollectSettingsOptions(s);
                OptionValue value = ReadSettingsOption(spec, options);
                if (auto refusal = ParseOption(spec, text, value))
                    return refusal;
                WriteSettingsOption(spec, options, value);
                ApplySettingsOptions(s, options, s.doc.ActiveChecks());
                return std::nullopt;
            }};
}

// Not in the settings file: the start-up entry itself is the flag, as for the desktop program.
OptionRow StartupEntryRow(const OptionSpec& spec)
{
    return {std::string(spec.name), OptionMeaning(spec),
            [&spec](const AppState&) {
                return FormatOption(spec,
                                    {.number = ReadRunAtStartup(ExecutableFolder()) ? 1u : 0u});
            },
            [&spec](AppState&, const std::string& text) -> std::optional<std::string> {
                OptionValue value;
                if (auto refusal = ParseOption(spec, text, value))
                    return refusal;
                const bool on = value.number != 0;
                // Off must not remove an entry that starts another copy.
                if ((ReadRunAtStartup(ExecutableFolder()) == 1) == on)
                    return std::nullopt;
                if (!WriteRunAtStartup(on, ExecutableFolder()))
                    return std::string(kRunAtStartupError);
                return std::nullopt;
            }};
}

// The database's options are listed by their libraries; the profile's are the window's alone.
std::vector<OptionRow> BuildRows()
{
    std::vector<OptionRow> rows;
    for (const OptionSpec& spec : OptionRegistry()) {
        if (spec.home == OptionHome::SettingsFile)
            rows.push_back(SettingsFileRow(spec));
        else if (spec.home == OptionHome::StartupEntry)
            rows.push_back(StartupEntryRow(spec));
    }
    return rows;
}

} // namespace

const std::vector<OptionRow>& OptionRows()
{
    static const std::vector<OptionRow> rows = BuildRows();
    return rows;
}

const OptionRow* FindOption(std::string_view name)
{
    for (const OptionRow& row : OptionRows()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

} // namespace tessival::cli
