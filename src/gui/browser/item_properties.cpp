// The properties window of one browser item, read from the file system as
// it opens (the link itself and what it points to).
#include "browser/item_properties.h"

#include "common/translate.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <dirent.h>
#include <sys/stat.h>

namespace vantelo {

namespace {

// Gives the same count twice, rounded with a unit and then exact: 1536 in an English locale
// becomes "1.50 KiB" followed by 1,536 in the brackets.
QString sizeText(qint64 bytes)
{
    const QLocale locale;
    return qtr("%1 (%2 바이트)").arg(locale.formattedDataSize(bytes), locale.toString(bytes));
}

/// The number of entries of a folder (hidden ones too), -1 when it cannot be read.
qint64 entryCount(const QString& folder)
{
    // opendir follows links, so for a link to a folder the entries of its target are counted.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return -1;
    qint64 n = 0;
    while (const struct dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        // Leaves out just "." and ".."; names such as ".git" or "..a" still count, so an empty
        // folder gives 0, distinct from the -1 above.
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

}  // namespace

// Fills the rows once from node and keeps no reference to it, so the node need not outlive the
// constructor. A row whose value cannot be had is mostly left out instead of shown blank.
ItemPropertiesDialog::ItemPropertiesDialog(QWidget* parent, const TShellNode& node) : QDialog(parent)
{
    setWindowTitle(qtr("%1 속성").arg(node.DisplayName()));
    auto* form = new QFormLayout;
    // The key becomes the label's object name, by which a value can be found whatever the language
    // of the caption.
    const auto row = [&](const char* key, const QString& label, const QString& value) {
        auto* text = new QLabel(value);
        text->setObjectName(QLatin1String(key));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        form->addRow(label, text);
    };
    row("name", qtr("이름:"), node.DisplayName());

    // The desktop is counted through its node and skips the path-based rows below.
    if (node.isDesktop()) {
        row("type", qtr("종류:"), qtr("폴더"));
        const qint64 n = qint64(node.children(otFolders | otNonFolders, {}, false).size());
        row("size", qtr("내용:"), qtr("항목 %1개").arg(n));
    } else {
        const QString path = node.absoluteId();
        row("location", qtr("위치:"), parentId(path).isEmpty() ? path : parentId(path));
        struct stat own;
        struct stat st;
        const QByteArray raw = QFile::encodeName(path);
        // lstat describes the entry itself, stat what it leads to. For a broken link the first
        // succeeds and the second fails, so folder and file are both false; own and st may be read
        // only when their call succeeded.
        const bool haveOwn = ::lstat(raw.constData(), &own) == 0;
        const bool isLink = haveOwn && S_ISLNK(own.st_mode);
        const bool resolved = ::stat(raw.constData(), &st) == 0;
        const bool folder = resolved && S_ISDIR(st.st_mode);
        const bool file = resolved && S_ISREG(st.st_mode);
        QString type = folder ? qtr("폴더") : file ? qtr("파일") : qtr("기타");
        if (isLink)
            type = !resolved ? qtr("링크 (끊어짐)")
                             : folder ? qtr("폴더 링크") : qtr("파일 링크");
        row("type", qtr("종류:"), type);
        if (isLink) {
            const QString target = ResolveLink(path);
            // An empty answer from ResolveLink falls back to the target recorded in the link.
            row("target", qtr("대상:"), target.isEmpty() ? QFileInfo(path).symLinkTarget() : target);
        }
        if (folder) {
            const qint64 n = entryCount(path);
            row("size", qtr("내용:"),
                n < 0 ? qtr("읽을 수 없음")
                      : n == 1 ? qtr("항목 1개") : qtr("항목 %1개").arg(n));
        } else if (file) {
            row("size", qtr("크기:"), sizeText(qint64(st.st_size)));
        }
        if (resolved || haveOwn) {
            // A link that resolves shows its target's time, a broken one its own.
            const struct stat& t = resolved ? st : own;
            // Seconds and nanoseconds are joined as milliseconds: 5 s and 250000000 ns give 5250.
            // The cast comes before the multiplication so that it is done in 64 bits.
            const QDateTime modified = QDateTime::fromMSecsSinceEpoch(qint64(t.st_mtim.tv_sec) * 1000 +
                                                                      t.st_mtim.tv_nsec / 1000000);
            row("modified", qtr("수정한 날짜:"), timeText(modified));
        }
        if (file) {
            // Only the header is read: the readers answer the size without decoding.
            QImageReader reader(path);
            // An invalid size, from a file that is no readable picture or a format that does not
            // tell its size, drops the row.
            const QSize size = reader.canRead() ? reader.size() : QSize();
            if (size.isValid())
                row("picture", qtr("그림:"),
                    qtr("%1 x %2 픽셀").arg(size.width()).arg(size.height()));
        }
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so it arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    // Joining the dialog's own layout hands it the form and the so far parentless labels, which
    // are then deleted with the dialog.
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

}  // namespace vantelo
