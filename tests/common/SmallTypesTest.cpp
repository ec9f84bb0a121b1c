/*
 * Exercises small helpers: a numbered string list kept in an ini section, a re-entrant lock, a
 * list of live forms, text and number formatting, hit tests, date decoding, file type lookup and
 * image queries. Files that a test writes go into its own temporary directory, while the image
 * queries read ready-made fixtures. The form list and the main form are process-wide, so their
 * test counts from the starting size and clears the main form before it ends. The last test joins
 * two helpers by passing the date text read from a picture to the decoder.
 */
#include "common/SmallTypes.h"

#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLocale>
#include <QMainWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

TEST(StrPersist, LoadStopsAtGapAndSaveErasesTheSection) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/list.ini";
    ASSERT_TRUE(
        ovtest::writeFile(file, "[Other]\nItem1=keep\n[Favs]\nItem1=/a/one\nItem2=/b/two\nItem4=/c/four\n"));
    // Section is given as "favs" while the file says [Favs], so the lookup has to ignore case.
    // Load counts up from Item1 and ends at the first absent number: Item3 does not exist, so
    // Item4 is not reached.
    TStrPersist p;
    p.FileName = file;
    p.Section = "favs";
    EXPECT_TRUE(p.Exists());
    p.Load();
    EXPECT_EQ(p.List, (QStringList{"/a/one", "/b/two"}));

    // Five entries go in first so that the following save of three has an old Item4 and Item5 to
    // erase. If they stayed, Reload would run on past Item3 and bring back five entries.
    p.List = {"1", "2", "3", "4", "5"};
    ASSERT_TRUE(p.Save());
    p.List = {QString::fromUtf8("/Фото/Ünïcode ✓"), "2", "3"};
    ASSERT_TRUE(p.Save());
    IniFile ini(file);
    EXPECT_EQ(ini.ReadSection("Favs"), (QStringList{"Item1", "Item2", "Item3"}));
    // Other holds a key of the same name, which shows that the erase is limited to the list's own
    // section.
    EXPECT_EQ(ini.ReadString("Other", "Item1"), "keep");
    p.Reload();
    EXPECT_EQ(p.GetCount(), 3);
    EXPECT_EQ(p.List[0], QString::fromUtf8("/Фото/Ünïcode ✓"));

    // A list written by the old program in a Windows code page still loads.
    ASSERT_TRUE(ovtest::writeFile(file, "[Favs]\nItem1=/Bilder/M\xfcnchen\n"));
    // A lone byte FC is not valid UTF-8, so the loader has to fall back to a single-byte code page
    // to get the ü. Load also replaces the three entries held before, it does not append to them.
    p.Load();
    EXPECT_EQ(p.List, QStringList{QString::fromUtf8("/Bilder/München")});

    // An absent file is an empty list, not an error; Exists is how a caller tells the two apart.
    TStrPersist none;
    none.FileName = dir.path() + "/missing.ini";
    none.Section = "Favs";
    EXPECT_FALSE(none.Exists());
    none.Load();
    EXPECT_EQ(none.GetCount(), 0);
}

TEST(StrPersist, SaveReplacesTheFileInOneStepWithTheWholeList) {
    // Another reader (or a crash) between the steps of a save would find the list cut short.
    QTemporaryDir dir;
    const QString file = dir.path() + "/list.ini";
    ASSERT_TRUE(ovtest::writeFile(file, "[Other]\nItem1=keep\n[Favs]\nItem1=old\n"));
    // The watch must be in place before Save, since inotify reports only what happens afterwards.
    // Non-blocking mode makes read return -1 once the queue is empty, which ends the loop below
    // instead of hanging the test.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MOVED_TO | IN_CREATE),
              0);
    TStrPersist p;
    p.FileName = file;
    p.Section = "Favs";
    // With twelve entries, a save that replaced the file once per key would show up as many
    // renames instead of one. Item10 to Item12 also have to come back in numeric order, not sorted
    // as text.
    for (int i = 1; i <= 12; ++i)
        p.List << QStringLiteral("/folder/%1").arg(i);
    ASSERT_TRUE(p.Save());
    int versions = 0;
    // The kernel writes whole event structures into this buffer, so it needs their alignment for
    // the cast below.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            // A new version counts when it is renamed onto list.ini; creation events for other
            // names are read and passed over. The name is padded with null bytes, and building the
            // QByteArray from a C string drops them before the comparison.
            if ((e->mask & IN_MOVED_TO) && e->len > 0 && QByteArray(e->name) == "list.ini") ++versions;
            // Records vary in length: len covers the name with its padding, so header plus len
            // leads to the next one.
            at += sizeof(inotify_event) + e->len;
        }
    close(watch);
    EXPECT_EQ(versions, 1);
    TStrPersist back = p;
    back.Load();
    EXPECT_EQ(back.List, p.List);
    EXPECT_EQ(IniFile(file).ReadString("Other", "Item1"), "keep");
}

