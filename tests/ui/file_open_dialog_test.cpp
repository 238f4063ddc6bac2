// The file-open dialog on the scripted desktop over a real DOS view of two temporary host
// directories (drives C and D); the program's current directory starts at C:\COMM.
#include "ui/file_open_dialog.h"

#include <filesystem>
#include <memory>

#include "host_drives.h"
#include "ui_fixture.h"

namespace fs = std::filesystem;
using platform::ScriptedDesktop;

// Each test gets its own pair of temporary drives. The usual course is to queue steps, let run()
// open the dialog, check the screen from inside a step, and then check the result, the buffer and
// the DOS current directory after the dialog has ended.
class FileOpenDialog : public UiFixture {
  protected:
    void SetUp() override {
        // HostDrives copies the services installed at that moment and replaces only their files
        // entry, so whatever the base fixture installs has to be in place first.
        UiFixture::SetUp();
        drives = std::make_unique<HostDrives>();
        driveC_ = drives->driveC;
        driveD_ = drives->driveD;
        dosFiles_ = drives->files.get();
        // COMM already exists, made by HostDrives; create_directories accepts that and adds only
        // SUB.
        fs::create_directories(driveC_ / "COMM" / "SUB");
        touch(driveC_ / "COMM" / "A.ZIP");
        touch(driveC_ / "COMM" / "B.TXT");
        touch(driveC_ / "COMM" / "SESSION.LOG");
        touch(driveC_ / "COMM" / "SUB" / "C.ZIP");
        touch(driveC_ / "COMM" / "SUB" / "OLD.LOG");
        touch(driveD_ / "D.ZIP");
    }

    void TearDown() override {
        // Destroying the drives puts the process's directory back before the temporary trees are
        // removed. dosFiles_ points into this object and must not be used afterwards.
        drives.reset();
        UiFixture::TearDown();
    }

    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return. The parent directory must exist, because a failed open is not reported.
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // Runs the dialog from start; the steps act on the open dialog (after its opening) and may
    // end it. The dialog's procedure state is inspected through the scripted controls.
    bool run(std::string& buffer, std::vector<ScriptedDesktop::ModalAction> steps,
             const std::string& title = "Type FileName to Download") {
        // The steps have to be queued before the call below, which returns only once the dialog
        // has ended. They run in order, each on the state the one before it left.
        for (auto& step : steps) desktop.queueModalAction(std::move(step));
        // True means a name was accepted and buffer now holds its full path; false means the
        // dialog was cancelled and buffer is as it was.
        return ui::openFileDialog(buffer, "FileOpen", title);
    }

    std::string nameField(platform::DialogId d) const {
        return desktop.control(d, ui::file_open::nameField)->text;
    }
    std::vector<std::string> lines(platform::DialogId d, int list) const {
        return desktop.control(d, list)->lines;
    }
    std::string directoryShown(platform::DialogId d) const {
        return desktop.control(d, ui::file_open::directoryText)->text;
    }
    int lineOf(platform::DialogId d, int list, const std::string& text) const {
        // lines() returns a copy, and the reference keeps that one copy alive to the end of the
        // function, so begin() and end() belong to the same vector.
        const auto& all = lines(d, list);
        auto found = std::find(all.begin(), all.end(), text);
        // With the lines [-c-], [-d-], [..] and [SUB], looking for [SUB] gives 3. A missing text
        // gives -1, which tests use to show that an entry is absent.
        return found == all.end() ? -1 : static_cast<int>(found - all.begin());
    }

    static ScriptedDesktop::ModalAction typeAndOk(std::string text) {
        // The text is captured by value because the step runs later, when this function's
        // parameter is gone.
        return [text](ScriptedDesktop& desk, platform::DialogId d) {
            desk.typeText(d, ui::file_open::nameField, text);
            desk.pressControl(d, ui::file_open::okButton);
        };
    }

    std::unique_ptr<HostDrives> drives;
    fs::path driveC_, driveD_;
    // Borrowed from drives, which owns the file system.
    platform::host::DosFileSystem* dosFiles_ = nullptr;
};

