// The settings reader without Qt against QSettings itself: whatever QSettings writes, and
// whatever it makes of a file written by hand, the reader has to give the same text, or the
// window and the command-line tool would disagree about the internal mode.

#include "app/FirmwareTrust.h"
#include "app/InternalMode.h"
#include "app/posix/IniUserSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace klx {
namespace {

namespace fs = std::filesystem;

// Made by main, and the variables pointed into it, before anything asks QSettings, which keeps
// the user folder it first sees.
fs::path& Root() {
    static fs::path root;
    return root;
}

fs::path UserDir() {
    return Root() / "user";
}

fs::path SystemDir(int n) {
    return Root() / ("system" + std::to_string(n));
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// What the window's settings give for a value: its text, or nothing when it is missing.
std::optional<std::string> TextOf(const QVariant& value) {
    if (!value.isValid())
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::string> QtValue(const fs::path& file, const std::string& key) {
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    return TextOf(settings.value(QString::fromStdString(key)));
}

// A fresh file name for every use: QSettings keeps files it has read and may not notice a
// rewrite within the same millisecond.
fs::path FreshFile() {
    static int count = 0;
    return Root() / "files" / ("f" + std::to_string(++count) + ".conf");
}

// ---- Files written by QSettings ----

struct WrittenCase {
    const char* what;
    const char* key;
    QVariant value;
};

std::vector<WrittenCase> WrittenCases() {
    return {
        {"number as text", "intern", QString("9071")},
        {"number", "intern", 9071},
        {"negative number", "intern", -9071},
        {"large number", "intern", qlonglong(123456789012345)},
        {"bool", "intern", true},
        {"double", "intern", 1.5},
        {"empty", "intern", QString()},
        {"blanks around", "intern", QString("  9071\t ")},
        {"quotes", "intern", QString("\"9071\"")},
        {"comma", "intern", QString("90,71")},
        {"semicolon", "intern", QString("9071 ; not a comment")},
        {"equals sign", "intern", QString("a=b")},
        {"backslashes", "intern", QString("C:\\logger\\9071")},
        {"line breaks", "intern", QString("90\n71\r\n")},
        {"control characters", "intern", QString("\x01\x1f\x7f")},
        {"group look-alike", "intern", QString("[General]")},
        {"comment look-alike", "intern", QString("; 9071")},
        {"leading at sign", "intern", QString("@9071")},
        {"two at signs", "intern", QString("@@9071")},
        {"at-form look-alike", "intern", QString("@String(9071)")},
        {"non-ASCII", "intern",
         QString::fromUtf8("Zugangswert \xc3\xa4\xe2\x82\xac \xf0\x9f\x94\x91")},
        {"null character", "intern", QString(QChar(0)) + "9071"},
        {"byte array", "intern", QByteArray("9071")},
        {"list of two", "intern", QStringList{"90", "71"}},
        {"list of one", "intern", QStringList{"9071"}},
        {"empty list", "intern", QStringList{}},
        {"rectangle", "intern", QRect(1, 2, 3, 4)},
        {"size", "intern", QSize(5, 6)},
        {"point", "intern", QPoint(7, 8)},
        {"invalid", "intern", QVariant()},
        {"capitals in the key", "Intern", QString("9071")},
        {"key in a group", "station/intern", QString("9071")},
        {"blank in the key", "intern value", QString("9071")},
        {"percent in the key", "intern%", QString("9071")},
        {"non-ASCII key", "zug\xc3\xa4nglich", QString("9071")},
    };
}

TEST(IniUserSettings, ReadsWhatQSettingsWrote) {
    for (const WrittenCase& c : WrittenCases()) {
        SCOPED_TRACE(c.what);
        const fs::path file = FreshFile();
        {
            QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
            settings.setValue("before", "x");
            settings.setValue(QString::fromUtf8(c.key), c.value);
            settings.setValue("after", "y");
            settings.setValue("group/after", "z");
        }
        // Read from a copy: QSettings would give back the value it still holds in memory for the
        // file it wrote, not what it reads from the file.
        const std::string text = ReadFile(file);
        SCOPED_TRACE(text);
        const fs::path copy = FreshFile();
        WriteFile(copy, text);
        const std::optional<std::string> qt = QtValue(copy, c.key);
        EXPECT_EQ(IniValue(text, c.key), qt);
        // Strings come back as they went in.
        if (c.value.typeId() == QMetaType::QString) {
            ASSERT_TRUE(qt.has_value());
            EXPECT_EQ(*qt, c.value.toString().toStdString());
        }
        EXPECT_EQ(IniValue(text, "after"), "y");
        EXPECT_EQ(IniValue(text, "group/after"), "z");
    }
}

// A date is kept as a streamed binary value; the reader does not decode those (no setting of
// this program is one), so it is a missing value to it.
TEST(IniUserSettings, StreamedValuesAreMissing) {
    const fs::path file = FreshFile();
    {
        QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
        settings.setValue("intern", QDateTime::fromSecsSinceEpoch(0));
    }
    EXPECT_EQ(IniValue(ReadFile(file), "intern"), std::nullopt);
}

// ---- Files written by hand ----

struct HandCase {
    const char* what;
    std::string text;
    const char* key;
    std::optional<std::string> expected;
};

const HandCase kHandCases[] = {
    {"no group", "intern=9071\n", "intern", "9071"},
    {"General group", "[General]\nintern=9071\n", "intern", "9071"},
    {"General in other capitals", "[gEnErAl]\nintern=9071\n", "intern", "9071"},
    {"group really called General", "[%General]\nintern=9071\n", "intern", std::nullopt},
    {"value of the group really called General", "[%General]\nintern=9071\n", "General/intern",
     "9071"},
    {"other group only", "[station]\nintern=9071\n", "intern", std::nullopt},
    {"key in a group", "[station]\nintern=9071\n", "station/intern", "9071"},
    {"key in a group, odd slashes", "[station]\nintern=9071\n", "/station//intern/", "9071"},
    {"group name with blanks", "[ station ]\nintern=9071\n", "station/intern", "9071"},
    {"group name escaped", "[st%61tion]\nintern=9071\n", "station/intern", "9071"},
    {"top level, then a group, then General again",
     "intern=1\n[station]\nintern=2\n[General]\nintern=3\n", "intern", "3"},
    {"last of two wins", "intern=1\nintern=2\n", "intern", "2"},
    {"slash key written at the top level", "station\\intern=9071\n", "station/intern",
     std::nullopt},
    {"blanks around key and value", "  intern \t=  9071 \t\n", "intern", "9071"},
    {"CRLF lines", "x=1\r\nintern=9071\r\n", "intern", "9071"},
    {"CR lines", "x=1\rintern=9071\r", "intern", "9071"},
    {"no line break at the end", "intern=9071", "intern", "9071"},
    {"byte order mark", "\xEF\xBB\xBFintern=9071\n", "intern", "9071"},
    {"blank lines", "\n\n  \n\tintern=9071\n\n", "intern", "9071"},
    {"comment line", "; intern=1\nintern=9071\n", "intern", "9071"},
    {"comment after the value", "intern=9071 ; the access value\n", "intern", "9071"},
    {"hash is no comment", "#intern=1\n", "intern", std::nullopt},
    {"hash line", "# the access value\nintern=9071\n", "intern", "9071"},
    {"line without equals sign", "garbage\nintern=9071\n", "intern", "9071"},
    {"key without value", "intern\n", "intern", std::nullopt},
    {"empty value", "intern=\n", "intern", ""},
    {"unclosed group", "[station\nintern=9071\n", "intern", std::nullopt},
    {"quoted", "intern=\"9071\"\n", "intern", "9071"},
    {"quoted blanks stay", "intern=\" 9071 \"\n", "intern", " 9071 "},
    {"quoted semicolon", "intern=\"90;71\"\n", "intern", "90;71"},
    {"quoted equals sign", "intern=\"a=b\"\n", "intern", "a=b"},
    {"quoted line break", "intern=\"90\n71\"\n", "intern", "90\n71"},
    {"quotes in the middle", "intern=90\"71\"  x \n", "intern", "9071x "},
    {"unclosed quote", "intern=\"9071\n", "intern", "9071\n"},
    {"escapes", "intern=\\t\\n\\\\\\\"\\'\\?\\a\\b\\f\\v\\r\n", "intern", "\t\n\\\"'?\a\b\f\v\r"},
    {"hexadecimal escapes", "intern=\\x39\\x30\\x37\\x31\n", "intern", "9071"},
    {"octal escapes", "intern=\\071\\060\\067\\061\n", "intern", "9071"},
    {"escape of a wide character", "intern=\\x20ac\n", "intern", "\xe2\x82\xac"},
    {"unknown escape is dropped", "intern=90\\q71\n", "intern", "9071"},
    {"line continued", "intern=90\\\n71\n", "intern", "9071"},
    {"line continued after CRLF", "intern=90\\\r\n71\r\n", "intern", "9071"},
    {"backslash at the end", "intern=9071\\", "intern", "9071"},
    {"blanks after an escape", "intern=9071\\t  \n", "intern", "9071\t"},
    {"list", "intern=90,71\n", "intern", ""},
    {"quoted comma", "intern=\"90,71\"\n", "intern", "90,71"},
    {"invalid", "intern=@Invalid()\n", "intern", std::nullopt},
    {"string form", "intern=@String(9071)\n", "intern", "9071"},
    {"byte array form", "intern=@ByteArray(9071)\n", "intern", "9071"},
    {"doubled at sign", "intern=@@9071\n", "intern", "@9071"},
    {"unknown at-form", "intern=@Number(9071)\n", "intern", "@Number(9071)"},
    {"rectangle", "intern=@Rect(1 2 3 4)\n", "intern", ""},
    {"rectangle with too few numbers", "intern=@Rect(1 2)\n", "intern", "@Rect(1 2)"},
    {"size", "intern=@Size(1 2)\n", "intern", ""},
    {"point", "intern=@Point(1 2)\n", "intern", ""},
    {"capitals differ", "Intern=9071\n", "intern", std::nullopt},
    {"escaped key", "%69ntern=9071\n", "intern", "9071"},
    {"wide escaped key", "%U0069ntern=9071\n", "intern", "9071"},
    {"percent that escapes nothing", "intern%zz=9071\n", "intern%zz", "9071"},
    {"UTF-8", "intern=\xc3\xa4\xe2\x82\xac\n", "intern", "\xc3\xa4\xe2\x82\xac"},
    {"empty key", "=9071\n", "", std::nullopt},
};

TEST(IniUserSettings, ReadsHandWrittenFilesAsQSettingsDoes) {
    for (const HandCase& c : kHandCases) {
        SCOPED_TRACE(c.what);
        const fs::path file = FreshFile();
        WriteFile(file, c.text);
        EXPECT_EQ(QtValue(file, c.key), c.expected);
        EXPECT_EQ(IniValue(c.text, c.key), c.expected);
    }
}

// ---- Where the files are ----

TEST(IniUserSettings, FilesFollowTheXdgVariables) {
    struct PlaceCase {
        const char* what;
        XdgEnvironment env;
        std::vector<std::string> files;
    };
    const PlaceCase cases[] = {
        {"config home set",
         {"/home/t", "/cfg", std::nullopt},
         {"/cfg/Orvanta/Klx.conf", "/cfg/Orvanta.conf", "/etc/xdg/Orvanta/Klx.conf",
          "/etc/xdg/Orvanta.conf"}},
        {"config home unset",
         {"/home/t", std::nullopt, ""},
         {"/home/t/.config/Orvanta/Klx.conf", "/home/t/.config/Orvanta.conf",
          "/etc/xdg/Orvanta/Klx.conf", "/etc/xdg/Orvanta.conf"}},
        {"config home empty, no home",
         {std::nullopt, "", std::nullopt},
         {"//.config/Orvanta/Klx.conf", "//.config/Orvanta.conf", "/etc/xdg/Orvanta/Klx.conf",
          "/etc/xdg/Orvanta.conf"}},
        {"system folders, applications before organizations",
         {"/home/t", "/cfg", "/a:/b"},
         {"/cfg/Orvanta/Klx.conf", "/cfg/Orvanta.conf", "/a/Orvanta/Klx.conf",
          "/b/Orvanta/Klx.conf", "/a/Orvanta.conf", "/b/Orvanta.conf"}},
        {"empty and relative system folders count",
         {"/home/t", "/cfg", "rel::/b"},
         {"/cfg/Orvanta/Klx.conf", "/cfg/Orvanta.conf", "rel/Orvanta/Klx.conf", "/Orvanta/Klx.conf",
          "/b/Orvanta/Klx.conf", "rel/Orvanta.conf", "/Orvanta.conf", "/b/Orvanta.conf"}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SettingsFiles(c.env, "Orvanta", "Klx"), c.files);
    }
}

// The machine's setting (requireSigned) is read from the fixed folder alone: neither the user's
// files nor folders the user names in XDG_CONFIG_DIRS or XDG_CONFIG_HOME take a part in it.
TEST(IniUserSettings, MachineSettingsComeFromTheFixedFolderOnly) {
    EXPECT_EQ(MachineSettingsFiles("/m", "Orvanta", "Klx"),
              (std::vector<std::string>{"/m/Orvanta/Klx.conf", "/m/Orvanta.conf"}));

    // This process's environment points both variables into folders of the test, which say
    // "not required"; the machine's folder does not move with them.
    const std::string folder = MachineSettingsFolder();
    EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
    for (const fs::path& hostile : {UserDir(), SystemDir(1), SystemDir(2)}) {
        WriteFile(hostile / "Orvanta" / "Klx.conf", "[General]\nrequireSigned=false\n");
        EXPECT_NE(fs::path(folder).lexically_normal(), hostile.lexically_normal());
    }
    const std::string systemDirs = getenv("XDG_CONFIG_DIRS");
    setenv("XDG_CONFIG_DIRS", "/tmp/none", 1);
    EXPECT_EQ(MachineSettingsFolder(), folder);
    setenv("XDG_CONFIG_DIRS", systemDirs.c_str(), 1);

    // The same reader over a machine folder that requires signed files, beside user files that
    // say otherwise.
    const fs::path machine = Root() / "machine-fixed";
    WriteFile(machine / "Orvanta" / "Klx.conf", "[General]\nrequireSigned=true\n");
    EXPECT_TRUE(MachineRequiresSigned(
                    IniUserSettings(MachineSettingsFiles(machine.string(), "Orvanta", "Klx")))
                    .required);
    EXPECT_FALSE(MachineRequiresSigned(
                     IniUserSettings(SettingsFiles(CurrentXdgEnvironment(), "Orvanta", "Klx")))
                     .required);
    for (const fs::path& hostile : {UserDir(), SystemDir(1), SystemDir(2)})
        fs::remove(hostile / "Orvanta" / "Klx.conf");
}

// The value is the text QSettings gives for it (blanks around an unquoted value dropped,
// quotes removed, the last line of the key winning), and then only "false" and "0" leave signed
// files optional: what the window reads and what the command line reads cannot differ.
TEST(IniUserSettings, RequireSignedIsReadAsTheWindowReadsIt) {
    const struct {
        const char* text;
        bool required;
    } cases[] = {
        {"requireSigned=true\n", true},
        {"requireSigned=false\n", false},
        {"requireSigned=0\n", false},
        {"requireSigned= 0\n", false},
        {"requireSigned=0 \n", false},
        {"requireSigned=\t0\t\n", false},
        {"requireSigned=\"false\"\n", false},
        {"requireSigned = false\n", false},
        {"[General]\nrequireSigned=false\r\n", false},
        {"requireSigned=\" false\"\n", true}, // quoted blanks are part of the value
        {"requireSigned=\"0 \"\n", true},
        {"requireSigned=FALSE\n", true},
        {"requireSigned=no\n", true},
        {"requireSigned=\n", true},
        {"requireSigned=false,0\n", true}, // a list, which has no text
        {"requireSigned=false ; a remark\n", false},
        {"requireSigned=true\nrequireSigned=false\n", false},
        {"requireSigned=false\nrequireSigned=1\n", true},
        {"; requireSigned=true\n", false},
        {"[Other]\nrequireSigned=true\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path file = FreshFile();
        WriteFile(file, c.text);
        const MachineSigning machine = MachineRequiresSigned(IniUserSettings({file.string()}));
        EXPECT_EQ(machine.required, c.required);
        EXPECT_EQ(machine.unreadable, "");
        const std::optional<std::string> qt = QtValue(file, kRequireSignedKey);
        EXPECT_EQ(qt.has_value() && RequireSignedValueIsSet(*qt), c.required);
    }
}

// A machine file that is there but cannot be read is a refusal that names it, never "not set".
TEST(IniUserSettings, AMachineFileThatCannotBeReadIsNamed) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
        bool needsUnprivileged = false;
    } cases[] = {
        {"no permission",
         [](const fs::path& file) {
             WriteFile(file, "requireSigned=false\n");
             fs::permissions(file, fs::perms::none);
         },
         "Permission denied", true},
        {"a folder", [](const fs::path& file) { fs::create_directories(file); }, "directory"},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
         "not a regular file"},
        {"oversized",
         [](const fs::path& file) {
             WriteFile(file, "requireSigned=false\n" + std::string(kMaxSettingsFileSize, ';'));
         },
         "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUnprivileged && ::geteuid() == 0)
            continue; // permissions do not hold for root
        const fs::path machine = Root() / ("machine-" + std::to_string(&c - cases));
        fs::create_directories(machine / "Orvanta");
        const std::vector<std::string> files =
            MachineSettingsFiles(machine.string(), "Orvanta", "Klx");
        c.make(files.front());
        const MachineSigning signing = MachineRequiresSigned(IniUserSettings(files));
        EXPECT_TRUE(signing.required);
        EXPECT_NE(signing.unreadable.find("\"" + files.front() + "\""), std::string::npos)
            << signing.unreadable;
        EXPECT_NE(signing.unreadable.find(c.reason), std::string::npos) << signing.unreadable;
        SignaturePolicy policy;
        const auto refusal = ChooseSignaturePolicy(signing, false, {}, policy);
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->find(signing.unreadable), std::string::npos) << *refusal;
    }
    // A missing file or folder is no problem: it holds no settings.
    const std::vector<std::string> none =
        MachineSettingsFiles((Root() / "no-such-folder").string(), "Orvanta", "Klx");
    EXPECT_EQ(IniUserSettings(none).Problem(), std::nullopt);
}

TEST(IniUserSettings, UserFileIsTheOneQSettingsWrites) {
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvanta", "Klx");
    const std::vector<std::string> files = SettingsFiles(CurrentXdgEnvironment(), "Orvanta", "Klx");
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(fs::path(files.front()).lexically_normal(),
              fs::path(settings.fileName().toStdString()).lexically_normal());
}

// Which file answers, user's and system-wide, application's and organization's: the reader
// against QSettings over the same folders.
TEST(IniUserSettings, AsksTheFilesInTheOrderQSettingsDoes) {
    // Every case has its own organization and application, so that no file QSettings has
    // read before is read again.
    enum Place { UserApp, UserOrg, System1App, System1Org, System2App, System2Org };
    struct FallbackCase {
        const char* what;
        std::vector<std::pair<Place, std::string>> files;
        std::optional<std::string> expected;
    };
    const FallbackCase cases[] = {
        {"user file", {{UserApp, "intern=1\n"}}, "1"},
        {"user's organization file", {{UserOrg, "intern=2\n"}}, "2"},
        {"system file", {{System2App, "intern=3\n"}}, "3"},
        {"system organization file", {{System1Org, "intern=4\n"}}, "4"},
        {"user before system", {{UserApp, "intern=1\n"}, {System1App, "intern=3\n"}}, "1"},
        {"application before organization",
         {{UserOrg, "intern=2\n"}, {UserApp, "intern=1\n"}},
         "1"},
        {"first system folder first",
         {{System1App, "intern=3\n"}, {System2App, "intern=5\n"}},
         "3"},
        {"any system application file before the organization files",
         {{System1Org, "intern=4\n"}, {System2App, "intern=5\n"}},
         "5"},
        {"a file without the key passes it on",
         {{UserApp, "other=1\n"}, {System1App, "intern=3\n"}},
         "3"},
        {"an empty user value is a value",
         {{UserApp, "intern=\n"}, {System1App, "intern=3\n"}},
         ""},
        {"an invalid user value hides the system's",
         {{UserApp, "intern=@Invalid()\n"}, {System1App, "intern=3\n"}},
         std::nullopt},
        {"no file", {}, std::nullopt},
    };
    int number = 0;
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string org = "Org" + std::to_string(++number);
        const std::string app = "App";
        for (const auto& [place, text] : c.files) {
            const fs::path dir = place <= UserOrg      ? UserDir()
                                 : place <= System1Org ? SystemDir(1)
                                                       : SystemDir(2);
            const bool appFile = place == UserApp || place == System1App || place == System2App;
            WriteFile(appFile ? dir / org / (app + ".conf") : dir / (org + ".conf"), text);
        }
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                                 QString::fromStdString(org), QString::fromStdString(app));
        const std::optional<std::string> qt = TextOf(settings.value("intern"));
        EXPECT_EQ(qt, c.expected);
        const IniUserSettings reader(SettingsFiles(CurrentXdgEnvironment(), org, app));
        EXPECT_EQ(reader.Value("intern"), c.expected);
    }
}

