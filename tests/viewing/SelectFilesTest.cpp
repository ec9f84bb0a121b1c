// The selection entry: which dialog each setting and kind gets, what the system dialogs give back, the
// settings file of the own dialog, and the dialog's rules that need no window.
#include "viewing/SelectFiles.h"

#include "common/AppFolders.h"
#include "common/LanguageTexts.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Three types in a fixed order, so 2 is the last valid index (TIFF) and 7 lies outside the list.
// ALS_ALL_FILES is a language key that FileTypeNameText translates, while JPEG and TIFF pass
// through it as they stand.
TFormSelectImage_OwnerInfo ImageInfo(const QString& start) {
    TFormSelectImage_OwnerInfo info;
    info.FileTypes = {{"ALS_ALL_FILES", "*.*"}, {"JPEG", "*.jpg;*.jpeg"}, {"TIFF", "*.tif;*.tiff"}};
    info.StartFolder = start;
    info.ShowImageInfo = true;
    return info;
}

} // namespace

// The route depends on both inputs, the mode on the kind alone. Saving goes to the own dialog even
// when system dialogs are switched on. Both open kinds share mode 0, so they also share what the
// settings file keeps under that mode.
TEST(SelectFiles, EachSettingAndKindGetsItsDialog) {
    const struct {
        bool system;
        TSelectFilesKind kind;
        TSelectRoute route;
        int mode;
    } cases[] = {
        {true, sfkOpen, TSelectRoute::System, 0},         {true, sfkOpenMultiple, TSelectRoute::System, 0},
        {true, sfkSelectFolder, TSelectRoute::System, 1}, {true, sfkSave, TSelectRoute::Own, 2},
        {false, sfkOpen, TSelectRoute::Own, 0},           {false, sfkOpenMultiple, TSelectRoute::Own, 0},
        {false, sfkSelectFolder, TSelectRoute::Own, 1},   {false, sfkSave, TSelectRoute::Own, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectFilesRoute(c.system, c.kind), c.route) << c.system << " " << c.kind;
        EXPECT_EQ(SelectDialogMode(c.kind), c.mode) << c.kind;
    }
}

// Each case runs SelectFiles against a live modal dialog, reads how it was set up and then
// confirms it. Saving has no case here because its route does not lead to a system dialog.
TEST(SelectFiles, TheSystemDialogsAskForWhatTheKindNeeds) {
    QTemporaryDir dir;
    ASSERT_TRUE(ovtest::writeFile(dir.path() + "/1.jpg", "x"));
    ASSERT_TRUE(ovtest::writeFile(dir.path() + "/2.jpg", "x"));
    // The setting is global and outlives this test, so the old value goes back in the last
    // statement. A return added between the two would leave the tests that follow on system
    // dialogs.
    const bool before = UseSystemDialogs;
    UseSystemDialogs = true;
    struct Case {
        TSelectFilesKind kind;
        int filterIndex;
        QFileDialog::FileMode mode;
        int shownType; // the type preselected; -1 for the folder dialog
        QString typed;
        QStringList results;
    };
    // The inputs differ on purpose. FilterIndex 7 is past the three types and has to come back as
    // 0. The two quoted names are typed in reverse order, and the results must keep that order.
    // The folder case types nothing and gets the start folder itself.
    const Case cases[] = {
        {sfkOpen, 2, QFileDialog::ExistingFile, 2, "1.jpg", {dir.path() + "/1.jpg"}},
        {sfkOpenMultiple,
         7,
         QFileDialog::ExistingFiles,
         0,
         "\"2.jpg\" \"1.jpg\"",
         {dir.path() + "/2.jpg", dir.path() + "/1.jpg"}},
        {sfkSelectFolder, 0, QFileDialog::Directory, -1, QString(), {dir.path()}},
    };
    for (const Case& c : cases) {
        TFormSelectImage_OwnerInfo info = ImageInfo(dir.path());
        info.FilterIndex = c.filterIndex;
        // No case expects AnyFile, so the mode check fails if the callback below never reaches the
        // dialog.
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QString filter, title, folder;
        // The callback has to be registered before SelectFiles is called, since that call does not
        // return until the modal dialog closes. It fills the locals above by reference, and they
        // are compared once the call is back.
        ovtest::whenModalShows([&](QWidget& w) {
            auto* dialog = qobject_cast<QFileDialog*>(&w);
            ASSERT_NE(dialog, nullptr);
            mode = dialog->fileMode();
            filter = dialog->selectedNameFilter();
            title = dialog->windowTitle();
            folder = dialog->directory().absolutePath();
            // fileNameEdit is the object name of the line edit in Qt's own widget dialog. A native
            // platform dialog has no such child, so this step depends on the Qt one being shown.
            if (!c.typed.isEmpty()) dialog->findChild<QLineEdit*>("fileNameEdit")->setText(c.typed);
            // QFileDialog makes accept() protected, while it is public in QDialog. The cast gets
            // past that, and as the function is virtual, QFileDialog's own version still runs and
            // takes in the typed names.
            static_cast<QDialog*>(dialog)->accept();
        });
        QStringList results;
        EXPECT_TRUE(SelectFiles(info, "ALS_SELECT_FOLDER", results, c.kind));
        EXPECT_EQ(mode, c.mode) << c.kind;
        EXPECT_EQ(title, GetLanguageText("ALS_SELECT_FOLDER"));
        EXPECT_EQ(folder, dir.path());
        EXPECT_EQ(results, c.results) << c.kind;
        // The folder case carries -1, which would turn into a huge index in the size_t cast below.
        if (c.shownType >= 0) {
            // A type outside the list starts on the first; the type shown at the end comes back.
            EXPECT_TRUE(filter.startsWith(FileTypeNameText(info.FileTypes[size_t(c.shownType)].first)))
                << filter.toStdString();
            EXPECT_EQ(info.FilterIndex, c.shownType);
        }
    }
    // Cancel: nothing.
    TFormSelectImage_OwnerInfo info = ImageInfo(dir.path());
    ovtest::whenModalShows([](QWidget& w) { static_cast<QDialog&>(w).reject(); });
    // The list starts with an entry so that the check can tell a cleared list from one left
    // untouched.
    QStringList results{"stale"};
    EXPECT_FALSE(SelectFiles(info, QString(), results, sfkOpenMultiple));
    EXPECT_TRUE(results.isEmpty());
    UseSystemDialogs = before;
}

