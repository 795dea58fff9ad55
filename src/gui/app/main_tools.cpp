// The main window's settings command and its tools: settings dialog, EXIF
// window, capture and crop, printing and the about box.
#include "app/vantelo_Main.h"

#include <QFileInfo>

#include <algorithm>

#include "app/about_box.h"
#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/ThumViewEx.h"
#include "common/colours.h"
#include "dialogs/convert_settings.h"
#include "ops/resample.h"
#include "settings/codec_settings.h"
#include "tools/VanteloPrt.h"
#include "tools/clip_save.h"
#include "tools/exif_window.h"

namespace vantelo {

void TFrmMain::optionset()
{
    // The dialog is filled before it runs and read only when accepted. Its result is asked for
    // afterwards because runDialog returns nothing.
    TConvertset dialog(this);
    dialog.setIniPath(m_ini);
    dialog.setValues(m_settings);
    runDialog(dialog);
    if (dialog.result() == QDialog::Accepted)
        takeOverSettings(dialog.values());
}

// Copies field by field, so a setting newly added to the dialog has no effect until it gets a line
// here. After that the new values are passed on to the tree, the cache and the list.
void TFrmMain::takeOverSettings(const Settings& values)
{
    // MAXIMAGE, LASTPATH and FOLDERREADONLY are not the dialog's to change.
    Settings& s = m_settings;
    s.sampleModeW = values.sampleModeW;
    s.sampleMode = values.sampleMode;
    s.jpegQuality = values.jpegQuality;
    s.gifCode = values.gifCode;
    s.overwrite = values.overwrite;
    s.tiffCompression = values.tiffCompression;
    s.backColour = values.backColour;
    s.selectColour = values.selectColour;
    s.thumbWidth = values.thumbWidth;
    s.thumbHeight = values.thumbHeight;
    s.exif = values.exif;
    s.useShellPreview = values.useShellPreview;
    s.exifPhoto = values.exifPhoto;
    s.fileIcon = values.fileIcon;
    s.pngLevel = values.pngLevel;
    s.j2kLossless = values.j2kLossless;
    s.j2kQuality = values.j2kQuality;
    s.folderDrag = values.folderDrag;
    s.exifOrient = values.exifOrient;
    s.autoOrient = values.autoOrient;

    FolderTree1->applyStyleFlags(s.folderDrag, s.folderReadOnly);
    // Null when the cache could not be created; the list is still updated below.
    if (m_thumbs) {
        // The loader carries the EXIF choices: the next thumbnails use the new ones.
        m_thumbs->setOnLoadBitmap(imageFileThumbLoader(s.exif, s.exifPhoto, s.exifOrient));
        m_thumbs->setShowUpright(s.exifOrient);
        m_thumbs->setBackColour(settingsColour(s.backColour));
        m_thumbs->setSelectColour(settingsColour(s.selectColour));
        m_thumbs->setShowFileIcon(s.fileIcon);
        m_thumbs->setUseShellPreview(s.useShellPreview);
        m_thumbs->setThumbWidth(s.thumbWidth);
        m_thumbs->setThumbHeight(s.thumbHeight);
        // Comes after the setters, so that cells cached with the old size or colours are dropped
        // and new ones are made from the new values.
        m_thumbs->ClearAll();
    }
    // The list's cells never go below 64 a side: a width of 48 gives 64 here, while the cache
    // above is told 48.
    ImgListView1->setThumbnailMode(true, QSize(std::max(64, s.thumbWidth), std::max(64, s.thumbHeight)));
    ImgListView1->SetIconSpacing(0, 0);
    ImgListView1->RefreshFolder();
}

void TFrmMain::ExifInfo()
{
    if (ImgListView1->selectedRows().empty())
        return;
    const ShellNodePtr node = ImgListView1->SelectedNode();
    // A selected folder opens no window, nor does a selection without a node.
    if (!node || node->IsFolder())
        return;
    TViewexifrm window(this, node->FileSystemPath(), photoDisplay());
    runDialog(window);
}

void TFrmMain::makeClipImg()
{
    // An empty source file is what tells the window opened here from CropImage's, which passes the
    // selected picture.
    openClipSave(QString());
}

void TFrmMain::CropImage()
{
    const ShellNodePtr node = ImgListView1->SelectedNode();
    if (node && !node->IsFolder())
        openClipSave(node->FileSystemPath());
}

void TFrmMain::PrnImage()
{
    // selectedFiles leaves folders out, so a selection of folders alone ends at the empty test.
    std::vector<QString> files;
    for (const std::string& file : selectedFiles())
        files.push_back(QString::fromStdString(file));
    if (files.empty())
        return;
    TFormVanteloPrn window(this, std::move(files), m_settings.sampleModeW, photoDisplay());
    runDialog(window);
}

void TFrmMain::openClipSave(const QString& sourceFile)
{
    // The virtual root shows no folder of the file system: nothing could be written there.
    if (m_currentFolder.isEmpty() || !QFileInfo(m_currentFolder).isDir())
        return;
    TClipSave window(this, m_currentFolder, m_settings.sampleMode, sourceFile, photoDisplay());
    window.setSaveSettings(encodeOptionsFrom(m_settings));
    runDialog(window);
    // An empty path means nothing new to show, so the list is read again only for a saved picture.
    if (!window.savedPath().isEmpty())
        ImgListView1->RefreshFolder();
}

void TFrmMain::Babout()
{
    TAboutBox box(this);
    runDialog(box);
}

}  // namespace vantelo
