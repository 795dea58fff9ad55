// The main window: folder tree and image list side by side, the settings
// record and the thumbnail cache, and every command of the program.
#include "app/vantelo_Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "app/target_folder_dialog.h"
#include "browser/FolderListView.h"
#include "browser/FolderTreeView.h"
#include "browser/ShellNode.h"
#include "browser/ThumViewEx.h"
#include "common/caught_error.h"
#include "common/colours.h"
#include "common/frmWork.h"
#include "common/translate.h"
#include "common/window_area.h"
#include "convert/convdlg.h"
#include "imagefiles/bitmap.h"
#include "imagefiles/format_table.h"
#include "ops/resample.h"
#include "viewer/viewDlg.h"
#include "settings/processor.h"
#include "settings/settings_file.h"
#include "settings/window_placement.h"

namespace vantelo {

namespace {

constexpr int kClientWidth = 592;
constexpr int kClientHeight = 606;
constexpr int kTreeWidth = 161;
constexpr int kSplitterWidth = 8;
constexpr int kToolBarHeight = 32;
constexpr int kMinWindowSide = 300;
constexpr int kMinPanelWidth = 50;
constexpr int kStartDelayMs = 200;
constexpr int kNoticeMs = 10000;  // how long a status-bar notice stays

// Window placement show commands as stored.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

// The operations whose set-up dialogs come with their own windows; until then
// their actions are shown disabled.
struct OperationAction {
    // Object name and key of the action in m_actions. makeMenus finds the actions by these texts,
    // so a name changed here must be changed there too.
    const char* name;
    const char* caption;
    OperationKind code;
    bool available;
};
// The length must equal the number of rows: a larger one would add entries with null names and
// captions, which makeActions reads without a test.
constexpr std::array<OperationAction, 13> kOperations = {{
    {"Resizecv", "크기 바꾸기(Smooth)", OperationKind::Resize, true},
    {"TurnLeft", "반시계 90도 회전(&0)", OperationKind::TurnLeft, true},
    {"TurnRight", "시계 90도 회전(&1)", OperationKind::TurnRight, true},
    {"FlipHor", "좌우 뒤집기(&3)", OperationKind::FlipH, true},
    {"FlipVer", "상하 뒤집기(&2)", OperationKind::FlipV, true},
    {"bmpcolor", "색감 조절", OperationKind::Colour, true},
    {"RotateS", "회전", OperationKind::Rotate, true},
    {"GCorr", "Gamma Correction", OperationKind::Gamma, true},
    {"BlendImg", "이미지 섞기", OperationKind::BlendImage, true},
    {"BlendTxt", "텍스트 넣기", OperationKind::BlendText, true},
    {"mtxFilter", "행렬 필터", OperationKind::MatrixFilter, true},
    {"MakeGrayScale", "그레이스케일", OperationKind::Greyscale, true},
    {"BlendRound", "모서리 자르기", OperationKind::RoundCorners, true},
}};

// The tools that open windows of their own (crop, capture, EXIF, print).
struct ToolAction {
    const char* name;
    const char* caption;
};
constexpr std::array<ToolAction, 4> kTools = {{
    {"CropImage", "자르기"},
    {"makeClipImg", "클립보드 캡쳐"},
    {"ExifInfo", "Exif 정보"},
    {"PrnImage", "인쇄"},
}};

// The stored numbers are left, top, right and bottom with the last two just outside the window,
// while QRect counts them inside: {10, 20, 610, 520} becomes a rectangle of 600 x 500 ending at
// 609, 519. storePlacement adds the 1 back.
QRect rectOf(const int (&r)[4])
{
    return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
}

}  // namespace

// Only the first argument counts, and when there is one the stored folder is not used, even if the
// argument is empty: then no folder is opened at all.
QString startFolderFor(const QStringList& arguments, const QString& lastPath)
{
    if (arguments.isEmpty())
        return lastPath;
    const QString argument = arguments.first();
    if (argument.isEmpty())
        return {};
    const QFileInfo info(argument);
    // A folder named on the command line is the folder meant, not its parent.
    if (info.isDir())
        return QDir::cleanPath(info.absoluteFilePath());
    const QString absolute = info.absoluteFilePath();
    // A file, or a path that does not exist, gives its parent with the slash kept: "/pics/a.jpg"
    // gives "/pics/", and "/a.jpg" gives "/" rather than an empty text.
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : absolute.left(slash + 1);
}

// An empty ini is allowed: the settings then keep their start values, and neither the placement
// nor the last folder is read or written.
TFrmMain::TFrmMain(std::filesystem::path ini, QStringList arguments, QWidget* parent)
    : QMainWindow(parent), m_ini(std::move(ini)), m_arguments(std::move(arguments))
{
    setWindowTitle(QStringLiteral("Vantelo"));
    QFont font;
    font.setFamilies({QStringLiteral("굴림"), QStringLiteral("NanumGothic"), font.defaultFamily()});
    font.setPixelSize(12);
    setFont(font);

    // The order matters: the actions go onto the tool bar made by makeLayout, and the menus look
    // up the actions made by makeActions.
    makeLayout();
    makeActions();
    makeMenus();

    // The browser shows its root first; the settings read afterwards keep
    // the last folder of the INI file rather than that root.
    (void)FolderTree1->setRoot(QStringLiteral("rfDesktop"));

    // Creation order: lock cleared, processor flag, start values, the INI file,
    // the tree's flags, the thumbnail cache, then the placement store.
    setListLocked(false);
    (void)HasMMX();
    m_settings = startSettings();
    if (!m_ini.empty())
        loadSettings(m_ini, m_settings);
    setPixelLimit(std::uint64_t(m_settings.maxPixels));
    FolderTree1->applyStyleFlags(m_settings.folderDrag, m_settings.folderReadOnly);
    configureThumbnails();
    wireList();
    // The root was set before wireList connected OnShellChange, so its folder has to be picked up
    // here. folderChanged is not called for it because that would overwrite the lastPath just
    // loaded.
    if (const ShellNodePtr folder = ImgListView1->folderNode()) {
        m_currentFolder = folder->FileSystemPath();
        m_status->setText(m_currentFolder);
    }
    m_wait = new TfrmWorker(this);
    resize(kClientWidth, kClientHeight);
    // At a large scale factor the first size can be more than the screen
    // holds: keep the whole window, status bar included, on it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = clientWorkArea(screen, this);
        // The free area caps the size, but 300 is kept as the floor: an area 500 high gives 500
        // instead of 606, one 250 high gives 300.
        resize(std::min(width(), std::max(kMinWindowSide, area.width())),
               std::min(height(), std::max(kMinWindowSide, area.height())));
    }
    restorePlacement();
}

