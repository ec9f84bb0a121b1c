#include "main/window/InfoPanelHost.h"

#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/StartupParams.h"
#include "controls/RollPanel.h"
#include "main/window/RightPanel.h"
#include "viewing/InfoFrame.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSplitter>

TfrInfo* CreateInfoPanel(TRightPanel& rightPanel, QWidget* owner) {
    auto* frame = new TfrInfo(owner);
    AdaptInfoFrameToFont(frame);
    frame->SetImagePanelVisible(false);
    // Without the common folder (not set up) the defaults are used and nothing is written.
    frame->LoadFieldLists(CommonPath.isEmpty() ? QString() : CommonPath + QStringLiteral("InfoRecs.ini"));
    frame->OnTranslate = [](QString& text) { text = InfoFrameGetText(text); };
    frame->OnEditFormCreated = [](QWidget* form) { InfoFrameFormCreated(form); };
    frame->OnShowMessage = [](int kind, const QString& caption, const QString& text, int& result) {
        result = InfoFrameMessage(kind, text, caption);
    };
    frame->TranslateCaptions();
    frame->AppName = QString::fromLatin1(InfoPanelAppName);
    frame->rpHistogram->hide();
    frame->SetImagePanelVisible(false);
    frame->SetInfoPanelVisible(true);
    frame->Preview = QImage();
    rightPanel.SetInfoFrame(frame, [frame](const QString& fileName) {
        frame->FileName = fileName;
        frame->SetScrollBarVisible(true);
        frame->RefreshInfo();
    });
    // The host (with its note for encoded files) sits below the source tree, where the window keeps a
    // place for it; the splitter between them lets the user give it the height it needs.
    if (owner) {
        if (auto* slot = owner->findChild<QWidget*>(QStringLiteral("PanelFileInfo"));
            slot && slot->layout()) {
            slot->layout()->addWidget(rightPanel.InfoHost());
            // The height the user gave it last time; the default is a share of the screen's height.
            if (auto* splitter = qobject_cast<QSplitter*>(slot->parentWidget());
                splitter && splitter->count() == 2) {
                const QScreen* screen = QGuiApplication::primaryScreen();
                const int screenHeight = ScreenHeight > 0 ? ScreenHeight
                                         : screen         ? screen->geometry().height()
                                                          : 0;
                const int info =
                    std::max(InfoPanelMinHeight, ResolvePercentSize(Settings.FileInfoHeight, screenHeight));
                QList<int> sizes = {200, info};
                if (splitter->indexOf(slot) == 0) std::swap(sizes[0], sizes[1]);
                splitter->setSizes(sizes);
            }
        }
    }
    frame->FileName.clear();
    frame->RefreshInfo();
    return frame;
}
