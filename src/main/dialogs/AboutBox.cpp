/*
 * Builds the modal about box: a painted strip at the left, and at the right the title, the version
 * line, an HTML memo and the OK button. The free functions supply the texts and the size, and the
 * constructor puts them in once, after PrepareForm, whose colours and title font it replaces. Keys
 * reach KeyPressed and KeyReleased by two ways, the form's own key events and the event filter on
 * OK, and both share FPressed, so a release closes the box only if its press was seen here.
 * Clicked links go from the memo to OpenLink.
 */
#include "main/dialogs/AboutBox.h"

#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/ColorBevel.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "main/dialogs/WebPages.h"

#include <QDesktopServices>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>
#include <cmath>

namespace {
constexpr int StripWidth = 137;
constexpr int SideMargin = 9;

QString DefaultSupportMail() {
    return QStringLiteral("support@quenvar.com");
}

// The silver strip at the left with the program's emblem: a camera whose lens is a clock.
class TAboutStrip : public QWidget {
public:
    explicit TAboutStrip(QWidget* parent) : QWidget(parent) { setObjectName("PanelPicture"); }

protected:
    // The drawing scales with the width alone: at 137 px the camera body is 137 - 36 = 101 px wide
    // and about 71 px high, and a taller box just shows more silver below it.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient silver(0, 0, width(), 0);
        silver.setColorAt(0, QColor(0xC8, 0xC8, 0xC8));
        silver.setColorAt(1, QColor(0x9A, 0x9A, 0x9A));
        p.fillRect(rect(), silver);
        const double w = width() - 36;
        const QRectF body(18, 40, w, w * 0.7);
        QPainterPath camera;
        camera.addRoundedRect(body, 8, 8);
        camera.addRoundedRect(QRectF(body.left() + w * 0.12, body.top() - 10, w * 0.3, 14), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x33, 0x33));
        p.drawPath(camera.simplified());
        const QPointF c = body.center() + QPointF(0, 4);
        const double r = body.height() * 0.36;
        p.setBrush(QColor(0xEF, 0xEF, 0xEF));
        p.drawEllipse(c, r, r);
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3, Qt::SolidLine, Qt::RoundCap));
        // Y grows downwards, so the long hand points straight up to twelve and the short one right
        // and a little down, just before four.
        p.drawLine(c, c + QPointF(0, -r * 0.7));
        p.drawLine(c, c + QPointF(r * 0.5, r * 0.2));
        for (int i = 0; i < 12; ++i) {
            // Sine for x and minus cosine for y start at twelve and run clockwise in steps of 30
            // degrees: i = 3 gives (1, 0), the three o'clock mark. The marks at i = 0, 3, 6 and 9
            // are drawn 2 px wide, the others 1 px.
            const double a = i * M_PI / 6;
            p.setPen(QPen(QColor(0x55, 0x55, 0x55), i % 3 ? 1 : 2));
            p.drawLine(c + QPointF(std::sin(a), -std::cos(a)) * r * 0.82,
                       c + QPointF(std::sin(a), -std::cos(a)) * r * 0.95);
        }
    }
};
} // namespace

QString ProgramVersionText() {
    return QStringLiteral(OV_VERSION);
}

// The build has to give the date in ISO form (year-month-day); other text gives an invalid QDate.
QDate ProgramReleaseDate() {
    return QDate::fromString(QStringLiteral(OV_RELEASE_DATE), Qt::ISODate);
}

// The format follows the system's locale, not the program's language texts. A time of day in the
// value is dropped.
QString FormatLongDate(double date) {
    const QDate d = DaysToQDateTime(date).date();
    const QLocale locale = QLocale::system();
    const QString text = locale.toString(d, QLocale::LongFormat);
    return text.isEmpty() ? locale.toString(d, QLocale::ShortFormat) : text;
}

// The release day is taken at midnight, so the day count is that of the day itself. All four texts
// go in with one arg call, so a "%1" inside a language text is not replaced in its turn.
QString AboutVersionLine() {
    const double released = QDateTimeToDays(QDateTime(ProgramReleaseDate(), QTime(0, 0)));
    return QStringLiteral("%1 %2 %3 %4")
        .arg(GetLanguageText("ALS_VERSION"), ProgramVersionText(), GetLanguageText("ALS_RELEASE"),
             FormatLongDate(released));
}

