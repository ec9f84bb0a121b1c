#pragma once
// The program's own modal open and select-folder dialog: the folder tree on the left, a thumbnail browser of
// the current folder in the middle, the file information panel on the right, and a bar of buttons below
// (thumbnail size, captions, information, the file under the pointer, new folder, OK, Cancel). It opens one
// file, several files, a folder, or a file name to save to, remembers its size, panels and last choice per
// mode in "SelImage.ini", and follows the mounted volumes. SelectFiles (SelectFiles.h) runs it; only one is
// open at a time. Main thread only.
#include "common/SmallTypes.h"
#include "viewing/SelectFiles.h"

#include <QPointer>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class TFrShellTree;
class TStripView;
class TfrInfo;

// What the dialog is set up with: the caller's record and what SelectFiles made of it.
struct TFormSelectImage_Init {
    TFormSelectImage_OwnerInfo Owner;
    QString StartFolder;
    QString SaveName;
    QString SourceFile;   // an existing file the caller named, else empty
    QString SettingsFile; // empty: "SelImage.ini" in the owner's settings folder
    QString Title;        // the translated title, empty for the mode's own
    QStringList Selected;
    TSelectFilesKind Kind = sfkOpen;
    int FilterIndex = 0;
    int PreviewSession = 0;
};
// The record the dialog starts from: the source file and start folder as the caller's record gives them.
TFormSelectImage_Init MakeSelectDialogInit(const TFormSelectImage_OwnerInfo& info, const QString& titleKey,
                                           TSelectFilesKind kind);

class TFormSelectImage : public TFrmBase {
    Q_OBJECT
public:
    // Reads "SelImage.ini" and builds the controls; InitDialog, FillFileTypeLists and ArrangeBottomBar
    // follow.
    TFormSelectImage(QWidget* owner, const TFormSelectImage_Init& init);
    ~TFormSelectImage() override;

    // The open dialog, null when none is.
    static TFormSelectImage* Current();
    // After every move or resize of the dialog (the main window updates its monitor profile).
    static std::function<void()> OnBoundsChanged;

    // ---- Set-up ----
    void InitDialog();
    void FillFileTypeLists();
    void ArrangeBottomBar();

    // ---- Browsing and the controls' actions ----
    // Browses a folder: the browser loads it unless loaded says it has already.
    void OnSetImageBrowserFolder(const QString& folder, const QString& shellItem = QString(),
                                 bool loaded = false);
    // The keys of the dialog; true when the key was taken.
    bool HandleShortcutKey(int key, Qt::KeyboardModifiers modifiers, bool down);
    // After a change of the mounted volumes: the dialog's own tree and browser (when both are null, only
    // while the dialog is shown) or the given ones.
    static void RefreshAfterDeviceChange(TFrShellTree* tree, TStripView* browser);
    // The thumbnail-size rule for a requested cell width.
    void SetThumbWidth(int requested);
    int ThumbWidth() const;
    // One step of a held thumbnail button (0 the first).
    void StepThumbSize(bool bigger, int step);
    void CreateSubfolder();
    void ShowSubfolderPanel(bool show);
    void ToggleInfoPanel(bool show);

    // ---- State ----
    TSelectFilesKind Kind() const { return FInit.Kind; }
    int Mode() const { return SelectDialogMode(FInit.Kind); }
    bool ImageMode() const { return FInit.Owner.ShowImageInfo; }
    QString BrowsedFolder() const { return FBrowsedFolder; }
    // The selected files (kinds 0, 1, 3) or folders (kind 2), in the browser's order.
    QStringList Selection() const { return FInit.Selected; }
    // The clicked item: a path, "folder" for a folder item, empty for none.
    QString ClickedItem() const { return FClickedItem; }
    QString Caption() const { return windowTitle(); }
    // Save mode: the folder plus the name plus the type's extension; empty while there is none.
    QString SaveFileName() const;
    // The file-type entry chosen (its index); -1 while the selector is hidden.
    int ChosenFileType() const;
    QString IniFileName() const { return FIniFile; }
    const TFormSelectImage_Init& Init() const { return FInit; }