TFrmMain::~TFrmMain()
{
    // The folder shown last goes into an INI file that exists; none is made for it.
    if (!m_ini.empty())
        saveLastPath(m_ini, m_settings.lastPath);
    // The cache is stopped and taken off the list while both still exist; the child widgets are
    // deleted only after this body.
    if (m_thumbs) {
        m_thumbs->SetPaused(true);
        m_thumbs->BindListView(nullptr);
        m_thumbs->ClearAll();
    }
    // Background threads get their time to end before the process does.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds of 50 ms make about half a second, during which events queued by the threads
        // are still delivered.
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
}

void TFrmMain::makeLayout()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setHandleWidth(kSplitterWidth);
    m_splitter->setChildrenCollapsible(false);

    FolderTree1 = new TFolderTreeView(m_splitter);
    FolderTree1->setObjectName(QStringLiteral("FolderTree1"));
    FolderTree1->setMinimumWidth(kMinPanelWidth);
    FolderTree1->setIndentation(19);

    auto* right = new QWidget(m_splitter);
    right->setMinimumWidth(kMinPanelWidth);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    // A child of the right panel instead of a tool bar of the main window, so it sits above the
    // list only and cannot be docked elsewhere.
    m_toolBar = new QToolBar(right);
    m_toolBar->setFixedHeight(kToolBarHeight);
    m_toolBar->setIconSize(QSize(20, 20));
    rightLayout->addWidget(m_toolBar);
    ImgListView1 = new TFolderListView(right);
    ImgListView1->setObjectName(QStringLiteral("ImgListView1"));
    rightLayout->addWidget(ImgListView1);

    m_splitter->addWidget(FolderTree1);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // 592 - 161 - 8 leaves 423 for the list. The stretch factors then give it any width added
    // later.
    m_splitter->setSizes({kTreeWidth, kClientWidth - kTreeWidth - kSplitterWidth});
    setCentralWidget(m_splitter);

    // This label holds the current folder. A notice from showMessage covers it for kNoticeMs,
    // after which the folder appears again.
    m_status = new QLabel(this);
    statusBar()->addWidget(m_status, 1);
    setMinimumSize(kMinWindowSide, kMinWindowSide);

    // Linked both ways; the list's settings as the window gives them.
    // (ObjectTypes and Sorted keep their defaults: folders and files, sorted;
    // the tree's folders only.)
    ImgListView1->setShellTreeView(FolderTree1);
    ImgListView1->setReadOnly(false);
}

