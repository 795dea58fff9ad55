// The conversion's folder dialog: Qt's own, taking new folders too.
#include "app/target_folder_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "common/translate.h"

namespace vantelo {

TargetFolderDialog::TargetFolderDialog(QWidget* parent, const QString& caption, const QString& start)
    : QFileDialog(parent, caption, start)
{
    // Qt's own dialog (not the desktop's), so its texts follow the program's
    // language and it has its new-folder button.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
}

void TargetFolderDialog::accept()
{
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen.first());
    // A typed name of a folder to be: made inside the folder shown, never
    // over a file of that name.
    if (!info.exists() && QFileInfo(info.absolutePath()).isDir()) {
        if (!QDir().mkdir(info.absoluteFilePath())) {
            QMessageBox::warning(this, windowTitle(), qtr("폴더를 생성할 수 없습니다."));
            return;
        }
    }
    m_folder = QDir::cleanPath(info.absoluteFilePath());
    QFileDialog::accept();
}

QString TargetFolderDialog::ask(QWidget* parent, const QString& caption, const QString& start)
{
    TargetFolderDialog dialog(parent, caption, start);
    return dialog.exec() == QDialog::Accepted ? dialog.folder() : QString();
}

}  // namespace vantelo