    // ---- Controls (names as the dialog has always called them) ----
    QWidget* PanelBottom = nullptr;
    QToolButton* tbSmallerThumb = nullptr;
    QToolButton* tbBiggerThumb = nullptr;
    QToolButton* tbShowFileNames = nullptr;
    QToolButton* tbShowInfo = nullptr;
    QLabel* PanelFileName = nullptr;
    QPushButton* tbCreateFolder = nullptr;
    QPushButton* tbOk = nullptr;
    QPushButton* tbCancel = nullptr;
    QWidget* PanelSubfolder = nullptr;
    QLabel* LabelSubfolder = nullptr;
    QLineEdit* EditSubfolderName = nullptr;
    QToolButton* sbCreateSubfolder = nullptr;
    QToolButton* sbHideNewSubfolder = nullptr;
    QWidget* PanelCenter = nullptr;
    QWidget* PanelTree = nullptr;
    TFrShellTree* ShellTree = nullptr;
    QSplitter* SplitterLeft = nullptr;
    QWidget* Panel1 = nullptr;
    QSplitter* SplitterRight = nullptr;
    QWidget* PanelCenterBrowser = nullptr;
    TStripView* ImageBrowser = nullptr;
    QWidget* PanelBottomBrowser = nullptr;
    QLabel* Label25 = nullptr;
    QComboBox* cmbFileType = nullptr;
    QCheckBox* cbGotoSourceFolder = nullptr;
    QWidget* PanelBottomBrowser_Save = nullptr;
    QLineEdit* EditSaveName = nullptr;
    QComboBox* cmbSaveType = nullptr;
    QComboBox* cmbJpegQuality = nullptr;
    QComboBox* cmbStereo = nullptr;
    QCheckBox* cbEncrypt = nullptr;
    QCheckBox* cbRemoveMetadata = nullptr;
    QPushButton* sbCalculateSize = nullptr;
    QWidget* PanelFileInfo = nullptr;
    QLabel* PanelFileInfoCaption = nullptr;
    TfrInfo* InfoFrame = nullptr;
    QTimer* TimerStartApp = nullptr;
    QTimer* TimerInfo = nullptr;
    QTimer* TimerThumbSize = nullptr;
    QTimer* TimerInfoHint = nullptr;
    QTimer* TimerSelection = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildBottomBar();
    void BuildSubfolderPanel();
    void BuildSavePanel();
    void SetUpBrowser();
    void SetUpTree();
    void SetUpInfoFrame();
    void LoadDialogSettings();
    void SaveDialogSettings();
    void FirstActivation();
    void TimerStartAppTick();
    void TimerInfoTick();
    void TimerSelectionTick();
    void TimerInfoHintTick();
    void ThumbRepeatTick();
    void ItemClicked(int index, Qt::MouseButton button);
    void ItemDoubleClicked(bool handled);
    void SelectionChanged();
    void StoreSelection(const QStringList& selection);
    void BrowserLoaded(const QString& dataPath, const QString& name);
    void FileTypeChanged(int index);
    void GotoSourceClicked(bool checked);
    void SaveOptionsChanged();
    void CalculateSize();
    void SplitterLeftMoved();
    void ApplyPanelLimits();
    void ShowInfoFor(const QString& file);
    void UpdateOkHint(const QString& text);
    void PressOk();
    void PressCancel();
    void FocusBrowserByMouse();
    QImage PreviewPicture() const;

    TFormSelectImage_Init FInit;
    TSelectDialogSettings FStored;
    QString FIniFile;
    QString FBrowsedFolder;
    QString FClickedItem;
    QString FTitle;
    QString FHintPattern;
    QStringList FMasks;
    QString FSrgbProfile;
    bool FClosing = false;
    bool FActivated = false;
    bool FSelectingByProgram = false;
    bool FBrowsing = false;
    bool FSyncingTree = false;
    bool FThumbBigger = false;
    int FThumbStep = 0;
    int FTypeWidth = 0;
    bool FCursorSet = false;
};