// Creates the action, owned by the window, and files it under its name. A name used twice would
// replace the first entry in the map, leaving the earlier action out of reach of action().
QAction* TFrmMain::addAction(const QString& name, const QString& caption, const QKeySequence& shortcut)
{
    auto* act = new QAction(caption, this);
    act->setObjectName(name);
    if (!shortcut.isEmpty()) {
        act->setShortcut(shortcut);
        act->setShortcutContext(Qt::WindowShortcut);
        QMainWindow::addAction(act);  // the shortcut works without a menu showing it
    }
    m_actions[name] = act;
    return act;
}

// Answers null for an unknown name. makeActions and makeMenus use the result without a test, so
// their names must match the tables.
QAction* TFrmMain::action(const QString& name) const
{
    const auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

void TFrmMain::makeActions()
{
    for (const OutputFormat& format : OutputFormats) {
        QAction* act = addAction(QString::fromUtf8(format.action.data(), qsizetype(format.action.size())),
                                 QString::fromUtf8(format.caption.data(), qsizetype(format.caption.size())));
        const QString extension = QString::fromUtf8(format.extension.data(), qsizetype(format.extension.size()));
        connect(act, &QAction::triggered, this, [this, extension] { callconv(extension, OperationKind::FormatOnly); });
    }
    for (const OperationAction& op : kOperations) {
        QAction* act = addAction(QString::fromLatin1(op.name), qtr(op.caption));
        act->setEnabled(op.available);
        const OperationKind code = op.code;
        // Every operation hands ".jpg" to callconv, which makes it the job's override extension;
        // the format actions pass their own.
        connect(act, &QAction::triggered, this, [this, code] { callconv(QStringLiteral(".jpg"), code); });
    }
    for (const ToolAction& tool : kTools) {
        QAction* act = addAction(QString::fromLatin1(tool.name), qtr(tool.caption));
        act->setEnabled(false);  // their windows come later
    }
    // The tool windows there are: EXIF information, capture and crop, printing.
    const std::pair<const char*, void (TFrmMain::*)()> toolCommands[] = {
        {"ExifInfo", &TFrmMain::ExifInfo}, {"makeClipImg", &TFrmMain::makeClipImg}, {"CropImage", &TFrmMain::CropImage},
        {"PrnImage", &TFrmMain::PrnImage}};
    // Each name must be a row of kTools, or action() gives null here. A tool listed in kTools but
    // not in toolCommands stays greyed out and without a command.
    for (const auto& [name, command] : toolCommands) {
        QAction* act = action(QString::fromLatin1(name));
        act->setEnabled(true);
        connect(act, &QAction::triggered, this, command);
    }

    QStyle* s = style();
    QAction* up = addAction(QStringLiteral("upfolder"), qtr("상위 폴더"), QKeySequence(Qt::ALT | Qt::Key_Backspace));
    up->setIcon(s->standardIcon(QStyle::SP_FileDialogToParent));
    up->setToolTip(qtr("상위 폴더"));
    connect(up, &QAction::triggered, this, &TFrmMain::upfolder);

    QAction* reload = addAction(QStringLiteral("ReloadTree"), qtr("폴더 다시읽기"), QKeySequence(Qt::Key_F5));
    reload->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
    reload->setToolTip(qtr("폴더 다시읽기"));
    connect(reload, &QAction::triggered, this, &TFrmMain::ReloadTree);

    QAction* menu = addAction(QStringLiteral("CallMenu"), QString(), QKeySequence(Qt::Key_F10));
    menu->setIcon(s->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(menu, &QAction::triggered, this, &TFrmMain::CallMenu);

    QAction* settings = addAction(QStringLiteral("optionset"), qtr("설정"), QKeySequence(Qt::Key_F12));
    settings->setIcon(s->standardIcon(QStyle::SP_FileDialogContentsView));
    settings->setToolTip(qtr("설정"));
    connect(settings, &QAction::triggered, this, &TFrmMain::optionset);

    QAction* about = addAction(QStringLiteral("Babout"), qtr("About(&H)"), QKeySequence(Qt::Key_F1));
    about->setToolTip(qtr("이 프로그램은"));
    connect(about, &QAction::triggered, this, &TFrmMain::Babout);

    QAction* exit = addAction(QStringLiteral("ExitVantelo"), qtr("닫기(&X)"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Not connected to a command: makeMenus takes only its caption, as the title of the tools
    // menu.
    addAction(QStringLiteral("ActTools"), qtr("도구(&T)"));

    m_toolBar->addAction(up);
    m_toolBar->addAction(reload);
    m_toolBar->addAction(menu);
    m_toolBar->addAction(settings);
    m_toolBar->addAction(about);
    // The button exists only once the action is on the tool bar. CallMenu places the popup menu
    // under it.
    m_menuButton = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(menu));
    // The glyph goes on the button only: the main menu shows the caption.
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(about)))
        button->setIcon(s->standardIcon(QStyle::SP_MessageBoxInformation));
    for (QAction* act : m_toolBar->actions())
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(act)))
            button->setAutoRaise(true);
}

