// The image picker.
#include "dialogs/ImgSelect.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/ThumViewEx.h"
#include "common/frmWork.h"
#include "common/translate.h"
#include "imagefiles/format_table.h"

namespace vantelo {

// Lets the user choose one image: a folder tree sets the folder, a list shows its entries, and a
// thumbnail cache filters, loads and paints the list's cells through callbacks. The constructor
// hooks the cache to the list before the tree gets its root. Showing the dialog starts a one-shot
// timer, whose slot selects the start folder in the tree behind a wait window. A folder change
// reported by the list empties the cache and rewrites the path label. After the dialog closes, the
// owner asks for the selected path.
TSEImgSelect::TSEImgSelect(QWidget* owner, const ImagePickerSetup& setup) : QDialog(owner), m_setup(setup)
{
    setObjectName(QStringLiteral("TSEImgSelect"));
    setWindowTitle(qtr("Select Image"));

    m_pathLabel = new QLabel(this);
    m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    m_tree = new TFolderTreeView(splitter);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_list = new TFolderListView(splitter);
    m_list->setObjectName(QStringLiteral("imageList"));
    splitter->addWidget(m_tree);
    splitter->addWidget(m_list);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 580});
    m_list->setShellTreeView(m_tree);
    m_list->setReadOnly(true);
    m_list->setAutoContextMenus(false);
    m_tree->setAutoContextMenus(false);

    // The thumbnails: the main window's cells, always with the file-type icon.
    m_thumbs = new TThumView(this);
    m_thumbs->setOnLoadBitmap(imageFileThumbLoader(m_setup.useExifThumbnail, m_setup.photoshopFirst, m_setup.upright));
    m_thumbs->setShowUpright(m_setup.upright);
    m_thumbs->setExtensions(extensionList());
    // Each side is at least 64 pixels: a setup of 94 x 40 gives cells of 94 x 64. The list and the
    // cache must get the same size, since the cache paints into the rectangles the list lays out.
    const QSize cell(std::max(64, m_setup.cellSize.width()), std::max(64, m_setup.cellSize.height()));
    m_list->setThumbnailMode(true, cell);
    m_thumbs->BindListView(m_list);
    m_thumbs->setThumbWidth(cell.width());
    m_thumbs->setThumbHeight(cell.height());
    m_thumbs->setShowFileIcon(true);
    m_thumbs->setCapacity(kCapacity);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_thumbs->setDevicePixelRatio(screen->devicePixelRatio());

    // The callbacks capture these two pointers by value, as the locals are gone by the time the
    // list calls back.
    TThumView* cache = m_thumbs;
    TFolderListView* list = m_list;
    list->OnAddFolder = [cache](const TShellNode& node) { return cache->FilterNode(node); };
    list->OnItemTrigger = [cache](int code, int index) { cache->HandleTrigger(code, index); };
    list->OnCustomDrawItem = [cache, list](QPainter& painter, const QRect& rect, int index, QStyle::State state,
                                           bool&) {
        cache->PaintCell(painter, rect, list->NodeAt(index), state & QStyle::State_Selected, index);
    };
    list->OnViewChanged = [cache] { cache->ViewChanged(); };
    // Folders open in the list; a picture double-clicked is the choice.
    list->OnShellExecute = [this](const ShellNodePtr& node) {
        if (node->IsFolder())
            return true;
        accept();
        return false;
    };
    connect(m_list, &TFolderListView::OnShellChange, this, [this] { folderChanged(); });
    // Folders only in the tree, rooted at the desktop; built once the list
    // filters through the cache.
    (void)m_tree->setRoot(QStringLiteral("rfDesktop"));

    m_ok = new QPushButton(qtr("확인(&O)"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_close = new QPushButton(qtr("닫기(&C)"), this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_ok->setDefault(true);  // the list takes Enter itself: it opens a folder or chooses a picture
    // OK accepts even with no picture selected; selectedPath() then answers an empty string, which
    // the caller has to handle.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pathLabel);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(820, 600);

    // One timeout for each start, so the start folder is opened once per showing and does not pull
    // the user back later.
    m_navigate.setSingleShot(true);
    m_navigate.setInterval(kNavigateDelayMs);
    connect(&m_navigate, &QTimer::timeout, this, &TSEImgSelect::openStartFolder);
}

TSEImgSelect::~TSEImgSelect()
{
    // This body runs before the base class deletes the child widgets, so the list still exists
    // while the cache lets go of it.
    m_navigate.stop();
    // The renderer never outlives the picker's list.
    m_thumbs->BindListView(nullptr);
}

void TSEImgSelect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_list->SetIconSpacing(0, 0);
    m_navigate.start();
}

void TSEImgSelect::openStartFolder()
{
    // A direct call may come before the timer has fired; stopping it prevents a second jump to the
    // start folder.
    m_navigate.stop();
    if (m_setup.folder.isEmpty())
        return;
    // Reading a large folder takes a while: the "Wait" window shows meanwhile.
    TfrmWorker wait(this);
    const QString folder = m_setup.folder;
    wait.action = [this, folder] { (void)m_tree->SelectPath(folder); };  // a vanished folder leaves the tree as it is
    wait.adjustSize();
    // adjustSize() must come first, because the centring uses the final size: around a centre of
    // (500, 400) a window of 200 x 80 goes to (400, 360).
    wait.move(geometry().center() - QPoint(wait.width() / 2, wait.height() / 2));
    wait.exec();
}

void TSEImgSelect::folderChanged()
{
    // Rendering stops before the cache is emptied, so that work for the folder just left does not
    // go on during the clearing.
    m_thumbs->StopRenderer();
    m_thumbs->ClearAll();
    const ShellNodePtr folder = m_list->folderNode();
    m_pathLabel->setText(folder ? folder->FileSystemPath() : QString());
}

QString TSEImgSelect::selectedPath() const
{
    // A selected folder counts as no choice, just like an empty selection.
    const ShellNodePtr node = m_list->SelectedNode();
    if (!node || node->IsFolder())
        return {};
    return node->FileSystemPath();
}

}  // namespace vantelo
