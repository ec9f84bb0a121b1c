/*
 * Shows the user's places, the mounted volumes and the file system as a tree filled on demand, and
 * tells its owner which folder is chosen. Children are listed when a node opens and deleted when
 * it closes; a worker thread scans the folder of each new node, and its answers set expand buttons
 * and icon marks. Choices by mouse, keyboard and program go through FolderChanged, which stays
 * silent while FNotifyEnabled is false. Open folders are watched, and collected events end in
 * UpdateFolderNodes, which walks the tree and brings it up to date. Folder paths in nodes end with
 * a slash, which the prefix tests rely on.
 */
#include "browser/tree/ShellTree.h"

#include "browser/strip/StripItemData.h"
#include "browser/tree/RepaintThread.h"
#include "common/FileRoutines.h"
#include "common/FileUtils.h"
#include "common/LanguageTexts.h"
#include "controls/Glyphs.h"
#include "platform/dirwatch/DirWatch.h"
#include "platform/shell/ShellPaths.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {

// NodeData compares an item's type with this before it casts, so items of any other type are not
// taken for nodes.
constexpr int NodeItemType = QTreeWidgetItem::UserType + 124;
constexpr int IconSide = 16;
constexpr int ColourIconSide = 48;
// How long the keyboard rests on a folder before it is opened in the browser.
constexpr int KeySettleMs = 350;
// Folders made, removed or renamed by other programs within this time come into the tree together.
constexpr int FolderEventsMs = 300;

class TShellTreeItem : public QTreeWidgetItem {
public:
    TShellTreeItem() : QTreeWidgetItem(NodeItemType) {}
    TExtNodeData Data;
    // Set by EnumerateChildren and cleared when the children are thrown away. True on a node
    // without children means that the listing gave none, so it is not repeated.
    bool Enumerated = false;
};

// Rows at least as high as asked, and a light hover band for the node under the pointer.
class TShellTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // 0 leaves the row height to the style.
    int NodeHeight = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), NodeHeight));
        return s;
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if ((option.state & QStyle::State_MouseOver) && !(option.state & QStyle::State_Selected)) {
            QColor hover = option.palette.color(QPalette::Highlight);
            hover.setAlpha(60);
            p->fillRect(option.rect, hover);
        }
        // The hover state is taken out of the copy, so that the style does not paint its own
        // highlight over the band. A selected node gets no band.
        QStyleOptionViewItem o(option);
        o.state &= ~QStyle::State_MouseOver;
        QStyledItemDelegate::paint(p, o, index);
    }
};

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    // A theme without this icon falls back to the style's standard one.
    if (icon.isNull() && qApp) icon = qApp->style()->standardIcon(fallback);
    return icon;
}

struct TIconChoice {
    const char* name;
    QStyle::StandardPixmap fallback;
};

// Plain folders and favourites are the kinds whose picture changes when they open; the others look
// the same either way.
TIconChoice BaseIconChoice(const TExtNodeData& d, bool expanded) {
    switch (d.Kind) {
    case TShellNodeKind::Favorites:
        return {"folder-favorites", QStyle::SP_DirLinkIcon};
    case TShellNodeKind::Home:
        return {"user-home", QStyle::SP_DirHomeIcon};
    case TShellNodeKind::Documents:
        return {"folder-documents", QStyle::SP_DirIcon};
    case TShellNodeKind::Pictures:
        return {"folder-pictures", QStyle::SP_DirIcon};
    case TShellNodeKind::Volume:
        // Volumes count as removable by where they are mounted: /media/usb/ gets the removable
        // icon, /mnt/disk/ the hard disk.
        if (d.Path.startsWith(QLatin1String("/media/")) || d.Path.startsWith(QLatin1String("/run/media/")) ||
            d.Path.contains(QLatin1String("/gvfs/")))
            return {"drive-removable-media", QStyle::SP_DriveFDIcon};
        return {"drive-harddisk", QStyle::SP_DriveHDIcon};
    case TShellNodeKind::Root:
        return {"drive-harddisk-root", QStyle::SP_DriveHDIcon};
    case TShellNodeKind::Folder:
    case TShellNodeKind::Favourite:
        break;
    }
    return expanded ? TIconChoice{"folder-open", QStyle::SP_DirOpenIcon}
                    : TIconChoice{"folder", QStyle::SP_DirIcon};
}

QImage Desaturated(const QImage& source) {
    // This format does not premultiply the colours by alpha, so the grey value comes from the true
    // colours and the transparency can be put back unchanged.
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return img;
}

// The node's picture: the theme icon, grey or in colour, with the marks drawn over its upper right half.
// Drawn from the light or the dark variant of the theme to suit the tree's background.
QIcon NodeIcon(const TExtNodeData& d, bool expanded, bool darkBackground) {
    // One picture per theme icon and look, made once.
    static QHash<QString, QIcon> cache;
    const TIconChoice choice = BaseIconChoice(d, expanded);
    // The key must name everything that changes the picture, or nodes with different looks would
    // share one. A grey folder without marks on a light background gives folder|1|0|0|0.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(QLatin1String(choice.name))
                            .arg(d.Grey && !d.Fixed)
                            .arg(d.HasImagesMark)
                            .arg(d.OwnerMark)
                            .arg(darkBackground);
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    InitIconTheme();
    const QString theme = QIcon::themeName();
    QString variant = theme;
    if (theme == QLatin1String("breeze") || theme == QLatin1String("breeze-dark"))
        variant = darkBackground ? QStringLiteral("breeze-dark") : QStringLiteral("breeze");
    // Theme icons are looked up when drawn: the variant stays set until the pictures are made.
    struct ThemeScope {
        QString restore;
        ~ThemeScope() {
            if (QIcon::themeName() != restore) QIcon::setThemeName(restore);
        }
    } scope{theme};
    if (variant != theme) QIcon::setThemeName(variant);
    QIcon out;
    const QIcon base = ThemeIcon(choice.name, choice.fallback);
    // Two pictures of the same logical size: 16 pixels for ordinary screens and 32 for those with
    // a ratio of 2.
    for (const qreal ratio : {1.0, 2.0}) {
        const int side = int(IconSide * ratio);
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The theme's small place icons are one-colour line art; its larger ones carry the colour that
            // tells folders with pictures from the others.
            p.drawPixmap(QRect(0, 0, side, side), base.pixmap(QSize(ColourIconSide, ColourIconSide)));
        }
        // Greyed before the mark is drawn, so that the dot keeps its colour on a grey folder.
        if (d.Grey && !d.Fixed) img = Desaturated(img);
        if (d.HasImagesMark || d.OwnerMark) {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            const qreal r = 3.2 * ratio;
            // At ratio 1 the dot has a radius of 3.2 and its centre at 12.3, 3.7; at ratio 2 the
            // radius is 6.4 and the centre 24.6, 7.4, so it sits in the same place.
            const QPointF centre(side - r - 0.5 * ratio, r + 0.5 * ratio);
            p.setPen(QPen(QColor(30, 30, 30), 1.2 * ratio));
            // When both marks are set, the one for images decides the colour.
            p.setBrush(d.HasImagesMark ? QColor(255, 190, 40) : QColor(90, 200, 120));
            p.drawEllipse(centre, r, r);
        }
        // Set before the picture goes into the icon, so that the 32 pixel one counts as 16 logical
        // pixels.
        img.setDevicePixelRatio(ratio);
        out.addPixmap(QPixmap::fromImage(img));
    }
    cache.insert(key, out);
    return out;
}