void TFrmMain::makeMenus()
{
    // Looks an action up by its literal name; the menus, the tool bar and the shortcuts thus share
    // one QAction, and disabling it greys it out in all of them.
    const auto a = [this](const char* name) { return action(QString::fromLatin1(name)); };

    // The operations menu: the list's context menu and the menu button's.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* convert = PopupMenu1->addMenu(qtr("이미지 변환"));
    // The temporary string ends format.action with a zero for a() and lives until that call has
    // returned.
    for (const OutputFormat& format : OutputFormats)
        convert->addAction(a(std::string(format.action).c_str()));
    PopupMenu1->addAction(a("Resizecv"));
    QMenu* turn = PopupMenu1->addMenu(qtr("회전시키기"));
    turn->addAction(a("TurnLeft"));
    turn->addAction(a("TurnRight"));
    QMenu* flip = PopupMenu1->addMenu(qtr("뒤집기"));
    flip->addAction(a("FlipHor"));
    flip->addAction(a("FlipVer"));
    for (const char* name : {"RotateS", "bmpcolor", "GCorr", "BlendImg", "BlendTxt", "mtxFilter", "makeClipImg",
                             "ExifInfo", "MakeGrayScale", "CropImage", "BlendRound"})
        PopupMenu1->addAction(a(name));

    // The main menu: "도구(&T)", then "About(&H)".
    m_toolsMenu = menuBar()->addMenu(a("ActTools")->text());
    m_toolsMenu->setObjectName(QStringLiteral("ActTools"));
    for (const char* name : {"BlendImg", "BlendTxt", "bmpcolor", "GCorr", "mtxFilter", "FlipHor", "FlipVer",
                             "RotateS", "Resizecv", "makeClipImg", "ExifInfo", "MakeGrayScale", "CropImage"})
        m_toolsMenu->addAction(a(name));
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(a("PrnImage"));
    m_toolsMenu->addSeparator();
    QMenu* formats = m_toolsMenu->addMenu(qtr("파일 형식 변환"));
    // These must be the action names given in OutputFormats, because a() finds nothing under
    // another name. A format added to the table appears in the convert submenu by itself, but here
    // only with its name added.
    for (const char* name : {"ptoJPG", "ptoPNG", "ptoBMP", "ptoTGA", "ptoGIF", "ptoMNG", "ptoJNG", "ptoDDS"})
        formats->addAction(a(name));
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(a("optionset"));
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(a("ExitVantelo"));
    menuBar()->addAction(a("Babout"));
}

