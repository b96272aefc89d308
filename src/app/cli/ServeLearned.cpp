#include "app/cli/ServeLearned.h"

#include "app/cli/DesktopLink.h"
#include "core/AppState.h"
#include "core/FolderLock.h"
#include "core/SettingsFile.h"
#include "serve/LearnedWriteBack.h"
#include "store/OpenStore.h"

#include <unistd.h>

namespace tessival::cli {

namespace {

bool SaveStatuses(const std::filesystem::path& home, const std::vector<serve::LearnedStatus>& aside,
                  bool wait, std::string& error)
{
    FolderLock lock;
    std::string holder;
    const std::string me = "tessival-cli serve (process " + std::to_string(::getpid()) + ")";
    switch (lock.TryLock(home, me, &holder)) {
    case FolderLock::Result::Locked:
        break;
    case FolderLock::Result::Failed:
        error = holder;
        return false;
    case FolderLock::Result::Busy:
        if (!wait || !lock.Wait(&error)) {
            error = home.string() + " is in use by " + holder;
            return false;
        }
        break;
    }
    AppState state;
    DesktopLink link;
    const DesktopLink::Reach reach = link.Connect(home, &error);
    if (reach == DesktopLink::Reach::Refused)
        return false;
    if (reach == DesktopLink::Reach::Connected) {
        std::string bytes;
        switch (link.Ask(true, bytes, &error)) {
        case DesktopLink::Answer::State:
            if (!DecodeSettings(bytes, state)) {
                error = "the desktop program's state could not be read";
                return false;
            }
            serve::ApplyLearned(state.doc, aside);
            if (!link.CheckIn(EncodeSettings(state), &error))
                return false;
            return SaveSettings(home / kSettingsFileName, state, &error);
        case DesktopLink::Answer::Busy:
            error = "the desktop program is busy with a run or a dialog";
            return false;
        case DesktopLink::Answer::Failed:
            return false;
        case DesktopLink::Answer::NoDesktop:
            break;
        }
    }
    const auto file = home / kSettingsFileName;
    switch (LoadSettings(file, state, &error, SettingsUse::ReadWrite)) {
    case SettingsLoadResult::Refused:
        return false;
    case SettingsLoadResult::NoFile:
        return true; // the list it served from is gone: nothing to mark
    case SettingsLoadResult::Whole:
    case SettingsLoadResult::Partial:
        break;
    }
    if (serve::ApplyLearned(state.doc, aside) == 0)
        return true;
    return SaveSettings(file, state, &error);
}

} // namespace

bool SaveLearned(const std::filesystem::path& home, const std::vector<serve::LearnedStatus>& aside,
                 bool wait, std::string& error)
{
    if (aside.empty())
        return true;
    if (!SaveStatuses(home, aside, wait, error))
        return false;
    std::string note;
    if (auto store = OpenStore(home, note)) {
        if (!serve::WriteLearnedReasons(*store, aside))
            error = "the reasons could not be written to " + store->Path().string();
    }
    return true;
}

} // namespace tessival::cli
