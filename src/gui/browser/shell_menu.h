// The item menu: file commands for one browser item, followed by a copy of the
// application's own menu, and the commands themselves (open, rename, delete,
// copy, paste, properties).
#pragma once

#include <QPoint>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

#include "browser/ShellNode.h"
#include "result.h"

class QDialog;
class QMenu;
class QWidget;

namespace vantelo {

class TFolderListView;

/// What a control offers the item menu around a file command. BeforeVerb may
/// do the command itself and set `handled`, which skips the command's own
/// work; AfterVerb learns whether it succeeded (true when it was handled).
struct VerbHook {
    std::function<void(const QString& verb, bool& handled)> BeforeVerb;
    std::function<void(const QString& verb, bool succeeded)> AfterVerb;
};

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

/// Shows the item menu of `node` at a global point: the file commands that
/// apply to it, then (when `appMenu` has items) a separator and a copy of
/// appMenu's top-level items (caption, check mark, disabled state; an item
/// with sub-items becomes a submenu of them, one level deep). Item i of the
/// copy is appMenu->actions()[i], separators included in the count.
/// The choice is dispatched before returning: an application item triggers
/// that action of appMenu as the application's menu would; a file command
/// calls hook->BeforeVerb, runs the command unless handled, then
/// hook->AfterVerb with succeeded = handled || the command succeeded.
/// Dismissing does nothing; so does a null node.
void ShowItemMenu(QWidget* control, const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu,
                  const VerbHook* hook);

/// Runs the command of a verb on a node without the menu (Alt+Enter invokes
/// "properties" this way). Failures are shown in a message and answered
/// false; an unknown verb, or one that does not apply to the node, is false.
bool InvokeVerb(QWidget* control, const ShellNodePtr& node, const QString& verb);

/// The properties window of a node: name, location, type (and a link's
/// target), size (a folder's number of entries), modification time and, for
/// pictures, the picture size. Modal.
void showItemProperties(QWidget* parent, const ShellNodePtr& node);

/// Lets the image list use the item menu: its context menu shows
/// ShowItemMenu with the list's BeforeVerb/AfterVerb, and Alt+Enter
/// (propertiesRequested) opens the properties window.
void attachItemMenu(TFolderListView& list);

// --- the commands' file work ---------------------------------------------------

/// Puts local paths on the clipboard as file URIs (text/uri-list, and the
/// "copy" form file managers paste from).
void copyPathsToClipboard(const QStringList& paths);
/// The local paths the clipboard holds as file URIs (empty when none).
QStringList clipboardPaths();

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
};

/// Installs the seams (a default-constructed value restores the real ones).
void setItemMenuSeams(ItemMenuSeams seams);

}  // namespace vantelo