QString LastComponent(const QString& folder) {
    // "/home/a/" gives "a", and "/" stays "/". A name without a slash comes back whole, because
    // lastIndexOf gives -1 and the cut then starts at 0.
    const QString clean = ExcludeTrailingSlash(folder);
    if (clean == QLatin1String("/")) return clean;
    return clean.mid(clean.lastIndexOf('/') + 1);
}

QString ParentFolder(const QString& folder) {
    // "/home/a/" gives "/home/" and "/home/" gives "/". A path without a slash has no parent and
    // gives an empty string.
    const QString clean = ExcludeTrailingSlash(folder);
    const int slash = int(clean.lastIndexOf('/'));
    if (slash < 0) return QString();
    return IncludeTrailingSlash(slash == 0 ? QStringLiteral("/") : clean.left(slash));
}

// The desktop's camera and phone mounts are folders of one mount; "gphoto2:host=Canon_Digital_Camera".
QString VolumeDisplayName(const QString& folder) {
    // "gphoto2:host=Canon_Digital_Camera" becomes "Canon Digital Camera", and anything from a
    // comma on is dropped. A name without both a colon and "host=" is shown as it is.
    QString name = LastComponent(folder);
    const int host = int(name.indexOf(QLatin1String("host=")));
    if (name.contains(':') && host >= 0) {
        name = name.mid(host + 5);
        const int comma = int(name.indexOf(','));
        if (comma >= 0) name = name.left(comma);
        name.replace('_', ' ');
    }
    return name;
}

// A folder counts as under itself. Both paths need their trailing slash: without it, "/home/ab/"
// would pass as lying under "/home/a".
bool IsUnder(const QString& folder, const QString& root) {
    return folder.startsWith(root);
}

} // namespace

// ---- Volumes ----

namespace {
void SortVolumes(QStringList& volumes) {
    // Sorted by the name the user sees, which for cameras differs from the folder's name.
    std::sort(volumes.begin(), volumes.end(), [](const QString& a, const QString& b) {
        return NaturalCompare(VolumeDisplayName(a), VolumeDisplayName(b)) < 0;
    });
}
} // namespace

QStringList VolumeFoldersOf(const QStringList& mountPoints) {
    QStringList out;
    for (const QString& point : mountPoints) {
        // With the slash added, a disk mounted on /mnt itself also passes the prefix test below.
        const QString p = IncludeTrailingSlash(point);
        if (!(p.startsWith(QLatin1String("/media/")) || p.startsWith(QLatin1String("/run/media/")) ||
              p.startsWith(QLatin1String("/mnt/"))))
            continue;
        if (!out.contains(p)) out << p;
    }
    // A mount inside another listed one is reached through it; a disk mounted on /mnt itself gives way to
    // the volumes mounted inside it, which are what the user looks for there.
    auto bare = [](const QString& p) {
        return p == QLatin1String("/media/") || p == QLatin1String("/run/media/") ||
               p == QLatin1String("/mnt/");
    };
    // From /mnt/ and /mnt/disk/, /mnt/disk/ stays; from /media/u/card/ and /media/u/card/sub/,
    // /media/u/card/ stays. Bare folders are not allowed to hide others, or /mnt/ and /mnt/disk/
    // would hide each other and both would be lost.
    QStringList outer;
    for (const QString& p : out) {
        const bool hidden = bare(p) ? std::any_of(out.begin(), out.end(),
                                                  [&](const QString& q) { return q != p && q.startsWith(p); })
                                    : std::any_of(out.begin(), out.end(), [&](const QString& q) {
                                          return q != p && !bare(q) && p.startsWith(q);
                                      });
        if (!hidden) outer << p;
    }
    SortVolumes(outer);
    return outer;
}

QStringList ListVolumeFolders() {
    const QStringList points = MountPoints();
    QStringList volumes = VolumeFoldersOf(points);
    // The desktop mounts cameras and phones as folders of one user mount; listing it is safe only once it
    // answers.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString gvfs = IncludeTrailingSlash(runtime + QStringLiteral("/gvfs"));
        // Mount points are compared without the trailing slash, unlike the paths in nodes.
        if (points.contains(ExcludeTrailingSlash(gvfs)) && IsFolderAvailable(gvfs)) {
            // Cameras and phones are picked by the start of their folder name; other shares
            // mounted there do not become roots.
            const QStringList shares = QDir(gvfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
            for (const QString& s : shares)
                if (s.startsWith(QLatin1String("gphoto2:")) || s.startsWith(QLatin1String("mtp:")))
                    volumes << gvfs + s + '/';
        }
    }
    // Sorted again, because the cameras and phones were added behind the volumes that were already
    // in order.
    SortVolumes(volumes);
    return volumes;
}

// ---- Frame ----

