#pragma once
// The main window's pop-up notices at the centre panel's lower-right corner. The notices themselves are the
// info messages' (controls/InfoMessage): a fixed set of slots, a notice freeing its slot when it closes.
#include <QString>

class QWidget;
class TfrmInfoMessage;

// A notice of owner at the lower-right corner of the panel: translated caption, the text as given, closing
// after the seconds unless the mouse rests on it; icon kind 1 warning, 2 error. Null when none is shown (all
// slots taken, or the program is not in front).
TfrmInfoMessage* ShowCornerNotice(QWidget* owner, const QWidget* panel, const QString& captionKey,
                                  const QString& text, int seconds, int iconKind);
// Closes the shown notices the mouse is not on; while the program is in front only when keepWhileActive is
// false.
void CloseNoticesUnlessActive(bool keepWhileActive);
