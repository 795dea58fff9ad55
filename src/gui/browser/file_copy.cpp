// The paste engine: copies regular files, links and whole folders under a
// hidden temporary name, then renames the finished copy to a free name.
#include "browser/file_copy.h"

#include "common/translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "imagefiles/vanteloImaging.h"
#include "result.h"

namespace vantelo {

namespace {

const QString kTempPrefix = QStringLiteral(".vantelo-paste-");

/// Why a step of a copy failed: the errno value and, when the step was
/// inside a folder being copied, the entry that could not be copied.
struct CopyFailure {
    int code = 0;
    QByteArray entry;
};

/// The outcome of a copy step: nothing when it succeeded.
using CopyStatus = std::optional<CopyFailure>;

CopyFailure failure(int code)
{
    return CopyFailure{code, {}};
}

bool lexists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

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

/// Writes all of `size` bytes to `out`, going on after interruptions.
CopyStatus writeAll(int out, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::write(out, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return failure(put < 0 ? errno : EIO);
        done += size_t(put);
    }
    return std::nullopt;
}

/// Copies one regular file to `to`, which must not exist; keeps its
/// permission bits and times. Nothing is left at `to` on failure.
CopyStatus copyRegularFile(const QByteArray& from, const QByteArray& to, const struct stat& st)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return failure(errno);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return failure(err);
    }
    CopyStatus failed;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = failure(errno);
            break;
        }
        if (got == 0)
            break;
        if ((failed = writeAll(out, buffer.data(), size_t(got))))
            break;
    }
    if (!failed) {
        (void)::fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(out, times);
    }
    if (::close(out) != 0 && !failed)
        failed = failure(errno);
    ::close(in);
    if (failed)
        ::unlink(to.constData());
    return failed;
}

CopyStatus copyLink(const QByteArray& from, const QByteArray& to)
{
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size())
        return failure(n < 0 ? errno : ENAMETOOLONG);
    target.truncate(n);
    if (::symlink(target.constData(), to.constData()) != 0)
        return failure(errno);
    return std::nullopt;
}

CopyStatus copyEntry(const QByteArray& from, const QByteArray& to, const struct stat& st);

/// Copies the entries of folder `from` into the existing folder `to`. Links
/// are copied as links; devices, pipes and sockets are left out. A failure
/// names the entry that could not be copied.
CopyStatus copyFolderContents(const QByteArray& from, const QByteArray& to)
{
    DIR* dir = ::opendir(from.constData());
    if (!dir)
        return CopyFailure{errno, from};
    CopyStatus failed;
    while (!failed) {
        errno = 0;
        const struct dirent* e = ::readdir(dir);
        if (!e) {
            if (errno != 0)
                failed = CopyFailure{errno, from};
            break;
        }
        if (isDotOrDotDot(e->d_name))
            continue;
        const QByteArray src = from + '/' + e->d_name;
        struct stat st;
        if (::lstat(src.constData(), &st) != 0)
            failed = failure(errno);
        else
            failed = copyEntry(src, to + '/' + e->d_name, st);
        if (failed && failed->entry.isEmpty())
            failed->entry = src;
    }
    ::closedir(dir);
    return failed;
}

/// Makes folder `to` and copies the contents of `from` into it, then gives it
/// the permission bits of `st` (only then: the copy needs to write into it).
CopyStatus copyFolder(const QByteArray& from, const QByteArray& to, const struct stat& st)
{
    if (::mkdir(to.constData(), 0700) != 0)
        return failure(errno);
    if (CopyStatus failed = copyFolderContents(from, to))
        return failed;
    (void)::chmod(to.constData(), st.st_mode & 07777);
    return std::nullopt;
}

/// Copies a link, a regular file or a folder; anything else is left out.
CopyStatus copyEntry(const QByteArray& from, const QByteArray& to, const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return copyLink(from, to);
    if (S_ISDIR(st.st_mode))
        return copyFolder(from, to, st);
    if (S_ISREG(st.st_mode))
        return copyRegularFile(from, to, st);
    return std::nullopt;
}

/// Renames the finished copy `temp` to the first free name for `name` in
/// `folder`, never replacing anything. The final path, or why it failed.
Result<QString> moveIntoPlace(const QString& temp, const QString& folder, const QString& name, bool isFolder)
{
    const auto failed = [](int err) { return Error::io(errnoText(err).toStdString()); };
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString finalName = freeName(folder, name, isFolder);
        if (finalName.isEmpty())
            return failed(EEXIST);
        const QString path = joined(folder, finalName);
        const QByteArray from = QFile::encodeName(temp);
        const QByteArray to = QFile::encodeName(path);
        int rc = renameNoReplace(from.toStdString(), to.toStdString()).ok() ? 0 : -1;
        if (rc != 0 && isFolder && errno == EPERM) {
            // No exclusive rename on this file system and folders cannot be
            // hard-linked: the checked rename.
            rc = lexists(path) ? (errno = EEXIST, -1) : ::rename(from.constData(), to.constData());
        }
        if (rc == 0)
            return path;
        if (errno != EEXIST)
            return failed(errno);
        // Someone took the name meanwhile: try the next free one.
    }
    return failed(EEXIST);
}

/// Copies one item into `folder`; the new path, or an error message.
Result<QString> pasteOne(const QString& source, const QString& folder)
{
    const QString name = QFileInfo(source).fileName();
    const auto failed = [&](const QString& reason, const QByteArray& entry = {}) {
        QString text = qtr("\"%1\"을(를) 복사할 수 없습니다: %2").arg(name, reason);
        if (!entry.isEmpty())
            text += QStringLiteral(" (%1)").arg(QFile::decodeName(entry));
        return Error::io(text.toStdString());
    };
    const QByteArray from = QFile::encodeName(source);
    struct stat st;
    if (name.isEmpty() || ::lstat(from.constData(), &st) != 0)
        return Error::io(qtr("\"%1\"이(가) 더 이상 없습니다.").arg(source).toStdString());
    const bool isFolder = S_ISDIR(st.st_mode);
    if (!isFolder && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Error::invalidArgument(qtr("\"%1\"은(는) 복사할 수 있는 파일이나 폴더가 아닙니다.").arg(name).toStdString());
    if (isFolder) {
        const QString canonical = QFileInfo(source).canonicalFilePath();
        const QString into = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && (into == canonical || into.startsWith(canonical + QLatin1Char('/'))))
            return Error::invalidArgument(
                qtr("폴더 \"%1\"은(는) 자기 안으로 복사할 수 없습니다.").arg(name).toStdString());
    }

    const QString temp = tempNameIn(folder);
    if (temp.isEmpty())
        return failed(errnoText(EEXIST));
    const QByteArray to = QFile::encodeName(temp);
    if (const CopyStatus copyFailed = copyEntry(from, to, st)) {
        if (isFolder && lexists(temp))
            QDir(temp).removeRecursively();  // ours alone; links inside are not followed
        return failed(errnoText(copyFailed->code), copyFailed->entry);
    }
    Result<QString> placed = moveIntoPlace(temp, folder, name, isFolder);
    if (!placed) {
        if (isFolder)
            QDir(temp).removeRecursively();
        else
            ::unlink(to.constData());
        return failed(QString::fromStdString(placed.error().message));
    }
    return placed;
}

}  // namespace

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
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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

}  // namespace vantelo