TFrShellTree::TFrShellTree(QWidget* owner) : TFrParent(owner) {
    setObjectName(QString());
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeWidget(this);
    FTree->setObjectName(QStringLiteral("TreeView"));
    FTree->setFrameShape(QFrame::NoFrame);
    FTree->setHeaderHidden(true);
    FTree->setColumnCount(1);
    FTree->setRootIsDecorated(true);
    // The rows share one height, so Qt does not have to measure each of them in a large tree.
    FTree->setUniformRowHeights(true);
    FTree->setAnimated(false);
    // The roots have a fixed order and RefreshChildren puts new folders at a chosen position;
    // sorting by the view would undo both.
    FTree->setSortingEnabled(false);
    FTree->setExpandsOnDoubleClick(true);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Move events without a pressed button are needed for the hover band and for the focus
    // handling in eventFilter.
    FTree->setMouseTracking(true);
    FTree->setIconSize(QSize(IconSide, IconSide));
    FTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column grows with its longest row, so long or deeply nested names can be scrolled to
    // instead of being cut off.
    FTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FTree->header()->setStretchLastSection(false);
    FTree->setItemDelegate(new TShellTreeDelegate(FTree));
    // The current folder is marked in yellow with dark text.
    QPalette pal = FTree->palette();
    pal.setColor(QPalette::Active, QPalette::Highlight, QColor(240, 200, 60));
    pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(180, 155, 70));
    pal.setColor(QPalette::HighlightedText, Qt::black);
    FTree->setPalette(pal);
    layout->addWidget(FTree);

    // Two filters, because mouse events arrive at the viewport, while key and palette events
    // arrive at the tree itself.
    FTree->viewport()->installEventFilter(this);
    FTree->installEventFilter(this);
    connect(FTree, &QTreeWidget::itemExpanded, this, &TFrShellTree::TreeViewExpanding);
    connect(FTree, &QTreeWidget::itemCollapsed, this, &TFrShellTree::TreeViewCollapsing);
    // Nodes that go take their folders' watches with them.
    connect(FTree->model(), &QAbstractItemModel::rowsRemoved, this, [this] { ScheduleWatchSync(); });
    FWatchSyncTimer = new QTimer(this);
    FWatchSyncTimer->setSingleShot(true);
    // With an interval of 0 the sync runs once control is back in the event loop, so a walk that
    // deletes many nodes leads to one sync after it.
    FWatchSyncTimer->setInterval(0);
    connect(FWatchSyncTimer, &QTimer::timeout, this, &TFrShellTree::SyncWatches);
    FWatchEventTimer = new QTimer(this);
    FWatchEventTimer->setSingleShot(true);
    FWatchEventTimer->setInterval(FolderEventsMs);
    connect(FWatchEventTimer, &QTimer::timeout, this, &TFrShellTree::ApplyFolderWatchEvents);

    // Each release of a navigation key starts this timer anew, so holding or tapping through
    // folders opens just the one where the keys come to rest.
    FKeyTimer = new QTimer(this);
    FKeyTimer->setSingleShot(true);
    FKeyTimer->setInterval(KeySettleMs);
    connect(FKeyTimer, &QTimer::timeout, this, [this] {
        // Coming back to the folder that was last reported causes no second report.
        if (FTree->currentItem() && NodeData(FTree->currentItem())->Path != FSelectedPath)
            FolderChanged(TChangeBy::Keys);
    });

    // The caption also stands as the path of the favourites root, which has no folder of its own.
    FFavoritesCaption = GetLanguageTextCap(QStringLiteral("ALS_FAVORITES"));
    // Without a common folder no favourites are loaded here, and UpdateFavourites does nothing as
    // long as the file name is empty.
    const QString common = GetCommonFolder();
    if (!common.isEmpty()) {
        FFavourites.FileName = common + QStringLiteral("shelltree.ini");
        FFavourites.Section = QStringLiteral("Favorites");
        FFavourites.Load();
    }
    // Only created here; Initialize starts it once the roots are in place. Paths queued before
    // that wait in its queue.
    FThread = std::make_unique<TRepaintThread>(this);
}

TFrShellTree::~TFrShellTree() {
    // The nodes going with the tree remove rows; nothing of this frame may run for them any more.
    disconnect(FTree->model(), nullptr, this, nullptr);
    for (TDirWatch* w : std::as_const(FWatches)) {
        // The handlers are cleared before the delete, so that a watch cannot call into this
        // half-destroyed frame while it closes.
        w->OnNotify = nullptr;
        w->OnOverflow = nullptr;
        delete w;
    }
    FWatches.clear();
    // The worker posts to this frame: it is joined before anything of the frame goes. One that hangs in a
    // file system that stopped answering posts nothing more and is left to end on its own, so that closing
    // never hangs with it.
    if (FThread && !FThread->Stop(FThread->StopWaitMs)) {
        qWarning("The folder tree's worker is still waiting for a folder; it is left behind");
        (void)FThread.release();
    }
    // Destroys a worker that has ended. After release the pointer is empty and this does nothing.
    FThread.reset();
}

TExtNodeData* TFrShellTree::NodeData(QTreeWidgetItem* item) {
    // Null for no item and for items of another type, so callers can pass currentItem() without
    // testing it first.
    return item && item->type() == NodeItemType ? &static_cast<TShellTreeItem*>(item)->Data : nullptr;
}

const TExtNodeData* TFrShellTree::NodeData(const QTreeWidgetItem* item) {
    return item && item->type() == NodeItemType ? &static_cast<const TShellTreeItem*>(item)->Data : nullptr;
}

void TFrShellTree::SetNodeHeight(int height) {
    static_cast<TShellTreeDelegate*>(FTree->itemDelegate())->NodeHeight = height;
    // The view keeps the sizes it has asked for, so a new height shows after a fresh layout.
    FTree->doItemsLayout();
}

void TFrShellTree::Initialize(QWidget* parent) {
    // Taking a new parent works at each call; everything after the FInitialized test is done once.
    if (parent) {
        setParent(parent);
        if (parent->layout()) parent->layout()->addWidget(this);
        show();
    }
    if (FInitialized) return;
    FInitialized = true;
    // Handed over before the thread starts, so that the first scans already follow the setting.
    FThread->CountHiddenFolders = ShowHiddenFolders;
    // A click already opens the folder; a double click must not close it again.
    FTree->setExpandsOnDoubleClick(!ExpandSelected);

    // The roots keep this order.
    if (FFavourites.GetCount() > 0) AddRoot(TShellNodeKind::Favorites, FFavoritesCaption, FFavoritesCaption);
    const QString home = IncludeTrailingSlash(QDir::homePath());
    QTreeWidgetItem* last =
        AddRoot(TShellNodeKind::Home, home, GetLanguageTextCap(QStringLiteral("ALS_HOME_FOLDER")));
    for (const auto& [kind, folder] : {std::pair{TShellNodeKind::Documents, ShellFolder::Documents},
                                       std::pair{TShellNodeKind::Pictures, ShellFolder::Pictures}}) {
        const QString p = GetSpecialFolderPath(folder);
        // A place that is missing, or that is set to the home folder itself, gets no root; the
        // latter would show home twice.
        if (p.isEmpty() || SamePath(p, home) || !SafeDirectoryExists(p)) continue;
        last = AddRoot(kind, IncludeTrailingSlash(p), LastComponent(p));
    }
    {
        const QSignalBlocker block(FTree);
        // The last of the user's places becomes current: Pictures if it has a root, else
        // Documents, else home.
        FTree->setCurrentItem(last);
    }
    for (const QString& v : VolumeFolders ? VolumeFolders() : QStringList())
        AddRoot(TShellNodeKind::Volume, v, VolumeDisplayName(v));
    // Comes last, after the volumes. UpdateVolumeRoots relies on this when it puts new volumes in
    // front of it.
    AddRoot(TShellNodeKind::Root, QStringLiteral("/"), GetLanguageTextCap(QStringLiteral("ALS_ROOT_FOLDER")));
    // The roots' paths are already queued by now. Scanning also waits until SetRepaintActive has
    // switched the worker on.
    FThread->start(QThread::LowPriority);
}

