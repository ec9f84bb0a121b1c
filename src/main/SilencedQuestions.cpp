/*
 * Holds the switches for silenced questions as plain globals, tests whether one is off its
 * default, and resets them together.
 */
#include "main/SilencedQuestions.h"

#include "common/AppFolders.h"

#include <QString>

bool AskBeforeDelete = true;
bool AskBeforeAutorotate = true;
uint8_t BrowserCropChoice = 0;
bool BrowserStopRotation = false;

bool AnyQuestionSilenced(bool askAutoAlign) {
    return !askAutoAlign || !AskBeforeDelete || !AskBeforeAutorotate || BrowserCropChoice != 0 ||
           BrowserStopRotation;
}

bool RestoreSilencedQuestions(bool& askAutoAlign) {
    AskBeforeDelete = true;
    AskBeforeAutorotate = true;
    BrowserCropChoice = 0;
    BrowserStopRotation = false;
    askAutoAlign = true;
    // The switches are already reset here, so a failed write affects only later starts.
    return writeIniEntryInteger(QStringLiteral("Ask_auto_align"), 1);
}
