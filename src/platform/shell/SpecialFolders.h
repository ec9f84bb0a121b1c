#pragma once
// The user's special folders, as folder paths with '/' that end with '/'. Empty when the system knows none.
#include <QString>

// The folder of the program file.
QString ProgramFolder();
// The user's local application data (~/.local/share).
QString LocalAppDataFolder();
// The user's configuration folder (~/.config).
QString UserConfigFolder();
// The user's pictures folder ($XDG_PICTURES_DIR, else ~/Pictures), whether it exists yet or not.
QString UserPicturesFolder();
// The user's home folder.
QString UserHomeFolder();
// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache); not made when it is missing.
QString UserCacheFolder();
// The per-user runtime folder (for locks and local sockets).
QString UserRuntimeFolder();
// A folder shared by all users of the machine for the program's data. A desktop program on Linux has none it
// may write to, so this is empty.
QString CommonAppDataFolder();