void TFrShellTree::SetRepaintActive(bool value) {
    FThread->SetActive(value);
}

void TFrShellTree::Enqueue(const QString& path) {
    if (FThread) FThread->Enqueue(path);
}

QTreeWidgetItem* TFrShellTree::AddRoot(TShellNodeKind kind, const QString& path, const QString& name,
                                       int at) {
    auto* item = new TShellTreeItem;
    item->Data.Kind = kind;
    // The favourites root holds a caption, not a folder, so it gets no slash.
    item->Data.Path = kind == TShellNodeKind::Favorites ? path : IncludeTrailingSlash(path);
    item->Data.DisplayName = name;
    // A fixed node does not turn grey and keeps its expand button, whatever its scan finds.
    item->Data.Fixed = true;
    QFont bold = FTree->font();
    bold.setBold(true);
    item->setFont(0, bold);
    // A position outside the list, such as -1, appends the root.
    if (at < 0 || at > FTree->topLevelItemCount())
        FTree->addTopLevelItem(item);
    else
        FTree->insertTopLevelItem(at, item);
    FillNodeData(item);
    return item;
}

QTreeWidgetItem* TFrShellTree::MakeChildNode(const QString& name, const QString& path, TShellNodeKind kind) {
    // The node has no parent yet. It belongs to the caller until it is put into the tree.
    auto* item = new TShellTreeItem;
    item->Data.Kind = kind;
    item->Data.Path = IncludeTrailingSlash(path);
    item->Data.DisplayName = name;
    // Favourites stand like roots; any other folder is grey until its scan says otherwise.
    item->Data.Fixed = kind == TShellNodeKind::Favourite;
    item->Data.Grey = true;
    FillNodeData(item);
    return item;
}

QTreeWidgetItem* TFrShellTree::AddChildNode(QTreeWidgetItem* parent, const QString& name, const QString& path,
                                            TShellNodeKind kind, int at) {
    QTreeWidgetItem* item = MakeChildNode(name, path, kind);
    // As in AddRoot, a position outside the list appends.
    if (at < 0 || at > parent->childCount())
        parent->addChild(item);
    else
        parent->insertChild(at, item);
    return item;
}

void TFrShellTree::FillNodeData(QTreeWidgetItem* item) {
    TExtNodeData* d = NodeData(item);
    item->setText(0, d->DisplayName);
    item->setToolTip(0, d->DisplayName);
    // The marks come before the look, because the icon is chosen from them.
    UpdateNodeMarks(*d);
    // Shown with an expand button until its scan tells whether it has sub-folders.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    UpdateNodeLook(item);
    if (!d->IsFolder()) return;
    // While EnumerateChildren lists a folder, the new paths gather in its list and go to the front
    // of the queue together. Otherwise the path joins the end of the queue.
    if (FCollectScans)
        *FCollectScans << d->Path;
    else
        Enqueue(d->Path);
}

void TFrShellTree::UpdateNodeLook(QTreeWidgetItem* item) {
    const TExtNodeData* d = NodeData(item);
    // Lightness runs from 0 to 255, so a base colour in its lower half counts as dark. A node is
    // drawn open if it is expanded and really has children.
    const bool dark = FTree->palette().color(QPalette::Base).lightness() < 128;
    item->setIcon(0, NodeIcon(*d, item->isExpanded() && item->childCount() > 0, dark));
}

void TFrShellTree::UpdateNodeMarks(TExtNodeData& d) const {
    if (!d.IsFolder()) {
        d.Grey = false;
        d.HasImagesMark = false;
        return;
    }
    const QString p = IncludeTrailingSlash(d.Path);
    // Looked up by path and not by node: the set outlives the nodes, so a folder that was closed
    // and opened again has its mark before the new scan is in.
    if (FImageFolders.contains(p)) {
        d.Grey = false;
        d.HasImagesMark = true;
        return;
    }
    d.HasImagesMark = false;
    // On the way to a folder that holds files.
    const bool leads = std::any_of(FImageFolders.begin(), FImageFolders.end(),
                                   [&](const QString& f) { return IsUnder(f, p); });
    // With /home/a/pics/ in the set, /home/a/ is in colour but has no mark, while /home/b/ is
    // grey.
    d.Grey = !leads && !d.Fixed;
}

void TFrShellTree::UpdateMarksUpward(QTreeWidgetItem* item) {
    // A folder with files also changes its ancestors, since they now lead to it, so the whole line
    // up to the root is worked out again.
    for (QTreeWidgetItem* it = item; it; it = it->parent()) {
        UpdateNodeMarks(*NodeData(it));
        UpdateNodeLook(it);
    }
}

void TFrShellTree::ApplyScanResult(const TSendRec& rec) {
    const QString p = IncludeTrailingSlash(rec.Path);
    // Runs on the main thread by the worker's queued call. The set is changed before the nodes are
    // visited, because UpdateNodeMarks reads it.
    if (rec.HasFiles)
        FImageFolders.insert(p);
    else
        FImageFolders.remove(p);
    // The walk does not stop at the first match: one folder can have several nodes, for example
    // under Home and as a favourite.
    for (QTreeWidgetItemIterator it(FTree); *it; ++it) {
        TExtNodeData* d = NodeData(*it);
        if (!d || !d->IsFolder() || d->Path != p) continue;
        // Folders with sub-folders and fixed nodes get the button. A node that already shows
        // children keeps its button even when the scan found none.
        if (rec.HasSubFolders || d->Fixed)
            (*it)->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        else if ((*it)->childCount() == 0)
            (*it)->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
        UpdateMarksUpward(*it);
    }
}

// ---- Listing ----

QStringList TFrShellTree::ListSubFolders(const QString& path) const {
    // A card that was pulled or a share that stopped answering lists nothing instead of hanging.
    if (!IsFolderAvailable(path)) return {};
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (ShowHiddenFolders) filters |= QDir::Hidden;
    QStringList names = QDir(path).entryList(filters, QDir::NoSort);
    // Names that the natural order holds equal are put in plain string order, so the result does
    // not depend on the order in which the file system listed them.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = NaturalCompare(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void TFrShellTree::EnumerateChildren(QTreeWidgetItem* item) {
    auto* node = static_cast<TShellTreeItem*>(item);
    // Set even when the listing turns out empty, so that ExpandNode does not list the folder again
    // each time.
    node->Enumerated = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (node->Data.Kind == TShellNodeKind::Favorites) {
            ExpandFavourites(item);
        } else {
            // Made first and handed over together: one insertion for the view, however many folders.
            const QString base = node->Data.Path;
            QList<QTreeWidgetItem*> children;
            QStringList scans;
            // Points at a local list, so it has to be null again before this block is left; the
            // catch branch below does the same for a listing that throws.
            FCollectScans = &scans;
            for (const QString& name : ListSubFolders(base))
                children << MakeChildNode(name, base + name, TShellNodeKind::Folder);
            FCollectScans = nullptr;
            item->addChildren(children);
            if (FThread) FThread->EnqueueFirst(scans);
        }
    } catch (...) {
        FCollectScans = nullptr;
        qWarning("Listing a folder for the tree failed");
    }
    QGuiApplication::restoreOverrideCursor();
    // The expand button shown on trust goes when there is nothing inside. Roots and favourites
    // keep theirs.
    if (item->childCount() == 0 && !node->Data.Fixed)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    UpdateNodeLook(item);
}