void TFrmMain::configureThumbnails()
{
    // A failure while setting up the cache leaves the window without
    // thumbnails but still opens it.
    try {
        // The cache takes its first settings here; takeOverSettings repeats the calls for those
        // the settings dialog can change, so a new display setting belongs in both places.
        m_thumbs = new TThumView(this);
        m_thumbs->setOnLoadBitmap(imageFileThumbLoader(m_settings.exif, m_settings.exifPhoto, m_settings.exifOrient));
        m_thumbs->setShowUpright(m_settings.exifOrient);
        m_thumbs->setExtensions(extensionList());
        ImgListView1->setThumbnailMode(true, QSize(std::max(64, m_settings.thumbWidth),
                                                   std::max(64, m_settings.thumbHeight)));
        m_thumbs->BindListView(ImgListView1);
        m_thumbs->setThumbWidth(m_settings.thumbWidth);
        m_thumbs->setThumbHeight(m_settings.thumbHeight);
        m_thumbs->setShowFileIcon(m_settings.fileIcon);
        ImgListView1->SetIconSpacing(0, 0);
        m_thumbs->setCapacity(m_settings.maxImage);
        m_thumbs->setUseShellPreview(m_settings.useShellPreview);
        m_thumbs->setBackColour(settingsColour(m_settings.backColour));
        m_thumbs->setSelectColour(settingsColour(m_settings.selectColour));
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_thumbs->setDevicePixelRatio(screen->devicePixelRatio());
    } catch (...) {
        warnCaught("The thumbnail cache could not be set up");
    }
}

void TFrmMain::wireList()
{
    TFolderListView* list = ImgListView1;
    // Captured by value, so configureThumbnails must have run before. A null cache is allowed:
    // each callback using it tests it, and the list then works without thumbnails.
    TThumView* cache = m_thumbs;
    list->OnAddFolder = [cache](const TShellNode& node) { return !cache || cache->FilterNode(node); };
    list->OnItemTrigger = [cache](int code, int index) {
        if (cache)
            cache->HandleTrigger(code, index);
    };
    list->OnCustomDrawItem = [cache, list](QPainter& painter, const QRect& rect, int index, QStyle::State state,
                                           bool&) {
        if (cache)
            cache->PaintCell(painter, rect, list->NodeAt(index), state & QStyle::State_Selected, index);
    };
    list->OnViewChanged = [cache] {
        if (cache)
            cache->ViewChanged();
    };
    // The list never opens folders or pictures on its own: enterkey does.
    list->OnShellExecute = [cache](const ShellNodePtr& node) {
        if (node->IsFolder())
            return false;
        return !(cache && cache->IsImageFile(node->FileSystemPath().toStdString()));
    };
    list->OnKeyPress = [this] {
        enterkey();
        return true;
    };
    attachItemMenu(*list);  // the item menu, and Alt+Enter's properties
    list->setPopupMenu(PopupMenu1);
    connect(list, &TFolderListView::OnDblClick, this, &TFrmMain::enterkey);
    connect(list, &TFolderListView::OnShellChange, this, [this] { folderChanged(); });
    connect(list, &TFolderListView::OnPreInvokeMenu, this, [this] {
        if (m_thumbs)
            m_thumbs->SetPaused(true);
    });
    connect(list, &TFolderListView::OnPostInvokeMenu, this, [this] {
        if (m_thumbs)
            m_thumbs->SetPaused(false);
        ImgListView1->PostItemTrigger(kTriggerStartRendering, -1);
    });
    connect(list, &TFolderListView::renameFailed, this,
            [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); });
    connect(FolderTree1, &TFolderTreeView::renameFailed, this,
            [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); });
    // Why the list shows what it shows, in the status bar.
    connect(list, &TFolderListView::folderGone, this, [this](const QString& gone, const QString&) {
        statusBar()->showMessage(qtr("폴더가 사라져 상위 폴더로 이동했습니다: %1").arg(gone), kNoticeMs);
    });
    connect(list, &TFolderListView::folderUnreadable, this, [this](const QString& path) {
        statusBar()->showMessage(qtr("폴더를 읽을 수 없습니다: %1").arg(path), kNoticeMs);
    });
    list->setAutoRefresh(true);
    FolderTree1->setAutoRefresh(true);
}

