// The EXIF information window: one file's metadata report and its embedded
// thumbnail.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "common/photo_display.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace vantelo {

/// "Exif 정보": the file name, the heading "----- Exif Information -----" and
/// the parser's report lines on the left, then the photo section (date taken,
/// camera, exposure, ..., GPS; photoReportSection) of any photo format, the
/// embedded thumbnail (Photoshop's first) at its own size in a scroll box on
/// the right, "확인" below. A file without EXIF shows the heading and
/// "EXIF 정보 없음"; one that cannot be read shows nothing, no thumbnail and
/// no message.
class TViewexifrm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 516;
    static constexpr int kHeight = 331;
    static constexpr int kThumbBoxWidth = 161;
    static constexpr int kThumbBoxHeight = 241;
    static constexpr const char* kHeading = "----- Exif Information -----";

    /// The thumbnail turns with the photo when `display` shows photos upright.
    TViewexifrm(QWidget* owner, QString path, PhotoDisplay display = {});

    /// Reads the file and fills the list and the thumbnail (runs when shown).
    void FormShow();

    QLabel* nameLabel() const { return m_name; }
    QListWidget* lines() const { return m_lines; }
    QScrollArea* thumbnailBox() const { return m_box; }
    /// The thumbnail shown (null when there is none).
    QImage thumbnail() const { return m_thumbnail; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_path;
    PhotoDisplay m_display;
    bool m_filled = false;
    QImage m_thumbnail;
    QLabel* m_name = nullptr;
    QListWidget* m_lines = nullptr;
    QScrollArea* m_box = nullptr;
    QLabel* m_image = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace vantelo
