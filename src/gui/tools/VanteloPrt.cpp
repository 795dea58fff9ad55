// The printing window: the selected pictures one per page, with a preview
// built in the background, printed or written as a PDF.
#include "tools/VanteloPrt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QPdfWriter>
#include <QVBoxLayout>

#include <algorithm>

#include "common/translate.h"
#include "imagefiles/vanteloImaging.h"
#include "tools/print_preview.h"

namespace vantelo {

using print::kPaperCustom;
using print::kPaperKinds;

namespace {

// In the margin edits' unit of 0.01 cm: 150 is 1.5 cm.
constexpr int kDefaultMargin = 150;
constexpr int kMaxMargin = 9999;

// The range is set before the value: a new QSpinBox goes from 0 to 99 and would cut a paper width
// such as 2100 down to 99.
QSpinBox* lengthEdit(QWidget* parent, int minimum, int maximum, int value)
{
    auto* edit = new QSpinBox(parent);
    edit->setRange(minimum, maximum);
    edit->setValue(value);
    edit->setAccelerated(true);
    return edit;
}

// The print options of the window last closed: the next opening starts from
// them while the program runs.
struct RememberedOptions {
    // These defaults apply to the first window of a run. The paper sizes share the margins' unit,
    // so 2100 x 2970 is 21 x 29.7 cm.
    bool fit = true;
    bool landscape = false;
    bool pageNumbers = true;
    bool fileNames = true;
    int paperKind = print::kPaperA4;
    int customWidth = 2100;
    int customHeight = 2970;
    std::array<int, 4> margins = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};
};
// Shared by all windows of this class: rememberOptions() writes it and FormShow() reads it. It
// lives in memory, so a restart of the program brings the defaults back.
RememberedOptions g_remembered;

// The locale's long time without its time zone: the title carries the time as read.
QString longTime(const QLocale& locale, const QTime& time)
{
    // In a Qt time format "t" stands for the time zone. Removing it can leave a space at the end,
    // which trimmed() takes off: "HH:mm:ss t" becomes "HH:mm:ss".
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(time, format.trimmed());
}

}  // namespace

TFormVanteloPrn::TFormVanteloPrn(QWidget* owner, std::vector<QString> files, int resampler, PhotoDisplay display)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_files(std::move(files)),
      m_resampler(resampler),
      m_display(display)
{
    setModal(true);
    setWindowTitle(qtr("간이 인쇄"));
    resize(1000, 760);
    // One tick per start: optionChanged() restarts the timer for a change, and nothing is rebuilt
    // while the options rest.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFirstBuildMs);
    connect(&m_timer, &QTimer::timeout, this, &TFormVanteloPrn::Timer1Timer);
    buildWindow();

    // Connected after buildWindow(), which creates m_preview; before it the pointer is still null
    // and the connection would fail.
    connect(&m_build, &print::PreviewBuild::pageReady, m_preview, &print::TPrintPreview::addPage);
    connect(&m_build, &print::PreviewBuild::progress, this, [this](int page, int count) {
        m_progress->setLabelText(QStringLiteral("%1/%2").arg(page).arg(count));
        // Keeps the value inside the range 0..count that startBuild() sets.
        m_progress->setValue(std::min(page, count));
    });
    connect(&m_build, &print::PreviewBuild::finished, this, &TFormVanteloPrn::buildFinished);
}

TFormVanteloPrn::~TFormVanteloPrn()
{
    // The timer goes first so that no tick starts another build. The running build is then stopped
    // and joined here, while the members it works with still exist.
    m_timer.stop();
    m_build.stop();
    m_build.join();
}