TEST(SelectFiles, SettingsFileRoundTripPerModeWithANonAsciiPath) {
    QTemporaryDir dir;
    EXPECT_EQ(SelectDialogIniPath(dir.path()), dir.path() + "/SelImage.ini");
    const QString ini = SelectDialogIniPath(dir.path());
    // No file: the defaults.
    const TSelectDialogSettings d = LoadSelectDialogSettings(ini, 0);
    // -32000 marks a value that was never stored. PlaceSelectDialog gets the same number in its
    // first case and answers with the centred default.
    EXPECT_EQ(d.Left, -32000);
    EXPECT_EQ(d.Width, -32000);
    EXPECT_EQ(d.TreeWidth, 200);
    EXPECT_EQ(d.InfoWidth, 400);
    EXPECT_TRUE(d.InfoVisible);
    EXPECT_TRUE(d.FileNamesVisible);
    EXPECT_EQ(d.ThumbWidth, 130);

    // German and Cyrillic letters together fit no single-byte code page, so the path survives only
    // if the file is written and read as Unicode.
    const QString fotos = QString::fromUtf8("/home/jörg/Фото/Ärger 2024/");
    // All three modes are saved before any is read back. Position, size and start folder differ by
    // mode, so a mode that overwrote another's keys would show up in the second loop. LastFile is
    // filled for mode 0 alone and LastFolder for mode 1 alone, and the others must come back
    // empty.
    for (int mode : {0, 1, 2}) {
        TSelectDialogSettings s;
        s.Left = 10 + mode;
        s.Top = 20 + mode;
        s.Width = 900 + mode;
        s.Height = 600 + mode;
        s.TreeWidth = 250;
        s.InfoWidth = 333;
        s.InfoVisible = false;
        s.FileNamesVisible = false;
        s.ThumbWidth = 170;
        s.StartDir = fotos + QString::number(mode);
        s.LastFile = mode == 0 ? fotos + QString::fromUtf8("Bild ß.JPG") : QString();
        s.LastFolder = mode == 1 ? fotos + "sub/" : QString();
        ASSERT_TRUE(SaveSelectDialogSettings(ini, mode, s, true));
    }
    for (int mode : {0, 1, 2}) {
        const TSelectDialogSettings r = LoadSelectDialogSettings(ini, mode);
        EXPECT_EQ(r.Left, 10 + mode);
        EXPECT_EQ(r.Top, 20 + mode);
        EXPECT_EQ(r.Width, 900 + mode);
        EXPECT_EQ(r.Height, 600 + mode);
        EXPECT_EQ(r.TreeWidth, 250);
        EXPECT_EQ(r.InfoWidth, 333);
        EXPECT_FALSE(r.InfoVisible);
        EXPECT_FALSE(r.FileNamesVisible);
        EXPECT_EQ(r.ThumbWidth, 170);
        EXPECT_EQ(r.StartDir, fotos + QString::number(mode));
        EXPECT_EQ(r.LastFile, mode == 0 ? fotos + QString::fromUtf8("Bild ß.JPG") : QString());
        EXPECT_EQ(r.LastFolder, mode == 1 ? fotos + "sub/" : QString());
    }
    // The file holds UTF-8, under the keys other versions read.
    const IniFile raw(ini);
    // The mode number is the end of the key: StartDir1 belongs to mode 1, and Height2 holds 600 +
    // 2 = 602. Reading raw bytes checks the encoding itself, which a round trip through the same
    // code could not.
    EXPECT_EQ(raw.ReadRaw("Global", "StartDir1"), (fotos + "1").toUtf8());
    EXPECT_EQ(raw.ReadInteger("WindowSizePos", "Height2", 0), 602);
    // The information panel's state stays unless asked to be written; an empty last file is not written.
    TSelectDialogSettings s = LoadSelectDialogSettings(ini, 0);
    // Both fields now differ from what mode 0 has stored, so either one would show if it were
    // written. The false in the save holds back InfoVisible, and the old LastFile outlives the
    // empty one.
    s.InfoVisible = true;
    s.LastFile.clear();
    ASSERT_TRUE(SaveSelectDialogSettings(ini, 0, s, false));
    EXPECT_FALSE(LoadSelectDialogSettings(ini, 0).InfoVisible);
    EXPECT_EQ(LoadSelectDialogSettings(ini, 0).LastFile, fotos + QString::fromUtf8("Bild ß.JPG"));

    // Without the settings folder the file lies in the common folder.
    EXPECT_TRUE(SelectDialogIniPath(dir.path() + "/gone").endsWith("/SelImage.ini"));
    // The fallback must not land in the parent of the absent folder either, hence the check
    // against dir.path().
    EXPECT_FALSE(SelectDialogIniPath(dir.path() + "/gone").startsWith(dir.path()));
}