// The result is the bare address without a scheme, since MemoHtml shows it as text and puts
// "mailto:" before it for the link. Blanks are trimmed first, or a leading one would hide the
// prefix from the test.
QString SupportMailAddress() {
    QString mail = GetLanguageTextDef("ALS_URL_MAIL", DefaultSupportMail()).trimmed();
    if (mail.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) mail = mail.mid(7);
    return mail;
}

// The box grows half as fast as the font, and not beyond 1.5 times the 18 px base. Height 18 gives
// 714 x 543; 27 or more gives c = 1.25 and 893 x 679. A smaller font lowers only the height: 9
// gives c = 0.75 and 714 x 408. The sign of the font height does not matter.
QSize AboutBoxSize(int uiFontPixelHeight) {
    const double f = std::min(1.5, std::abs(uiFontPixelHeight) / 18.0);
    const double c = 1 + (f - 1) / 2;
    int width = 714;
    if (f > 1) width = int(std::ceil(c * width));
    const int height = std::max(350, int(std::ceil(c * 543)));
    return {width, height};
}

TAboutBox1::TAboutBox1(QWidget* owner) : TFrmBase(owner) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName("AboutBox1");
    setModal(true);
    QPalette pal = DarkBoxPalette(palette(), ColorFromBgr(0x404040));
    pal.setColor(QPalette::Link, QColor(0x8C, 0xC4, 0xFF));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* strip = new TAboutStrip(this);
    strip->setFixedWidth(StripWidth);
    row->addWidget(strip);

    auto* right = new QWidget(this);
    right->setObjectName("PanelRight");
    row->addWidget(right, 1);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(SideMargin, 0, SideMargin, SideMargin);
    column->setSpacing(0);

    // The title block: the name, 11 px down the version line, 3 px below it the block ends.
    column->addSpacing(14);
    FProduct = new QLabel(QStringLiteral("Quenvar Ostrevan"), right);
    FProduct->setObjectName("lblProductName");
    column->addWidget(FProduct);
    column->addSpacing(11);
    FVersion = new QLabel(right);
    FVersion->setObjectName("lblVersion");
    column->addWidget(FVersion);
    column->addSpacing(3);

    column->addSpacing(6);
    FMemo = new QTextBrowser(right);
    FMemo->setObjectName("MemoDoAbout1");
    FMemo->setReadOnly(true);
    FMemo->setFrameShape(QFrame::NoFrame);
    // The browser must not follow links itself, or it would try to load the target into the memo.
    // A click then just emits anchorClicked, which is connected to OpenLink below.
    FMemo->setOpenLinks(false);
    FMemo->setOpenExternalLinks(false);
    // Every key closes the box, so the memo needs no keyboard of its own.
    FMemo->setFocusPolicy(Qt::NoFocus);
    FMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    FMemo->setAutoFillBackground(true);
    FMemo->viewport()->setAutoFillBackground(true);
    column->addWidget(FMemo, 1);
    column->addSpacing(6);

    FOk = new QPushButton(right);
    FOk->setObjectName("btnOk");
    FOk->setDefault(true);
    FOk->setMinimumWidth(110);
    // OK has the focus and so gets the keys before the form does; the filter lets the box see them
    // there.
    FOk->installEventFilter(this);
    connect(FOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    column->addLayout(buttons);

    PrepareForm(this, true, false);
    // The form keeps its own colours and the title its own font; PrepareForm gives the scheme's.
    setPalette(pal);
    QFont title(QStringLiteral("Arial"));
    title.setPointSize(20);
    title.setBold(true);
    FProduct->setFont(title);
    FMemo->setStyleSheet(
        QStringLiteral("QTextBrowser { background: #404040; color: #EFEFEF; border: none; }"));

    setWindowTitle(GetLanguageTextCap("ALS_ABOUT_PROGRAM"));
    FOk->setText(GetLanguageTextCap("ALS_OK"));
    FVersion->setText(AboutVersionLine());
    // The memo in the version line's font.
    FMemo->setFont(FVersion->font());
    FMemo->document()->setDocumentMargin(10);
    FMemo->setHtml(MemoHtml());
    connect(FMemo, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenLink(url); });

    // pixelSize() is -1 for a font set in points; QFontInfo then gives the pixel height really
    // used.
    const int uiHeight = UIFont.pixelSize() > 0 ? UIFont.pixelSize() : QFontInfo(UIFont).pixelSize();
    setFixedSize(AboutBoxSize(uiHeight));
}