void TFormVanteloPrn::buildWindow()
{
    // " 인쇄 옵션 ": the five check boxes.
    auto* options = new QGroupBox(qtr(" 인쇄 옵션 "), this);
    m_fit = new QCheckBox(qtr("크기 맞춤"), options);
    m_landscape = new QCheckBox(qtr("가로로 넓게"), options);
    m_pageNumbers = new QCheckBox(qtr("페이지 번호"), options);
    m_fileNames = new QCheckBox(qtr("파일이름"), options);
    m_selectedOnly = new QCheckBox(qtr("선택한 페이지만"), options);
    m_fit->setChecked(true);
    m_pageNumbers->setChecked(true);
    m_fileNames->setChecked(true);
    auto* optionGrid = new QGridLayout(options);
    optionGrid->addWidget(m_fit, 0, 0);
    optionGrid->addWidget(m_landscape, 0, 1);
    optionGrid->addWidget(m_pageNumbers, 1, 0);
    optionGrid->addWidget(m_fileNames, 1, 1);
    optionGrid->addWidget(m_selectedOnly, 2, 0, 1, 2);

    // The paper: its kind and, for Custom, its size.
    auto* paperBox = new QGroupBox(qtr(" 용지 "), this);
    m_paper = new QComboBox(paperBox);
    m_paper->setObjectName(QStringLiteral("PaperList"));
    m_paper->setMaxVisibleItems(20);
    m_paperWidth = lengthEdit(paperBox, print::kMinPaperSide, print::kMaxPaperSide, kPaperKinds[print::kPaperA4].width);
    m_paperHeight =
        lengthEdit(paperBox, print::kMinPaperSide, print::kMaxPaperSide, kPaperKinds[print::kPaperA4].height);
    // The size edits take input for the Custom paper alone; FormShow() and paperChanged() switch
    // them with the paper kind.
    m_paperWidth->setEnabled(false);
    m_paperHeight->setEnabled(false);
    auto* paperGrid = new QGridLayout(paperBox);
    paperGrid->addWidget(m_paper, 0, 0, 1, 4);
    paperGrid->addWidget(new QLabel(qtr("너비"), paperBox), 1, 0);
    paperGrid->addWidget(m_paperWidth, 1, 1);
    paperGrid->addWidget(new QLabel(qtr("높이"), paperBox), 1, 2);
    paperGrid->addWidget(m_paperHeight, 1, 3);

    // " 여백(0.01cm) ": left, top, right, bottom.
    auto* marginBox = new QGroupBox(qtr(" 여백(0.01cm) "), this);
    auto* marginGrid = new QGridLayout(marginBox);
    const char* sides[4] = {"왼쪽", "위쪽", "오른쪽", "아래쪽"};
    for (int i = 0; i < 4; ++i) {
        m_margins[std::size_t(i)] = lengthEdit(marginBox, 0, kMaxMargin, kDefaultMargin);
        // Two sides to a row, each with its label and then its edit: i = 0 lands in row 0, columns
        // 0 and 1; i = 3 in row 1, columns 2 and 3.
        marginGrid->addWidget(new QLabel(qtr(sides[i]), marginBox), i / 2, (i % 2) * 2);
        marginGrid->addWidget(m_margins[std::size_t(i)], i / 2, (i % 2) * 2 + 1);
    }

    m_print = new QPushButton(qtr("인쇄"), this);
    m_close = new QPushButton(qtr("닫기"), this);
    m_print->setMinimumHeight(32);
    m_close->setMinimumHeight(32);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_print);
    buttons->addWidget(m_close);
    buttons->addStretch();

    auto* top = new QHBoxLayout;
    top->addWidget(options);
    top->addWidget(paperBox);
    top->addWidget(marginBox);
    top->addStretch();
    top->addLayout(buttons);

    m_preview = new print::TPrintPreview(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addLayout(top);
    column->addWidget(m_preview, 1);

    m_progress = new QProgressDialog(this);
    m_progress->setWindowTitle(qtr("미리보기 만드는 중"));
    m_progress->setCancelButtonText(qtr("중지(&C)"));
    m_progress->setWindowModality(Qt::WindowModal);
    // Without these two the dialog would reset and hide itself as soon as its value reached the
    // maximum. Here buildFinished() decides when it goes, since the last page's progress is not
    // yet the end of the build.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(0);
    // A new QProgressDialog has a timer running that would show it unasked. reset() stops that
    // timer, and the dialog stays hidden until startBuild() shows it.
    m_progress->reset();
    m_progress->hide();
    connect(m_progress, &QProgressDialog::canceled, this, [this] { m_build.stop(); });

    // m_selectedOnly is left out on purpose of the rebuild: it changes which pages PrintClick()
    // sends and what jobTitle() says, not how a page looks.
    for (QCheckBox* box : {m_fit, m_landscape, m_pageNumbers, m_fileNames})
        connect(box, &QCheckBox::toggled, this, &TFormVanteloPrn::optionChanged);
    // The edits show the page as it lies. A rebuild never rewrites them: a
    // value being typed stays.
    connect(m_landscape, &QCheckBox::toggled, this, &TFormVanteloPrn::showPaperSize);
    connect(m_paper, &QComboBox::currentIndexChanged, this, &TFormVanteloPrn::paperChanged);
    for (QSpinBox* edit : {m_paperWidth, m_paperHeight}) {
        // Typing stores the size at once; leaving the edit puts the two sides in the order of the
        // page. With "가로로 넓게" off, a typed 3000 x 2000 is shown as 2000 x 3000 after editing ends.
        connect(edit, &QSpinBox::valueChanged, this, &TFormVanteloPrn::paperSizeEdited);
        connect(edit, &QSpinBox::editingFinished, this, &TFormVanteloPrn::showPaperSize);
    }
    for (QSpinBox* edit : m_margins)
        connect(edit, &QSpinBox::valueChanged, this, &TFormVanteloPrn::optionChanged);
    connect(m_print, &QPushButton::clicked, this, &TFormVanteloPrn::PrintClick);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormVanteloPrn::FormShow()
{
    // While this is false the setters below may fire their signals freely: optionChanged() starts
    // no timer and rememberOptions() does not copy half-filled edits over the remembered ones.
    m_shown = false;
    const RememberedOptions& last = g_remembered;
    {
        // Clearing and filling the list moves its current index; blocked, so paperChanged() does
        // not run for those passing entries.
        const QSignalBlocker block(m_paper);
        m_paper->clear();
        for (const print::PaperKind& kind : kPaperKinds)
            m_paper->addItem(QString::fromLatin1(kind.name.data(), qsizetype(kind.name.size())));
        m_paper->setCurrentIndex(last.paperKind);
    }
    // Set before the check boxes: toggling m_landscape calls showPaperSize(), which reads the
    // paper kind and the Custom size through pageSetup(). The kind is at once the list's index and
    // the index into kPaperKinds.
    m_paperKind = last.paperKind;
    m_customWidth = last.customWidth;
    m_customHeight = last.customHeight;
    m_paperWidth->setEnabled(m_paperKind == kPaperCustom);
    m_paperHeight->setEnabled(m_paperKind == kPaperCustom);
    m_fit->setChecked(last.fit);
    m_landscape->setChecked(last.landscape);
    m_pageNumbers->setChecked(last.pageNumbers);
    m_fileNames->setChecked(last.fileNames);
    for (std::size_t side = 0; side < m_margins.size(); ++side)
        m_margins[side]->setValue(last.margins[side]);
    showPaperSize();
    m_shown = true;
    // Also sets the timer's interval to the short first delay; Timer1Timer() changes it to the
    // longer one for the rebuilds.
    m_timer.start(kFirstBuildMs);
}

void TFormVanteloPrn::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. With m_shown set, showing the window again keeps the options as they are.
    if (!event->spontaneous() && !m_shown)
        FormShow();
    QDialog::showEvent(event);
}

