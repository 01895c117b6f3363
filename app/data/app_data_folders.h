#pragma once

#include <QtCore/QStringList>

// The application's own folders under the XDG base folders: data, config and cache
// ($XDG_DATA_HOME/ThePelora, ...). Everything in them is private to the user.
namespace AppDataFolders {

// Those of the three that end in the application's name.
QStringList paths();

// Narrows what an earlier version left readable by others: folders to 0700, files to 0600.
// Run once at start, before anything opens a data file.
void tightenExisting();

} // namespace AppDataFolders
