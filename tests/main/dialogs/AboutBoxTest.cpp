/*
 * Checks the about box from the outside: the name, version and release date it shows, its size for
 * a given font, the links in its memo and the ways to close it. The fixture loads the English
 * texts before each of its tests and drops them afterwards, so the expected strings are real
 * sentences. For the links, MemoLinks finds where each one starts, the test clicks there, and
 * TUrlCatcher collects the address that would otherwise go to the desktop. The catcher has to
 * exist before the click.
 */
#include "main/dialogs/AboutBox.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/FormLocalize.h"
#include "main/app/SystemMessage.h"
#include "main/window/MainMenus.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {
// Takes the addresses the desktop would open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
    // The slot is looked up by its name, "Open", at run time, so the class needs Q_OBJECT, the
    // slots section and the moc include at the end of the file.
    TUrlCatcher() {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // The handlers hold a pointer to this object, so they are taken back before it goes.
    ~TUrlCatcher() override {
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
public slots:
    void Open(const QUrl& url) { Urls << url; }
};

// The memo's links: their addresses and where their text starts.
QList<QPair<QString, int>> MemoLinks(const QTextBrowser* memo) {
    QList<QPair<QString, int>> links;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (const QTextFragment f = it.fragment(); f.isValid() && f.charFormat().isAnchor())
                links << qMakePair(f.charFormat().anchorHref(), f.position());
    return links;
}

// The box in English, as the program shows it.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
        InitPlaceholders();
    }
    void TearDown() override { SetCurrentLanguage(nullptr); }
};

QString WithoutLanguage(const QUrl& url) {
    QUrl u = url;
    QUrlQuery q(u);
    q.removeAllQueryItems(QStringLiteral("lang"));
    u.setQuery(q);
    return u.toString();
}
} // namespace

TEST_F(AboutBox, ShowsTheProgramItsVersionAndReleaseDate) {
    TAboutBox1 box;
    EXPECT_EQ(box.windowTitle(), "About Quenvar Ostrevan");
    EXPECT_EQ(box.ProductLabel()->text(), "Quenvar Ostrevan");
    EXPECT_TRUE(box.ProductLabel()->font().bold());
    EXPECT_EQ(box.ProductLabel()->font().pointSize(), 20);
    // One version, the program's own, here and in the window's title, with the day it was released.
    const QString version = ProgramVersionText();
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(version).hasMatch())
        << version.toStdString();
    EXPECT_EQ(QString::fromUtf8(ApplicationTitle), "Quenvar Ostrevan " + version);
    ASSERT_TRUE(ProgramReleaseDate().isValid());
    EXPECT_GT(ProgramReleaseDate().year(), 2016);
    const QString released = FormatLongDate(QDateTimeToDays(QDateTime(ProgramReleaseDate(), QTime(12, 0))));
    EXPECT_TRUE(released.contains(QString::number(ProgramReleaseDate().year()))) << released.toStdString();
    EXPECT_EQ(box.VersionLabel()->text(), "Version " + version + " released on " + released);
    const QString memo = box.Memo()->toPlainText();
    EXPECT_TRUE(memo.contains(QString::number(ProgramReleaseDate().year()))) << memo.toStdString();
    EXPECT_TRUE(memo.contains("Quenvar Software")) << memo.toStdString();
    EXPECT_TRUE(memo.contains("support@quenvar.com")) << memo.toStdString();
    EXPECT_TRUE(box.Memo()->isReadOnly());
}

TEST(AboutBoxSize, GrowsWithLargeFontsOnly) {
    const struct {
        int font;
        // The width stays at 714 up to font 18, while the height already falls for small fonts
        // (543, 468, 350). Fonts 27 and 40 give the same size, about 1.25 times that of font 18:
        // 714 becomes 893 and 543 becomes 679.
        QSize size;
    } cases[] = {
        {18, {714, 543}}, {13, {714, 468}}, {27, {893, 679}}, {40, {893, 679}}, {2, {714, 350}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AboutBoxSize(c.font), c.size) << c.font;
}

TEST_F(AboutBox, LinksOpenTheWebPageAndTheSupportMail) {
    TUrlCatcher catcher;
    TAboutBox1 box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const auto links = MemoLinks(box.Memo());
    ASSERT_EQ(links.size(), 2);
    // Clicked where the user sees them.
    for (const auto& link : links) {
        QTextCursor at(box.Memo()->document());
        // One character past the start puts the cursor inside the link's text; at the start itself
        // the click could fall on the edge.
        at.setPosition(link.second + 1);
        const QPoint p = box.Memo()->cursorRect(at).center();
        QTest::mouseClick(box.Memo()->viewport(), Qt::LeftButton, {}, p);
        QApplication::processEvents();
    }
    ASSERT_EQ(catcher.Urls.size(), 2);
    EXPECT_EQ(WithoutLanguage(catcher.Urls[0]), HelpAddress("ALS_URL_MARLEVANT"));
    EXPECT_EQ(catcher.Urls[1], QUrl("mailto:support@quenvar.com"));
    // Only web pages and mail addresses are opened.
    EXPECT_FALSE(TAboutBox1::OpenLink(QUrl("file:///etc/passwd")));
    // The catcher handles the file scheme too, so an address let through by mistake would raise
    // the count to 3.
    EXPECT_EQ(catcher.Urls.size(), 2);
}

TEST_F(AboutBox, ClosesWithEscapeOkOrAnyKeyPressedInIt) {
    for (const int way : {0, 1, 2}) {
        TAboutBox1 box;
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // The release of the key that opened the box does not close it.
        QTest::keyRelease(&box, Qt::Key_Return);
        ASSERT_TRUE(box.isVisible());
        if (way == 0)
            QTest::keyClick(&box, Qt::Key_Escape);
        else if (way == 1)
            QTest::mouseClick(box.OkButton(), Qt::LeftButton);
        else
            QTest::keyClick(box.OkButton(), Qt::Key_A);
        EXPECT_FALSE(box.isVisible()) << way;
        // Escape also ends with 1, unlike a plain QDialog, where it gives 0.
        EXPECT_EQ(box.result(), 1) << way;
    }
}

#include "AboutBoxTest.moc"
