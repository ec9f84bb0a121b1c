#pragma once
// The questions a user can silence for the rest of the run ("do not show again this session"), and the way
// back: the preferences' button that brings them all back. The browser's delete, auto-rotate and crop
// questions live here for the whole run; the alignment question of a new folder is the time line's
// (TTimeSyncModel::AskAutoAlign) and is also remembered in qp.ini ("Ask_auto_align").
#include <cstdint>

// Ask before the browser deletes files; cleared by the question's "do not show again" box.
extern bool AskBeforeDelete;
// Ask before the browser turns files upright by their orientation tag.
extern bool AskBeforeAutorotate;
// The remembered answer of the crop question when a turn needs a cut: 0 ask, 1 crop, 2 do not crop.
extern uint8_t BrowserCropChoice;
// The user cancelled the crop question for all remaining files of a rotate run.
extern bool BrowserStopRotation;

// True when any of the questions (the alignment question given by askAutoAlign included) is silenced.
bool AnyQuestionSilenced(bool askAutoAlign);
// Brings every question back: the run's switches to their defaults, askAutoAlign set, and qp.ini told so
// that the alignment question also comes back after a restart. False when qp.ini could not be written.
bool RestoreSilencedQuestions(bool& askAutoAlign);
