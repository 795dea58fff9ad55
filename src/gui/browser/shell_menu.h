// The item menu: file commands for one browser item, followed by a copy of the
// application's own menu, and the commands themselves (open, rename, delete,
// copy, paste, properties).
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "browser/ShellNode.h"
#include "browser/browser_links.h"
#include "browser/file_copy.h"
#include "result.h"

class QDialog;
class QMenu;
class QWidget;

namespace vantelo {

// --- identifiers of the merged menu ----------------------------------------
//
//   0                 menu dismissed
//   1 .. 0x7FFF       file commands (a fixed identifier per verb)
//   0xFFFF0000 + 256i application item i (i = 0 .. 255)
//        + j + 1      sub-item j of application item i (j = 0 .. 254)

/// Application items and sub-items beyond these are not copied: their
/// identifiers would run into the next item's, or wrap into the file commands.
inline constexpr int kMaxAppMenuItems = 256;
inline constexpr int kMaxAppMenuSubItems = 255;

/// Identifier of top-level application item i: 256 * i - 0x10000 as an
/// unsigned 32-bit number (item 0 is 0xffff0000).
constexpr quint32 appMenuItemId(int i)
{
    return quint32(256u * quint32(i) - 0x10000u);
}

/// Identifier of sub-item j of application item i.
constexpr quint32 appMenuSubItemId(int i, int j)
{
    return appMenuItemId(i) + quint32(j) + 1u;
}

/// Identifiers 1 .. 0xFFFF are file commands.
constexpr bool isFileCommandId(quint32 id)
{
    return id >= 1u && id <= 0xFFFFu;
}

/// The application item an identifier names: the top-level index and the
/// sub-item index (-1 for the top-level item itself).
struct AppMenuTarget {
    int item = -1;
    int subItem = -1;
    constexpr bool operator==(const AppMenuTarget&) const = default;
};

/// Decodes an identifier above 0xFFFF: item = bits 8..15; a non-zero low byte
/// names sub-item (low byte - 1). Nothing for smaller identifiers.
constexpr std::optional<AppMenuTarget> decodeAppMenuId(quint32 id)
{
    if (id <= 0xFFFFu)
        return std::nullopt;
    const int low = int(id & 0xFFu);
    return AppMenuTarget{int((id >> 8) & 0xFFu), low ? low - 1 : -1};
}

/// The file commands and their fixed identifiers.
enum FileCommand : quint32 {
    kCommandOpen = 1,
    kCommandRename = 2,
    kCommandDelete = 3,
    kCommandCopy = 4,
    kCommandPaste = 5,
    kCommandProperties = 6,
};

/// The verb text of a file command ("open", "rename", "delete", "copy",
/// "paste", "properties"); empty for any other identifier.
QString commandVerb(quint32 id);
/// The identifier of a verb text; 0 when there is no such command.
quint32 commandOfVerb(const QString& verb);

// --- the menu -----------------------------------------------------------------
//
// ShowItemMenu and InvokeVerb, which the tree and the list call, are declared
// in browser/browser_links.h.

/// The properties window of a node: name, location, type (and a link's
/// target), size (a folder's number of entries), modification time and, for
/// pictures, the picture size. Modal.
void showItemProperties(QWidget* parent, const ShellNodePtr& node);

// --- the clipboard (pastePaths, which pastes, is in browser/file_copy.h) -------

/// Puts local paths on the clipboard as file URIs (text/uri-list, and the
/// "copy" form file managers paste from).
void copyPathsToClipboard(const QStringList& paths);
/// The local paths the clipboard holds as file URIs (empty when none).
QStringList clipboardPaths();

// --- seams for the modal parts ---------------------------------------------------

/// Replacements for the parts that wait for a person (tests set them; empty
/// members use the real menu and dialogs).
struct ItemMenuSeams {
    /// Instead of QMenu::exec: answers the chosen identifier, or 0.
    std::function<quint32(QMenu& menu)> choose;
    /// Instead of the new-name question of "rename": the new name, or nothing.
    std::function<std::optional<QString>(QWidget* parent, const QString& currentName)> askName;
    /// Instead of a warning message box.
    std::function<void(QWidget* parent, const QString& text)> showMessage;
    /// Instead of running the properties window modally.
    std::function<void(QDialog& dialog)> showDialog;
    /// Instead of the yes/no question before moving items to the trash.
    std::function<bool(QWidget* parent, const QString& question)> confirm;
};

/// The Delete key: after one question, moves the items that can be deleted
/// to the trash (places and items in folders this user may not change are
/// left alone) and answers how many went.
int trashItems(QWidget* control, const std::vector<ShellNodePtr>& nodes);

/// Installs the seams (a default-constructed value restores the real ones).
void setItemMenuSeams(ItemMenuSeams seams);

}  // namespace vantelo
