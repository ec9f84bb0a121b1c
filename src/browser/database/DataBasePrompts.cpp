/*
 * Routes the catalogue layer's messages and questions to installed callbacks, or to the log where
 * none is set. One process-wide set of prompts, guarded by a mutex, is handed out by copy, so
 * replacing it does not alter the prompts a service already holds.
 */
#include "browser/database/DataBasePrompts.h"

#include "common/LanguageTexts.h"

#include <QtGlobal>

#include <mutex>

namespace {
std::mutex GPromptsLock;
TDataBasePrompts& GlobalPrompts() {
    static TDataBasePrompts prompts;
    return prompts;
}
} // namespace

void TDataBasePrompts::Error(const QString& text) const {
    if (ShowError)
        ShowError(text);
    else
        qWarning("catalogue: %s", qUtf8Printable(text));
}

void TDataBasePrompts::Info(const QString& text) const {
    if (ShowInfo)
        ShowInfo(text);
    else
        qWarning("catalogue: %s", qUtf8Printable(text));
}

// Without a callback the answer is false, so OfferRepair leaves a damaged file as it is.
bool TDataBasePrompts::Ask(const QString& text) const {
    if (AskOkCancel) return AskOkCancel(text);
    qWarning("catalogue: %s (answered Cancel)", qUtf8Printable(text));
    return false;
}

TDataBasePrompts DefaultDataBasePrompts() {
    std::lock_guard<std::mutex> lock(GPromptsLock);
    return GlobalPrompts();
}

void SetDefaultDataBasePrompts(const TDataBasePrompts& prompts) {
    std::lock_guard<std::mutex> lock(GPromptsLock);
    GlobalPrompts() = prompts;
}

QString DataBaseText(const char* key, const QString& fallback) {
    return GetLanguageTextDef(QString::fromLatin1(key), fallback);
}
