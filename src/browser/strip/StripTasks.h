#pragma once
// The strip's task lists: the items a file operation applies to, gathered by fillTaskList and carried out by
// TStripView::executeTaskList on the program's safe file operations.
#include "common/DayCounts.h"

#include <QString>
#include <vector>

enum TStripTaskType : quint8 {
    sttNone = 0,
    sttCheck = 1,
    sttUncheck = 2,
    sttToggle = 3,
    sttCopy = 4,
    sttMove = 5,
    sttDelete = 6,
    sttRename = 7, // each entry's FileName is the name its file is to get
    sttAllFiles = 8,
    sttOneFile = 9,
};

// One file of a task.
struct TStripViewFileInfo {
    QString FullPath;
    QString FileName;
    qint32 Index = -1; // the item's index when the list was made; -1 in quick mode
    qint32 Counter = 0;
    double Date = NoDateTime; // the file's own date (day count); none in quick mode
    qint64 Size = 0;
    // 0 when filled; set by executeTaskList: 1 done (a move: copied), 2 a moved file is gone from its place.
    qint32 Status = 0;
    bool IsFolder = false;
};

struct TStripViewTask {
    quint8 TaskType = sttNone;
    std::vector<TStripViewFileInfo> Files;
    QString Destination; // the folder of a copy or move, set by the caller
};
