#pragma once
// The main window's side of the time line, free of widgets: day groups after every re-sort, the colour band
// and marks that tell the folders apart, and the texts of the header line.
#include "main/timeline/TimeSync.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The date in the locale's long form; empty when the locale gives nothing.
QString LongDateText(const QLocale& locale, double dateTime);
// The caption of an item's day group: the long date, "yyyy-MM-dd" when that is empty, unknownText for an
// item without a date.
QString DayGroupCaption(double dateTime, const QLocale& locale, const QString& unknownText);

struct TDayGroups {
    QStringList Captions;       // in the order they first appear
    std::vector<int> ItemGroup; // group index of every item
};
// Groups items (already in time order) by their captions; equal captions share a group.
TDayGroups BuildDayGroups(const std::vector<double>& sortedTimes, const QLocale& locale,
                          const QString& unknownText);

// The band colour of an item: none with a single folder or for a dimmed item; each folder has a colour of
// its own, readable on the dark strip (the ten colours repeat from the eleventh folder on); a file of no
// listed folder (index -1) is grey.
std::optional<QColor> FolderBandColor(int folderCount, int folderIndex, bool dimmed);
// The contrast of two colours as the readability guidelines measure it: 1 (the same) to 21 (black, white).
double ContrastRatio(const QColor& a, const QColor& b);
// Black or white, whichever reads better on the band.
QColor BandCaptionColor(const QColor& band);

// The marks drawn on an item's thumbnail: the shift mark at x 3, the reference mark there or 16 further
// right when both are drawn.
struct TFolderMarks {
    bool ShiftMark = false;
    bool ReferenceMark = false;
    int ReferenceX = 3;
};
TFolderMarks FolderMarksFor(const TTimeSyncModel& model, const QString& filePath, bool dimmed);

// "hh:mm:ss <short date>" of the time rounded to the second.
QString TimelineTimeText(double dateTime, const QLocale& locale);
// "path  [time]", the hot-track text of an item.
QString HotTrackText(const QString& path, double dateTime, const QLocale& locale);
// "<target> - path  [time]", the header while a drag is over an item.
QString DragTargetText(const QString& targetText, const QString& path, double dateTime,
                       const QLocale& locale);
// Two blanks before the trimmed text; an empty text stays empty.
QString HeaderCaption(const QString& text);

// The left panel's width limits: at most 40 % of the common panel, at least its parts plus 1 and never below
// 200 (the minimum wins over the maximum).
struct TWidthLimits {
    int Minimum = 0;
    int Maximum = 0;
};
TWidthLimits LeftPanelLimits(int commonWidth, int partsWidth);

// The thumbnail size the slider allows.
constexpr int ThumbSizeMin = 120;
constexpr int ThumbSizeMax = 340;
// The thumbnail size the slider's reset goes back to.
constexpr int ThumbSizeDivider = 200;
int ClampThumbSize(int size);
