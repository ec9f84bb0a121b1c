#pragma once
// The small dialog that asks for one new name (of a file, in the program's use); its "more" button switches
// to the batch rename dialog. It renames nothing itself.
#include "common/SmallTypes.h"

#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormInputMCName : public TFrmBase {
    Q_OBJECT
public:
    // Modes: 1 file renaming, 2 folder renaming, 3 user note, 4 group renaming.
    enum { ModeFile = 1, ModeFolder = 2, ModeNote = 3, ModeGroup = 4 };
    // Results: 6 save (the name is in NewName), 7 cancel, 10 more settings, 2 closed by the window.
    enum { mrClosed = 2, mrSave = 6, mrCancelled = 7, mrMore = 10 };

    explicit TFormInputMCName(QWidget* owner = nullptr);

    // Texts for the mode and the path: caption "<mode text> - <last element of path>", the edit with that
    // element.
    void SetupNameDialog(int mode, const QString& path);
    int Mode() const { return FMode; }
    // The edit's text, trimmed, as the user leaves it.
    QString NewName;

    QLabel* lblEditCaption = nullptr;
    QLineEdit* edColorName = nullptr;
    QPushButton* btMore = nullptr;
    QPushButton* btSave = nullptr;
    QPushButton* btCancel = nullptr;

    // Called when the dialog shows and when it closes (the main window takes its single-key shortcuts away).
    std::function<void()> OnFormShow, OnFormClose;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FMode = 0;
    bool FClosing = false;
    bool FShown = false;
};
