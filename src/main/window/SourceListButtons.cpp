#include "main/window/SourceListButtons.h"

#include "browser/strip/StripView.h"
#include "common/LanguageTexts.h"
#include "controls/ControlLook.h"
#include "main/services/WindowServices.h"
#include "main/timeline/TimelineCommands.h"
#include "main/window/MainMenus.h"
#include "main/window/SidePanels.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace {
// How often the buttons look at the state their menu items follow: the menus work it out when they open,
// a button must show it all the time.
constexpr int SourceButtonsPollMs = 200;
// How much of a disabled button's glyph shows.
constexpr qreal DisabledGlyphOpacity = 0.35;

// A glyph button that fades while it is disabled: the dark palette draws the disabled picture of a light
// theme glyph almost as bright as the enabled one.
class TFadingToolButton : public QToolButton {
public:
    explicit TFadingToolButton(QWidget* parent)
        : QToolButton(parent), FFade(new QGraphicsOpacityEffect(this)) {
        FFade->setOpacity(DisabledGlyphOpacity);
        FFade->setEnabled(!isEnabled());
        setGraphicsEffect(FFade);
    }

protected:
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::EnabledChange) FFade->setEnabled(!isEnabled());
        QToolButton::changeEvent(e);
    }

private:
    QGraphicsOpacityEffect* FFade;
};

QToolButton* NewSourceButton(QWidget* parent, const char* name, const char* hintKey, int glyph) {
    auto* b = new TFadingToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setToolTip(GetLanguageTextCap(QString::fromLatin1(hintKey)));
    b->setStatusTip(b->toolTip());
    // A click leaves the keyboard where it was.
    b->setFocusPolicy(Qt::TabFocus);
    SetButtonImage(b, glyph, bil16);
    b->setEnabled(false);
    return b;
}
} // namespace

TSourceListHeader::TSourceListHeader(QWidget* parent, TWindowServices& window, TTimelineCommands& commands,
                                     std::function<const TMainMenus*()> menus)
    : QWidget(parent), FWindow(window), FCommands(commands), FMenus(std::move(menus)) {
    setObjectName("panelSrcListHeaderRow");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);
    FCaption = NewPanelHeader(this, "panelSrcListHeader");
    layout->addWidget(FCaption, 1);
    FSbAdd = NewSourceButton(this, "sbAdd", "ALS_ADD_FOLDER_TO_SRC", 166);
    FSbResetCurrent = NewSourceButton(this, "sbResetCurrent", "ALS_RESET_CURRENT_SHIFT", 107);
    FSbReset = NewSourceButton(this, "sbReset", "ALS_RESET_ALL_SHIFT", 107);
    layout->addWidget(FSbAdd, 0, Qt::AlignVCenter);
    // A gap keeps adding apart from the two resets.
    layout->addSpacing(6);
    layout->addWidget(FSbResetCurrent, 0, Qt::AlignVCenter);
    layout->addWidget(FSbReset, 0, Qt::AlignVCenter);
    // The state is looked at again on the click: it may have changed since the last look.
    const auto command = [this](QToolButton* button, const std::function<void()>& run) {
        connect(button, &QToolButton::clicked, this, [this, button, run] {
            UpdateSourceListButtons();
            if (button->isEnabled()) run();
            UpdateSourceListButtons();
        });
    };
    TTimelineCommands* timeline = &FCommands;
    command(FSbAdd, [timeline] { timeline->sbAddClick(); });
    command(FSbResetCurrent, [timeline] { timeline->sbResetCurrentClick(); });
    command(FSbReset, [timeline] { timeline->sbResetClick(); });
    FTimer = new QTimer(this);
    FTimer->setInterval(SourceButtonsPollMs);
    connect(FTimer, &QTimer::timeout, this, &TSourceListHeader::UpdateSourceListButtons);
    FTimer->start();
}

void TSourceListHeader::UpdateSourceListButtons() {
    const TMainMenus* menus = FMenus ? FMenus() : nullptr;
    const bool closing = FWindow.Closing();
    if (closing || !menus || !FWindow.Timeline() || !FWindow.Browser()) {
        if (closing) FTimer->stop();
        for (QToolButton* b : {FSbAdd, FSbResetCurrent, FSbReset})
            if (b) b->setEnabled(false);
        return;
    }
    // The add item is hidden where there is nothing to add; the button stays in its place, disabled.
    const TFileMenuState file = menus->FileState();
    const TEditMenuState edit = menus->EditState();
    FSbAdd->setEnabled(file.AddCurrentFolderVisible && !FWindow.IsBusy());
    FSbResetCurrent->setEnabled(edit.ResetCurrentEnabled);
    FSbReset->setEnabled(edit.ResetAllEnabled);
}