void TFormVanteloPrn::closeEvent(QCloseEvent* event)
{
    m_timer.stop();
    m_build.stop();
    rememberOptions();
    QDialog::closeEvent(event);
}

// "닫기" comes here through reject(). Together with closeEvent() the options may be stored twice,
// which does no harm: the same widget values are written again.
void TFormVanteloPrn::done(int result)
{
    rememberOptions();
    QDialog::done(result);
}

void TFormVanteloPrn::rememberOptions() const
{
    // Before FormShow() has run the widgets hold the values of buildWindow(), which must not
    // replace the remembered ones.
    if (!m_shown)
        return;
    RememberedOptions& last = g_remembered;
    last.fit = m_fit->isChecked();
    last.landscape = m_landscape->isChecked();
    last.pageNumbers = m_pageNumbers->isChecked();
    last.fileNames = m_fileNames->isChecked();
    last.paperKind = m_paperKind;
    last.customWidth = m_customWidth;
    last.customHeight = m_customHeight;
    for (std::size_t side = 0; side < m_margins.size(); ++side)
        last.margins[side] = m_margins[side]->value();
}

// Turns the paper kind, the Custom size and "가로로 넓게" into the page's width and height, and adds
// the margins. startBuild() builds with the result and showPaperSize() displays it, so both follow
// the same orientation rule.
print::PageSetup TFormVanteloPrn::pageSetup() const
{
    print::PageSetup setup;
    const bool landscape = m_landscape->isChecked();
    if (m_paperKind == kPaperCustom) {
        // The two sides as typed: "가로로 넓게" lays the long one across, else upright.
        const int shortSide = std::min(m_customWidth, m_customHeight);
        const int longSide = std::max(m_customWidth, m_customHeight);
        setup.pageWidth = landscape ? longSide : shortSide;
        setup.pageHeight = landscape ? shortSide : longSide;
    } else {
        // A standard paper lies as its table says (Ledger wide), turned by "가로로 넓게".
        setup.pageWidth = kPaperKinds[std::size_t(m_paperKind)].width;
        setup.pageHeight = kPaperKinds[std::size_t(m_paperKind)].height;
        if (landscape)
            std::swap(setup.pageWidth, setup.pageHeight);
    }
    // The order left, top, right, bottom is the order in which buildWindow() creates the edits.
    setup.left = m_margins[0]->value();
    setup.top = m_margins[1]->value();
    setup.right = m_margins[2]->value();
    setup.bottom = m_margins[3]->value();
    return setup;
}

