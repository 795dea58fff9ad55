// The main window: folder tree and image list side by side, the settings
// record and the thumbnail cache, and every command of the program.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/photo_display.h"
#include "convert/conversion_job.h"
#include "settings/settings.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace vantelo {

class TConvertDlg;
class TFolderListView;
class TFolderTreeView;
class TThumView;
class TfrmWorker;

/// The folder the program opens at start: the first argument when it names an
/// existing folder (made absolute), else the folder part of the first argument
/// (up to and including its last "/"); without arguments the last folder shown.
/// Empty: nothing to open.
QString startFolderFor(const QStringList& arguments, const QString& lastPath);

/// The program's only top-level window.
class TFrmMain : public QMainWindow {
    Q_OBJECT

public:
    /// `ini` is the settings file (it need not exist); `arguments` are the
    /// command-line arguments without the program name.
    TFrmMain(std::filesystem::path ini, QStringList arguments, QWidget* parent = nullptr);
    ~TFrmMain() override;

    // --- the window's values ----------------------------------------------
    Settings& settings() { return m_settings; }
    const std::filesystem::path& iniPath() const { return m_ini; }
    /// How the viewer, the EXIF window and the colour effects show photos (EXIFORIENT).
    PhotoDisplay photoDisplay() const { return {m_settings.exifOrient}; }
    /// The folder the list shows; the default target folder of conversions.
    QString currentFolder() const { return m_currentFolder; }
    /// While true the list refuses every change of its selection.
    bool listLocked() const { return m_listLocked; }
    void setListLocked(bool locked);

    TFolderTreeView* folderTree() const { return FolderTree1; }
    TFolderListView* imageList() const { return ImgListView1; }
    TThumView* thumbnails() const { return m_thumbs; }
    /// The operations menu (context menu of the list, F10).
    QMenu* popupMenu() const { return PopupMenu1; }
    /// The main menu's "도구(&T)" menu.
    QMenu* toolsMenu() const { return m_toolsMenu; }
    /// An action by its name (ptoJPG, Resizecv, upfolder, ...); null when unknown.
    QAction* action(const QString& name) const;
    /// The tool-bar button of the menu command.
    QToolButton* menuButton() const { return m_menuButton; }

    // --- commands ---------------------------------------------------------
    /// Builds and runs one conversion job for the selected files: the
    /// operation's set-up, the target folder, the progress window, then the
    /// list is read again.
    void callconv(const QString& extension, OperationKind code);
    /// The operation's set-up before the folder dialog: true runs the job.
    bool getEffect(OperationKind code, ConversionJob& job);
    /// Asks for the target folder starting at `start`; empty when cancelled.
    QString getfolder(const QString& start);
    /// Double click or Enter on the list's selected item.
    void enterkey();
    /// Shows a folder in the tree and the list, inside the "Wait" window.
    void openFolder(const QString& path);
    /// The full paths of the selected files in list order (folders skipped).
    std::vector<std::string> selectedFiles() const;
    void upfolder();
    void ReloadTree();
    void CallMenu();
    void optionset();
    void Babout();
    /// Copies the settings dialog's values into the record and applies them:
    /// the tree's flags, the thumbnail cache's colours, icon, preview and cell
    /// size, then every thumbnail is made anew.
    void takeOverSettings(const Settings& values);
    /// The EXIF window for the selected file.
    void ExifInfo();
    /// The capture window on the clipboard, writing into the folder shown.
    void makeClipImg();
    /// The crop window on the selected file, writing beside it.
    void CropImage();
    /// The printing window for the selected files (folders skipped).
    void PrnImage();

    // --- seams for the tests and the later windows --------------------------
    /// Replaces the folder dialog (answers the chosen folder or empty).
    std::function<QString(const QString& start)> folderChooser;
    /// Replaces the modal run of the progress window.
    std::function<void(TConvertDlg& dialog)> conversionRunner;
    /// Replaces the viewer (opened on the list at an item index, modal).
    std::function<void(int index)> openViewer;
    /// Replaces the modal run of the about box and the settings placeholder.
    std::function<void(QDialog& dialog)> dialogRunner;
    /// Replaces the processor's MMX query of the set-up.
    std::function<bool()> processorHasMMX;

    /// Applies the start-up folder (what the 200 ms timer does after showing).
    void openStartFolder();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void makeActions();
    void makeMenus();
    void makeLayout();
    void configureThumbnails();
    void wireList();
    void restorePlacement();
    void storePlacement();
    QAction* addAction(const QString& name, const QString& caption, const QKeySequence& shortcut = {});
    void runDialog(QDialog& dialog);
    /// A warning box with the message (through runDialog).
    void showFailure(const QString& message);
    void runInWaitWindow(const std::function<void()>& action);
    void folderChanged();
    void openClipSave(const QString& sourceFile);

    std::filesystem::path m_ini;
    QStringList m_arguments;
    Settings m_settings;
    QString m_currentFolder;
    bool m_listLocked = false;
    bool m_shownOnce = false;
    bool m_placementRestored = false;

    TFolderTreeView* FolderTree1 = nullptr;
    TFolderListView* ImgListView1 = nullptr;
    TThumView* m_thumbs = nullptr;
    QSplitter* m_splitter = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_status = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QPointer<TfrmWorker> m_wait;
    std::map<QString, QAction*> m_actions;
};

}  // namespace vantelo
