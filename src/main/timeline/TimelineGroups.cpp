/*
 * Works out what the time line displays: day groups with their captions, folder colours and marks,
 * time texts and panel limits. The functions keep no state between calls; results follow from the
 * arguments and, for the marks, from the model passed in. Day grouping runs each time through the
 * caption function, while the hover and drag texts share one time format. A caption colour is
 * chosen by comparing contrast ratios, which rest on relative luminance.
 */
#include "main/timeline/TimelineGroups.h"

#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "main/timeline/ManualAlign.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>

QString LongDateText(const QLocale& locale, double dateTime) {
    const QDate date = DaysToQDateTime(dateTime).date();
    if (!date.isValid()) return QString();
    return locale.toString(date, QLocale::LongFormat);
}

// Falls back to a year-month-day text when the locale gives none; a date that is not valid still
// ends as an empty caption.
QString DayGroupCaption(double dateTime, const QLocale& locale, const QString& unknownText) {
    if (!HasDateTime(dateTime)) return unknownText;
    const QString text = LongDateText(locale, dateTime);
    if (!text.isEmpty()) return text;
    return DaysToQDateTime(dateTime).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// ItemGroup[k] is the index in Captions for sortedTimes[k]. Two times on 1 May and one on 2 May
// give two captions and {0, 0, 1}. Should a day come back later in the list, the hash finds its
// caption and the earlier group is used again.
TDayGroups BuildDayGroups(const std::vector<double>& sortedTimes, const QLocale& locale,
                          const QString& unknownText) {
    TDayGroups groups;
    QHash<QString, int> index;
    groups.ItemGroup.reserve(sortedTimes.size());
    // A caption depends on the item's day alone: an item of the day before it joins its group at once.
    bool lastUnknown = false;
    QDate lastDay;
    for (double t : sortedTimes) {
        const bool unknown = !HasDateTime(t);
        const QDate day = unknown ? QDate() : DaysToQDateTime(t).date();
        // The empty check keeps back() from being called for the first item. The unknown flag is
        // compared as well because a missing time and a date that is not valid both have a null
        // day.
        if (!groups.ItemGroup.empty() && unknown == lastUnknown && day == lastDay) {
            groups.ItemGroup.push_back(groups.ItemGroup.back());
            continue;
        }
        lastUnknown = unknown;
        lastDay = day;
        const QString caption = DayGroupCaption(t, locale, unknownText);
        auto it = index.constFind(caption);
        if (it == index.cend()) {
            // The size is read before the caption is appended, so it is the index the caption is
            // about to get.
            it = index.insert(caption, int(groups.Captions.size()));
            groups.Captions << caption;
        }
        groups.ItemGroup.push_back(*it);
    }
    return groups;
}

std::optional<QColor> FolderBandColor(int folderCount, int folderIndex, bool dimmed) {
    // Light enough to stand out from the dark strip, each with its dark caption; the first five keep the
    // hues the cameras always had (green, blue, maroon, purple, red), lightened.
    static const QColor colors[] = {QColor(76, 175, 80),   QColor(100, 149, 237), QColor(210, 105, 60),
                                    QColor(186, 104, 200), QColor(255, 82, 82),   QColor(255, 193, 7),
                                    QColor(38, 198, 218),  QColor(240, 98, 146),  QColor(156, 204, 101),
                                    QColor(188, 140, 100)};
    constexpr int count = int(std::size(colors));
    if (dimmed || folderCount <= 1) return std::nullopt;
    // Colours repeat after the tenth folder: index 10 gives 10 % 10 = 0, the first green again. A
    // negative index gets the grey below.
    if (folderIndex >= 0) return colors[folderIndex % count];
    return QColor(158, 158, 158);
}

namespace {
// Undoes the sRGB curve for each channel, then weights the channels; the weights add up to 1, so
// black gives 0 and white 1.
double RelativeLuminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
} // namespace

// The order of the colours does not matter. Equal colours give 1, black and white 1.05 / 0.05 =
// 21; the added 0.05 also keeps black from causing a division by zero.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor BandCaptionColor(const QColor& band) {
    const QColor black(Qt::black), white(Qt::white);
    // The grey band (158, 158, 158) has a ratio of about 7.8 to black and 2.7 to white, so its
    // caption is black; a tie goes to black too.
    return ContrastRatio(band, black) >= ContrastRatio(band, white) ? black : white;
}

TFolderMarks FolderMarksFor(const TTimeSyncModel& model, const QString& filePath, bool dimmed) {
    TFolderMarks marks;
    if (dimmed) return marks;
    const int folder = model.FolderIndexOf(AlignFolderOf(filePath));
    if (folder < 0) return marks;
    const TFolderSelected& f = model.FoldersSelected[size_t(folder)];
    marks.ShiftMark = f.Shift != 0;
    marks.ReferenceMark = f.IsBase != 0;
    // The reference mark stands at 3 when alone and moves to 19 when the shift mark is there.
    marks.ReferenceX = marks.ShiftMark ? 3 + 16 : 3;
    return marks;
}

QString TimelineTimeText(double dateTime, const QLocale& locale) {
    // Rounded as a whole before it is split, so a time that rounds up past midnight takes its date
    // along.
    const QDateTime dt = DaysToQDateTime(RoundTimeToSecond(dateTime));
    return dt.time().toString(QStringLiteral("HH:mm:ss")) + ' ' +
           locale.toString(dt.date(), QLocale::ShortFormat);
}

QString HotTrackText(const QString& path, double dateTime, const QLocale& locale) {
    // Both values go in with one arg call, so a path that itself contains %2 is left as it is.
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

TWidthLimits LeftPanelLimits(int commonWidth, int partsWidth) {
    TWidthLimits l;
    l.Minimum = std::max(200, partsWidth + 1);
    // The minimum wins in a narrow window: widths 400 and 250 give 251 for both limits, as 40
    // percent is only 160. With 1000 and 250 the range is 251 to 400.
    l.Maximum = std::max(l.Minimum, int(std::lround(commonWidth * 0.4)));
    return l;
}

int ClampThumbSize(int size) {
    return std::clamp(size, ThumbSizeMin, ThumbSizeMax);
}
