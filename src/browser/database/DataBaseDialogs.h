#pragma once
// The catalogue's windows: the small progress dialog of long upgrades, and the message boxes that
// InstallDataBaseDialogs puts behind the catalogue's prompts.
#include <QDialog>

class QLabel;
class QPushButton;
class TQProgressBar;

class TfmSimpleProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfmSimpleProgress(QWidget* parent = nullptr);

    QLabel* lbMessage;
    TQProgressBar* prsBar;
    QPushButton* BtnCancel;
    bool Cancelled = false;

    void BtnCancelClick();

protected:
    void reject() override;
};

// Makes the catalogue ask the user through message boxes captioned title, and show its progress dialog, for
// every service and connection made after this call on the main thread (other threads stay silent).
void InstallDataBaseDialogs(const QString& title);
