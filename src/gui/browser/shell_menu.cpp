// The item menu of the browser and its file commands: building the merged
// menu, dispatching the choice, and the work behind each verb.
#include "browser/shell_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "browser/FolderListView.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {

namespace {

ItemMenuSeams& seams()
{
    static ItemMenuSeams s;
    return s;
}

const char* const kGnomeCopiedFiles = "x-special/gnome-copied-files";
const QString kTempPrefix = QStringLiteral(".vantelo-paste-");

struct CommandText {
    FileCommand id;
    const char* verb;
    const char* caption;
};

constexpr CommandText kCommands[] = {
    {kCommandOpen, "open", "&Open"},
    {kCommandRename, "rename", "Rena&me"},
    {kCommandDelete, "delete", "&Delete"},
    {kCommandCopy, "copy", "&Copy"},
    {kCommandPaste, "paste", "&Paste"},
    {kCommandProperties, "properties", "P&roperties"},
};

void showMessage(QWidget* parent, const QString& text)
{
    if (seams().showMessage) {
        seams().showMessage(parent, text);
        return;
    }
    QMessageBox::warning(parent, QCoreApplication::applicationName(), text);
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

/// The Desktop, "/", the places the Desktop lists and volume roots: items the
/// menu never offers to rename or delete.
bool isPlace(const TShellNode& node)
{
    if (node.isDesktop())
        return true;
    const QString path = QDir::cleanPath(node.absoluteId());
    if (path == QLatin1String("/") || node.DisplayName() != node.name())
        return true;
    if (path == QDir::cleanPath(QDir::homePath()) ||
        path == QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)))
        return true;
    if (!node.IsLink() && node.IsFolder()) {
        const QStorageInfo volume(path);
        if (volume.isValid() && QDir::cleanPath(volume.rootPath()) == path)
            return true;
    }
    return false;
}

/// The file commands that apply to a node, in menu order.
std::vector<quint32> commandsOf(const TShellNode& node)
{
    if (node.isDesktop())
        return {kCommandProperties};
    std::vector<quint32> ids{kCommandOpen};
    if (!isPlace(node)) {
        ids.push_back(kCommandRename);
        ids.push_back(kCommandDelete);
    }
    ids.insert(ids.end(), {kCommandCopy, kCommandPaste, kCommandProperties});
    return ids;
}

bool applies(const TShellNode& node, quint32 id)
{
    const std::vector<quint32> ids = commandsOf(node);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QString commandCaption(quint32 id)
{
    for (const CommandText& c : kCommands)
        if (c.id == id)
            return QString::fromLatin1(c.caption);
    return {};
}

/// The folder a paste on this node goes into: a folder itself, else the
/// folder holding the file.
QString pasteFolderOf(const TShellNode& node)
{
    const QString path = node.absoluteId();
    return node.IsFolder() ? path : parentId(path);
}

// --- copying ---------------------------------------------------------------

/// A hidden name in `folder` that does not exist yet.
QString tempNameIn(const QString& folder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = kTempPrefix + QString::number(QRandomGenerator::global()->generate64(), 36);
        const QString path = joined(folder, name);
        if (!lexists(path))
            return path;
    }
    return {};
}

/// Copies one regular file to `to`, which must not exist; keeps its
/// permission bits and times. Nothing is left at `to` on failure.
bool copyRegularFile(const QByteArray& from, const QByteArray& to, const struct stat& st, int& err)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        err = errno;
        return false;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        err = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            err = errno;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                err = put < 0 ? errno : EIO;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    if (ok) {
        (void)::fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(out, times);
    }
    if (::close(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    ::close(in);
    if (!ok)
        ::unlink(to.constData());
    return ok;
}

bool copyLink(const QByteArray& from, const QByteArray& to, int& err)
{
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) {
        err = n < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    target.truncate(n);
    if (::symlink(target.constData(), to.constData()) != 0) {
        err = errno;
        return false;
    }
    return true;
}

/// Copies the entries of folder `from` into the existing folder `to`. Links
/// are copied as links; devices, pipes and sockets are left out.
bool copyFolderContents(const QByteArray& from, const QByteArray& to, int& err, QByteArray& failedAt)
{
    DIR* dir = ::opendir(from.constData());
    if (!dir) {
        err = errno;
        failedAt = from;
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0) {
                err = errno;
                failedAt = from;
                ok = false;
            }
            break;
        }
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const QByteArray src = from + '/' + name;
        const QByteArray dst = to + '/' + name;
        struct stat st;
        if (::lstat(src.constData(), &st) != 0) {
            err = errno;
            failedAt = src;
            ok = false;
        } else if (S_ISLNK(st.st_mode)) {
            ok = copyLink(src, dst, err);
        } else if (S_ISDIR(st.st_mode)) {
            ok = ::mkdir(dst.constData(), 0700) == 0;
            if (!ok)
                err = errno;
            else if ((ok = copyFolderContents(src, dst, err, failedAt)))
                (void)::chmod(dst.constData(), st.st_mode & 07777);
        } else if (S_ISREG(st.st_mode)) {
            ok = copyRegularFile(src, dst, st, err);
        }
        if (!ok && failedAt.isEmpty())
            failedAt = src;
    }
    ::closedir(dir);
    return ok;
}