void TFrShellTree::RefreshChildren(QTreeWidgetItem* item) {
    auto* node = static_cast<TShellTreeItem*>(item);
    if (node->Data.Kind == TShellNodeKind::Favorites) return; // kept by UpdateFavourites
    const QString base = node->Data.Path;
    // This method just adds nodes. Those whose folders are gone are deleted by the walk over the
    // children that RefreshNode makes right after it.
    Enqueue(base);
    const QStringList names = ListSubFolders(base);
    QSet<QString> present;
    for (int i = 0; i < item->childCount(); ++i)
        present.insert(NodeData(item->child(i))->Path);
    // Children stay in name order: a new folder goes before the first child that sorts after it.
    int at = 0;
    // With children a and c and the names a, b, c: a moves the position to 1, b is inserted there,
    // before c, and moves it to 2, and c is then found and moves it to 3.
    for (const QString& name : names) {
        const QString path = IncludeTrailingSlash(base + name);
        if (present.contains(path)) {
            while (at < item->childCount() && NodeData(item->child(at))->Path != path)
                ++at;
            if (at < item->childCount()) ++at;
            continue;
        }
        while (at < item->childCount() && NaturalCompare(NodeData(item->child(at))->DisplayName, name) < 0)
            ++at;
        AddChildNode(item, name, path, TShellNodeKind::Folder, at);
        ++at;
    }
}

// ---- Favourites ----

QTreeWidgetItem* TFrShellTree::FavoritesNode() const {
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        if (NodeData(FTree->topLevelItem(i))->Kind == TShellNodeKind::Favorites)
            return FTree->topLevelItem(i);
    return nullptr;
}

void TFrShellTree::ExpandFavourites(QTreeWidgetItem* item) {
    // Loads and sorts the list first, so the loop below works with what the file holds now and
    // adds the favourites that have no node yet.
    UpdateFavourites();
    for (int i = 0; i < FFavourites.GetCount(); ++i) {
        const QString f = IncludeTrailingSlash(FFavourites.List[i]);
        bool present = false;
        for (int c = 0; c < item->childCount() && !present; ++c)
            present = NodeData(item->child(c))->Path == f;
        if (!present && SafeDirectoryExists(f))
            AddChildNode(item, LastComponent(f), f, TShellNodeKind::Favourite);
    }
}

void TFrShellTree::UpdateFavourites() {
    if (FFavourites.FileName.isEmpty()) return;
    FFavourites.Load();
    // Folders that are gone leave the list, and the file.
    const int before = FFavourites.GetCount();
    FFavourites.List.erase(std::remove_if(FFavourites.List.begin(), FFavourites.List.end(),
                                          [](const QString& f) { return !SafeDirectoryExists(f); }),
                           FFavourites.List.end());
    // Written if something was dropped, and before the sorting below, so the file keeps its own
    // order.
    if (FFavourites.GetCount() != before) FFavourites.Save();
    FFavourites.SortNatural();

    QTreeWidgetItem* node = FavoritesNode();
    // The first favourite brings the root into being, at the very top of the tree.
    if (!node) {
        if (FFavourites.GetCount() > 0)
            AddRoot(TShellNodeKind::Favorites, FFavoritesCaption, FFavoritesCaption, 0);
        return;
    }
    // A closed node holds no children, so its expand button is all there is to correct.
    if (!node->isExpanded()) {
        node->setChildIndicatorPolicy(FFavourites.GetCount() > 0 ? QTreeWidgetItem::ShowIndicator
                                                                 : QTreeWidgetItem::DontShowIndicator);
        return;
    }
    QStringList wanted;
    for (const QString& f : FFavourites.List)
        wanted << IncludeTrailingSlash(f);
    // Counted downwards, so that deleting a child does not shift the ones still to be visited.
    for (int c = node->childCount() - 1; c >= 0; --c) {
        QTreeWidgetItem* child = node->child(c);
        if (wanted.contains(NodeData(child)->Path)) continue;
        bool holdsCurrent = false;
        // If the current node is the child or lies below it, the favourites root becomes current
        // first; otherwise Qt would pick a new current node during the delete.
        for (QTreeWidgetItem* it = FTree->currentItem(); it && !holdsCurrent; it = it->parent())
            holdsCurrent = it == child;
        if (holdsCurrent) {
            const QSignalBlocker block(FTree);
            FTree->setCurrentItem(node);
        }
        delete child;
    }
}

// ---- Expanding and collapsing ----

void TFrShellTree::ExpandNode(QTreeWidgetItem* item) {
    // Listed first, so that a folder whose scan is stale still opens.
    if (item->type() != NodeItemType) return;
    // Listed before setExpanded, whose signal leads to TreeViewExpanding; with Enumerated already
    // set, the folder is not listed twice.
    if (!static_cast<TShellTreeItem*>(item)->Enumerated) EnumerateChildren(item);
    if (item->childCount() > 0) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        item->setExpanded(true);
    }
}

void TFrShellTree::TreeViewExpanding(QTreeWidgetItem* item) {
    auto* node = static_cast<TShellTreeItem*>(item);
    if (item->type() != NodeItemType) return;
    // A click on the expand button arrives here without ExpandNode, so the children may still have
    // to be listed.
    if (!node->Enumerated) EnumerateChildren(item);
    UpdateNodeLook(item);
    // Watched at once: a folder made from now on comes into the open node.
    SyncWatches();
}