// Carries the time of the last build, not of the printing. currentPage() counts from 0 and the
// title from 1, so page index 2 gives "(3)".
QString TFormVanteloPrn::jobTitle() const
{
    const QLocale locale;
    QString title = QStringLiteral("Vantelo ") + locale.toString(m_buildTime.date(), QLocale::ShortFormat) +
                    QLatin1Char(' ') + longTime(locale, m_buildTime.time());
    if (m_selectedOnly->isChecked())
        title += QStringLiteral("(%1)").arg(m_preview->currentPage() + 1);
    return title;
}

// Gathers quick changes into one build: of two changes 300 ms apart, the second restarts the wait
// and one build follows it. During FormShow() the timer is stopped but not started.
void TFormVanteloPrn::optionChanged()
{
    m_timer.stop();
    if (m_shown)
        m_timer.start();
}

// The index is -1 when the list has no current entry; the paper then stays as it was.
void TFormVanteloPrn::paperChanged(int index)
{
    if (index < 0 || index >= int(kPaperKinds.size()))
        return;
    // Must run before m_paperKind takes the new index, because the old kind is the source of the
    // size. Going from Custom to another paper and back therefore replaces the Custom size typed
    // earlier.
    if (index == kPaperCustom && m_paperKind != kPaperCustom) {
        // Custom starts from the paper chosen before it.
        m_customWidth = kPaperKinds[std::size_t(m_paperKind)].width;
        m_customHeight = kPaperKinds[std::size_t(m_paperKind)].height;
    }
    m_paperKind = index;
    const bool custom = index == kPaperCustom;
    m_paperWidth->setEnabled(custom);
    m_paperHeight->setEnabled(custom);
    showPaperSize();
    optionChanged();
}

void TFormVanteloPrn::paperSizeEdited()
{
    // With a standard paper the edits just display its size, which must not end up in the Custom
    // size.
    if (m_paperKind != kPaperCustom)
        return;
    // The paper's two sides as typed; "가로로 넓게" decides which lies across.
    m_customWidth = m_paperWidth->value();
    m_customHeight = m_paperHeight->value();
    optionChanged();
}

void TFormVanteloPrn::showPaperSize()
{
    // Showing the size is no edit of it: no rebuild.
    const print::PageSetup setup = pageSetup();
    // Blocked because the two edits change one after the other. Turning a Custom page of 2000 x
    // 3000 on its side would, after the first setValue(), store 3000 x 3000 through
    // paperSizeEdited() and restart the timer.
    const QSignalBlocker blockWidth(m_paperWidth);
    const QSignalBlocker blockHeight(m_paperHeight);
    m_paperWidth->setValue(setup.pageWidth);
    m_paperHeight->setValue(setup.pageHeight);
}

void TFormVanteloPrn::Timer1Timer()
{
    m_timer.stop();
    // The first build comes after kFirstBuildMs, the later ones wait kRebuildMs for more changes.
    // The timer is stopped here, so setting the interval does not start it.
    m_timer.setInterval(kRebuildMs);
    startBuild();
}

void TFormVanteloPrn::startBuild()
{
    // One build runs at a time. A tick that comes during it is kept as a flag, and buildFinished()
    // starts the timer again. The options are read after this check, so the waiting build takes
    // them as they are by then.
    if (m_build.running()) {
        m_buildWaiting = true;  // built once this one ends
        return;
    }
    const print::PageSetup setup = pageSetup();
    m_buildTime = QDateTime::currentDateTime();
    const int count = int(m_files.size());
    m_progress->setLabelText(QStringLiteral("%1/%2").arg(0).arg(count));
    if (count == 0)
        return;
    // The preview gets the page's size before the build starts, so that pages arriving through
    // pageReady belong to the new document.
    m_preview->beginDocument(setup);
    print::BuildOptions options;
    options.setup = setup;
    options.fit = m_fit->isChecked();
    options.pageNumbers = m_pageNumbers->isChecked();
    options.fileNames = m_fileNames->isChecked();
    options.thumbnailWidth = print::TPrintPreview::kThumbnailWidth;
    options.resampler = m_resampler;
    options.upright = m_display.upright;
    // A build that does not start leaves the progress dialog hidden; no finished signal has to be
    // waited for to close it.
    if (!m_build.start(m_files, options))
        return;
    m_progress->setRange(0, count);
    m_progress->setValue(0);
    m_progress->show();
}