/// Renames the finished copy `temp` to the first free name for `name` in
/// `folder`, never replacing anything. The final path, or empty.
QString moveIntoPlace(const QString& temp, const QString& folder, const QString& name, bool isFolder, int& err)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString finalName = freeName(folder, name, isFolder);
        if (finalName.isEmpty()) {
            err = EEXIST;
            return {};
        }
        const QString path = joined(folder, finalName);
        const QByteArray from = encoded(temp);
        const QByteArray to = encoded(path);
        int rc = renameNoReplace(from.toStdString(), to.toStdString());
        if (rc != 0 && isFolder && errno == EPERM) {
            // No exclusive rename on this file system and folders cannot be
            // hard-linked: the checked rename.
            rc = lexists(path) ? (errno = EEXIST, -1) : ::rename(from.constData(), to.constData());
        }
        if (rc == 0)
            return path;
        if (errno != EEXIST) {
            err = errno;
            return {};
        }
        // Someone took the name meanwhile: try the next free one.
    }
    err = EEXIST;
    return {};
}

/// Copies one item into `folder`; the new path, or an error message.
Result<QString> pasteOne(const QString& source, const QString& folder)
{
    const QString name = QFileInfo(source).fileName();
    QByteArray failedAt;  // the entry inside a folder that could not be copied
    const auto failed = [&](int err) {
        QString text = QStringLiteral("Could not copy \"%1\": %2").arg(name, errnoText(err));
        if (!failedAt.isEmpty())
            text += QStringLiteral(" (%1)").arg(QFile::decodeName(failedAt));
        return Error{text.toStdString()};
    };
    struct stat st;
    if (name.isEmpty() || ::lstat(encoded(source).constData(), &st) != 0)
        return Error{QStringLiteral("\"%1\" no longer exists.").arg(source).toStdString()};
    const bool isFolder = S_ISDIR(st.st_mode);
    if (!isFolder && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Error{QStringLiteral("\"%1\" is not a file or folder that can be copied.").arg(name).toStdString()};
    if (isFolder) {
        const QString from = QFileInfo(source).canonicalFilePath();
        const QString into = QFileInfo(folder).canonicalFilePath();
        if (!from.isEmpty() && (into == from || into.startsWith(from + QLatin1Char('/'))))
            return Error{
                QStringLiteral("The folder \"%1\" cannot be copied into itself.").arg(name).toStdString()};
    }

    const QString temp = tempNameIn(folder);
    if (temp.isEmpty())
        return failed(EEXIST);
    int err = 0;
    bool ok = false;
    if (S_ISLNK(st.st_mode)) {
        ok = copyLink(encoded(source), encoded(temp), err);
    } else if (S_ISREG(st.st_mode)) {
        ok = copyRegularFile(encoded(source), encoded(temp), st, err);
    } else {
        ok = ::mkdir(encoded(temp).constData(), 0700) == 0;
        if (!ok)
            err = errno;
        else if ((ok = copyFolderContents(encoded(source), encoded(temp), err, failedAt)))
            (void)::chmod(encoded(temp).constData(), st.st_mode & 07777);
        if (!ok && lexists(temp))
            QDir(temp).removeRecursively();  // ours alone; links inside are not followed
    }
    if (!ok)
        return failed(err);
    const QString placed = moveIntoPlace(temp, folder, name, isFolder, err);
    if (placed.isEmpty()) {
        if (isFolder)
            QDir(temp).removeRecursively();
        else
            ::unlink(encoded(temp).constData());
        return failed(err);
    }
    return placed;
}

// --- properties ------------------------------------------------------------------

QString sizeText(qint64 bytes)
{
    const QLocale locale;
    return QStringLiteral("%1 (%2 bytes)").arg(locale.formattedDataSize(bytes), locale.toString(bytes));
}

/// The number of entries of a folder (hidden ones too), -1 when it cannot be read.
qint64 entryCount(const QString& folder)
{
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return -1;
    qint64 n = 0;
    while (const struct dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
            ++n;
    }
    ::closedir(dir);
    return n;
}

QString timeText(const QDateTime& t)
{
    const QLocale locale;
    return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(t.time(), QLocale::LongFormat);
}

/// The properties window of one item.
class ItemPropertiesDialog : public QDialog {
public:
    ItemPropertiesDialog(QWidget* parent, const TShellNode& node) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Properties of %1").arg(node.DisplayName()));
        auto* form = new QFormLayout;
        const auto row = [&](const char* key, const QString& label, const QString& value) {
            auto* text = new QLabel(value);
            text->setObjectName(QLatin1String(key));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setWordWrap(true);
            form->addRow(label, text);
        };
        row("name", QStringLiteral("Name:"), node.DisplayName());

        if (node.isDesktop()) {
            row("type", QStringLiteral("Type:"), QStringLiteral("Folder"));
            const qint64 n = qint64(node.children(otFolders | otNonFolders, {}, false).size());
            row("size", QStringLiteral("Contains:"), QStringLiteral("%1 entries").arg(n));
        } else {
            const QString path = node.absoluteId();
            row("location", QStringLiteral("Location:"), parentId(path).isEmpty() ? path : parentId(path));
            struct stat own;
            struct stat st;
            const QByteArray raw = encoded(path);
            const bool haveOwn = ::lstat(raw.constData(), &own) == 0;
            const bool isLink = haveOwn && S_ISLNK(own.st_mode);
            const bool resolved = ::stat(raw.constData(), &st) == 0;
            const bool folder = resolved && S_ISDIR(st.st_mode);
            const bool file = resolved && S_ISREG(st.st_mode);
            QString type = folder ? QStringLiteral("Folder") : file ? QStringLiteral("File") : QStringLiteral("Other");
            if (isLink)
                type = !resolved ? QStringLiteral("Link (broken)")
                                 : folder ? QStringLiteral("Link to a folder") : QStringLiteral("Link to a file");
            row("type", QStringLiteral("Type:"), type);
            if (isLink) {
                const QString target = ResolveLink(path);
                row("target", QStringLiteral("Target:"), target.isEmpty() ? QFileInfo(path).symLinkTarget() : target);
            }
            if (folder) {
                const qint64 n = entryCount(path);
                row("size", QStringLiteral("Contains:"),
                    n < 0 ? QStringLiteral("cannot be read")
                          : n == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(n));
            } else if (file) {
                row("size", QStringLiteral("Size:"), sizeText(qint64(st.st_size)));
            }
            if (resolved || haveOwn) {
                const struct stat& t = resolved ? st : own;
                const QDateTime modified = QDateTime::fromMSecsSinceEpoch(qint64(t.st_mtim.tv_sec) * 1000 +
                                                                          t.st_mtim.tv_nsec / 1000000);
                row("modified", QStringLiteral("Modified:"), timeText(modified));
            }
            if (file) {
                // Only the header is read: the readers answer the size without decoding.
                QImageReader reader(path);
                const QSize size = reader.canRead() ? reader.size() : QSize();
                if (size.isValid())
                    row("picture", QStringLiteral("Picture:"),
                        QStringLiteral("%1 x %2 pixels").arg(size.width()).arg(size.height()));
            }
        }

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
        setMinimumWidth(360);
    }
};