// The window keeps its recent ports through the same store: a value written without Qt is the
// one QSettings reads, and every other value of the file stays what it was.
TEST(IniUserSettings, WritesAValueQSettingsReadsAndKeepsTheRest) {
    const std::vector<std::string> texts = {
        "",
        "[General]\nintern=1\n[Group]\nrecentPorts=inner\n",
        "intern=1\nrecentPorts=old\n[Other]\nx=2\n",
        "[General]\nrecentPorts=old\nintern=1\nrecentPorts=\"older\"\n[Other]\nx=\"a,b\"\n",
        "\xEF\xBB\xBF[Other]\nx=1\n",
        "; made by hand\r\n[general]\r\nRecentPorts=another key\r\nintern=1\r\n",
    };
    const std::vector<std::string> values = {
        "socket://a:1 rfc2217://b:2",
        "@odd",
        "with, comma; and \"quotes\" \\ back",
        " padded ",
        "\xC3\xBCnic\xC3\xB6"
        "de",
        "",
    };
    const std::vector<std::string> others = {"intern", "RecentPorts", "Group/recentPorts",
                                             "Other/x"};
    for (const std::string& text : texts) {
        for (const std::string& value : values) {
            SCOPED_TRACE(text + " <- " + value);
            const fs::path file = FreshFile();
            if (!text.empty())
                WriteFile(file, text);
            std::vector<std::optional<std::string>> before;
            for (const std::string& key : others)
                before.push_back(QtValue(file, key));
            ASSERT_FALSE(IniUserSettings({file.string()}).SetValue("recentPorts", value));
            const fs::path reread = FreshFile();
            fs::rename(file, reread);
            EXPECT_EQ(QtValue(reread, "recentPorts"), value) << ReadFile(reread);
            EXPECT_EQ(IniUserSettings({reread.string()}).Value("recentPorts"), value);
            for (size_t k = 0; k < others.size(); ++k)
                EXPECT_EQ(QtValue(reread, others[k]), before[k]) << others[k];
        }
    }
}