TEST_F(FileOpenDialog, OpensOnThePatternWithTheFilesAndTheDirectoriesAndDrivesApart) {
    std::string buffer = "*.ZIP";
    // Shows that the step really ran; its expectations would otherwise be skipped without a
    // failure.
    bool checked = false;
    EXPECT_FALSE(run(buffer, {[&](ScriptedDesktop& desk, platform::DialogId d) {
                         const auto* dialog = desk.dialog(d);
                         EXPECT_EQ(dialog->caption, "Type FileName to Download");
                         EXPECT_EQ(lines(d, ui::file_open::fileList),
                                   std::vector<std::string>{"A.ZIP"});
                         // The pattern filters files only: SUB does not match *.ZIP and is listed
                         // all the same. Drives come first, then the parent, then the
                         // subdirectories.
                         EXPECT_EQ(lines(d, ui::file_open::directoryList),
                                   (std::vector<std::string>{"[-c-]", "[-d-]", "[..]", "[SUB]"}));
                         EXPECT_EQ(directoryShown(d), "c:\\comm");
                         // The name field and the directory text are in lower case, while the
                         // lists keep upper case.
                         EXPECT_EQ(nameField(d), "*.zip");
                         EXPECT_TRUE(desk.control(d, ui::file_open::nameField)->textSelected);
                         EXPECT_EQ(desk.control(d, ui::file_open::nameField)->textLimit, 79);
                         EXPECT_EQ(dialog->focusControl, ui::file_open::nameField);
                         EXPECT_TRUE(desk.control(d, ui::file_open::okButton)->enabled);
                         checked = true;
                         desk.pressControl(d, ui::file_open::cancelButton);
                     }}));
    EXPECT_TRUE(checked);
    // The field showed *.zip, so the unchanged capitals prove that cancelling writes nothing back.
    EXPECT_EQ(buffer, "*.ZIP");
}

