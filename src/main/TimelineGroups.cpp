/*
 * Works out what the time line shows beside the pictures: the day groups with their captions, the
 * colour and marks of a file's folder, the time texts and some size limits. The functions keep no
 * state; folder marks are read from the TTimeSyncModel passed in. Colours follow a folder's
 * position in that model's list.
 */
#include "main/TimelineGroups.h"

#include "common/FileRoutines.h"
#include "main/ManualAlign.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>

QString LongDateText(const QLocale& locale, double dateTime) {
    const QDate date = DaysToQDateTime(dateTime).date();
    if (!date.isValid()) return QString();
    return locale.toString(date, QLocale::LongFormat);
}

// A time of 0 or less counts as unknown. A locale that yields no long date falls back to a form
// such as 2020-05-31.
QString DayGroupCaption(double dateTime, const QLocale& locale, const QString& unknownText) {
    if (dateTime <= 0) return unknownText;
    const QString text = LongDateText(locale, dateTime);
    if (!text.isEmpty()) return text;
    return DaysToQDateTime(dateTime).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// ItemGroup runs parallel to sortedTimes and holds positions in Captions. An item without a time,
// two of one day and one of the next give 0, 1, 1, 2 and three captions.
TDayGroups BuildDayGroups(const std::vector<double>& sortedTimes, const QLocale& locale,
                          const QString& unknownText) {
    TDayGroups groups;
    QHash<QString, int> index;
    groups.ItemGroup.reserve(sortedTimes.size());
    // A caption depends on the item's day alone: an item of the day before it joins its group at once.
    bool lastUnknown = false;
    QDate lastDay;
    for (double t : sortedTimes) {
        const bool unknown = t <= 0;
        const QDate day = unknown ? QDate() : DaysToQDateTime(t).date();
        if (!groups.ItemGroup.empty() && unknown == lastUnknown && day == lastDay) {
            groups.ItemGroup.push_back(groups.ItemGroup.back());
            continue;
        }
        lastUnknown = unknown;
        lastDay = day;
        const QString caption = DayGroupCaption(t, locale, unknownText);
        // The search by caption lets a day that turns up again later rejoin its group instead of
        // opening a second one.
        auto it = index.constFind(caption);
        if (it == index.cend()) {
            it = index.insert(caption, int(groups.Captions.size()));
            groups.Captions << caption;
        }
        groups.ItemGroup.push_back(*it);
    }
    return groups;
}

// No colour is given for a single folder, where there is nothing to tell apart. The sixth folder
// and later ones are black, and so is an index of -1.
std::optional<QColor> FolderBandColor(int folderCount, int folderIndex, bool dimmed) {
    static const QColor colors[] = {QColor(0, 128, 0), QColor(0, 0, 128), QColor(128, 0, 0),
                                    QColor(128, 0, 128), QColor(255, 0, 0)};
    if (dimmed || folderCount <= 1) return std::nullopt;
    if (folderIndex >= 0 && folderIndex < 5) return colors[folderIndex];
    return QColor(Qt::black);
}

TFolderMarks FolderMarksFor(const TTimeSyncModel& model, const QString& filePath, bool dimmed) {
    TFolderMarks marks;
    if (dimmed) return marks;
    const int folder = model.FolderIndexOf(AlignFolderOf(filePath));
    if (folder < 0) return marks;
    const TFolderSelected& f = model.FoldersSelected[size_t(folder)];
    marks.ShiftMark = f.Shift != 0;
    marks.ReferenceMark = f.IsBase != 0;
    // The reference mark starts at 3, or at 19 when the shift mark stands before it.
    marks.ReferenceX = marks.ShiftMark ? 3 + 16 : 3;
    return marks;
}

QString TimelineTimeText(double dateTime, const QLocale& locale) {
    // The format cuts off fractions, so the time is rounded first: 11:59:59.7 shows as 12:00:00,
    // and near midnight the date moves along.
    const QDateTime dt = DaysToQDateTime(RoundTimeToSecond(dateTime));
    return dt.time().toString(QStringLiteral("HH:mm:ss")) + ' ' +
           locale.toString(dt.date(), QLocale::ShortFormat);
}

QString HotTrackText(const QString& path, double dateTime, const QLocale& locale) {
    return QStringLiteral("%1  [%2]").arg(path, TimelineTimeText(dateTime, locale));
}

QString DragTargetText(const QString& targetText, const QString& path, double dateTime,
                       const QLocale& locale) {
    return QStringLiteral("%1 - %2  [%3]").arg(targetText, path, TimelineTimeText(dateTime, locale));
}

QString HeaderCaption(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? t : QStringLiteral("  ") + t;
}

// The maximum never falls below the minimum. Widths 1000 and 250 give 251 to 400; widths 400 and
// 250 give 251 for both, as 40 percent is only 160.
TWidthLimits LeftPanelLimits(int commonWidth, int partsWidth) {
    TWidthLimits l;
    l.Minimum = std::max(200, partsWidth + 1);
    l.Maximum = std::max(l.Minimum, int(std::lround(commonWidth * 0.4)));
    return l;
}

int ClampThumbSize(int size) {
    return std::clamp(size, ThumbSizeMin, ThumbSizeMax);
}
