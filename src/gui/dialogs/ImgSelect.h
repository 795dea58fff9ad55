// The image picker: a folder tree and a thumbnail list of the image files,
// from which the user chooses one picture.
#pragma once

#include <QDialog>
#include <QSize>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;

namespace vantelo {

class TFolderListView;
class TFolderTreeView;
class TThumView;

/// What the image picker shows: the folder it opens on and the main
/// window's thumbnail cells.
struct ImagePickerSetup {
    QString folder;
    QSize cellSize{94, 94};
    bool useExifThumbnail = true;
    bool photoshopFirst = true;
    bool upright = true;  ///< cells show photos upright (EXIFORIENT)
};

class TSEImgSelect : public QDialog {
    Q_OBJECT

public:
    /// Cache size of the picker's thumbnails.
    static constexpr int kCapacity = 200;
    /// How long after showing the picker goes to the start folder.
    static constexpr int kNavigateDelayMs = 500;

    TSEImgSelect(QWidget* owner, const ImagePickerSetup& setup);
    ~TSEImgSelect() override;

    /// The full path of the selected file; empty when none is selected.
    QString selectedPath() const;

    QLabel* pathLabel() const { return m_pathLabel; }
    TFolderTreeView* folderTree() const { return m_tree; }
    TFolderListView* imageList() const { return m_list; }
    TThumView* thumbnails() const { return m_thumbs; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* closeButton() const { return m_close; }
    /// Goes to the start folder now (what the timer does after showing).
    void openStartFolder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void folderChanged();

    ImagePickerSetup m_setup;
    QLabel* m_pathLabel = nullptr;
    TFolderTreeView* m_tree = nullptr;
    TFolderListView* m_list = nullptr;
    TThumView* m_thumbs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_close = nullptr;
    QTimer m_navigate;
};

}  // namespace vantelo
