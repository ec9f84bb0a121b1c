// The main window's widgets and their look: what each panel holds, the splitters that keep the user's
// widths, the status line, and the tool bars' places and sizes.
#include "main/window/MainLayout.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/SessionHelpers.h"
#include "common/StartupParams.h"
#include "controls/BlackColorScheme.h"
#include "controls/ControlLook.h"
#include "controls/FormLocalize.h"
#include "controls/QProgBar.h"
#include "controls/SlideBar.h"
#include "main/window/SidePanels.h"
#include "main/window/ToolbarLayout.h"
#include "main/window/WaitPanel.h"
#include "platform/imaging/DisplayWindow.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
const QColor HintColour(255, 251, 240); // cream

// Tool tips wait 4 s before they show.
class THintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return HintPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

void ApplyHintSettings() {
    if (!dynamic_cast<THintStyle*>(QApplication::style()))
        QApplication::setStyle(new THintStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, HintColour);
    tips.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tips);
}

// The dark look: the interface font, the scheme's stylers, the design colours taken from them, the dock
// blended half way between the tool bar's colours, and the menu font. It comes before the window builds its
// panels, so that every control is made in the dark palette (the information panel picks its icons by it).
void SetUpMainTheme(QWidget* form) {
    CreateUIFont();
    try {
        TBlackColorScheme scheme;
        scheme.ApplicationStyler = &ApplicationStyler;
        scheme.FormStyler = &FormStyler;
        scheme.ToolBarStyler = &ToolBarStyler;
        scheme.MenuStyler = &MenuStyler;
        scheme.Apply();
    } catch (const std::exception& e) {
        qWarning() << "dark scheme:" << e.what();
    }
    InitDesignColors(UIColorScheme, ToolBarStyler, MenuStyler);
    const QColor dock = MixColors(ToolBarStyler.Color.From, ToolBarStyler.Color.To, 0.5f);
    ToolBarStyler.Dock = {dock, dock, ToolBarStyler.Dock.Vertical, 0};
    ToolBarStyler.DockLine = false;
    ApplyMenuStylerFont(MenuStyler);
    ApplySchemeLook(form);
}