void TFrmMain::setListLocked(bool locked)
{
    m_listLocked = locked;
    if (ImgListView1)
        ImgListView1->setListLocked(locked);
}

void TFrmMain::folderChanged()
{
    const ShellNodePtr folder = ImgListView1->folderNode();
    m_currentFolder = folder ? folder->FileSystemPath() : QString();
    m_status->setText(m_currentFolder);
    // The Desktop is stored by its untranslated name, so any language finds it.
    m_settings.lastPath = folder && folder->isDesktop() ? std::string("Desktop") : m_currentFolder.toStdString();
    // While a conversion or the viewer holds the lock, the selection must outlive a change of
    // folder.
    if (!m_listLocked)
        ImgListView1->clearSelection();
}

// ---------------------------------------------------------------------------
// Showing, placement and closing

void TFrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window. Together with the flag this makes the rest run on the first showing alone.
    if (m_shownOnce || event->spontaneous())
        return;
    m_shownOnce = true;
    ImgListView1->SetIconSpacing(0, 0);
    // The delay lets the window appear before the wait window of openFolder opens over it. With
    // the window as receiver, the call is dropped if it is destroyed first.
    QTimer::singleShot(kStartDelayMs, this, &TFrmMain::openStartFolder);
}

void TFrmMain::openStartFolder()
{
    const QString folder = startFolderFor(m_arguments, QString::fromStdString(m_settings.lastPath));
    if (!folder.isEmpty())
        openFolder(folder);
    if (m_arguments.isEmpty() || m_arguments.first().isEmpty())
        return;
    // A file named on the command line is selected in its folder; a path
    // that does not exist is named in the status bar.
    const QFileInfo asked(m_arguments.first());
    // The parent folder has been asked for by now: "/pics/none.jpg" opens "/pics/" and then shows
    // this notice.
    if (!asked.exists()) {
        statusBar()->showMessage(qtr("경로를 찾을 수 없습니다: %1").arg(asked.absoluteFilePath()), kNoticeMs);
        return;
    }
    if (asked.isDir())
        return;
    ImgListView1->selectIds({QDir::cleanPath(asked.absoluteFilePath())});
}

void TFrmMain::restorePlacement()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || m_ini.empty())
        return;
    const QSize size = screen->size();
    const std::optional<WindowPlacement> placement = loadPlacement(m_ini, size.width(), size.height());
    if (!placement)
        return;
    QRect normal = rectOf(placement->normPos);
    // A stored size under 300 on either side discards the whole placement, the maximised state
    // included, and the constructor's size stays.
    if (normal.width() < kMinWindowSide || normal.height() < kMinWindowSide)
        return;
    // A window saved on a screen that is gone comes back on this one, no
    // larger than the screen's free area (a larger scale factor since), its
    // frame inside that area too.
    const QRect area = clientWorkArea(screen, this);
    // The cap comes before the floor, so the minimum of 300 wins over a smaller area: 2000 x 1200
    // in an area of 1280 x 700 becomes 1280 x 700.
    normal.setSize(normal.size().boundedTo(area.size()).expandedTo(QSize(kMinWindowSide, kMinWindowSide)));
    // Each edge moves only as far as needed. In an area 1280 wide from 0, a window 1000 wide has
    // its left side held between 0 and 1279 - 1000 + 1 = 280. std::max keeps the upper limit from
    // falling below the lower when the window is larger than the area, which std::clamp does not
    // allow.
    if (!area.contains(normal))
        normal.moveTopLeft(QPoint(std::clamp(normal.left(), area.left(), std::max(area.left(), area.right() - normal.width() + 1)),
                                  std::clamp(normal.top(), area.top(), std::max(area.top(), area.bottom() - normal.height() + 1))));
    setGeometry(normal);
    // The normal rectangle is set first, so leaving the maximised state returns to it. A window
    // stored as minimised opens in its normal state.
    if (placement->showCmd == kShowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    ImgListView1->SetIconSpacing(0, 0);
}