void TFrShellTree::TreeViewCollapsing(QTreeWidgetItem* item) {
    if (item->type() != NodeItemType) return;
    auto* node = static_cast<TShellTreeItem*>(item);
    // Saved and put back instead of set to true: SelectFolder may close nodes while it holds
    // notifications off itself.
    const bool wasNotify = FNotifyEnabled;
    FNotifyEnabled = false;
    // The current folder is inside: the collapsing node takes its place.
    QTreeWidgetItem* current = FTree->currentItem();
    bool inside = false;
    for (QTreeWidgetItem* it = current ? current->parent() : nullptr; it && !inside; it = it->parent())
        inside = it == item;
    // Also true when the folder last reported lies below this one while the current node is
    // somewhere else in the tree.
    if (inside || (node->Data.IsFolder() && FSelectedPath != node->Data.Path &&
                   IsUnder(FSelectedPath, node->Data.Path) && current && current != item)) {
        const QSignalBlocker block(FTree);
        FTree->setCurrentItem(item);
        // NotifyChanged checks this, so that the click that closed the node does not open it again
        // at once when ExpandSelected is on.
        FCollapsedAround = item;
    }
    // Closed nodes let go of their children; opening lists the folder afresh.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
    // Makes the next opening list the folder again. Without this the node would open empty.
    node->Enumerated = false;
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // The button was just shown on trust, so a new scan has to confirm it. The favourites root
    // passes an empty path, which the worker ignores.
    Enqueue(node->Data.IsFolder() ? node->Data.Path : QString());
    UpdateNodeLook(item);
    FNotifyEnabled = wasNotify;
    ScheduleWatchSync();
}

// ---- Selection ----

QString TFrShellTree::GetSelectedFolder() {
    // Also moves FSelectedPath, the folder last reported, which the mouse and key handlers compare
    // with. With no current node the last path stays.
    if (const TExtNodeData* d = NodeData(FTree->currentItem())) FSelectedPath = RemoveNullChars(d->Path);
    return FSelectedPath;
}

const TExtNodeData* TFrShellTree::GetFocusedNodeData() const {
    return NodeData(FTree->currentItem());
}

QTreeWidgetItem* TFrShellTree::FindNode(const QString& path) const {
    // Finds nodes that exist now, the first in tree order; folders inside closed nodes have none.
    const QString p = IncludeTrailingSlash(path);
    for (QTreeWidgetItemIterator it(FTree); *it; ++it)
        if (const TExtNodeData* d = NodeData(*it); d && d->IsFolder() && d->Path == p) return *it;
    return nullptr;
}

QTreeWidgetItem* TFrShellTree::StartNodeFor(const QString& path) const {
    // The root that holds the folder most closely: Pictures before Home, a card before the file system.
    QTreeWidgetItem* best = nullptr;
    int bestLen = -1;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = FTree->topLevelItem(i);
        const TExtNodeData* d = NodeData(root);
        if (!d->IsFolder()) continue;
        // For /home/a/Pictures/x/ the roots / (1 character), /home/a/ (8) and /home/a/Pictures/
        // (17) all match, and the longest wins. Between equal lengths the earlier root stays.
        if (IsUnder(path, d->Path) && d->Path.size() > bestLen) {
            best = root;
            bestLen = int(d->Path.size());
        }
    }
    return best;
}

void TFrShellTree::SelectFolder(const QString& path, bool focus, bool scrollIntoView) {
    FNotifyEnabled = false;
    struct Restore {
        bool& flag;
        // Turns notifications on again at each way out, the early return for an empty path
        // included.
        ~Restore() { flag = true; }
    } restore{FNotifyEnabled};
    // An empty path clears the selection, and the owner is not told.
    if (path.isEmpty()) {
        const QSignalBlocker block(FTree);
        FTree->clearSelection();
        FTree->setCurrentItem(nullptr);
        FSelectedPath.clear();
        return;
    }
    try {
        const QString target = IncludeTrailingSlash(path);
        QTreeWidgetItem* start = StartNodeFor(target);
        if (start) {
            const TExtNodeData* sd = NodeData(start);
            // Going to a volume or the file system closes the user's places first, as they come before.
            if (sd->Kind == TShellNodeKind::Volume || sd->Kind == TShellNodeKind::Root) {
                // Stops at the first volume or file system root, since the user's places stand
                // before them.
                for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* root = FTree->topLevelItem(i);
                    const TShellNodeKind k = NodeData(root)->Kind;
                    if (k == TShellNodeKind::Volume || k == TShellNodeKind::Root) break;
                    if (root->isExpanded()) root->setExpanded(false);
                }
            }
        }
        // A node above the target is opened and the walk goes on with its first child; any other
        // node passes to its next sibling. For /home/a/x/y/ it goes from home past its children to
        // x, opens it, and goes past those to y. If the siblings run out, no node is made current.
        QTreeWidgetItem* item = start;
        while (item) {
            const QString p = NodeData(item)->Path;
            if (IsUnder(target, p)) {
                if (p == target) {
                    const QSignalBlocker block(FTree);
                    FTree->setCurrentItem(item);
                    break;
                }
                ExpandNode(item);
                item = item->childCount() > 0 ? item->child(0) : nullptr;
                continue;
            }
            QTreeWidgetItem* parent = item->parent();
            const int index = parent ? parent->indexOfChild(item) : FTree->indexOfTopLevelItem(item);
            item = parent ? parent->child(index + 1) : FTree->topLevelItem(index + 1);
        }
        if (focus && FTree->isVisible() && FTree->focusPolicy() != Qt::NoFocus) FTree->setFocus();
        if (scrollIntoView && FTree->currentItem()) FTree->scrollToItem(FTree->currentItem());
    } catch (...) {
        qWarning("Selecting a folder in the tree failed");
    }
    // Switched on before the guard does it, because FolderChanged would stay silent otherwise. It
    // does not compare paths, so the owner hears of a selection by program even when the folder is
    // the same.
    FNotifyEnabled = true;
    FolderChanged(TChangeBy::Program);
}

void TFrShellTree::FolderChanged(TChangeBy by) {
    if (!FNotifyEnabled) return;
    QTreeWidgetItem* item = FTree->currentItem();
    if (!item) return;
    NotifyChanged(item, by);
}

void TFrShellTree::NotifyChanged(QTreeWidgetItem* item, TChangeBy by) {
    const QString path = GetSelectedFolder();
    // A copy, because the owner's handler may change the tree and delete the node while it still
    // reads the data.
    const TExtNodeData data = *NodeData(item);
    // Read before it is cleared: the mark holds back the opening for this one report.
    const bool collapsedAround = item == FCollapsedAround;
    FCollapsedAround = nullptr;
    if (OnFolderChanged) OnFolderChanged(path, &data, by == TChangeBy::Program);
    // Keys walk past folders without opening each; the owner may have changed the tree meanwhile.
    if (ExpandSelected && (by == TChangeBy::Program || by == TChangeBy::Mouse) && !collapsedAround &&
        FTree->currentItem() == item && NodeData(item)->Path == path)
        ExpandNode(item);
}

