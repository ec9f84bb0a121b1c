/*
 * Tests how text keys on widgets and menu actions become texts of the loaded language. The fixture
 * writes a small language file, loads it and sets up the placeholders before each test; the tests
 * then run form walks, hint building or single look-ups against it. A translated widget keeps the
 * number of its key in the helpContext property, an index into the global TextKeys, which is how
 * the key can still be found once the text has replaced it. TextKeys is shared, so tests compare
 * its size before and after instead of expecting a fixed count.
 */
#include "controls/FormLocalize.h"
#include "common/LanguageTexts.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {
// Loads the same texts for each test, so no test depends on the language another one left behind.
class FormLocalize : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = ovtest::sandboxRoot() + "/lng/Test.lng";
        ovtest::writeFile(
            path, "ALS_SAVE=Save\n"
                  "ALS_NAME=Name\n"
                  "ALS_C=Cherry\n"
                  "ALS_A=Apple\n"
                  "ALS_B=Banana\n"
                  "ALS_HINT=move left\n"
                  "KEY_LEFT=Arrow left\n"
                  "ALS_SPACE=Spacebar\n"
                  "ALS_BKSPACE=Back\n"
                  "ALS_URL_QUENVAR=https://example.org/redirect.php?id=ostrevan_quenvar\n"
                  "ALS_COMPANY_NAME=Quenvar Software\n"
                  "ALS_COMPANY_NAME_SHORT=Quenvar\n"
                  "ALS_ABOUT=%PROGRAMURLSHORT / %programurl / %COMPANYSHORT / %COMPANY / %PROGRAMNAME\n");
        // The file must be loaded before InitPlaceholders, as the placeholder values come from its
        // URL and company entries. A failed load is fatal, and the test body is then not run.
        LoadCurrentLanguageFile(path);
        ASSERT_TRUE(IsLanguageLoaded(CurrentLanguage()));
        InitPlaceholders();
    }
};
} // namespace

TEST_F(FormLocalize, TranslatesTextsOnceAndLeavesNamesAndExcludedPanels) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* save = new QPushButton("ALS_SAVE", &form);
    // An object name that looks like a key, to show that only texts are translated; code finds
    // widgets by this name.
    save->setObjectName("ALS_NAME");
    auto* label = new QLabel("ALS_NAME:", &form);
    auto* combo = new QComboBox(&form);
    combo->addItems({"ALS_C", "ALS_A", "ALS_B"});
    // Asks for sorted items. They go in as C, A, B, so Cherry has to move from the first place to
    // the last.
    combo->setProperty("sorted", true);
    auto* panel = new QWidget(&form);
    // This tag shuts out the panel together with its children, so the label inside keeps its raw
    // key.
    panel->setProperty("tag", -1000);
    auto* inner = new QLabel("ALS_SAVE", panel);
    auto* blank = new QLabel(" ", &form);
    // The casts give the braced list a single element type, without which the loop does not
    // compile.
    for (QWidget* w : {(QWidget*)save, (QWidget*)label, (QWidget*)combo, panel, (QWidget*)blank})
        layout->addWidget(w);

    PrepareForm(&form);
    EXPECT_EQ(save->text(), "Save");
    EXPECT_EQ(save->objectName(), "ALS_NAME");
    EXPECT_EQ(label->text(), "Name:");
    EXPECT_EQ(combo->itemText(0), "Apple");
    EXPECT_EQ(combo->itemText(1), "Banana");
    EXPECT_EQ(combo->itemText(2), "Cherry");
    EXPECT_EQ(inner->text(), "ALS_SAVE");
    EXPECT_EQ(blank->text(), "");
    const int help = save->property("helpContext").toInt();
    // A missing property also reads as 0, so only a number above 0 proves that one was stored.
    ASSERT_GT(help, 0);
    EXPECT_EQ(TextKeys.at(help), "ALS_SAVE");
    // The colon stays in the shown text but is not part of the registered key.
    EXPECT_EQ(TextKeys.at(label->property("helpContext").toInt()), "ALS_NAME");

    // A second pass changes nothing, not even the help numbers.
    const int keys = TextKeys.size();
    PrepareForm(&form);
    EXPECT_EQ(save->text(), "Save");
    EXPECT_EQ(save->property("helpContext").toInt(), help);
    EXPECT_EQ(TextKeys.size(), keys);
}