TMainLayout::TMainLayout(QMainWindow& form, const TFillSourceList& fillSourceList) {
    // The tab strips stay at the window's edges; between them the splitter holds the side panels and the
    // centre.
    auto* common = new QWidget(&form);
    common->setObjectName("PanelCommon");
    auto* commonLayout = new QHBoxLayout(common);
    commonLayout->setContentsMargins(0, 0, 0, 0);
    commonLayout->setSpacing(0);
    form.setCentralWidget(common);
    TabLeft = NewTabStrip(common, "TabSet_Left", "tsbLeftSign", 3);
    SplitterMain = new QSplitter(Qt::Horizontal, common);
    SplitterMain->setObjectName("SplitterMain");
    SplitterMain->setChildrenCollapsible(false);
    TabRight = NewTabStrip(common, "TabSet_Right", "tsbRightSign", 1);
    commonLayout->addWidget(TabLeft->parentWidget());
    commonLayout->addWidget(SplitterMain, 1);
    commonLayout->addWidget(TabRight->parentWidget());

    // Left: the header, the folder tree and the browser strip.
    LayerLeft = new QWidget(SplitterMain);
    LayerLeft->setObjectName("PanelLayerLeft");
    LayerLeft->setProperty("tag", 3);
    auto* leftLayer = new QVBoxLayout(LayerLeft);
    leftLayer->setContentsMargins(0, 0, 0, 0);
    PanelLeft = new QWidget(LayerLeft);
    PanelLeft->setObjectName("PanelLeft");
    leftLayer->addWidget(PanelLeft);
    auto* leftLayout = new QVBoxLayout(PanelLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    LeftHeader = NewPanelHeader(PanelLeft, "panelLeftHeader");
    leftLayout->addWidget(LeftHeader);
    SplitterLeft = new QSplitter(Qt::Horizontal, PanelLeft);
    SplitterLeft->setObjectName("SplitterForBrowser");
    TreeHost = new QWidget(SplitterLeft);
    TreeHost->setObjectName("PanelShellTree");
    new QVBoxLayout(TreeHost);
    TreeHost->layout()->setContentsMargins(0, 0, 0, 0);
    Browser = new TStripView(SplitterLeft);
    Browser->setObjectName("ImageBrowser");
    // Photos added to the shown folder get items too.
    Browser->SetStripOptions(Browser->StripOptions() | opSpyAdd);
    Browser->SetWorkEnabled(false);
    leftLayout->addWidget(SplitterLeft, 1);

    // Centre: header, time line, the empty message and the wait panel above it.
    PanelCenter = new QWidget(SplitterMain);
    PanelCenter->setObjectName("PanelCenter");
    PanelCenter->setFocusPolicy(Qt::StrongFocus);
    auto* centreLayout = new QVBoxLayout(PanelCenter);
    centreLayout->setContentsMargins(0, 0, 0, 0);
    centreLayout->setSpacing(0);
    Header = new QLabel(PanelCenter);
    Header->setObjectName("PanelInfo");
    Header->setProperty("tag", -1000);
    Header->setMinimumHeight(form.fontMetrics().height() + 12);
    Header->setTextFormat(Qt::PlainText);
    centreLayout->addWidget(Header);
    Timeline = new TStripView(PanelCenter);
    Timeline->setObjectName("StripView");
    Timeline->SetWorkEnabled(false);
    centreLayout->addWidget(Timeline, 1);

    EmptyCaption = new QLabel(PanelCenter);
    EmptyCaption->setObjectName("lblEmptyCaption");
    EmptyCaption->setAlignment(Qt::AlignCenter);
    EmptyCaption->setWordWrap(true);
    EmptyCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    EmptyCaption->hide();

    WaitPanel = new TWaitPanel(PanelCenter);

    // Right: the shown folder or file, the source tree and the information panel.
    LayerRight = new QWidget(SplitterMain);
    LayerRight->setObjectName("PanelLayerRight");
    LayerRight->setProperty("tag", 1);
    auto* rightLayer = new QVBoxLayout(LayerRight);
    rightLayer->setContentsMargins(0, 0, 0, 0);
    PanelRight = new QWidget(LayerRight);
    PanelRight->setObjectName("PanelRight");
    rightLayer->addWidget(PanelRight);
    auto* rightLayout = new QVBoxLayout(PanelRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    RightHeader = NewPanelHeader(PanelRight, "panelRightHeader");
    rightLayout->addWidget(RightHeader);
    ItemInfoHost = new QWidget(PanelRight);
    ItemInfoHost->setObjectName("PanelItemInfo");
    new QVBoxLayout(ItemInfoHost);
    ItemInfoHost->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(ItemInfoHost);
    SplitterRight = new QSplitter(Qt::Vertical, PanelRight);
    SplitterRight->setObjectName("Splitter1");
    auto* sourceList = new QWidget(SplitterRight);
    sourceList->setObjectName("PanelSrcList");
    auto* sourceLayout = new QVBoxLayout(sourceList);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    fillSourceList(sourceList, sourceLayout);
    InfoHost = new QWidget(SplitterRight);
    InfoHost->setObjectName("PanelFileInfo");
    new QVBoxLayout(InfoHost);
    InfoHost->layout()->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(SplitterRight, 1);

    SplitterMain->setStretchFactor(0, 0);
    SplitterMain->setStretchFactor(1, 1);
    SplitterMain->setStretchFactor(2, 0);

    // The user's splitter drags are kept; sizes set by the program are not (they emit nothing).
    // The browser goes before the window at close: the drags after that keep no width for it.
    const QPointer<TStripView> browser = Browser;
    QObject::connect(SplitterMain, &QSplitter::splitterMoved, &form,
                     [main = SplitterMain, left = PanelLeft, right = PanelRight, browser] {
                         // The stored widths count the tab strips in; a hidden panel keeps the width it had.
                         const QList<int> sizes = main->sizes();
                         if (!left->isHidden())
                             Settings.LeftPanelWidth =
                                 std::max(SidePanelMinWidth, sizes.value(0) + TabStripWidth);
                         if (!right->isHidden())
                             Settings.RightPanelWidth =
                                 std::max(SidePanelMinWidth, sizes.value(2) + TabStripWidth);
                         if (browser && !left->isHidden()) Settings.BrowserWidth = browser->width();
                     });
    QObject::connect(SplitterLeft, &QSplitter::splitterMoved, &form, [browser] {
        if (browser) Settings.BrowserWidth = browser->width();
    });
    QObject::connect(SplitterRight, &QSplitter::splitterMoved, &form,
                     [right = SplitterRight] { Settings.FileInfoHeight = right->sizes().value(1); });

    // Status line: text, thumbnail size, progress.
    StatusText = new QLabel(&form);
    StatusText->setObjectName("StatusBar");
    form.statusBar()->addWidget(StatusText, 1);
    Slider = new TSlideBar(&form);
    Slider->setObjectName("Slider1");
    Slider->setFixedSize(160, 19);
    Slider->SetDrawResetIcon(true);
    Slider->EnabledMouseWheel = true;
    form.statusBar()->addPermanentWidget(Slider);
    ProgressIndicator = new TQProgressBar(&form);
    ProgressIndicator->setObjectName("ProgressIndicator");
    ProgressIndicator->setFixedSize(160, 18);
    ProgressIndicator->setBarKind(bkCylinder);
    ProgressIndicator->setRoundCorner(true);
    ProgressIndicator->setShaped(true);
    ProgressIndicator->setMaximum(1000);
    ProgressIndicator->setCaptionAlign(Qt::AlignHCenter);
    ProgressIndicator->hide();
    form.statusBar()->addPermanentWidget(ProgressIndicator);
}

void LoadMainToolbarLayout(QMainWindow& form) {
    std::vector<TToolbarCurrent> current;
    const QList<QToolBar*> bars = form.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolBar* bar : bars)
        if (form.toolBarArea(bar) == Qt::TopToolBarArea)
            current.push_back({bar->objectName(), bar->y(), bar->x()});
    const TToolbarLayout layout = ToolbarLayoutFromIni(current, [](const QString& key, int def) {
        return readIniEntryInteger(key, def, QStringLiteral("ToolBar"));
    });
    // Re-add the placed bars row by row: a new stored top starts a new row.
    int rowTop = 0;
    bool first = true;
    for (const TToolbarPlace& place : layout.Bars) {
        QToolBar* bar = form.findChild<QToolBar*>(place.Name, Qt::FindDirectChildrenOnly);
        if (!bar) continue;
        form.removeToolBar(bar);
        if (!first && place.Top != rowTop) form.addToolBarBreak(Qt::TopToolBarArea);
        form.addToolBar(Qt::TopToolBarArea, bar);
        bar->setFloatable(false);
        bar->show();
        rowTop = place.Top;
        first = false;
    }
    for (const QString& name : layout.Hidden)
        if (QToolBar* hidden = form.findChild<QToolBar*>(name)) hidden->hide();
}

void FitMainLayoutToFont(QMainWindow& form, QLabel* centreHeader) {
    const QFontMetrics fm(form.font());
    // The buttons beside the menu bar grow to at least 40 px, or to the menu bar's height; square buttons
    // stay square. The save button fits its caption.
    const auto* menuBar = form.findChild<QToolBar*>(QStringLiteral("AdvToolBar1"));
    if (auto* bar = form.findChild<QToolBar*>(QStringLiteral("AdvToolBar2"))) {
        const QWidget* add = bar->widgetForAction(form.findChild<QAction*>(QStringLiteral("tbOpenFolder")));
        const int grow =
            ToolbarButtonGrowth(add ? add->sizeHint().height() : 0,
                                menuBar ? menuBar->sizeHint().height() : 0, bar->sizeHint().height());
        for (QAction* a : bar->actions()) {
            QWidget* button = bar->widgetForAction(a);
            if (!button) continue;
            const QSize hint = button->sizeHint();
            button->setMinimumHeight(hint.height() + grow);
            if (hint.width() == SquareToolButtonWidth) button->setMinimumWidth(hint.width() + grow);
            if (a->objectName() == QLatin1String("tbSave"))
                button->setMinimumWidth(fm.horizontalAdvance(a->text()) + 36);
        }
    }
    // The header rows: the font's height plus 12.
    const auto* leftHeader = form.findChild<QWidget*>(QStringLiteral("panelLeftHeader"));
    const int header = HeaderRowHeight(fm.height(), leftHeader ? leftHeader->height() : 0);
    centreHeader->setMinimumHeight(header);
    form.statusBar()->setMinimumHeight(header);
    for (const char* name : {"panelLeftHeader", "panelRightHeader", "panelSrcListHeader"})
        if (auto* w = form.findChild<QWidget*>(QString::fromLatin1(name))) w->setMinimumHeight(header);
    // The unit captions of the shift editor keep a little room after their text.
    if (auto* units = form.findChild<QWidget*>(QStringLiteral("panelTSEdit")))
        for (QLabel* unit : units->findChildren<QLabel*>())
            if (unit->buddy())
                unit->setMinimumWidth(unit->fontMetrics().horizontalAdvance(unit->text()) + 11);
}

bool ApplyMonitorProfile(const QPoint& windowCentre, int mode, std::initializer_list<TStripView*> strips) {
    int32_t profileMode = Settings.MonitorProfileMode;
    const QString value = GetMonitorProfileValue(profileMode, 1, Settings.UserMonitorProfile);
    QString path;
    if (value.compare(QLatin1String("srgb"), Qt::CaseInsensitive) == 0) {
        path = SrgbProfilePath;
    } else if (value.isEmpty() || value.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0 ||
               !SafeFileExists(value)) {
        // The profile of the screen that holds the window's centre.
        const QList<QScreen*> screens = QGuiApplication::screens();
        int display = -1;
        for (int i = 0; i < screens.size() && display < 0; ++i)
            if (screens[i]->geometry().contains(windowCentre)) display = i;
        if (display < 0) return false;
        path = GetMonitorIccProfile(display);
        if (path.isEmpty()) path = SrgbProfilePath;
    } else {
        path = value;
    }
    if (mode != 0 || path.isEmpty()) return false;
    // The strips' thumbnails are stored as sRGB and shown converted for this monitor.
    for (TStripView* strip : strips)
        if (strip) strip->SetColorProfiles(path, SrgbProfilePath, path);
    if (path.compare(MonitorProfilePath, Qt::CaseInsensitive) == 0) return false;
    MonitorProfilePath = path;
    QLIW_SetMonitorColorProfileName(path);
    QLIW_InvalidateBySession(TemplateSession);
    for (ImageSession* session : ImageSessions)
        QLIW_InvalidateBySession(session);
    for (TStripView* strip : strips)
        if (strip) strip->viewport()->update();
    return true;
}
