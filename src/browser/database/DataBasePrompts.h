#pragma once
// How the catalogue layer talks to the user. The layer itself is headless: it calls these, and the program
// installs its message boxes once at start-up (InstallDataBaseDialogs). The defaults are safe without a user:
// errors are logged, every question is answered Cancel, and long work shows no progress.
#include <QString>

#include <functional>

struct TDataBasePrompts {
    // A plain error message.
    std::function<void(const QString& text)> ShowError;
    // A plain message that tells what was done.
    std::function<void(const QString& text)> ShowInfo;
    // An OK/Cancel question (exclusive access retry, repair); true for OK.
    std::function<bool(const QString& text)> AskOkCancel;
    // Long work: Begin before it, Step(position of 0..10) during it (false when the user cancelled), End
    // after it.
    std::function<void(const QString& caption, const QString& message, const QString& cancelText)>
        ProgressBegin;
    std::function<bool(int position)> ProgressStep;
    std::function<void()> ProgressEnd;

    void Error(const QString& text) const;
    void Info(const QString& text) const;
    bool Ask(const QString& text) const;
};

// The prompts every new service and connection starts with.
TDataBasePrompts DefaultDataBasePrompts();
void SetDefaultDataBasePrompts(const TDataBasePrompts& prompts);

// The text of a language key, or fallback while no language texts are loaded.
QString DataBaseText(const char* key, const QString& fallback);