bool TFrShellTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FTree->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After Qt has handled the release (and the click), compare.
            QTimer::singleShot(0, this, [this] {
                if (const TExtNodeData* d = NodeData(FTree->currentItem()); d && d->Path != FSelectedPath)
                    FolderChanged(TChangeBy::Mouse);
                // Cleared whether or not a change was reported, so that the mark does not last
                // beyond this click.
                FCollapsedAround = nullptr;
            });
        } else if (event->type() == QEvent::MouseButtonPress ||
                   event->type() == QEvent::MouseButtonDblClick) {
            // A new press begins a new action, so a mark left by an earlier collapse no longer
            // counts.
            FCollapsedAround = nullptr;
            // There is no folder menu: a right click would only leave a folder marked that the browser
            // does not show.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) return true;
        } else if (event->type() == QEvent::MouseMove) {
            // The tree takes the focus when the pointer moves over it, so that the keys work at
            // once, but not while another application is active.
            if (QApplication::applicationState() == Qt::ApplicationActive && !FTree->hasFocus() &&
                FTree->isVisible() && FTree->isEnabled())
                FTree->setFocus(Qt::MouseFocusReason);
        }
    } else if (watched == FTree && event->type() == QEvent::PaletteChange) {
        // A light or dark look takes the icons drawn for it.
        for (QTreeWidgetItemIterator it(FTree); *it; ++it)
            if (NodeData(*it)) UpdateNodeLook(*it);
    } else if (watched == FTree && event->type() == QEvent::KeyRelease) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            FKeyTimer->start();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter opens the folder without the wait, so the pending timer has nothing left to
            // do.
            FKeyTimer->stop();
            if (const TExtNodeData* d = NodeData(FTree->currentItem()); d && d->Path != FSelectedPath)
                FolderChanged(TChangeBy::Keys);
            break;
        default:
            break;
        }
    }
    return TFrParent::eventFilter(watched, event);
}

// ---- Refresh ----

void TFrShellTree::UpdateVolumeRoots() {
    // Adds roots for volumes that are new; those that have gone are taken out by RefreshNode.
    // FVolumes must be filled before the call.
    const QStringList& volumes = FVolumes;
    int rootIndex = -1;
    for (int i = FTree->topLevelItemCount() - 1; i >= 0; --i) {
        const TExtNodeData* d = NodeData(FTree->topLevelItem(i));
        if (d->Kind == TShellNodeKind::Root) rootIndex = i;
    }
    // New volumes go before the file system root, in name order among the others.
    for (const QString& v : volumes) {
        bool present = false;
        int at = -1;
        for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
            const TExtNodeData* d = NodeData(FTree->topLevelItem(i));
            if (d->Kind == TShellNodeKind::Volume && d->Path == v) present = true;
            // The first root that has to come after the new volume. With Alpha and Delta present,
            // Beta goes before Delta and Zip before the file system root.
            if (at < 0 && (d->Kind == TShellNodeKind::Root ||
                           (d->Kind == TShellNodeKind::Volume &&
                            NaturalCompare(d->DisplayName, VolumeDisplayName(v)) > 0)))
                at = i;
        }
        if (!present) AddRoot(TShellNodeKind::Volume, v, VolumeDisplayName(v), at < 0 ? rootIndex : at);
    }
}

bool TFrShellTree::RefreshNode(QTreeWidgetItem* item, const QString& oldPath, const QString& newPath,
                               bool& stop) {
    // Returns true when the item was deleted, so the caller's next item has moved to the same
    // index and the index must not be raised. stop ends the whole walk.
    auto* node = static_cast<TShellTreeItem*>(item);
    TExtNodeData& d = node->Data;
    if (!d.IsFolder()) {
        for (int c = 0; c < item->childCount() && !stop;)
            if (!RefreshNode(item->child(c), oldPath, newPath, stop)) ++c;
        return false;
    }
    // With an old path, only the nodes at and below it; their ancestors are walked through.
    const bool inScope = oldPath.isEmpty() || IsUnder(d.Path, oldPath);
    if (inScope) Enqueue(d.Path);
    bool gone = false;
    // Fixed roots such as Home stay even when their folder cannot be found. Volumes and favourites
    // are fixed too, but they can go.
    if (inScope && (!d.Fixed || d.Kind == TShellNodeKind::Volume || d.Kind == TShellNodeKind::Favourite)) {
        gone = !SafeDirectoryExists(d.Path);
        // A volume is gone as soon as it leaves the mount table, even when its empty folder stays.
        if (!gone && d.Kind == TShellNodeKind::Volume) gone = !FVolumes.contains(d.Path);
    }
    if (gone) {
        QTreeWidgetItem* current = FTree->currentItem();
        bool holdsCurrent = current == item;
        for (QTreeWidgetItem* it = current; it && !holdsCurrent; it = it->parent())
            holdsCurrent = it == item;
        if ((holdsCurrent || IsUnder(FSelectedPath, d.Path)) && item->parent()) {
            // Applies to the folder last reported itself. Other renamed folders lose their old
            // node, and the refresh of their parent adds the new one.
            if (d.Path == FSelectedPath && !newPath.isEmpty() && SafeDirectoryExists(newPath)) {
                // Renamed: the node stays where it is under its new name.
                d.Path = IncludeTrailingSlash(newPath);
                d.DisplayName = LastComponent(d.Path);
                const bool open = item->isExpanded();
                // The children's paths still begin with the old name, so they are thrown away and,
                // if the node was open, listed again.
                qDeleteAll(item->takeChildren());
                node->Enumerated = false;
                FillNodeData(item);
                if (open) EnumerateChildren(item);
                {
                    const QSignalBlocker block(FTree);
                    FTree->setCurrentItem(item);
                }
                // Tells UpdateFolderNodes to inform the owner after the walk.
                FRefreshMovedSelection = true;
                stop = true;
                return false;
            }
            QTreeWidgetItem* parent = item->parent();
            const int index = parent->indexOfChild(item);
            // The previous sibling takes over, or the parent if there is none: child 3 gives way
            // to child 2, child 0 to the parent. It becomes current before the delete, so that Qt
            // does not choose.
            QTreeWidgetItem* next = index > 0 ? parent->child(index - 1) : parent;
            {
                const QSignalBlocker block(FTree);
                FTree->setCurrentItem(next);
            }
            delete item;
            if (const TExtNodeData* nd = NodeData(next); nd && nd->IsFolder()) Enqueue(nd->Path);
            if (ExpandSelected) ExpandNode(next);
            FRefreshMovedSelection = true;
            return true;
        }
        // Reached by roots, which have neither a parent nor a neighbour to move to, so the tree is
        // left without a current node.
        if (holdsCurrent) {
            const QSignalBlocker block(FTree);
            FTree->setCurrentItem(nullptr);
        }
        delete item;
        return true;
    }
    // With the old path /a/b/, the node /a/ is walked through, /a/b/ and /a/b/c/ are refreshed,
    // and /a/x/ is left out here.
    if (!inScope && !IsUnder(oldPath, d.Path)) return false;
    if (item->isExpanded()) {
        // Folders that are just passed through are not listed again; their folders may be large
        // and nothing there is known to have changed.
        if (inScope) RefreshChildren(item);
        // The index rises when the child is still there; after a delete the next child has taken
        // its place.
        for (int c = 0; c < item->childCount() && !stop;)
            if (!RefreshNode(item->child(c), oldPath, newPath, stop)) ++c;
    }
    return false;
}