TEST(StrPersist, SortNaturalByNamePart) {
    TStrPersist p;
    // Runs of digits compare as numbers, so x2 comes before x10, which a plain text comparison
    // would turn round. The two x2.jpg entries need a stable sort to stay in input order.
    p.List = {"/z/y/x10.jpg", "/a/x2.jpg", "C:\\w\\X1.jpg", "/m/x2.jpg"};
    p.SortNatural();
    // The folders play no part; equal names keep their order.
    EXPECT_EQ(p.List, (QStringList{"C:\\w\\X1.jpg", "/a/x2.jpg", "/m/x2.jpg", "/z/y/x10.jpg"}));
}

TEST(TryCriticalSection, ExcludesOtherThreadsAndLetsTheOwnerReenter) {
    TTryCriticalSection cs;
    // A plain int on purpose: without mutual exclusion the two threads would race and could lose
    // increments, leaving less than 2 × 20000.
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            // The guard takes the lock once and Enter nests a second level. Each level needs its
            // own release, or the other thread would wait forever.
            std::lock_guard<TTryCriticalSection> g(cs);
            cs.Enter(); // the owner may enter again
            ++counter;
            cs.Leave();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(FormListAndBase, ListDropsDestroyedFormsAndDialogsBelongToTheMainWindow) {
    TFormList& list = FormList();
    const int before = list.Count();
    // Lives on the heap so that it can be destroyed while still listed; b stays alive and has to
    // be removed by hand.
    auto* a = new QObject;
    QObject b;
    list.Add(a);
    list.Add(&b);
    // Adding the same object twice leaves one entry, hence before + 2 after three calls.
    list.Add(&b);
    EXPECT_EQ(list.Count(), before + 2);
    // No Remove is called here. The list has to notice the destruction itself, or it would keep a
    // dangling pointer.
    delete a;
    EXPECT_EQ(list.Count(), before + 1);
    EXPECT_EQ(list.Item(list.IndexOf(&b)), &b);
    list.Remove(&b);
    EXPECT_EQ(list.IndexOf(&b), -1);

    // Parents are declared before their dialogs, so the dialogs are destroyed first. In the
    // reverse order the parent would try to delete a child that lives on the stack.
    QMainWindow main;
    SetApplicationMainForm(&main);
    // Without an argument the dialog takes the main form as parent yet remains a top-level window.
    // An explicit parent, as for owned below, takes precedence.
    TFrmBase dialog;
    EXPECT_EQ(dialog.parentWidget(), &main);
    EXPECT_TRUE(dialog.isWindow());
    QWidget other;
    TFrmBase owned(&other);
    EXPECT_EQ(owned.parentWidget(), &other);
    // The main form is about to go out of scope, and later dialogs would otherwise be given a dead
    // parent.
    SetApplicationMainForm(nullptr);
}

TEST(SmallRoutines, TextAndNumbers) {
    // The default steps in when the text holds a foreign character: "4x2" gives 7, or 0 if the
    // default is no number either. Empty text, a double sign and a value too big for int give 0
    // although their defaults are 7 and 1.
    struct IntCase {
        QString text, def;
        int expected;
    } ints[] = {
        {" 42 ", "7", 42}, {"-13", "7", -13}, {"+5", "0", 5}, {"4x2", "7", 7},
        {"4x2", "z", 0},   {"+-1", "7", 0},   {"", "7", 0},   {"99999999999", "1", 0},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(StrToIntChecked(c.text, c.def), c.expected) << c.text.toStdString();

    // The text is 3 + 74 + 3 = 80 characters. Cut to 50, keeping the start leaves 3 characters, 3
    // dots and the last 44; otherwise 3 dots and the last 47.
    const QString eighty = QString("abc") + QString(74, 'x') + "END";
    const QString keep = ShortenText(eighty, 50, true);
    EXPECT_EQ(keep.size(), 50);
    EXPECT_EQ(keep, "abc..." + eighty.right(44));
    const QString tail = ShortenText(eighty, 50, false);
    EXPECT_EQ(tail, "..." + eighty.right(47));
    EXPECT_EQ(ShortenText("  short  ", 50, true), "short");
    // The limit does not cut the fixed parts: a limit of 4 still gives the six characters
    // "abc...", and a limit of 2 gives three dots.
    EXPECT_EQ(ShortenText(eighty, 4, true), "abc...");
    EXPECT_EQ(ShortenText(eighty, 2, false), "...");

    EXPECT_EQ(ZeroPadNumber(7, 3), "007");
    EXPECT_EQ(ZeroPadNumber(1234, 3), "1234");
    EXPECT_EQ(ZeroPadNumber(0, 1), "0");
    // The minus sign counts towards the width, so -5 at width 3 gets one zero.
    EXPECT_EQ(ZeroPadNumber(-5, 3), "-05");
}

TEST(SmallRoutines, PointsInRectanglesAndControls) {
    EXPECT_TRUE(IsPointInRect({10, 20}, 10, 20, 30, 40));
    EXPECT_TRUE(IsPointInRect({30, 40}, 10, 20, 30, 40)); // right and bottom edges count
    EXPECT_FALSE(IsPointInRect({31, 40}, 10, 20, 30, 40));
    EXPECT_FALSE(IsPointInRect({9, 25}, 10, 20, 30, 40));
    // Left equals right. Since edges count, the point would pass the plain comparison, so an empty
    // rectangle has to be refused separately.
    EXPECT_FALSE(IsPointInRect({10, 20}, 10, 20, 10, 40)); // empty

    QWidget w;
    // A 50 by 40 control covers local points 0 to 49 and 0 to 39. Unlike the rectangle test above,
    // x = 50 is already outside.
    w.setGeometry(100, 100, 50, 40);
    EXPECT_FALSE(IsPointInControl(w.mapToGlobal(QPoint(1, 1)), &w)); // hidden
    w.show();
    EXPECT_TRUE(IsPointInControl(w.mapToGlobal(QPoint(0, 0)), &w));
    EXPECT_TRUE(IsPointInControl(w.mapToGlobal(QPoint(49, 39)), &w));
    EXPECT_FALSE(IsPointInControl(w.mapToGlobal(QPoint(50, 10)), &w));
    EXPECT_FALSE(IsPointInControl(w.mapToGlobal(QPoint(10, -1)), &w));
    EXPECT_FALSE(IsPointInControl(QPoint(0, 0), nullptr));
}

TEST(ImageDateText, LayoutsFileDateAndNow) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/img.jpg";
    ASSERT_TRUE(ovtest::writeFile(file, "x"));
    // Differs from both the texts' date and the current time, so a result shows which source the
    // decoder used.
    const QDateTime fileTime(QDate(2011, 11, 11), QTime(11, 11, 11), Qt::LocalTime);
    ASSERT_EQ(SetFileDateTime(file, QDateTimeToDays(fileTime)), 0);
    const QDateTime moment(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::LocalTime);

    // Dots or colons may separate the date, and the year may stand first or last. Day and month
    // are swapped only when the given order is impossible: 2023.05.04 stays 4 May, while
    // 2023.13.05 becomes 13 May. If neither order works, as with 2023.02.30, the file's date is
    // taken.
    struct Case {
        QString text;
        QDateTime expected;
    } cases[] = {
        {"2023.04.05 06:07:08", moment},
        {"05.04.2023 06:07:08", moment},
        {"2023:04:05 06:07:08", moment}, // the EXIF form the metadata date text gives
        {"2023.05.04 06:07:08", QDateTime(QDate(2023, 5, 4), QTime(6, 7, 8), Qt::LocalTime)},
        {"2023.13.05 06:07:08", QDateTime(QDate(2023, 5, 13), QTime(6, 7, 8), Qt::LocalTime)}, // swapped
        {"13.13.2023 06:07:08", fileTime}, // no valid date
        {"2023.02.30 06:07:08", fileTime},
        {"2023.04.05 25:07:08", fileTime},
        {"2023.04.05 06:07", fileTime}, // too short
        {"2023-04-05 06:07:08", fileTime},
        {"", fileTime},
    };
    for (const Case& c : cases) {
        const TImageDate r = DecodeImageDateText(file, c.text);
        EXPECT_EQ(DaysToQDateTime(r.DateTime), c.expected) << c.text.toStdString();
        EXPECT_EQ(r.DateString, c.expected.toString("yyyy.MM.dd")) << c.text.toStdString();
    }
    // Without a name the text is not used; without a file it is now.
    const QDateTime now = QDateTime::currentDateTime();
    // The text is valid here, yet the empty name makes the decoder ignore it. The five seconds
    // allow for the time between reading the clock and decoding.
    const TImageDate r = DecodeImageDateText(QString(), "2023.04.05 06:07:08");
    EXPECT_LT(std::abs(DaysToQDateTime(r.DateTime).secsTo(now)), 5);
    const TImageDate gone = DecodeImageDateText(dir.path() + "/none.jpg", "bad");
    EXPECT_LT(std::abs(DaysToQDateTime(gone.DateTime).secsTo(now)), 5);

    // Month, not minutes, in the date; the time carries no zone.
    QString ds, ts;
    double dt = 0;
    DecodeImageDateText(file, "2023.04.05 06:07:08", ds, dt, ts);
    // Minutes in place of the month would give 2023.07.05.
    EXPECT_EQ(ds, "2023.04.05");
    EXPECT_EQ(ts, QLocale::system().toString(QTime(6, 7, 8), LongTimeFormat()));
    EXPECT_FALSE(LongTimeFormat().contains('t'));

    // A camera time in the hour that summer time skips is read as it stands.
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    // Berlin clocks jump from 02:00 to 03:00 that night, so 02:30:09 is no real local time and a
    // conversion through QDateTime could move it. The expected value is therefore built from the
    // bare date and time.
    const TImageDate skipped = DecodeImageDateText(file, "2026.03.29 02:30:09");
    EXPECT_EQ(skipped.DateString, "2026.03.29");
    EXPECT_DOUBLE_EQ(skipped.DateTime, WallTimeToDays(QDate(2026, 3, 29), QTime(2, 30, 9)));
    EXPECT_EQ(skipped.TimeString, QLocale::system().toString(QTime(2, 30, 9), LongTimeFormat()));
}

TEST(FileTypes, LookupTable) {
    EXPECT_EQ(FileTypeTable().size(), 55u);
    // Case and the leading dot do not matter. An unknown extension, an empty text and a lone dot
    // all give 30.
    struct Case {
        QString ext;
        int code;
    } cases[] = {
        {".JPEG", 4}, {".thm", 4}, {".jpg", 4},  {"jpg", 4},   {".PS", 31},  {".xyz", 30}, {"", 30},
        {".", 30},    {".dng", 3}, {".XBM", 43}, {".xpm", 44}, {".CR2", 52}, {".arw", 30}, {".tif", 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileFormatByExt(c.ext), c.code) << c.ext.toStdString();

    EXPECT_EQ(ImageFilters().size(), 31u);
    EXPECT_EQ(ColorProfileFilters().size(), 2u);
    // Every mask appears in both cases because file name matching can be case-sensitive. The
    // catch-all becomes a bare star, which also matches names without a dot.
    EXPECT_EQ(QtFilterMasks("*.icm;*.icc"), "*.icm *.ICM *.icc *.ICC");
    EXPECT_EQ(QtFilterMasks("*.*"), "*");
    EXPECT_EQ(QtFilterMasks(ProgramFilters()[0].Masks), "*");
    EXPECT_TRUE(VideoExtensions().contains(".mts"));
    EXPECT_EQ(StereoExtensions(), (QStringList{".mpo", ".jps", ".pns"}));
}

TEST(SmallRoutines, OfficeSelectorShowsTranslatedTexts) {
    // The expected words come from this language file, so it has to be loaded before the box is
    // filled.
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    QComboBox box;
    box.addItem("old");
    FillOfficeSelector(&box, {"ALS_ALL_FILES", "ALS_READY"});
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), "All files");
    EXPECT_EQ(box.itemText(1), "Ready");
    EXPECT_EQ(box.maxVisibleItems(), 2);
    QStringList many;
    // The drop-down shows as many rows as there are entries, up to 20: two entries gave 2, thirty
    // give 20.
    for (int i = 0; i < 30; ++i)
        many << "ALS_READY";
    FillOfficeSelector(&box, many);
    EXPECT_EQ(box.maxVisibleItems(), 20);
}

