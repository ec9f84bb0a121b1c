#pragma once
// The freedesktop trash, written the way file managers write and read it (through GIO, whose
// implementation they share): the original path escaped as in URLs, the user's trash made when missing, a
// volume's own trash for files on other volumes.
#include <QString>

// Moves a file or folder (a link: the link itself) into the trash. False when no trash takes it; error then
// gets the errno value that says why (EIO where the reason has no such value).
bool TrashFile(const QString& path, int* error = nullptr);