void TFrShellTree::UpdateFolderNodes(const QString& oldPath, const QString& newPath) {
    const bool wasNotify = FNotifyEnabled;
    // Without an old path the whole tree is refreshed. Notifications stay off meanwhile, because
    // the walk moves the current node and may close others.
    FNotifyEnabled = false;
    FCollapsedAround = nullptr;
    FRefreshMovedSelection = false;
    try {
        UpdateFavourites();
        const QString old = oldPath.isEmpty() ? QString() : IncludeTrailingSlash(oldPath);
        // The parent may have gained or lost its last sub-folder, so its expand button needs a new
        // scan.
        if (!old.isEmpty()) Enqueue(ParentFolder(old));
        // Read once before the walk: UpdateVolumeRoots adds roots from it, and RefreshNode takes a
        // volume missing from it as gone.
        FVolumes = VolumeFolders ? VolumeFolders() : QStringList();
        if (old.isEmpty()) UpdateVolumeRoots();
        bool stop = false;
        for (int i = 0; i < FTree->topLevelItemCount() && !stop;)
            if (!RefreshNode(FTree->topLevelItem(i), old, newPath, stop)) ++i;
        // The owner hears of the new selection once the walk is over: it may change the tree, which would
        // free the nodes the walk stands on.
        if (std::exchange(FRefreshMovedSelection, false) && FTree->currentItem())
            NotifyChanged(FTree->currentItem(), TChangeBy::Refresh);
    } catch (...) {
        qWarning("Refreshing the folder tree failed");
    }
    FNotifyEnabled = wasNotify;
    // A renamed open node watches its new folder.
    ScheduleWatchSync();
}

// ---- Folders changed by other programs ----

QStringList TFrShellTree::WatchedFolders() const {
    QStringList folders;
    // Watches that are not enabled are left out. The map has no order of its own, hence the sort.
    for (auto it = FWatches.cbegin(); it != FWatches.cend(); ++it)
        if (it.value()->Enabled()) folders << it.key();
    folders.sort();
    return folders;
}

void TFrShellTree::ScheduleWatchSync() {
    // A sync that is already due covers this request too.
    if (FWatchSyncTimer && !FWatchSyncTimer->isActive()) FWatchSyncTimer->start();
}

void TFrShellTree::SyncWatches() {
    QSet<QString> open;
    std::vector<QTreeWidgetItem*> pending;
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        pending.push_back(FTree->topLevelItem(i));
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        // Nothing below a closed node is visited, so a folder is watched when it and all its
        // ancestors are open.
        if (!item->isExpanded()) continue;
        if (const TExtNodeData* d = NodeData(item); d && d->IsFolder()) open.insert(d->Path);
        for (int c = 0; c < item->childCount(); ++c)
            pending.push_back(item->child(c));
    }
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (open.contains(it.key())) {
            ++it;
            continue;
        }
        TDirWatch* w = it.value();
        // The delete comes later, so the handlers are cleared now to keep a last notification from
        // reaching the frame.
        w->OnNotify = nullptr;
        w->OnOverflow = nullptr;
        w->SetEnabled(false);
        // It may be handing out a notification right now.
        w->deleteLater();
        it = FWatches.erase(it);
    }
    for (const QString& folder : std::as_const(open)) {
        if (FWatches.contains(folder)) continue;
        // A share's changes elsewhere are not reported, and a dead mount could block the watch.
        bool removable = false, network = false;
        GetVolumeFlags(folder, removable, network);
        if (network) continue;
        auto* w = new TDirWatch(this);
        // Each open folder has its own watch, so sub-folders need not be included; with the option
        // below, changes to folder names are reported and those to files are not.
        w->SetWatchSubTree(false);
        w->SetOptions(DirWatchOption(dw_dir_name));
        w->SetDirectory(folder);
        w->OnNotify = [this, folder](TDirWatch*, int action, const QString& name, const QString& newName) {
            FolderWatchEvent(folder, action, name, newName);
        };
        w->OnOverflow = [this](TDirWatch*) {
            // Nobody knows which changes were lost, so the whole tree is refreshed instead of
            // single folders.
            FWatchOverflow = true;
            if (!FWatchEventTimer->isActive()) FWatchEventTimer->start();
        };
        // Switched on last, when the folder and both handlers are in place.
        w->SetEnabled(true);
        FWatches.insert(folder, w);
    }
}

void TFrShellTree::FolderWatchEvent(const QString& folder, int action, const QString& name,
                                    const QString& newName) {
    const auto hidden = [](const QString& path) { return LastComponent(path).startsWith(QLatin1Char('.')); };
    // With hidden folders off, a new .cache is ignored, but .tmp renamed to Photos counts, and so
    // does Photos renamed to .tmp, because one of the names is visible.
    if (!ShowHiddenFolders && hidden(name) && (newName.isEmpty() || hidden(newName))) return;
    FChangedFolders.insert(folder);
    // A rename of the folder last reported is kept with both names, so that its node can be
    // renamed in place and the selection stays on it.
    if (action == FILE_ACTION_RENAMED_NEW_NAME && IncludeTrailingSlash(name) == FSelectedPath) {
        FCurrentRenamedFrom = name;
        FCurrentRenamedTo = newName;
    }
    // Not restarted by each change: a folder that keeps changing still comes in time.
    if (!FWatchEventTimer->isActive()) FWatchEventTimer->start();
}

void TFrShellTree::ApplyFolderWatchEvents() {
    QStringList folders(FChangedFolders.cbegin(), FChangedFolders.cend());
    // Emptied before the work begins, so that changes arriving during the refresh are kept for the
    // next round.
    FChangedFolders.clear();
    const QString from = std::exchange(FCurrentRenamedFrom, QString());
    const QString to = std::exchange(FCurrentRenamedTo, QString());
    // Must come before the parent's refresh, which would find the old path gone, delete the node
    // and move the selection to a neighbour.
    if (!from.isEmpty()) UpdateFolderNodes(from, to);
    // A refresh of the whole tree covers the collected folders as well, so they are dropped.
    if (std::exchange(FWatchOverflow, false)) {
        UpdateFolderNodes();
        return;
    }
    // A folder's refresh covers the open folders below it.
    folders.sort();
    QString last;
    for (const QString& folder : std::as_const(folders)) {
        // Sorting puts a folder directly before those inside it. From /a/, /a/b/ and /c/, just /a/
        // and /c/ are refreshed.
        if (!last.isEmpty() && folder.startsWith(last)) continue;
        last = folder;
        UpdateFolderNodes(folder);
    }
}