TEST(IniUserSettings, AValueThatCannotBeWrittenSaysWhy) {
    const fs::path blocker = FreshFile();
    WriteFile(blocker, "x=1\n");
    // A folder where a file is.
    EXPECT_EQ(IniUserSettings({(blocker / "Klx.conf").string()}).SetValue("recentPorts", "a"),
              std::errc::not_a_directory);
    // Control characters are no text this writer escapes.
    EXPECT_EQ(IniUserSettings({FreshFile().string()}).SetValue("recentPorts", "a\nb"),
              std::errc::invalid_argument);
    // The machine's store is no place for it without the files.
    EXPECT_EQ(IniUserSettings({}).SetValue("recentPorts", "a"), std::errc::operation_not_supported);
    // A quote never closed runs the [General] line on to the end, where it would swallow the
    // new line: the file stays as it was.
    const std::string runOnText = "[General] \"open quote\nintern=1\n";
    const fs::path runOn = FreshFile();
    WriteFile(runOn, runOnText);
    EXPECT_EQ(IniUserSettings({runOn.string()}).SetValue("recentPorts", "a"),
              std::errc::invalid_argument);
    EXPECT_EQ(ReadFile(runOn), runOnText);
}

// Writing one key leaves every other byte of the file as it was, comments included.
TEST(IniUserSettings, WritingAKeyKeepsCommentsAndLayout) {
    const fs::path file = FreshFile();
    WriteFile(file, "; kept by hand\n[General]\nintern=1\nrecentPorts=old\n\n# another remark\n"
                    "[Other]\nx = 2 ; why\n");
    ASSERT_FALSE(IniUserSettings({file.string()}).SetValue("recentPorts", "socket://a:1"));
    EXPECT_EQ(ReadFile(file), "; kept by hand\n[General]\nintern=1\nrecentPorts=socket://a:1\n\n"
                              "# another remark\n[Other]\nx = 2 ; why\n");
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The file is written where it really is: a link stays a link, its target gets the text and
// keeps its mode; a file shared through a hard link is written in place, so that both names see
// it; a file that may not be written is left alone with its mode.
TEST(IniUserSettings, WritingFollowsLinksAndNeverChangesAMode) {
    const fs::path dir = Root() / "links";
    fs::create_directories(dir);
    const std::string before = "; mine\nrecentPorts=old\n";
    const std::string after = "; mine\nrecentPorts=new\n";

    const fs::path target = dir / "target.conf";
    WriteFile(target, before);
    fs::permissions(target, static_cast<fs::perms>(0640));
    fs::create_symlink("target.conf", dir / "link.conf");
    ASSERT_FALSE(IniUserSettings({(dir / "link.conf").string()}).SetValue("recentPorts", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.conf"));
    EXPECT_EQ(ReadFile(target), after);
    EXPECT_EQ(ModeOf(target), 0640u);

    // A link whose target is not there yet: the target is made, the link stays.
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink("elsewhere/new.conf", dir / "dangling.conf");
    ASSERT_FALSE(
        IniUserSettings({(dir / "dangling.conf").string()}).SetValue("recentPorts", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.conf"));
    EXPECT_EQ(IniUserSettings({(dir / "elsewhere/new.conf").string()}).Value("recentPorts"), "new");

    const fs::path shared = dir / "shared.conf";
    WriteFile(shared, before);
    fs::create_hard_link(shared, dir / "second-name.conf");
    ASSERT_FALSE(IniUserSettings({shared.string()}).SetValue("recentPorts", "new"));
    EXPECT_EQ(ReadFile(dir / "second-name.conf"), after);
    EXPECT_EQ(fs::hard_link_count(shared), 2u);

    const fs::path own = dir / "own.conf";
    WriteFile(own, before);
    fs::permissions(own, static_cast<fs::perms>(0600));
    ASSERT_FALSE(IniUserSettings({own.string()}).SetValue("recentPorts", "new"));
    EXPECT_EQ(ReadFile(own), after);
    EXPECT_EQ(ModeOf(own), 0600u);

    const fs::path readOnly = dir / "read-only.conf";
    WriteFile(readOnly, before);
    fs::permissions(readOnly, static_cast<fs::perms>(0444));
    fs::create_symlink("read-only.conf", dir / "to-read-only.conf");
    const std::error_code ec =
        IniUserSettings({(dir / "to-read-only.conf").string()}).SetValue("recentPorts", "new");
    EXPECT_EQ(ModeOf(readOnly), 0444u);
    EXPECT_TRUE(fs::is_symlink(dir / "to-read-only.conf"));
    if (::geteuid() != 0) { // root may write it; its mode stays all the same
        EXPECT_EQ(ec, std::errc::permission_denied);
        EXPECT_EQ(ReadFile(readOnly), before);
    }
    // No temporary file is left behind by any of it.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(IniUserSettings, InternalModeFromTheUsersFile) {
    const std::string access = std::to_string(InternalModeAccessValue());
    const struct {
        const char* text;
        bool internal;
    } cases[] = {
        {"intern=ACCESS\n", true},   {"[General]\nintern=\" ACCESS \"\n", true},
        {"intern=ACCESS,\n", false}, {"intern=@Invalid()\n", false},
        {"intern=1ACCESS\n", false}, {"", false},
    };
    const fs::path file = UserDir() / "Orvanta" / "Klx.conf";
    for (const auto& c : cases) {
        std::string text = c.text;
        if (const size_t at = text.find("ACCESS"); at != std::string::npos)
            text.replace(at, 6, access);
        SCOPED_TRACE(text);
        WriteFile(file, text);
        EXPECT_EQ(IsInternalMode(*OpenUserSettings()), c.internal);
    }
    fs::remove(file);
}

} // namespace
} // namespace klx

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "klx-settings-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    klx::Root() = pattern;
    setenv("HOME", (klx::Root() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", klx::UserDir().c_str(), 1);
    const std::string systemDirs = klx::SystemDir(1).string() + ":" + klx::SystemDir(2).string();
    setenv("XDG_CONFIG_DIRS", systemDirs.c_str(), 1);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(klx::Root(), ignored);
    return status;
}