TEST_F(FileOpenDialog, ATypedNameIsExpandedGivenThePatternsExtensionAndHandedBackInLowerCase) {
    // Only a name without a dot gets the extension: foo becomes foo.zip, but FOO. keeps its bare
    // dot. Relative parts are resolved against the current directory, and d:bar against that of
    // drive D. Long parts are cut to eight and three characters, so LongFileName.text ends as
    // longfile.tex. Most of these files do not exist, which does not stop them from being
    // accepted.
    const struct {
        const char* typed;
        const char* accepted;
    } cases[] = {
        {"foo", "c:\\comm\\foo.zip"},
        {"foo.txt", "c:\\comm\\foo.txt"},
        {"FOO.", "c:\\comm\\foo."},
        {"a.zip", "c:\\comm\\a.zip"},
        {"d:bar", "d:\\bar.zip"},
        {"..\\x", "c:\\x.zip"},
        {"sub\\y.log", "c:\\comm\\sub\\y.log"},
        {".\\LongFileName.text", "c:\\comm\\longfile.tex"},
        {"\\top", "c:\\top.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The current directory outlives a dialog, so it is set again to keep one case from
        // changing how the next resolves its relative name.
        ASSERT_EQ(dosFiles_->changeDirectory("C:\\COMM"), 0);
        // The buffer is both input and output. Without a fresh pattern the next round would start
        // from the path accepted in this one.
        std::string buffer = "*.ZIP";
        EXPECT_TRUE(run(buffer, {typeAndOk(c.typed)}));
        EXPECT_EQ(buffer, c.accepted);
    }
    EXPECT_EQ(desktop.unansweredModals(), 0);
}

TEST_F(FileOpenDialog, ANameStartingTheDialogIsItsOwnPatternAndHasItsExtension) {
    std::string buffer = "logfile.log";
    EXPECT_TRUE(run(buffer, {[&](ScriptedDesktop& desk, platform::DialogId d) {
                        EXPECT_EQ(nameField(d), "logfile.log");
                        // No such file exists in COMM, so the name used as a pattern matches
                        // nothing. OK still accepts it, untouched, as the name of a file yet to be
                        // made.
                        EXPECT_TRUE(lines(d, ui::file_open::fileList).empty());
                        desk.pressControl(d, ui::file_open::okButton);
                    }},
                    "Select file to OUTPUT log"));
    EXPECT_EQ(buffer, "c:\\comm\\logfile.log");
}

TEST_F(FileOpenDialog, TypingADirectoryMovesIntoItAndKeepsThePattern) {
    std::string buffer = "*.ZIP";
    // An existing directory wins over a file name: sub is entered, whereas foo in the table above
    // became foo.zip. The dialog stays open, so the second step runs on the same one.
    EXPECT_FALSE(run(buffer, {typeAndOk("sub"), [&](ScriptedDesktop& desk, platform::DialogId d) {
                                  EXPECT_EQ(directoryShown(d), "c:\\comm\\sub");
                                  EXPECT_EQ(nameField(d), "*.zip");
                                  EXPECT_EQ(lines(d, ui::file_open::fileList),
                                            std::vector<std::string>{"C.ZIP"});
                                  desk.pressControl(d, ui::file_open::cancelButton);
                              }}));
    EXPECT_EQ(buffer, "*.ZIP");
    // Cancel keeps the directory last listed as the current one.
    EXPECT_EQ(dosFiles_->currentDirectory(), "C:\\COMM\\SUB");
}

TEST_F(FileOpenDialog, ATypedPatternBecomesThePatternThatDirectoryChangesKeep) {
    std::string buffer = "*.ZIP";
    // OK on a text with wildcards lists the files again instead of ending the dialog. From here
    // two patterns matter: *.log filters the list, while the *.ZIP the dialog started with still
    // supplies the default extension.
    EXPECT_TRUE(run(buffer, {typeAndOk("*.log"),
                             [&](ScriptedDesktop& desk, platform::DialogId d) {
                                 EXPECT_EQ(lines(d, ui::file_open::fileList),
                                           std::vector<std::string>{"SESSION.LOG"});
                                 EXPECT_EQ(nameField(d), "*.log");
                                 const int sub = lineOf(d, ui::file_open::directoryList, "[SUB]");
                                 // The last argument makes this a double click, which enters the
                                 // directory at once.
                                 desk.clickListLine(d, ui::file_open::directoryList, sub, true);
                             },
                             [&](ScriptedDesktop& desk, platform::DialogId d) {
                                 EXPECT_EQ(directoryShown(d), "c:\\comm\\sub");
                                 EXPECT_EQ(lines(d, ui::file_open::fileList),
                                           std::vector<std::string>{"OLD.LOG"});
                                 EXPECT_EQ(nameField(d), "*.log");
                                 // A name typed now takes the first pattern's extension.
                                 desk.typeText(d, ui::file_open::nameField, "new");
                                 desk.pressControl(d, ui::file_open::okButton);
                             }}));
    // The list was filtered by *.log to the end, yet new became new.zip.
    EXPECT_EQ(buffer, "c:\\comm\\sub\\new.zip");
}

TEST_F(FileOpenDialog, DotDotMovesToTheParentAndStaysAtTheRoot) {
    std::string buffer = "*.ZIP";
    // The first step goes from C:\COMM up to C:\, and the second tries to go up again from the
    // root.
    EXPECT_FALSE(run(buffer, {typeAndOk("..\\"),
                              [&](ScriptedDesktop&, platform::DialogId d) {
                                  EXPECT_EQ(directoryShown(d), "c:\\");
                                  EXPECT_EQ(nameField(d), "*.zip");
                                  // The root lists no parent.
                                  EXPECT_EQ(lineOf(d, ui::file_open::directoryList, "[..]"), -1);
                                  EXPECT_NE(lineOf(d, ui::file_open::directoryList, "[COMM]"), -1);
                              },
                              typeAndOk("..\\"),
                              [&](ScriptedDesktop& desk, platform::DialogId d) {
                                  EXPECT_EQ(directoryShown(d), "c:\\");
                                  // Going up from the root counts as a move that ends where it
                                  // began, not as an error, so there is no beep.
                                  EXPECT_EQ(desk.beeps(), 0);
                                  desk.pressControl(d, ui::file_open::cancelButton);
                              }}));
    EXPECT_EQ(dosFiles_->currentDirectory(), "C:\\");
}

TEST_F(FileOpenDialog, APatternInAMissingDirectoryBeepsAndKeepsTheText) {
    std::string buffer = "*.ZIP";
    EXPECT_FALSE(
        run(buffer, {typeAndOk("nodir\\*.zip"), [&](ScriptedDesktop& desk, platform::DialogId d) {
                         // The directory part cannot be entered, so the dialog reports it and
                         // changes nothing else: the listing stays on C:\COMM.
                         EXPECT_EQ(desk.beeps(), 1);
                         EXPECT_EQ(nameField(d), "nodir\\*.zip");
                         // With the whole text selected and the focus back on the field, typing
                         // replaces the wrong name.
                         EXPECT_TRUE(desk.control(d, ui::file_open::nameField)->textSelected);
                         EXPECT_EQ(desk.dialog(d)->focusControl, ui::file_open::nameField);
                         EXPECT_EQ(directoryShown(d), "c:\\comm");
                         desk.pressControl(d, ui::file_open::cancelButton);
                     }}));
    EXPECT_EQ(dosFiles_->currentDirectory(), "C:\\COMM");
}

TEST_F(FileOpenDialog, AStartInAMissingDirectoryOpensOnAllFilesHere) {
    // Unlike a bad directory typed later, a bad one in the starting text drops the pattern too:
    // *.ZIP gives way to *.* in the current directory.
    std::string buffer = "C:\\NONE\\*.ZIP";
    EXPECT_FALSE(run(buffer, {[&](ScriptedDesktop& desk, platform::DialogId d) {
                         EXPECT_EQ(nameField(d), "*.*");
                         EXPECT_EQ(lines(d, ui::file_open::fileList),
                                   (std::vector<std::string>{"A.ZIP", "B.TXT", "SESSION.LOG"}));
                         desk.pressControl(d, ui::file_open::cancelButton);
                     }}));
}

TEST_F(FileOpenDialog, AnEmptyNameDisablesOk) {
    std::string buffer = "*.ZIP";
    EXPECT_FALSE(run(buffer, {[&](ScriptedDesktop& desk, platform::DialogId d) {
                         desk.typeText(d, ui::file_open::nameField, "");
                         EXPECT_FALSE(desk.control(d, ui::file_open::okButton)->enabled);
                         // A disabled button refuses the press, and Enter is refused with it. The
                         // dialog must still be open afterwards, since the next lines go on typing
                         // into it.
                         EXPECT_FALSE(desk.pressControl(d, ui::file_open::okButton));
                         EXPECT_FALSE(desk.pressEnter(d));
                         desk.typeText(d, ui::file_open::nameField, "x");
                         EXPECT_TRUE(desk.control(d, ui::file_open::okButton)->enabled);
                         desk.pressControl(d, ui::file_open::cancelButton);
                     }}));
}

TEST_F(FileOpenDialog, ASingleClickShowsTheEntryAndADoubleClickActsOnIt) {
    std::string buffer = "*.ZIP";
    EXPECT_TRUE(run(buffer, {[&](ScriptedDesktop& desk, platform::DialogId d) {
                                 const int sub = lineOf(d, ui::file_open::directoryList, "[SUB]");
                                 // A single click only composes a text from the entry and the
                                 // pattern: [SUB] gives sub\*.zip and [-d-] gives d:*.zip. The
                                 // directory shown does not change.
                                 desk.clickListLine(d, ui::file_open::directoryList, sub, false);
                                 EXPECT_EQ(nameField(d), "sub\\*.zip");
                                 EXPECT_EQ(directoryShown(d), "c:\\comm");
                                 const int drive = lineOf(d, ui::file_open::directoryList, "[-d-]");
                                 desk.clickListLine(d, ui::file_open::directoryList, drive, false);
                                 EXPECT_EQ(nameField(d), "d:*.zip");
                                 // The line number found above still holds, because single clicks
                                 // do not fill the list again.
                                 desk.clickListLine(d, ui::file_open::directoryList, drive, true);
                             },
                             [&](ScriptedDesktop& desk, platform::DialogId d) {
                                 EXPECT_EQ(directoryShown(d), "d:\\");
                                 EXPECT_EQ(lines(d, ui::file_open::fileList),
                                           std::vector<std::string>{"D.ZIP"});
                                 desk.clickListLine(d, ui::file_open::fileList, 0, false);
                                 EXPECT_EQ(nameField(d), "d.zip");
                                 // A double click on a file accepts it as OK would, which ends the
                                 // dialog with the full path.
                                 desk.clickListLine(d, ui::file_open::fileList, 0, true);
                             }}));
    EXPECT_EQ(buffer, "d:\\d.zip");
}

TEST_F(FileOpenDialog, EnterWithTheFocusInTheDirectoriesListMovesIntoTheSelectedDirectory) {
    std::string buffer = "*.ZIP";
    EXPECT_FALSE(run(buffer, {[&](ScriptedDesktop& desk, platform::DialogId d) {
                                  const int sub = lineOf(d, ui::file_open::directoryList, "[SUB]");
                                  desk.clickListLine(d, ui::file_open::directoryList, sub, false);
                                  // The click left the focus in the list with [SUB] selected, so
                                  // Enter acts on that entry as a double click would.
                                  EXPECT_TRUE(desk.pressEnter(d));
                              },
                              [&](ScriptedDesktop& desk, platform::DialogId d) {
                                  EXPECT_EQ(directoryShown(d), "c:\\comm\\sub");
                                  desk.pressControl(d, ui::file_open::cancelButton);
                              }}));
}

// These are plain string functions, so no desktop or drives are needed.
TEST(FileOpenPaths, FilePartsExtensionsAndFullPaths) {
    EXPECT_EQ(ui::file_open::filePart("C:\\COMM\\*.ZIP"), "*.ZIP");
    // A drive's colon ends the directory part just as a backslash does.
    EXPECT_EQ(ui::file_open::filePart("D:X.TXT"), "X.TXT");
    EXPECT_EQ(ui::file_open::filePart("name"), "name");
    EXPECT_EQ(ui::file_open::extensionOf("*.ZIP"), ".ZIP");
    // The dot in A.B belongs to a directory and must not be taken for the start of an extension.
    EXPECT_EQ(ui::file_open::extensionOf("C:\\A.B\\NAME"), "");
    EXPECT_EQ(ui::file_open::extensionOf("logfile.log"), ".log");
}

TEST_F(FileOpenDialog, OddTypedTextNeitherCrashesNorLeavesTheDrives) {
    // The test does not fix which of these are accepted. It checks only what has to hold either
    // way: a bounded full path or an untouched buffer, and a current directory on C or D.
    const char* typed[] = {":",        "\\",           "..",           "a:b:c",
                           "*",        "???",          "c:\\..\\..\\", "q:*.zip",
                           "sub\\\\x", "\x01\x02name", "a.b.c.d",      "*.*.*"};
    for (const char* text : typed) {
        SCOPED_TRACE(text);
        ASSERT_EQ(dosFiles_->changeDirectory("C:\\COMM"), 0);
        std::string buffer = "*.ZIP";
        // Typed and OK; a dialog that stays open is then cancelled.
        const bool accepted = run(buffer, {[text](ScriptedDesktop& desk, platform::DialogId d) {
                                      desk.typeText(d, ui::file_open::nameField, text);
                                      desk.pressControl(d, ui::file_open::okButton);
                                      // Once OK has ended the dialog its result is set, and Cancel
                                      // must not be pressed over it.
                                      if (!desk.dialog(d)->modalResult)
                                          desk.pressControl(d, ui::file_open::cancelButton);
                                  }});
        EXPECT_EQ(desktop.unansweredModals(), 0);
        if (accepted) {
            EXPECT_LE(buffer.size(), ui::file_open::specLimit);
            // The shortest text that passes is a drive root such as c:\, three characters long.
            EXPECT_TRUE(buffer.size() >= 3 && buffer[1] == ':' && buffer[2] == '\\') << buffer;
        } else {
            EXPECT_EQ(buffer, "*.ZIP");
        }
        const std::string current = dosFiles_->currentDirectory();
        EXPECT_TRUE(current.starts_with("C:\\") || current.starts_with("D:\\")) << current;
    }
    // The typed text is 40 + 1 + 200 = 241 characters, far beyond the field's limit of 79. It must
    // still be accepted, with the result inside specLimit.
    std::string longName(200, 'x');
    std::string buffer = "*.ZIP";
    EXPECT_TRUE(run(buffer, {typeAndOk(std::string(40, 'a') + "\\" + longName)}));
    EXPECT_LE(buffer.size(), ui::file_open::specLimit);
}
