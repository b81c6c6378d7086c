#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "scratch_dir.h"

namespace {

// A hand-edited Windows file: byte order mark, CRLF, odd blanks and letter case, comments,
// a key before any section, a duplicate key and no line end after the last line.
const std::string kHandEdited =
    "\xEF\xBB\xBF"
    "orphan=1\r\n"
    "; bot settings\r\n"
    "[ Settings ]\r\n"
    "  first_step =  0.5 \r\n"
    "X2=1\r\n"
    "x2=0\r\n"
    ";OPEN_ORDERS=9\r\n"
    "\r\n"
    "[BOT]\r\n"
    "STOP=\r\n"
    "FASTSTOP = 1";

TEST(IniFile, ReadsNamesWithoutRegardToCaseAndBlanks) {
  ScratchDir dir;
  WriteFileBytes("a.ini", kHandEdited);
  const IniFile file = IniFile::Load("a.ini");
  EXPECT_TRUE(file.Exists());
  EXPECT_TRUE(file.HasSection("settings"));
  EXPECT_EQ(file.Read("SETTINGS", "FIRST_STEP"), "0.5");
  EXPECT_EQ(file.Read("settings", "x2"), "1") << "the first of two equal keys counts";
  EXPECT_EQ(file.Read("bot", "stop"), "") << "present but empty";
  EXPECT_EQ(file.Read("Bot", "FastStop"), "1") << "last line without line end";
  EXPECT_EQ(file.Read("SETTINGS", "OPEN_ORDERS"), std::nullopt) << "commented out";
  EXPECT_EQ(file.Read("SETTINGS", "orphan"), std::nullopt);
  EXPECT_EQ(file.Read("SETTINGS", "STOP"), std::nullopt) << "key of another section";
  EXPECT_EQ(file.Read("SAVE", "STOP"), std::nullopt);
  EXPECT_FALSE(file.HasSection("SAVE"));
}

TEST(IniFile, MissingFileReadsAsEmptyUnreadableFileThrows) {
  ScratchDir dir;
  const IniFile file = IniFile::Load("missing/none.ini");
  EXPECT_FALSE(file.Exists());
  EXPECT_FALSE(file.HasSection("SETTINGS"));
  EXPECT_EQ(file.Read("SETTINGS", "X2"), std::nullopt);
  // A file that exists but cannot be read must not pass for an empty one.
  std::filesystem::create_directory("folder.ini");
  EXPECT_THROW(IniFile::Load("folder.ini"), std::runtime_error);
}

TEST(IniFile, WriteChangesOnlyTheKeysWritten) {
  ScratchDir dir;
  WriteFileBytes("a.ini", kHandEdited);
  IniFile file = IniFile::Load("a.ini");
  file.Write("SETTINGS", "FIRST_STEP", "0.75");  // existing key: user's spelling and blanks stay
  file.Write("SETTINGS", "OPEN_ORDERS", "5");    // new key: after the last key of its section
  file.Write("BOT", "STOP", "1");
  file.Write("BOT", "PAUSE", "2");  // after a last line without line end
  file.Write("SAVE", "LAST_HIGH", "0");
  file.Write("save", "LAST_MIN", "1.5");
  file.Save();
  EXPECT_EQ(ReadFileBytes("a.ini"),
            "\xEF\xBB\xBF"
            "orphan=1\r\n"
            "; bot settings\r\n"
            "[ Settings ]\r\n"
            "  first_step =  0.75\r\n"
            "X2=1\r\n"
            "x2=0\r\n"
            "OPEN_ORDERS=5\r\n"
            ";OPEN_ORDERS=9\r\n"
            "\r\n"
            "[BOT]\r\n"
            "STOP=1\r\n"
            "FASTSTOP = 1\r\n"
            "PAUSE=2\r\n"
            "\r\n"
            "[SAVE]\r\n"
            "LAST_HIGH=0\r\n"
            "LAST_MIN=1.5\r\n");
  const IniFile again = IniFile::Load("a.ini");
  EXPECT_EQ(again.Read("settings", "first_step"), "0.75");
  EXPECT_EQ(again.Read("SAVE", "LAST_MIN"), "1.5");
}

// A last line ending in a bare CR: its value reads the same before and after a save that
// adds lines after it, and its bytes stay (a LF completes its line end).
TEST(IniFile, LastLineEndingInABareCrKeepsItsBytesAndItsValue) {
  ScratchDir dir;
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"[BOT]\nSTOP=0  \r", "[BOT]\nSTOP=0  \r\n\n[SAVE]\nLAST_HIGH=1\n"},
      {"[BOT]\r\nSTOP=0  \r", "[BOT]\r\nSTOP=0  \r\n\r\n[SAVE]\r\nLAST_HIGH=1\r\n"},
      {"[BOT]\r", "[BOT]\r\n\n[SAVE]\nLAST_HIGH=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteFileBytes("a.ini", c.before);
    IniFile file = IniFile::Load("a.ini");
    EXPECT_EQ(file.Read("BOT", "STOP"),
              std::string(c.before).find("STOP") == std::string::npos ? std::nullopt : std::optional<std::string>("0"));
    file.Write("SAVE", "LAST_HIGH", "1");
    file.Save();
    EXPECT_EQ(ReadFileBytes("a.ini"), c.after);
    const IniFile again = IniFile::Load("a.ini");
    EXPECT_EQ(again.Read("BOT", "STOP"), file.Read("BOT", "STOP"));
    EXPECT_EQ(again.Read("SAVE", "LAST_HIGH"), "1");
  }
  // The key on that line written: the CR stays its line end.
  WriteFileBytes("a.ini", "[SAVE]\nLAST_HIGH=0\r");
  IniFile file = IniFile::Load("a.ini");
  file.Write("SAVE", "LAST_HIGH", "2");
  file.Save();
  EXPECT_EQ(ReadFileBytes("a.ini"), "[SAVE]\nLAST_HIGH=2\r");
}

