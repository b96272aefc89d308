/*
 * Tests how the data folder is chosen from the command line, the environment and the program's
 * location. It also checks that the folder is created with owner-only permissions, and that
 * leftover temporary settings files are removed only when the process that wrote them is gone.
 */
#include "core/DataFolder.h"

#include "core/FileIo.h"
#include "core/SettingsFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessival {
namespace {

// The order is --home, then TESSIVAL_HOME, then the program's own folder when a Tessival.ini sits
// there, then a tessival folder under the config path. An empty --home is an error rather than
// skipped, while an empty TESSIVAL_HOME falls through to the portable copy.
TEST(DataFolder, ChoosesTheMostSpecificSource)
{
    test::TempDir dir;
    const auto portable = dir / "portable";
    const auto installed = dir / "bin";
    std::filesystem::create_directories(portable);
    std::filesystem::create_directories(installed);
    dir.Write("portable/Tessival.ini", "");
    const std::filesystem::path config = dir / "config";

    struct Case {
        const char* name;
        DataFolderSources sources;
        std::optional<std::filesystem::path> chosen;
    };
    const Case cases[] = {
        {"--home wins", {"mine", "theirs", portable, config}, "mine"},
        {"then TESSIVAL_HOME", {std::nullopt, "theirs", portable, config}, "theirs"},
        {"a portable copy", {std::nullopt, "", portable, config}, portable},
        {"an installed copy", {std::nullopt, std::nullopt, installed, config}, config / "tessival"},
        {"an empty --home", {"", "theirs", portable, config}, std::nullopt},
        {"no home at all", {std::nullopt, std::nullopt, installed, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ChooseDataFolder(c.sources, &error), c.chosen) << c.name;
        // An error message is set exactly when no folder is chosen.
        EXPECT_EQ(error.empty(), c.chosen.has_value()) << c.name << ": " << error;
    }
}

TEST(DataFolder, IsCreatedForItsOwnerOnly)
{
    test::TempDir dir;
    const auto folder = dir / "config" / "tessival";
    std::string error;
    ASSERT_TRUE(PrepareDataFolder(folder, &error)) << error;
    for (const auto& level : {dir / "config", folder}) {
        struct stat info {};
        ASSERT_EQ(stat(level.c_str(), &info), 0);
        // Both the missing parent and the folder itself are created with mode 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
    }
    EXPECT_TRUE(PrepareDataFolder(folder, &error)); // already there
    dir.Write("file", "x");
    EXPECT_FALSE(PrepareDataFolder(dir / "file", &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

// Only the temporary files of writers that are gone, by their exact name.
TEST(DataFolder, LeftoverTemporaryFilesOfDeadWritersAreRemoved)
{
    // A child that exits at once and is then reaped leaves a process id that names no live
    // process.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0); // its process id now names no process
    test::TempDir dir;
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getpid());
    // Of these five, only the first names the settings file, a dead writer's process id and a
    // plain number. The others have a live id, a non-numeric tail, another file name or an extra
    // part.
    for (const std::string& name :
         {"Tessival.ini.tmp-" + dead + "-12", "Tessival.ini.tmp-" + alive + "-12",
          "Tessival.ini.tmp-" + dead + "-x", "Other.ini.tmp-" + dead + "-12",
          "Tessival.ini.tmp-" + dead + "-12-3"})
        dir.Write(name, "secret");
    EXPECT_EQ(RemoveLeftoverTemporaries(dir / kSettingsFileName), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / ("Tessival.ini.tmp-" + dead + "-12")));
    EXPECT_TRUE(std::filesystem::exists(dir / ("Tessival.ini.tmp-" + alive + "-12")));
    EXPECT_TRUE(std::filesystem::exists(dir / ("Other.ini.tmp-" + dead + "-12")));
}

} // namespace
} // namespace tessival