// --- running the commands ----------------------------------------------------------

bool renameByQuestion(QWidget* control, const ShellNodePtr& node)
{
    std::optional<QString> name;
    if (seams().askName) {
        name = seams().askName(control, node->name());
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(control, QStringLiteral("Rename"), QStringLiteral("New name:"),
                                                   QLineEdit::Normal, node->name(), &ok);
        if (ok)
            name = text;
    }
    if (!name || *name == node->name())
        return false;
    const Result<bool> renamed = node->RenameNode(*name);
    if (!renamed) {
        showMessage(control, QString::fromStdString(renamed.error().message));
        return false;
    }
    return *renamed;
}

bool paste(QWidget* control, const ShellNodePtr& node)
{
    const QStringList sources = clipboardPaths();
    if (sources.isEmpty())
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const PasteResult result = pastePaths(sources, pasteFolderOf(*node));
    QGuiApplication::restoreOverrideCursor();
    if (!result.errors.isEmpty())
        showMessage(control, result.errors.join(QLatin1Char('\n')));
    // Anything that arrived changed the folder, so the caller reads it again.
    return !result.created.isEmpty();
}

bool runCommand(QWidget* control, const ShellNodePtr& node, quint32 id)
{
    if (!node || !applies(*node, id))
        return false;
    const QString path = node->absoluteId();
    switch (id) {
    case kCommandOpen:
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return true;
        showMessage(control, QStringLiteral("Could not open \"%1\".").arg(node->DisplayName()));
        return false;
    case kCommandRename:
        return renameByQuestion(control, node);
    case kCommandDelete:
        // Only ever to the trash: without one the item stays where it is.
        // A fresh account may lack the data folder the home trash lives in.
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        if (QFile::moveToTrash(path))
            return true;
        showMessage(control, QStringLiteral("Could not move \"%1\" to the trash.").arg(node->DisplayName()));
        return false;
    case kCommandCopy:
        copyPathsToClipboard({path});
        return true;
    case kCommandPaste:
        return paste(control, node);
    case kCommandProperties:
        showItemProperties(control, node);
        return true;
    default:
        return false;
    }
}

