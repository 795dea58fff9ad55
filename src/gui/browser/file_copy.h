// Pasting files and folders into a folder: never replacing anything, each item
// copied under a hidden name first and renamed into place when complete.
#pragma once

#include <QString>
#include <QStringList>

namespace vantelo {

/// What a paste did.
struct PasteResult {
    QStringList created;  ///< full paths of the new items
    QStringList errors;   ///< one message per item that could not be copied
};

/// Copies files and folders into `folder`, never replacing anything: a name
/// that exists gets the first free "name (n).ext" (n from 2). Each item is
/// copied under a hidden temporary name in `folder` first and renamed into
/// place only when complete. Links are copied as links; a folder is never
/// copied into itself or below itself.
PasteResult pastePaths(const QStringList& sources, const QString& folder);

/// The first name "base (n).ext" (n = 2, 3, ...) not present in `folder`, or
/// `name` itself when it is free. Folders (`isFolder`) keep dots in their names.
QString freeName(const QString& folder, const QString& name, bool isFolder);

}  // namespace vantelo
