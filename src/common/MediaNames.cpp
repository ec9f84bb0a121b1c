#include "common/MediaNames.h"

#include "common/ImageLoading.h"
#include "common/SmallTypes.h"

#include <QFileInfo>

namespace {
// The lower-case extension with its dot; a bare extension ("mov" or ".mov") counts as one.
QString ExtensionOf(const QString& nameOrExtension) {
    const QString t = nameOrExtension.trimmed().toLower();
    const int dot = t.lastIndexOf('.');
    if (dot < 0) return t.isEmpty() ? t : QChar('.') + t;
    return t.mid(dot);
}
} // namespace

bool IsVideoFileName(const QString& nameOrExtension) {
    return VideoExtensions().contains(ExtensionOf(nameOrExtension));
}

bool IsStereoFileExt(const QString& nameOrExtension) {
    return StereoExtensions().contains(ExtensionOf(nameOrExtension));
}

bool IsRawFileName(const QString& nameOrExtension) {
    const QString ext = ExtensionOf(nameOrExtension).mid(1);
    if (ext.isEmpty()) return false;
    for (const TRawParams& row : RawParamsTable())
        if (row.Extensions.contains(ext)) return true;
    return false;
}