// Position and size are judged separately. A stored 719x479 is replaced by the default size but
// stays at 50,60. Overlap alone does not save a position: 900x700 at -500,-400 still covers a
// corner of the first monitor, yet the dialog is centred.
TEST(SelectFiles, TheDialogIsPlacedWhereItWasUnlessThatIsOffEveryScreen) {
    const QRect screen(0, 0, 1600, 1000);
    const std::vector<QRect> monitors = {QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 1024)};
    // The default height is four fifths of 1000. The width of 1200 is below four fifths of 1600,
    // which would be 1280, so a further limit applies to it. Centring gives (1600 - 1200) / 2 =
    // 200 and (1000 - 800) / 2 = 100.
    const QRect centred(200, 100, 1200, 800);
    auto stored = [](int l, int t, int w, int h) {
        TSelectDialogSettings s;
        s.Left = l;
        s.Top = t;
        s.Width = w;
        s.Height = h;
        return s;
    };
    const struct {
        TSelectDialogSettings s;
        QRect expected;
    } cases[] = {
        {stored(-32000, -32000, -32000, -32000), centred},       // nothing stored
        {stored(50, 60, 900, 700), QRect(50, 60, 900, 700)},     // as it was
        {stored(1700, 10, 800, 500), QRect(1700, 10, 800, 500)}, // on the second monitor
        {stored(50, 60, 719, 479), QRect(50, 60, 1200, 800)},    // too small: the default size
        {stored(5000, 60, 900, 700), centred},                   // off every screen
        {stored(-500, -400, 900, 700), centred},                 // above and left of them
        {stored(-31999, 10, 900, 700), centred},                 // stored, but on no monitor
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceSelectDialog(c.s, screen, monitors), c.expected) << c.s.Left << "," << c.s.Top;
    // On this smaller screen both sides are plain four fifths: 800 of 1000 and 560 of 700.
    EXPECT_EQ(SelectDialogDefaultSize(QSize(1000, 700)), QSize(800, 560));
}