void TFrmMain::storePlacement()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || m_ini.empty())
        return;
    WindowPlacement placement;
    placement.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
    placement.pixelsPerInch = int(screen->logicalDotsPerInchY());
    // The rectangle outside the maximised state is stored; geometry() stands in where Qt has no
    // valid one.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    placement.normPos[0] = normal.left();
    placement.normPos[1] = normal.top();
    placement.normPos[2] = normal.right() + 1;
    placement.normPos[3] = normal.bottom() + 1;
    placement.minMaxPos[0] = placement.minMaxPos[1] = -1;
    placement.minMaxPos[2] = placement.minMaxPos[3] = -1;
    const QSize size = screen->size();
    (void)savePlacement(m_ini, placement, size.width(), size.height());
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    // Stored before the base class handles the event, with the window still in its state on
    // screen. The last folder is written separately, by the destructor.
    storePlacement();
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Commands

void TFrmMain::runDialog(QDialog& dialog)
{
    // A runner set from outside takes the place of exec(), which is why callers read result() or
    // the dialog's values instead of a return value.
    if (dialogRunner)
        dialogRunner(dialog);
    else
        dialog.exec();
}

void TFrmMain::showFailure(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
    runDialog(box);
}

void TFrmMain::runInWaitWindow(const std::function<void()>& action)
{
    if (!m_wait)
        m_wait = new TfrmWorker(this);
    m_wait->action = action;
    m_wait->exec();
    // The action may refer to locals of the caller, as openFolder's does to found, so it must not
    // remain after this call.
    m_wait->action = nullptr;
}

void TFrmMain::openFolder(const QString& path)
{
    // A folder that does not exist leaves the tree where it is, and says so.
    bool found = true;
    runInWaitWindow([this, path, &found] { found = bool(FolderTree1->SelectPath(path)); });
    if (!found)
        statusBar()->showMessage(qtr("경로를 찾을 수 없습니다: %1").arg(path), kNoticeMs);
}

std::vector<std::string> TFrmMain::selectedFiles() const
{
    std::vector<std::string> files;
    // Rows whose node is missing or a folder are skipped, so the result can be empty although
    // something is selected.
    for (const int row : ImgListView1->selectedRows()) {
        const ShellNodePtr node = ImgListView1->NodeAt(row);
        if (node && !node->IsFolder())
            files.push_back(node->FileSystemPath().toStdString());
    }
    return files;
}

