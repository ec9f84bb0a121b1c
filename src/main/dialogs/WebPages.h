#pragma once
// The program's web pages (help, home page, updates), opened in the running language.
#include <QString>

// The address with "lang=<language>" added after "?" or "&"; an empty address stays empty.
QString LanguageUrl(const QString& address, const QString& language);

// The web pages of the Help menu and the about box: the address from the language file, else the built-in
// one.
QString HelpAddress(const char* key);
// The video tutorial's page on the web.
QString TutorialAddress();

// Opens a web page with the running language added to the address; only http and https addresses open.
bool OpenUrl(const QString& address);
