/*
 * Holds the run's switches as globals that start with every question being asked, and tests,
 * resets and uses them. AnyQuestionSilenced and RestoreSilencedQuestions cover the same eight
 * switches, so a new one has to go into both.
 */
#include "main/dialogs/SilencedQuestions.h"

#include "common/AppFolders.h"
#include "controls/Messages.h"

#include <QString>

bool AskBeforeDelete = true;
bool AskBeforeAutorotate = true;
uint8_t BrowserCropChoice = 0;
bool BrowserStopRotation = false;
bool AskBeforeResetAllShifts = true;
bool AskBeforeResetFolderShift = true;
bool AskBeforeClearSources = true;

bool AnyQuestionSilenced(bool askAutoAlign) {
    return !askAutoAlign || !AskBeforeDelete || !AskBeforeAutorotate || BrowserCropChoice != 0 ||
           BrowserStopRotation || !AskBeforeResetAllShifts || !AskBeforeResetFolderShift ||
           !AskBeforeClearSources;
}

bool RestoreSilencedQuestions(bool& askAutoAlign) {
    AskBeforeDelete = true;
    AskBeforeAutorotate = true;
    BrowserCropChoice = 0;
    BrowserStopRotation = false;
    AskBeforeResetAllShifts = true;
    AskBeforeResetFolderShift = true;
    AskBeforeClearSources = true;
    askAutoAlign = true;
    return writeIniEntryInteger(QStringLiteral("Ask_auto_align"), 1);
}

bool AskUnlessSilenced(const QString& text, const QString& caption, bool& ask) {
    if (!ask) return true;
    qint32 ticked = 0;
    // A No returns before the box is looked at. Only a Yes can silence a question, because a
    // silenced one is answered Yes from then on.
    if (MessageDialog(text, caption, mtQuestion, 3, 2, 3, &ticked) != mrYes) return false;
    if (ticked) ask = false;
    return true;
}