// Language texts and addresses are plain text and are escaped before they go into the HTML, so a
// "&" or "<" in a translation shows as it is.
QString TAboutBox1::MemoHtml() const {
    const QString web = HelpAddress("ALS_URL_MARLEVANT");
    const QString mail = SupportMailAddress();
    const QString maker = GetLanguageTextDef("ALS_COMPANY_NAME", QStringLiteral("Quenvar Software"));
    auto line = [](const QString& text) { return QStringLiteral("<p>%1</p>").arg(text); };
    // Escaping the address also turns quotes into entities, so one inside it cannot end the href
    // attribute early.
    auto link = [](const QString& href, const QString& text) {
        return QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), text.toHtmlEscaped());
    };
    QString html;
    // The year is that of the release, not the current one.
    html += line(QStringLiteral("&copy; %1 ").arg(ProgramReleaseDate().year()) + maker.toHtmlEscaped());
    html += line(GetLanguageTextCap("ALS_ABOUT_WEB").toHtmlEscaped() + QStringLiteral(" ") +
                 link(web, GetUrlHost(web)));
    html += line(GetLanguageTextCap("ALS_ABOUT_SUPPORT").toHtmlEscaped() + QStringLiteral(" ") +
                 link(QStringLiteral("mailto:") + mail, mail));
    html += line(GetLanguageTextCap("ALS_ABOUT_CREDITS").toHtmlEscaped());
    // qVersion() names the Qt library the program is running with, which can differ from the one
    // it was compiled against.
    html += QStringLiteral("<p style=\"margin-left:12px\">Qt %1<br>Exiv2<br>LibRaw<br>libjpeg-turbo<br>"
                           "SQLite<br>FFmpeg</p>")
                .arg(QString::fromLatin1(qVersion()));
    return html;
}

// Whatever is not a mailto link goes to OpenUrl. QUrl keeps the scheme in lower case, so the plain
// comparison also finds "MAILTO:".
bool TAboutBox1::OpenLink(const QUrl& url) {
    if (url.scheme() == QLatin1String("mailto")) return QDesktopServices::openUrl(url);
    return OpenUrl(url.toString());
}

// Show events can come again, so the placing and focusing are done at the first one only. The size
// was fixed in the constructor, so width() and height() are final here and the box is centred on
// the owner's window, if that is visible.
void TAboutBox1::showEvent(QShowEvent* e) {
    TFrmBase::showEvent(e);
    if (FShown) return;
    FShown = true;
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr; main && main->isVisible())
        move(main->geometry().center() - QPoint(width() / 2, height() / 2));
    FOk->setFocus();
    raise();
    activateWindow();
}

// Auto-repeats are not recorded: a key held down since before the box opened sends them here, and
// its release would then close the box at once. True means the press is used up, which holds for
// Escape alone.
bool TAboutBox1::KeyPressed(const QKeyEvent* e) {
    if (!e->isAutoRepeat()) FPressed.insert(e->key());
    return e->key() == Qt::Key_Escape;
}

// If F1 opened the box, its release finds no entry in FPressed and is passed on; a later press and
// release of the space bar closes it. Repeats of a held key may come with releases of their own,
// which do not count.
bool TAboutBox1::KeyReleased(const QKeyEvent* e) {
    if (e->isAutoRepeat() || !FPressed.contains(e->key())) return false;
    done(mrOk);
    return true;
}

void TAboutBox1::keyPressEvent(QKeyEvent* e) {
    // Escape closes on its release like every other key.
    if (KeyPressed(e)) {
        e->accept();
        return;
    }
    TFrmBase::keyPressEvent(e);
}

void TAboutBox1::keyReleaseEvent(QKeyEvent* e) {
    if (!KeyReleased(e)) TFrmBase::keyReleaseEvent(e);
}

// A press that OK does not use travels on to the form and is recorded there a second time, which
// changes nothing because FPressed is a set. After a release that closed the box, true keeps the
// event from the button.
bool TAboutBox1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FOk && event->type() == QEvent::KeyPress) {
        if (KeyPressed(static_cast<QKeyEvent*>(event))) return true;
    } else if (watched == FOk && event->type() == QEvent::KeyRelease) {
        if (KeyReleased(static_cast<QKeyEvent*>(event))) return true;
    }
    return TFrmBase::eventFilter(watched, event);
}