QString TFrmMain::getfolder(const QString& start)
{
    QString folder;
    if (folderChooser) {
        folder = folderChooser(start);
    } else {
        folder = TargetFolderDialog::ask(
            this,
            qtr("저장할 디렉토리를 지정하세요. 동일 이름이 있을 경우에는 덮어쓰기되어 버릴 수 있습니다. "
                "주의하여 지정하십시오."),
            start);
    }
    // The root "/" is one character long and keeps its slash; "/pics/" becomes "/pics". An empty
    // text stands for a cancelled choice.
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Fills a job from the settings and the selection, lets getEffect ask for the operation's
// parameters, asks for the folder and runs the conversion dialog. A cancel at either question
// leads past the rest to the lines that resume the thumbnails and unlock the list.
void TFrmMain::callconv(const QString& extension, OperationKind code)
{
    if (ImgListView1->selectedRows().empty())
        return;
    if (m_thumbs)
        m_thumbs->SetPaused(true);
    // The list is read again afterwards (the results may be among its items)
    // and shows the items selected now selected again.
    const QStringList selected = ImgListView1->selectedIds();
    try {
        TConvertDlg dialog(this);
        ConversionJob& job = dialog.job();
        job.targetFolder = m_currentFolder.toStdString();
        job.overrideExtension = extension.toStdString();
        copyCodecSettings(m_settings, job);  // what the save step reads, and the work kernel
        job.overwrite = m_settings.overwrite;
        job.operation = code;
        job.formatOverride = true;
        job.files = selectedFiles();
        // Locked before the first dialog opens, so that a change of folder meanwhile does not
        // clear the selection.
        setListLocked(true);
        // Cancelling empties the list of files, which also skips the question for the folder. A
        // selection of folders alone arrives here empty and asks nothing.
        if (!job.files.empty() && code != OperationKind::FormatOnly && !getEffect(code, job))
            job.files.clear();
        if (!job.files.empty()) {
            const QString folder = getfolder(m_currentFolder);
            if (!folder.isEmpty()) {
                job.targetFolder = folder.toStdString();
                if (conversionRunner)
                    conversionRunner(dialog);
                else
                    dialog.exec();
                // Released ahead of the refresh, so the list is not locked while it reads the
                // folder and takes the selection back. The call at the end serves the ways that do
                // not come through here.
                setListLocked(false);
                ImgListView1->RefreshFolder();
                ImgListView1->selectIds(selected);
            }
        }
    } catch (...) {
        // The command ends; the user learns that nothing was converted.
        warnCaught("The conversion could not run");
        showFailure(qtr("이미지 변환 실패"));
    }
    // Reached after a caught exception too, so the thumbnails do not stay paused.
    if (m_thumbs)
        m_thumbs->SetPaused(false);
    setListLocked(false);
}

// Enter and the double click both end here: a folder is opened in the tree, while a file goes to
// the viewer with the thumbnails paused and the list locked until it closes.
void TFrmMain::enterkey()
{
    const ShellNodePtr node = ImgListView1->SelectedNode();
    if (!node)
        return;
    if (node->IsFolder()) {
        openFolder(node->FileSystemPath());
        return;
    }
    if (m_thumbs)
        m_thumbs->SetPaused(true);
    setListLocked(true);
    try {
        if (openViewer) {
            openViewer(ImgListView1->selectedIndex());
        } else {
            TfrmViewDlg viewer(this, ImgListView1, m_settings.sampleMode, m_thumbs, photoDisplay());
            viewer.exec();
        }
    } catch (...) {
        warnCaught("The viewer could not show the picture");
        showFailure(qtr("파일을 읽어들일 수 없습니다."));
    }
    if (m_thumbs)
        m_thumbs->SetPaused(false);
    setListLocked(false);
}

void TFrmMain::upfolder()
{
    runInWaitWindow([this] { ImgListView1->GoUpByPath(); });
    if (const ShellNodePtr folder = ImgListView1->folderNode())
        m_currentFolder = folder->FileSystemPath();
}

void TFrmMain::ReloadTree()
{
    // The list first: a folder shown that has gone moves it (and the tree's
    // selection) up to a folder that exists, which the tree then keeps.
    ImgListView1->RefreshFolder();
    // The item at the top of the visible part, which after scrolling need not be the root, so the
    // refresh starts from there. The first top-level item stands in when nothing lies at that
    // point; an empty tree is left alone.
    QTreeWidgetItem* top = FolderTree1->itemAt(QPoint(0, 0));
    if (!top)
        top = FolderTree1->topLevelItem(0);
    if (top)
        FolderTree1->RefreshNode(top);
}

void TFrmMain::CallMenu()
{
    // Just below the menu button, selection or not.
    QPoint at = mapToGlobal(QPoint(FolderTree1->width() + 15, menuBar()->height() + 10));
    // Without a visible button the point right of the tree and under the menu bar is used instead.
    if (m_menuButton && m_menuButton->isVisible())
        at = m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()));
    // popup returns at once; the chosen action runs later through its own connection.
    PopupMenu1->popup(at);
}

}  // namespace vantelo
