// The folder dialog of a conversion: any folder, including one that does not
// exist yet (typed as a new name, or made with the dialog's new-folder button).
#pragma once

#include <QFileDialog>

namespace vantelo {

/// Qt's own folder dialog that also takes a typed folder which does not exist
/// yet: it is made when the user accepts it, inside a folder that exists.
class TargetFolderDialog : public QFileDialog {
public:
    TargetFolderDialog(QWidget* parent, const QString& caption, const QString& start);
    /// The folder accepted, without a trailing "/" (empty when cancelled).
    QString folder() const { return m_folder; }

    /// Runs the dialog modally and answers the folder, empty when cancelled.
    static QString ask(QWidget* parent, const QString& caption, const QString& start);

protected:
    void accept() override;

private:
    QString m_folder;
};

}  // namespace vantelo
