#pragma once
// The questions a user can silence for the rest of the run ("do not show again this session"), and the way
// back: the preferences' button that brings them all back. The browser's delete, auto-rotate and crop
// questions, and those asked before shifts not saved are thrown away, live here for the whole run; the
// alignment question of a new folder is the time line's (TTimeSyncModel::AskAutoAlign) and is also
// remembered in qp.ini ("Ask_auto_align").
#include <cstdint>

class QString;

// Ask before the browser deletes files; cleared by the question's "do not show again" box.
extern bool AskBeforeDelete;
// Ask before the browser turns files upright by their orientation tag.
extern bool AskBeforeAutorotate;
// The remembered answer of the crop question when a turn needs a cut: 0 ask, 1 crop, 2 do not crop.
extern uint8_t BrowserCropChoice;
// The user cancelled the crop question for all remaining files of a rotate run.
extern bool BrowserStopRotation;
// Ask before shifts not saved are dropped: by resetting all of them, the current folder's, or by clearing
// the source list. Each is its own question with its own box.
extern bool AskBeforeResetAllShifts;
extern bool AskBeforeResetFolderShift;
extern bool AskBeforeClearSources;

// True when any of the questions (the alignment question given by askAutoAlign included) is silenced.
bool AnyQuestionSilenced(bool askAutoAlign);
// Brings every question back: the run's switches to their defaults, askAutoAlign set, and qp.ini told so
// that the alignment question also comes back after a restart. False when qp.ini could not be written.
bool RestoreSilencedQuestions(bool& askAutoAlign);

// A Yes/No question (No the default) with the box that silences it until the program restarts: true for
// Yes, and at once while ask is cleared. A Yes with the box ticked clears ask.
bool AskUnlessSilenced(const QString& text, const QString& caption, bool& ask);
