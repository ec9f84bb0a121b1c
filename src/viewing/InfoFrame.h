#pragma once
// The file information panel: a column of collapsible panels showing one file's picture, histogram, file
// information, metadata tags (EXIF), IPTC tags and its history from the catalogue's image log. The user
// chooses which information and EXIF rows are shown (show-all mode with check boxes), switches the histogram
// between colour and grey, and adds notes of his own to the file's history. Placed by its owners, who set the
// events below; main thread only.
#include "browser/database/ImageLog.h"
#include "controls/ParentForm.h"
#include "viewing/ExifIpts.h"

#include <QImage>
#include <array>
#include <functional>

class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TZelRollPanel;
class TpvScrollBox;

struct TInfoVisibleFieldItems {
    QString Name;
    QStringList List;
};

// Indexes of the field lists and of the show-all flags.
enum TInfoFieldList { ifInfo = 0, ifExif = 1, ifIptc = 2 };

class TfrInfo : public TFrParent {
    Q_OBJECT
public:
    explicit TfrInfo(QWidget* owner = nullptr);
    ~TfrInfo() override;

    // ---- Controls ----
    TpvScrollBox* ScrollBox = nullptr;
    TZelRollPanel* rpImage = nullptr;
    TZelRollPanel* rpHistogram = nullptr;
    TZelRollPanel* rpInfo = nullptr;
    TZelRollPanel* rpExif = nullptr;
    TZelRollPanel* rpIPTC = nullptr;
    TZelRollPanel* rpHistory = nullptr;
    QLabel* ImThumb = nullptr;
    QLabel* ImGistrogram = nullptr;
    QTreeWidget* VSTInfo = nullptr;
    QTreeWidget* vstExif = nullptr;
    QTreeWidget* vstIptc = nullptr;
    QTreeWidget* vstImageLog = nullptr;
    QToolButton* btnView = nullptr;
    QToolButton* btnHistogram = nullptr;
    QToolButton* btnShowInfo = nullptr;
    QToolButton* btnShowExif = nullptr;
    QToolButton* btnShowIPTC = nullptr;
    QToolButton* btnEditIptc = nullptr;
    QToolButton* btnAddHistory = nullptr;
    QLabel* lbNoFiles = nullptr;

    // ---- State ----
    // The picture of the image panel and the source of the histogram; null: no picture.
    QImage Preview;
    std::array<TInfoVisibleFieldItems, 3> VisibleFields;
    TExifIptsObj InfoObject;
    // The file shown; owners set it, then call RefreshInfo.
    QString FileName;
    QString InfoRecsFile;
    int ImagePanelHeight = 300;
    bool ImagePanelVisible = true;
    bool InfoPanelVisible = true;
    std::array<bool, 3> ShowAll = {false, false, false};
    bool Monochrome = false;
    QStringList HistoryLines;
    TLogDataArr HistoryEntries;
    int CaptionWidth = 0;
    // Stored with the user's notes as the application name.
    QString AppName;
    // The default row height of the trees.
    int RowHeight = 21;

    // ---- Events ----
    // Replaces a language key by its text; without it the keys themselves are shown.
    std::function<void(QString& text)> OnTranslate;
    // Styles the note input box before it is shown.
    std::function<void(QWidget* form)> OnEditFormCreated;
    // Shows a message (kind 1: a plain message box); result as the owner answers it.
    std::function<void(int kind, const QString& caption, const QString& text, int& result)> OnShowMessage;
    // The view button is shown only while this is set.
    std::function<void()> OnView;
    std::function<void()> OnEditIptc;
    std::function<void()> OnHistoryAdded;
    // After the EXIF or IPTC show-all mode was switched off (the lists are saved then).
    std::function<void()> OnFieldsChanged;
    // May change the file name before the information is read.
    std::function<void(QString& fileName)> OnBeforeLoad;

    // ---- Operations ----
    void SizePanelButtons();
    void TranslateCaptions();
    // The panels' captions in the running language (through OnTranslate).
    void ApplyLanguage() override { TranslateCaptions(); }
    // Reads the three field lists from the file (remembered for saving); a list without items gets its
    // defaults.
    void LoadFieldLists(const QString& path);
    // Writes the three lists to their sections of the remembered file.
    void SaveFieldLists();
    void SetDefaultFields(int list);
    void SetImagePanelVisible(bool visible);
    void SetInfoPanelVisible(bool visible);
    void SetScrollBarVisible(bool visible);
    void RefreshInfo();
    // RefreshInfo without reading the file again where it is the one read last: the panels laid out and
    // filled anew (for the size the owner's window has taken since). Any other file is read.
    void RelayoutInfo();
    void rpHistogramResize();
    // Adds a note to the shown file's history (the add-note button).
    void btnAddHistoryClick();
    // The show-all buttons and the histogram button.
    void DoPanelButton(QToolButton* button);

    // "Exif.Photo.FNumber" -> "Photo: FNumber".
    static QString MakeTagCaption(const QString& key);
    // The lines of one history entry ("key text: value", CR LF between them).
    static QString HistoryEntryText(const TLogData& entry, bool withEventType);

    // The tree's row of a field name, null when none; for tests and owners.
    QTreeWidgetItem* FindRow(QTreeWidget* tree, const QString& fieldName) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString Translate(const QString& key) const;
    void RefreshPanels();
    void ShowCurrentFile();
    void LoadFileInfo();
    void LoadImageHistory();
    void FillTree(QTreeWidget* tree);
    void UpdateCaptionWidth();
    void PlacePanelButtons();
    void DrawThumbnail(bool grow);
    void UpdateHistogram();
    void SetRollPanelEnabled(TZelRollPanel* panel, bool enabled);
    void TreeRowClicked(QTreeWidget* tree, QTreeWidgetItem* item);
    void HistoryRowPressed(QTreeWidgetItem* item);
    void ShowMessage(int kind, const QString& caption, const QString& text);
    int ListIndexOf(const QTreeWidget* tree) const;
    TZelRollPanel* PanelOf(const QTreeWidget* tree) const;
    QToolButton* ShowButtonOf(int list) const;
    const TLogData* HistoryEntryOfRow(const QTreeWidgetItem* item) const;

    bool FLoading = false;
    std::array<bool, 6> FDisabledRolled = {};
    // The file whose information and history the lists hold, empty when the last reading failed; while
    // FKeepRead, showing that file again reads neither.
    QString FReadFile;
    bool FKeepRead = false;
};

// Fits the caption bands and the row heights of the frame's panels to the user-interface font.
void AdaptInfoFrameToFont(TfrInfo* frame);
