// The about box: version, readable extensions and writable formats.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vantelo {

/// The program's version number.
QString programVersion();

/// A modal box without border listing the version, the readable extensions,
/// the writable formats and the notes, with an OK button.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* owner = nullptr);

    /// The whole text shown (for the tests).
    QString text() const;
    QPushButton* okButton() const { return m_ok; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace vantelo
