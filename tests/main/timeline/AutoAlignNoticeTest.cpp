/*
 * Checks the message shown after an automatic alignment. A table pairs alignment results with the
 * expected text and icon kind, and one loop runs them against the same three folders. The expected
 * texts are built with ShiftText from the loaded English language file, so that file must be
 * loaded before the table is made.
 */
#include "main/timeline/AutoAlignNotice.h"

#include "common/LanguageTexts.h"
#include "main/timeline/ShiftEditor.h"

#include <gtest/gtest.h>

namespace {

// The index in this list is what a result's first member refers to. Folder 1 has an alias and is
// named by it, folder 2 has none and appears as "phone", the last part of its path.
TFoldersSelected Folders() {
    TFoldersSelected folders(3);
    folders[0].FolderPath = "/event/canon/";
    folders[0].IsBase = 1;
    folders[1].FolderPath = "/event/nikon/";
    folders[1].Alias = "D70";
    folders[2].FolderPath = "/event/phone/";
    return folders;
}

} // namespace

TEST(AutoAlignNotice, SaysWhatWasFoundOrHowToAlignByHand) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    // ShiftText takes days, hence the division. The measured 4038.4 s and -89.6 s below must round
    // to these whole seconds, 1 h 7 min 18 s and minus 1 min 30 s.
    const QString shift = ShiftText(4038 / 86400.0), back = ShiftText(-90 / 86400.0);
    const QString none = GetLanguageText("ALS_AUTO_ALIGN_NOT_FOUND").trimmed();
    ASSERT_TRUE(none.contains("No common moments"));
    const struct {
        std::vector<TAutoAlignResult> results;
        QString text;
        int icon;
    } cases[] = {
        {{{1, true, 4038.4, 143}},
         "Clock difference to the reference camera: " + shift + ", from 143 moments both cameras caught.",
         0},
        {{{1, true, -89.6, 20}},
         "Clock difference to the reference camera: " + back + ", from 20 moments both cameras caught.",
         0},
        {{{1, true, 0.3, 61}},
         "The clock agrees with the reference camera's, from 61 moments both cameras caught.",
         0},
        {{{2, false, 0, 0}}, none, 1},
        // Several folders at once: each line names its folder, by alias or else by its own name.
        {{{1, true, 4038, 143}, {2, false, 0, 0}},
         "D70: Clock difference to the reference camera: " + shift +
             ", from 143 moments both cameras caught.\n"
             "phone: " +
             none,
         1},
        {{}, QString(), 0},
        {{{7, true, 60, 30}}, QString(), 0}, // a folder that is no longer there
    };
    for (const auto& c : cases) {
        const TAutoAlignNotice n = AutoAlignNotice(c.results, Folders());
        EXPECT_EQ(n.Text, c.text);
        EXPECT_EQ(n.IconKind, c.icon) << c.text.toStdString();
        // Nothing is shown for an empty text, so its display time is left open.
        if (c.text.isEmpty()) continue;
        // What to do by hand takes longer to read.
        EXPECT_EQ(n.Seconds, c.icon ? 12 : 6) << c.text.toStdString();
    }
}