// Leading stars and blanks around a mask are dropped, and case is kept, so .nef and .NEF remain
// two entries. A bare * leaves no extension and vanishes, whereas *.* becomes ".*".
TEST(SelectFiles, MasksGiveTheBrowsersExtensionsAndTheSelectorsTexts) {
    const struct {
        const char* masks;
        QStringList extensions;
    } cases[] = {
        {"*.jpg;*.tif", {".jpg", ".tif"}},   {"*.*", {".*"}}, {"*;*.png", {".png"}},
        {"**.nef; *.NEF", {".nef", ".NEF"}}, {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskExtensions(c.masks), c.extensions) << c.masks;
    EXPECT_EQ(FileTypeEntryText("JPEG", "*.jpg;*.jpeg"), QString("JPEG (*.jpg;*.jpeg)"));
    EXPECT_EQ(FileTypeEntryText("All files", "*.*"), QString("All files"));
    // This comes to 7 * 7 + 4 = 53 characters. A mask list that long is left out of the entry, and
    // the name stands alone, as it does for *.*.
    const QString long51 = QString("*.abcd;").repeated(7) + "*.ab";
    ASSERT_GT(long51.size(), 50);
    EXPECT_EQ(FileTypeEntryText("Many", long51), QString("Many"));
    EXPECT_EQ(FileTypeNameText("JPEG"), QString("JPEG"));
    EXPECT_EQ(FileTypeNameText("ALS_ALL_FILES"), GetLanguageText("ALS_ALL_FILES"));
    EXPECT_EQ(PreselectedTypeIndex(2, 3), 2);
    EXPECT_EQ(PreselectedTypeIndex(3, 3), -1);
    EXPECT_EQ(PreselectedTypeIndex(-1, 3), -1);
    // 256 is refused although a list of 300 has such an entry, so the list size is not the only
    // bound.
    EXPECT_EQ(PreselectedTypeIndex(256, 300), -1);
}

// Widths are held to 80 through 312, and a cell is 40 higher than its width. Captions need both a
// pressed button and a width of at least 104: at 103 they stay hidden and the button is disabled
// even though it is down. The smaller and bigger buttons go off at their own end of the range.
TEST(SelectFiles, ThumbnailSizesAreHeldToTheirRangeAndStepWhileHeld) {
    const struct {
        int requested;
        bool captionsDown;
        int width, height;
        bool captions, smaller, bigger, captionsButton;
    } cases[] = {
        {50, true, 80, 120, false, false, true, false},  {80, true, 80, 120, false, false, true, false},
        {103, true, 103, 143, false, true, true, false}, {104, true, 104, 144, true, true, true, true},
        {104, false, 104, 144, false, true, true, true}, {312, true, 312, 352, true, true, false, true},
        {400, true, 312, 352, true, true, false, true},
    };
    for (const auto& c : cases) {
        const TSelectThumbSize s = SelectThumbSizeRule(c.requested, c.captionsDown);
        EXPECT_EQ(s.Width, c.width) << c.requested;
        EXPECT_EQ(s.CellHeight, c.height) << c.requested;
        EXPECT_EQ(s.CaptionsShown, c.captions) << c.requested;
        EXPECT_EQ(s.SmallerEnabled, c.smaller) << c.requested;
        EXPECT_EQ(s.BiggerEnabled, c.bigger) << c.requested;
        EXPECT_EQ(s.CaptionsButtonEnabled, c.captionsButton) << c.requested;
    }
    // Held: 10 %, then 4 %, then 2 % a step, up to 312 and no further.
    std::vector<int> widths{130};
    // The step number picks the rate: 130 + 10 % = 143, then 143 + 4 % = 148.72, rounded to 149,
    // then 149 + 2 % = 151.98, rounded to 152. The bound of 100 ends the loop if the width stops
    // growing, and the checks on the last width and the count then fail.
    for (int step = 0; widths.back() < 312 && step < 100; ++step)
        widths.push_back(ThumbStepWidth(widths.back(), step, true));
    EXPECT_EQ(widths[1], 143);
    EXPECT_EQ(widths[2], 149);
    EXPECT_EQ(widths[3], 152);
    EXPECT_EQ(widths.back(), 312);
    EXPECT_LT(widths.size(), 60u);
    EXPECT_EQ(ThumbStepWidth(312, 5, true), 312);
    EXPECT_EQ(ThumbStepWidth(100, 0, false), 90);
    // 2 % off 81 would be about 79.4, which is below the range, so the result is 80.
    EXPECT_EQ(ThumbStepWidth(81, 3, false), 80);
}

// 800 * 600 gives 0.48MP with two decimals, while values from 1.0 up in these cases have one.
// Sizes are divided by 1048576, so 5000000 reads 4.77M. Three channels are multiplied out, 8 * 3 =
// 24 bits per pixel; one or four channels give the bits per channel as they are. Zero bits drop
// that part, and a zero width empties the whole text.
TEST(SelectFiles, ShortFileInformation) {
    // The words are passed in, so the expected strings do not depend on the language loaded.
    const TShortInfoTexts t{"MP", "thumbnail", "bits per pixel", "bits per channel"};
    const struct {
        int w, h, bits, channels;
        qint64 size;
        const char* format;
        const char* text;
    } cases[] = {
        {800, 600, 8, 3, 2 * 1048576, "JPEG", "0.48MP 800x600; 2.00M JPEG; 24 bits per pixel"},
        {4000, 3000, 16, 3, 25165824, "Canon Raw", "12.0MP 4000x3000; 24.00M Canon Raw; 48 bits per pixel"},
        {160, 120, 8, 3, 5000000, "", "0.02MP[thumbnail] 160x120; 4.77M; 24 bits per pixel"},
        {1000, 1000, 16, 1, 1048576, "PNG", "1.0MP 1000x1000; 1.00M PNG; 16 bits per channel"},
        {1000, 1000, 8, 4, 1048576, "PNG", "1.0MP 1000x1000; 1.00M PNG; 8 bits per channel"},
        {1000, 1000, 0, 0, 1048576, "PNG", "1.0MP 1000x1000; 1.00M PNG"},
        {0, 600, 8, 3, 100, "JPEG", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortFileInfoText(c.w, c.h, c.bits, c.channels, c.size, c.format, t), QString(c.text))
            << c.w << "x" << c.h;
    // A file that does not exist gives an empty text, not an error. For the real picture only the
    // x between the dimensions and the format name are checked, as the exact layout is covered by
    // the table.
    EXPECT_EQ(getMyFileExtraInfo(ovtest::sandboxRoot() + "/missing.jpg"), QString());
    const QString real = getMyFileExtraInfo(ovtest::testFixture("cameras/Canon_40D.jpg"));
    EXPECT_TRUE(real.contains("x")) << real.toStdString();
    EXPECT_TRUE(real.contains("JPEG")) << real.toStdString();
}

// Blanks around a name are accepted, but a name of blanks alone is not. A dot is refused anywhere,
// which rules out v1.2 along with "." and "..". Separators of both kinds, the colon and control
// characters such as a tab fail too.
TEST(SelectFiles, SubfolderNamesAndErrorPaths) {
    const struct {
        const char* name;
        bool valid;
    } names[] = {
        {"New", true},    {" Party 2024 ", true}, {"", false},    {"   ", false},       {".", false},
        {"..", false},    {"../x", false},        {"a/b", false}, {"a\\b", false},      {"x:y", false},
        {"what?", false}, {"v1.2", false},        {"a|b", false}, {"tab\there", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(IsValidSubfolderName(QString::fromUtf8(n.name)), n.valid) << n.name;
    EXPECT_EQ(ShortenErrorPath("/short"), QString("/short"));
    // The path has 3 + 250 + 5 = 258 characters. Shortened to 200, it keeps "/ab", puts three dots
    // after it and fills the remaining 194 from the end, so the last folder or file name stays
    // readable.
    const QString path = "/ab" + QString(250, 'x') + "/tail";
    const QString shortened = ShortenErrorPath(path);
    EXPECT_EQ(shortened.size(), 200);
    EXPECT_TRUE(shortened.startsWith("/ab..."));
    EXPECT_TRUE(shortened.endsWith("/tail"));
}

// Each limit has an upper bound taken from the window and a floor of 200 that wins over it. For
// the information panel 1000 - 5 - 200 = 795, but a window of 300 would leave 95, so 200 is
// returned.
TEST(SelectFiles, PanelWidthsAndHintTexts) {
    EXPECT_EQ(LimitInfoPanelWidth(400, 1000, 5), 400);
    EXPECT_EQ(LimitInfoPanelWidth(900, 1000, 5), 795);
    EXPECT_EQ(LimitInfoPanelWidth(900, 300, 5), 200);
    EXPECT_EQ(LimitTreePanelWidth(300, 1000), 300);
    EXPECT_EQ(LimitTreePanelWidth(500, 1000), 400);
    EXPECT_EQ(LimitTreePanelWidth(500, 300), 200);
    // A "%" of a title or a translation is shown as it stands, wherever the selection goes in.
    const QString pattern = MakeHintPattern("Add 100% of %s");
    // The selection goes in ahead of the "(Enter)" line. Neither the %s of the title nor the %1 of
    // the path may act as a placeholder, as %1 would in QString::arg.
    EXPECT_EQ(FillHintPattern(pattern, ":\n/a/%1.jpg"), QString("Add 100% of %s:\n/a/%1.jpg\n(Enter)"));
    // A filled pattern has no place left, so the second fill changes nothing and "y" does not
    // appear.
    EXPECT_EQ(FillHintPattern(FillHintPattern(pattern, "x"), "y"), QString("Add 100% of %sx\n(Enter)"));
}
