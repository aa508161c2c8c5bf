// Splits a path at its last "/" into folder and name. Used by the main window
// to derive the default project file of a frame folder, and by the project
// reader to relocate a frame folder that moved with its project.
#pragma once

#include <QString>

// One trailing "/" of `path` is ignored; `folder` gets everything before the
// last "/" (no trailing "/", empty when there is none), `name` the rest.
void splitPath(const QString &path, QString &folder, QString &name);