TEST(ImageQueries, DimensionsAndMetadataDate) {
    const QString canon = ovtest::testFixture("cameras/Canon_40D.jpg");
    int w = -1, h = -1, bpp = -1;
    ASSERT_TRUE(GetImageFileDims(canon, w, h, bpp));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 68);
    EXPECT_EQ(bpp, 24);
    EXPECT_FALSE(GetImageFileDims("/no/such.jpg", w, h, bpp));
    // A failed read clears the outputs; left alone they would still add up to 100 + 68 + 24 = 192.
    EXPECT_EQ(w + h + bpp, 0);

    // The metadata date text feeds the date decoder: the capture date wins over the file's own date.
    const QString text = GetExifDateText(canon);
    EXPECT_EQ(text, "2008:07:31 10:38:11");
    EXPECT_EQ(DaysToQDateTime(DecodeImageDateText(canon, text).DateTime),
              QDateTime(QDate(2008, 7, 31), QTime(10, 38, 11), Qt::LocalTime));
    // A picture without a date gives empty text, just as a failed read does, and the decoder
    // answers empty text with the file's own date.
    EXPECT_EQ(GetExifDateText(ovtest::testFixture("cameras/PaintTool_sample.jpg")), "");
    EXPECT_EQ(GetExifDateText(""), "");
    EXPECT_EQ(GetExifDateText("/no/such.jpg"), "");
}