// A stopped build is treated like a complete one: the flag is ignored and nothing here removes
// pages already added to the preview.
void TFormVanteloPrn::buildFinished(bool, const QString& error)
{
    m_progress->reset();
    // With auto-close off reset() does not hide the dialog, so it is hidden here.
    m_progress->hide();
    if (!error.isEmpty())
        report(error);
    // Comes after the report, whose message box holds this method until it is closed; the waiting
    // build starts after that.
    if (m_buildWaiting) {
        m_buildWaiting = false;
        m_timer.start();
    }
}

void TFormVanteloPrn::report(const QString& message)
{
    if (messageReporter)
        messageReporter(message);
    else
        QMessageBox::warning(this, windowTitle(), message);
}

void TFormVanteloPrn::PrintClick()
{
    // Nothing is printed from a half-built preview or from an empty one.
    if (m_build.running() || m_preview->pageCount() == 0)
        return;
    // Page indexes count from 0 and include both ends: five pages give 0..4, and with the third
    // page shown and "선택한 페이지만" checked 2..2. A negative current page is taken as the first.
    int from = 0, to = m_preview->pageCount() - 1;
    if (m_selectedOnly->isChecked())
        from = to = std::max(0, m_preview->currentPage());
    const QString title = jobTitle();
    QString error;
    // Without a printer the pages go to a PDF. Both ways draw through m_preview->print(), which
    // returns an empty text when it has nothing to report.
    if (pdfOnly || QPrinterInfo::availablePrinters().isEmpty()) {
        error = printToPdf(from, to, title);
    } else {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(title);
        // Puts the origin at the paper's corner instead of the printable area's, as the page setup
        // already has its own margins.
        printer.setFullPage(true);
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Set after the dialog, so that cancelling leaves no wait cursor behind. Override cursors
        // are stacked: this one needs its restore below.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        error = m_preview->print(printer, from, to);
        QApplication::restoreOverrideCursor();
    }
    if (!error.isEmpty())
        report(error);
}

// Returns an empty text both on success and when no name was chosen, so PrintClick() reports
// neither; any other text is an error to show.
QString TFormVanteloPrn::printToPdf(int from, int to, const QString& title)
{
    // Suggests the folder of the first picture, or the home folder when there are no files.
    const QString folder = m_files.empty() ? QDir::homePath() : QFileInfo(m_files.front()).absolutePath();
    const QString suggested = QDir(folder).filePath(QStringLiteral("Vantelo.pdf"));
    QString name;
    if (pdfFileChooser) {
        name = pdfFileChooser(suggested);
    } else {
        // The dialog adds the suffix itself, so it asks before replacing that file.
        QFileDialog dialog(this, qtr("PDF 파일로 저장"), suggested, qtr("PDF 파일 (*.pdf)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        if (dialog.exec() == QDialog::Accepted)
            name = dialog.selectedFiles().value(0);
    }
    if (name.isEmpty())
        return {};
    // Always a .pdf: the job's pictures are never written over.
    if (QFileInfo(name).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) != 0)
        name += QStringLiteral(".pdf");

    // Written under a temporary name and renamed into place when complete:
    // a failed job leaves no partial file under the name.
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status written = writeFileAtomically(
        QFile::encodeName(name).toStdString(),
        [&](std::FILE* out) -> Status {
            // A QFile opened on a FILE* does not own it: close() flushes the data and leaves the
            // handle open for writeFileAtomically().
            QFile file;
            if (!file.open(out, QIODevice::WriteOnly))
                return Error::io("cannot open the file");
            QPdfWriter writer(&file);
            writer.setTitle(title);
            writer.setCreator(QStringLiteral("Vantelo"));
            // The text is kept in the outer variable because the Status returned below carries
            // just a general message; its failure is what tells writeFileAtomically() that the
            // file is not complete.
            error = m_preview->print(writer, from, to);
            file.close();
            return error.isEmpty() ? Status::success() : Status(Error::io("printing failed"));
        },
        true);
    QApplication::restoreOverrideCursor();
    // The printing's own text comes first, as it tells more. What is left for the check below are
    // failures of the file itself.
    if (!error.isEmpty())
        return error;
    if (!written)
        return qtr("PDF 파일을 만들 수 없습니다: %1").arg(name);
    return {};
}

}  // namespace vantelo
