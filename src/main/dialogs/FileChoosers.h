#pragma once
// Asking the user for a folder, for one file or for several files to add. Each use has a purpose number,
// and each purpose remembers the folder the user last chose and the file type in qp.ini (section
// "Dialogs_v1", the keys with the number appended), so that, say, the next move starts where the last copy
// went. The dialog is the program's own thumbnail dialog or the system one, as the settings ask
// (SelectFiles). TFileChoosers asks the same for the program's commands, with the main window's single-key
// shortcuts taken away while the dialog is open.
#include "viewing/SelectFiles.h"

#include <QString>
#include <QStringList>
#include <initializer_list>

class QWidget;
class TWindowServices;

// The purposes in use.
enum TDialogPurpose : int {
    dpAddImages = 0,    // images added to the time line
    dpTargetFolder = 2, // the folder of a browser copy or move, and the save dialog's output folder
    dpColorProfile = 4, // a colour-profile file (the profile list is offered instead of the images)
};
// The section of qp.ini.
QString DialogsSection();

// The first candidate that is an existing folder, with a trailing '/'; empty when none is.
QString FirstExistingFolder(std::initializer_list<QString> candidates);

// The system's colour-profile folder: /usr/share/color/icc, else the user's ~/.local/share/icc, else the
// program folder.
QString GetSystemColorFolder();

// Asks for one folder. It starts in folder when that exists, else in the purpose's remembered folder, else
// in defaultFolder, else in the pictures folder. With an existing fileName the dialog offers to start in its
// folder (remembered per purpose too). True when the user chose one: folder then holds it, and the choice is
// remembered. Cancel leaves folder and qp.ini as they were. A title given as text stands instead of the
// key's.
bool AskForFolder(QWidget* owner, QString& folder, const QString& fileName, const QString& defaultFolder,
                  const QString& titleKey, int number, const QString& titleText = QString());
// Asks for one file; fileName is empty when the user cancelled. Purpose 4 offers the colour profiles and
// starts in the system's colour folder; the others offer the images.
void AskForFile(QWidget* owner, const QString& startFolder, const QString& titleKey, int number,
                QString& fileName);
// Asks for several image files (under "All files" any file, videos too); true when the user chose any: files
// then holds them in the dialog's order.
bool AskForFiles(QWidget* owner, const QString& startFolder, const QString& titleKey, QStringList& files,
                 int number);

// The choosers as the program's commands use them: owned by the main window, the window's single-key
// shortcuts stay away and the notices the mouse is not on close while the dialog is open.
class TFileChoosers {
public:
    explicit TFileChoosers(TWindowServices& window) : FWindow(window) {}
    bool AskForFolder(QString& folder, const QString& fileName, const QString& defaultFolder,
                      const QString& title, int number, const QString& titleText = QString());
    bool AskForFiles(const QString& startFolder, const QString& title, QStringList& files, int number);

private:
    TWindowServices& FWindow;
};
