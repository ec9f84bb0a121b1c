#pragma once
// The pop-up notice after an automatic alignment: what was found for each folder, or that nothing was and how
// to align by hand.
#include "main/timeline/TimeSync.h"

#include <QString>
#include <vector>

struct TAutoAlignNotice {
    QString Text;     // translated; empty when there is nothing to tell
    int Seconds = 0;  // how long the notice stays
    int IconKind = 0; // 1 warning (nothing found for a folder), 0 none
};

// The notice for the results of one alignment run; with several folders each line names its folder.
TAutoAlignNotice AutoAlignNotice(const std::vector<TAutoAlignResult>& results,
                                 const TFoldersSelected& folders);