void copyAppItem(QMenu& into, const QAction* source, quint32 id)
{
    QString text = source->text();
    if (!source->shortcut().isEmpty())
        text += QLatin1Char('\t') + source->shortcut().toString(QKeySequence::NativeText);
    QAction* copy = into.addAction(source->icon(), text);
    copy->setData(id);
    copy->setCheckable(source->isCheckable());
    copy->setChecked(source->isChecked());
    copy->setEnabled(source->isEnabled());
    copy->setToolTip(source->toolTip());
}

/// Appends a separator and the copy of the application's menu.
void appendAppMenu(QMenu& menu, const QMenu& appMenu)
{
    const QList<QAction*> items = appMenu.actions();
    if (items.isEmpty())
        return;
    menu.addSeparator();
    for (int i = 0; i < int(items.size()) && i < kMaxAppMenuItems; ++i) {
        const QAction* item = items[i];
        if (!item->isVisible())
            continue;
        if (item->isSeparator()) {
            menu.addSeparator();
            continue;
        }
        const QMenu* sub = item->menu();
        if (!sub || sub->actions().isEmpty()) {
            copyAppItem(menu, item, appMenuItemId(i));
            continue;
        }
        QMenu* copy = menu.addMenu(item->icon(), item->text());
        copy->menuAction()->setEnabled(item->isEnabled());
        const QList<QAction*> subItems = sub->actions();
        for (int j = 0; j < int(subItems.size()) && j < kMaxAppMenuSubItems; ++j) {
            const QAction* subItem = subItems[j];
            if (!subItem->isVisible())
                continue;
            if (subItem->isSeparator())
                copy->addSeparator();
            else
                copyAppItem(*copy, subItem, appMenuSubItemId(i, j));  // deeper levels are not copied
        }
    }
}

/// Does what choosing the item in the application's own menu does: triggers
/// the action (the menus holding it report it through their own connection).
void triggerAppItem(QMenu* appMenu, const AppMenuTarget& target)
{
    if (!appMenu)
        return;
    const QList<QAction*> items = appMenu->actions();
    if (target.item < 0 || target.item >= items.size())
        return;
    QAction* action = items[target.item];
    if (target.subItem >= 0) {
        const QMenu* sub = action->menu();
        if (!sub || target.subItem >= sub->actions().size())
            return;
        action = sub->actions()[target.subItem];
    }
    if (action->isSeparator() || !action->isEnabled() || !action->isVisible())
        return;
    action->activate(QAction::Trigger);
}

}  // namespace

QString commandVerb(quint32 id)
{
    for (const CommandText& c : kCommands)
        if (c.id == id)
            return QString::fromLatin1(c.verb);
    return {};
}

quint32 commandOfVerb(const QString& verb)
{
    for (const CommandText& c : kCommands)
        if (verb == QLatin1String(c.verb))
            return c.id;
    return 0;
}

