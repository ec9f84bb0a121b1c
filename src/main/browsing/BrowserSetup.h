#pragma once
// The folder the image browser shows, shared by the main window's browser, folder tree and file operations.
#include <QString>

// With a trailing '/'; empty when the browser shows no folder.
extern QString CurrentBrowserFolder;