TEST_F(FormLocalize, RestrictedWalkTouchesOnlyTheTaggedSubtree) {
    QWidget form;
    auto* a = new QLabel("ALS_SAVE", &form);
    auto* box = new QWidget(&form);
    box->setProperty("tag", 7);
    auto* b = new QLabel("ALS_SAVE", box);
    // The last argument is the tag that limits the walk: box carries 7, so its child is translated
    // and the label beside it is not.
    LocalizeForm(&form, false, false, 7);
    EXPECT_EQ(a->text(), "ALS_SAVE");
    EXPECT_EQ(b->text(), "Save");
}

// The hint is translated, gets a capital first letter, and the shortcut follows on a new line. Key
// names come from the language file where it has them; it has none for Page Up, which stays PgUp.
// Without a shortcut the result is empty and the tool tip is left alone.
TEST_F(FormLocalize, ShortcutsAreAddedToMenuHintsOnce) {
    const struct {
        QKeySequence key;
        const char* expected;
    } cases[] = {{QKeySequence(Qt::CTRL | Qt::Key_Left), "Move left\r\n(Ctrl+Arrow left)"},
                 {QKeySequence(Qt::Key_Space), "Move left\r\n(Spacebar)"},
                 {QKeySequence(Qt::Key_Backspace), "Move left\r\n(Back)"},
                 {QKeySequence(Qt::Key_PageUp), "Move left\r\n(PgUp)"},
                 {QKeySequence(), ""}};
    for (const auto& c : cases) {
        QAction item("ALS_SAVE");
        item.setToolTip("ALS_HINT");
        item.setShortcut(c.key);
        QString hint;
        EXPECT_EQ(AddShortcutToHint(&item, nullptr, hint), c.expected) << c.key.toString().toStdString();
        if (c.key.isEmpty()) {
            EXPECT_EQ(item.toolTip(), "ALS_HINT");
        }
    }
    // This tool tip already ends in its shortcut, so a second pass must not append it again.
    QAction done("x");
    done.setToolTip("Move left\r\n(Ctrl+Arrow left)");
    done.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left));
    QString hint;
    EXPECT_EQ(AddShortcutToHint(&done, nullptr, hint), "Move left\r\n(Ctrl+Arrow left)");
}

TEST_F(FormLocalize, PlaceholdersUrlHostAndTextKeys) {
    // Some placeholders begin with the name of another. If %COMPANY were replaced before
    // %COMPANYSHORT, the text would read Quenvar SoftwareSHORT. Upper and lower case are treated
    // alike, as %programurl shows.
    EXPECT_EQ(GetLanguageText("ALS_ABOUT"),
              "example.org / https://example.org/redirect.php?id=ostrevan_quenvar / "
              "Quenvar / Quenvar Software / Quenvar Ostrevan");
    const struct {
        const char *url, *host;
    } hosts[] = {{"http://a.b/c", "a.b"},
                 {"HTTP://a.b", "a.b"},
                 {"https://a.b/c", "a.b"},
                 {"a.b/c", "a.b"},
                 {"  ", ""}};
    // The scheme may be missing or in capitals, and the host ends at the first slash after it; a
    // blank address gives an empty host.
    for (const auto& h : hosts)
        EXPECT_EQ(GetUrlHost(h.url), h.host) << h.url;
    // This key holds place 0 whatever was registered before it.
    EXPECT_EQ(RegisterTextKey("ALS_CLOSE_MENU"), 0);
    const int i = RegisterTextKey("ALS_X:");
    EXPECT_EQ(TextKeys.at(i), "ALS_X");
    EXPECT_EQ(GetLanguageTextDef("ALS_MISSING", "fallback"), "fallback");
    // Excluded property names are matched with their case, so Filter is shut out but filter is
    // not.
    EXPECT_FALSE(IsTranslatableProperty("Filter"));
    EXPECT_FALSE(IsTranslatableProperty("FileName"));
    EXPECT_TRUE(IsTranslatableProperty("filter"));
}

TEST_F(FormLocalize, CopyPublishedPropertiesCopiesSharedOnes) {
    QPushButton source("ALS_SAVE");
    source.setObjectName("src");
    source.setToolTip("tip");
    source.setCheckable(true);
    QPushButton target;
    EXPECT_TRUE(CopyPublishedProperties(&source, &target));
    EXPECT_EQ(target.text(), "ALS_SAVE");
    EXPECT_EQ(target.toolTip(), "tip");
    EXPECT_TRUE(target.isCheckable());
    // The object name is left out of the copy, so the two buttons can still be told apart by name.
    EXPECT_NE(target.objectName(), "src");
}