TEST(IniFile, SaveCreatesFolderAndFileAndKeepsPermissions) {
  ScratchDir dir;
  IniFile file = IniFile::Load("SETTINGS/deep/new.ini");
  file.Write("SAVE", "TIME_FIRST_ORDER", "1700000000000");
  file.Save();
  EXPECT_EQ(ReadFileBytes("SETTINGS/deep/new.ini"), "[SAVE]\nTIME_FIRST_ORDER=1700000000000\n");

  chmod("SETTINGS/deep/new.ini", 0640);
  IniFile reloaded = IniFile::Load("SETTINGS/deep/new.ini");
  reloaded.Write("SAVE", "TIME_FIRST_ORDER", "1");
  reloaded.Save();
  struct stat info {};
  ASSERT_EQ(stat("SETTINGS/deep/new.ini", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists("SETTINGS/deep/new.ini.tmp"));
}

TEST(IniFile, FailedSaveLeavesTheOldFileWhole) {
  ScratchDir dir;
  // The temporary file's name (the file's name and 11 characters) is too long to create.
  const std::string name(250, 'a');
  WriteFileBytes(name, "[SAVE]\nLAST_HIGH=1\n");
  IniFile file = IniFile::Load(name);
  file.Write("SAVE", "LAST_HIGH", "2");
  EXPECT_THROW(file.Save(), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(name), "[SAVE]\nLAST_HIGH=1\n");

  WriteFileBytes("blocker", "a file where the folder should be");
  IniFile nested = IniFile::Load("blocker/a.ini");
  nested.Write("SAVE", "LAST_HIGH", "2");
  EXPECT_THROW(nested.Save(), std::runtime_error);
}

// The temporary file is a new file of a name no one could know in advance: whatever stands
// at "<file>.tmp" (a leftover folder, or a hard link to another file that a save would
// otherwise fill with the settings) is neither in the way nor written.
TEST(IniFile, SaveWritesOnlyAFileOfItsOwn) {
  ScratchDir dir;
  WriteFileBytes("a.ini", "[SAVE]\nLAST_HIGH=1\n");
  WriteFileBytes("victim", "someone else's file");
  ASSERT_EQ(link("victim", "a.ini.tmp"), 0);
  std::filesystem::create_directory("b.ini.tmp");
  WriteFileBytes("b.ini", "[SAVE]\nLAST_HIGH=1\n");

  for (const char* path : {"a.ini", "b.ini"}) {
    IniFile file = IniFile::Load(path);
    file.Write("SAVE", "LAST_HIGH", "2");
    EXPECT_NO_THROW(file.Save()) << path;
    EXPECT_EQ(ReadFileBytes(path), "[SAVE]\nLAST_HIGH=2\n");
    EXPECT_EQ(ReadFileBytes("victim"), "someone else's file");
  }
  EXPECT_EQ(ReadFileBytes("a.ini.tmp"), "someone else's file");
  EXPECT_EQ(std::filesystem::hard_link_count("victim"), 2u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 5)
      << "no temporary file is left";
}

// A settings file kept elsewhere and linked into SETTINGS: the link stays and its target
// gets the new contents, so what the user edits in the target is what the bot reads.
TEST(IniFile, SaveThroughASymbolicLinkReplacesItsTarget) {
  ScratchDir dir;
  WriteFileBytes("kept/real.ini", "[BOT]\nSTOP=0\n");
  chmod("kept/real.ini", 0640);
  std::filesystem::create_directory("SETTINGS");
  std::filesystem::create_symlink("../kept/real.ini", "SETTINGS/middle.ini");
  std::filesystem::create_symlink("middle.ini", "SETTINGS/pair.ini");

  IniFile file = IniFile::Load("SETTINGS/pair.ini");
  file.Write("SAVE", "LAST_HIGH", "2");
  file.Save();

  EXPECT_TRUE(std::filesystem::is_symlink("SETTINGS/pair.ini"));
  EXPECT_EQ(std::filesystem::read_symlink("SETTINGS/pair.ini"), "middle.ini");
  EXPECT_TRUE(std::filesystem::is_symlink("SETTINGS/middle.ini"));
  EXPECT_EQ(ReadFileBytes("kept/real.ini"), "[BOT]\nSTOP=0\n\n[SAVE]\nLAST_HIGH=2\n");
  struct stat info {};
  ASSERT_EQ(stat("kept/real.ini", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("kept"), std::filesystem::directory_iterator()), 1);

  // An edit to the target is read through the link.
  WriteFileBytes("kept/real.ini", "[BOT]\nSTOP=1\n");
  EXPECT_EQ(IniFile::Load("SETTINGS/pair.ini").Read("BOT", "STOP"), "1");
}

TEST(IniFile, RefusesWhatCannotBeOneLine) {
  IniFile file;
  EXPECT_THROW(file.Write("SAVE", "KEY", "1\n[BOT]"), std::invalid_argument);
  EXPECT_THROW(file.Write("SAVE", "A=B", "1"), std::invalid_argument);
  EXPECT_THROW(file.Write("SA]VE", "KEY", "1"), std::invalid_argument);
  EXPECT_THROW(file.Write("SAVE", "", "1"), std::invalid_argument);
}

}  // namespace