void ShowItemMenu(QWidget* control, const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu,
                  const VerbHook* hook)
{
    if (!node)
        return;
    const QPointer<QWidget> guardControl = control;
    const QPointer<QMenu> guardApp = appMenu;
    QMenu menu(control);
    const bool canPaste = !clipboardPaths().isEmpty();
    for (const quint32 id : commandsOf(*node)) {
        QAction* action = menu.addAction(commandCaption(id));
        action->setData(id);
        if (id == kCommandPaste)
            action->setEnabled(canPaste);
        if (id == kCommandOpen)
            menu.setDefaultAction(action);
    }
    if (appMenu)
        appendAppMenu(menu, *appMenu);

    quint32 chosen = 0;
    if (seams().choose) {
        chosen = seams().choose(menu);
    } else if (QAction* action = menu.exec(globalPos)) {
        chosen = action->data().toUInt();
    }
    if (chosen == 0 || (control && !guardControl))
        return;  // dismissed, or the control went away meanwhile

    if (const std::optional<AppMenuTarget> target = decodeAppMenuId(chosen)) {
        triggerAppItem(guardApp, *target);
        return;
    }
    const QString verb = commandVerb(chosen);
    bool handled = false;
    if (hook && hook->BeforeVerb)
        hook->BeforeVerb(verb, handled);
    bool succeeded = handled;
    if (!handled && (!control || guardControl))
        succeeded = runCommand(guardControl, node, chosen);
    if (hook && hook->AfterVerb && (!control || guardControl))
        hook->AfterVerb(verb, succeeded);
}

bool InvokeVerb(QWidget* control, const ShellNodePtr& node, const QString& verb)
{
    return runCommand(control, node, commandOfVerb(verb));
}

void showItemProperties(QWidget* parent, const ShellNodePtr& node)
{
    if (!node)
        return;
    ItemPropertiesDialog dialog(parent, *node);
    if (seams().showDialog)
        seams().showDialog(dialog);
    else
        dialog.exec();
}

void attachItemMenu(TFolderListView& list)
{
    TFolderListView* view = &list;
    list.OnItemMenu = [view](const ShellNodePtr& node, const QPoint& globalPos, QMenu* appMenu) {
        const VerbHook hook{[view](const QString& verb, bool& handled) { view->BeforeVerb(verb, handled); },
                            [view](const QString& verb, bool succeeded) { view->AfterVerb(verb, succeeded); }};
        ShowItemMenu(view, node, globalPos, appMenu, &hook);
    };
    QObject::connect(view, &TFolderListView::propertiesRequested, view,
                     [view](const ShellNodePtr& node) { InvokeVerb(view, node, QStringLiteral("properties")); });
}

void copyPathsToClipboard(const QStringList& paths)
{
    QList<QUrl> urls;
    QByteArray copied("copy");
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(QString::fromLatin1(kGnomeCopiedFiles), copied);
    QGuiApplication::clipboard()->setMimeData(data);
}

QStringList clipboardPaths()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasFormat(QString::fromLatin1(kGnomeCopiedFiles))) {
        // "copy" or "cut" on the first line, then one URI per line. A cut
        // is pasted as a copy: the source is never removed from here.
        const QList<QByteArray> lines = data->data(QString::fromLatin1(kGnomeCopiedFiles)).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty())
                urls << QUrl::fromEncoded(lines[i].trimmed());
    }
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << QDir::cleanPath(url.toLocalFile());
    return paths;
}

QString freeName(const QString& folder, const QString& name, bool isFolder)
{
    if (!lexists(joined(folder, name)))
        return name;
    QString base = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (!isFolder && dot > 0) {  // ".hidden" has no extension
        base = name.left(dot);
        extension = name.mid(dot);
    }
    for (int n = 2; n < 100000; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension);
        if (!lexists(joined(folder, candidate)))
            return candidate;
    }
    return {};
}

PasteResult pastePaths(const QStringList& sources, const QString& folder)
{
    PasteResult result;
    struct stat st;
    if (::stat(encoded(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.errors << QStringLiteral("\"%1\" is not a folder.").arg(folder);
        return result;
    }
    for (const QString& source : sources) {
        Result<QString> pasted = pasteOne(source, folder);
        if (pasted)
            result.created << *pasted;
        else
            result.errors << QString::fromStdString(pasted.error().message);
    }
    return result;
}

void setItemMenuSeams(ItemMenuSeams s)
{
    seams() = std::move(s);
}

}  // namespace vantelo
