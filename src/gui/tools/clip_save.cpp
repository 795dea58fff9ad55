// The capture and crop window: a picture from the clipboard or a file, a
// selection drawn over it, and the selected pixels written to a new file.
#include "tools/clip_save.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/bitmap_image.h"
#include "common/translate.h"
#include "common/window_area.h"
#include "convert/unique_name.h"
#include "imagefiles/format_table.h"
#include "imagefiles/vanteloImaging.h"
#include "ops/resample.h"

namespace vantelo {

namespace {

constexpr int kFirstFormat = 2;  // PNG, in the format table's capture list
// Limits the retries in OKClick() when a name found free is taken before it is written.
constexpr int kNameAttempts = 8;

// The length is passed along, so the text need not end in a null character.
QString extensionText(const OutputFormat& format)
{
    return QString::fromLatin1(format.extension.data(), qsizetype(format.extension.size()));
}

// Bits for the sides a drag moves; a corner joins two, so the top left is kLeft | kTop = 3.
constexpr int kLeft = 1, kTop = 2, kRight = 4, kBottom = 8;

}  // namespace

// ---------------------------------------------------------------------------
// TClipPictureArea

TClipPictureArea::TClipPictureArea(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive while a mouse button is held, so mouseMoveEvent() sees
    // drags and no plain hovering.
    setMouseTracking(false);
    // Qt then does not clear the area before painting. paintEvent() has to cover it all, which the
    // checkerboard does; a gap in it would show old pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(64, 64);
}

void TClipPictureArea::setPicture(QImage picture)
{
    m_picture = std::move(picture);
    // shownPicture() recognises a stale copy by its size alone, so a new picture of the same size
    // would be shown as the old one without this.
    m_scaled = QImage();
    update();
}

void TClipPictureArea::setResampler(int kind)
{
    // A kind outside the known range becomes kResampleNone. The scaled copy is dropped because its
    // size does not tell which kernel made it.
    m_resampler = kind >= kResampleNone && kind <= kResampleSpline ? kind : kResampleNone;
    m_scaled = QImage();
    update();
}

// Takes picture coordinates, which may have fractions and lie outside the picture during a drag;
// mouseReleaseEvent() brings them to whole pixels inside it. The signal updates the size label.
void TClipPictureArea::setSelection(const QRectF& selection)
{
    m_selection = selection;
    update();
    emit selectionChanged();
}

QRect TClipPictureArea::selectionPixels() const
{
    const int left = int(std::lround(m_selection.left()));
    const int top = int(std::lround(m_selection.top()));
    const int right = int(std::lround(m_selection.right()));
    const int bottom = int(std::lround(m_selection.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

double TClipPictureArea::scale() const
{
    if (m_picture.isNull())
        return 1.0;
    // Never enlarged; a picture larger than the area is fitted into it.
    const double sx = double(width()) / m_picture.width();
    // A picture of 4000 x 3000 in an area of 1000 x 600 gives 0.25 and 0.2; the smaller one, 0.2,
    // makes both sides fit.
    const double sy = double(height()) / m_picture.height();
    return std::min({1.0, sx, sy});
}

QRectF TClipPictureArea::pictureRect() const
{
    if (m_picture.isNull())
        return QRectF(0, 0, 0, 0);
    QSize drawn(m_picture.width(), m_picture.height());
    if (scale() < 1.0) {
        const PictureSize fitted = fitWithinSize(m_picture.width(), m_picture.height(), width(), height());
        drawn = QSize(fitted.width, fitted.height);
    }
    // The integer division keeps the corner on a whole pixel: a picture drawn 801 wide in an area
    // of 1000 starts at 199 / 2 = 99.
    return QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
}

QPointF TClipPictureArea::toPicture(const QPointF& areaPoint) const
{
    const QRectF r = pictureRect();
    if (m_picture.isNull() || r.isEmpty())
        return areaPoint;
    // Divides by the drawn size on each axis rather than by scale(), since the fitted sides are
    // whole numbers and can differ a little from it. With 4000 pixels drawn 800 wide from x = 100,
    // area x 300 is picture x 200 * 4000 / 800 = 1000. Points beside the picture are not clamped.
    return QPointF((areaPoint.x() - r.left()) * m_picture.width() / r.width(),
                   (areaPoint.y() - r.top()) * m_picture.height() / r.height());
}

QPointF TClipPictureArea::toArea(const QPointF& picturePoint) const
{
    const QRectF r = pictureRect();
    if (m_picture.isNull() || r.isEmpty())
        return picturePoint;
    // The reverse of toPicture(): picture x 1000 in that example is 100 + 1000 * 800 / 4000 = 300.
    return QPointF(r.left() + picturePoint.x() * r.width() / m_picture.width(),
                   r.top() + picturePoint.y() * r.height() / m_picture.height());
}

// Returns the picture itself when it is drawn at full size, otherwise a scaled copy kept in
// m_scaled. The copy is made again when the drawn size differs, so repainting during a drag costs
// no resampling.
QImage TClipPictureArea::shownPicture()
{
    if (m_picture.isNull())
        return {};
    const QSize drawn = pictureRect().size().toSize();
    if (drawn == m_picture.size())
        return m_picture;
    if (m_scaled.size() != drawn) {
        m_scaled = QImage();
        if (auto source = bitmapOf(m_picture))
            if (auto scaled = ResampleTo(*source, drawn.width(), drawn.height(), m_resampler))
                m_scaled = imageOfBitmap(*scaled);
        if (m_scaled.isNull())  // the kernel failed (memory): a plain scaling stands in
            m_scaled = m_picture.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return m_scaled;
}

void TClipPictureArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Nothing is recomputed here: the next paint derives the place and the scaled copy from the
    // new size. The selection is held in picture coordinates and needs no change.
    update();
}

void TClipPictureArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The checkerboard over the whole area: same parity of column and row is the darker grey.
    for (int row = 0; row * kSquare < height(); ++row)
        for (int column = 0; column * kSquare < width(); ++column)
            painter.fillRect(column * kSquare, row * kSquare, kSquare, kSquare,
                             QColor::fromRgb((column + row) % 2 == 0 ? kDarkSquare : kLightSquare));
    if (!m_picture.isNull())
        painter.drawImage(pictureRect().topLeft(), shownPicture());

    // The selection frame: a dashed line over a solid one, and its handles.
    const QRectF frame = QRectF(toArea(m_selection.topLeft()), toArea(m_selection.bottomRight())).normalized();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1));
    // A rectangle drawn with a 1 pixel pen is one pixel larger than its size, so it is made one
    // smaller: a frame 100 wide is drawn as 99 and covers 100.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    // The black dashes over the white line leave both colours visible, so the frame stands out on
    // dark and light pictures alike.
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // Three columns by three rows without the centre: eight handles, on the corners and the
    // middles of the sides.
    const double xs[] = {frame.left(), frame.center().x(), frame.right()};
    const double ys[] = {frame.top(), frame.center().y(), frame.bottom()};
    for (double y : ys)
        for (double x : xs)
            if (x != xs[1] || y != ys[1])
                painter.drawRect(QRectF(x - kHandle / 2.0, y - kHandle / 2.0, kHandle, kHandle));
}

// Returns the side bits of the handle under a point in area coordinates, 0 when there is none. It
// measures from the same frame that paintEvent() draws, with one pixel more than half a handle.
int TClipPictureArea::handleAt(const QPointF& p) const
{
    const QRectF frame = QRectF(toArea(m_selection.topLeft()), toArea(m_selection.bottomRight())).normalized();
    const double reach = kHandle / 2.0 + 1;
    const auto near = [reach](double a, double b) { return std::abs(a - b) <= reach; };
    int sides = 0;
    const bool atLeft = near(p.x(), frame.left()), atRight = near(p.x(), frame.right());
    const bool atTop = near(p.y(), frame.top()), atBottom = near(p.y(), frame.bottom());
    const bool atMidX = near(p.x(), frame.center().x()), atMidY = near(p.y(), frame.center().y());
    // A handle needs one match on each axis. The middle of the left side matches atLeft and atMidY
    // and gives kLeft alone; the centre matches both middles and gives 0, so it counts as no
    // handle. In a frame so small that opposite sides both match, left and top win.
    if ((atTop || atBottom || atMidY) && (atLeft || atRight || atMidX)) {
        sides |= atLeft ? kLeft : atRight ? kRight : 0;
        sides |= atTop ? kTop : atBottom ? kBottom : 0;
    }
    return sides;
}

void TClipPictureArea::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Kept in picture coordinates like the selection, so Drag::Move can add the difference
    // directly.
    m_grab = toPicture(at);
    m_corner.reset();
    // Handles come before the Shift key: pressing on one resizes with or without it.
    if (const int sides = handleAt(at)) {
        m_drag = Drag::Resize;
        m_sides = sides;
    } else if (event->modifiers() & Qt::ShiftModifier) {
        // Shift never starts a new rectangle; inside the frame it moves it.
        const QRectF frame = QRectF(toArea(m_selection.topLeft()), toArea(m_selection.bottomRight())).normalized();
        m_drag = frame.contains(at) ? Drag::Move : Drag::None;
    } else {
        // The old selection stays until the first move, so a click without moving does not lose
        // it.
        m_drag = Drag::Draw;
    }
}

void TClipPictureArea::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = toPicture(event->position());
    switch (m_drag) {
    case Drag::Draw:
        if (!m_corner)
            m_corner = p;  // the first move gives the first corner
        setSelection(QRectF(*m_corner, p).normalized());
        break;
    case Drag::Move:
        // Shifts by the way since the last move event, which is why m_grab follows the mouse. The
        // frame may leave the picture until the button is released.
        setSelection(m_selection.translated(p - m_grab));
        m_grab = p;
        break;
    case Drag::Resize: {
        // setLeft() and its like move one edge and keep the opposite one. A corner has two bits
        // set and moves two edges.
        QRectF r = m_selection;
        if (m_sides & kLeft)
            r.setLeft(p.x());
        if (m_sides & kRight)
            r.setRight(p.x());
        if (m_sides & kTop)
            r.setTop(p.y());
        if (m_sides & kBottom)
            r.setBottom(p.y());
        setSelection(r.normalized());
        break;
    }
    case Drag::None:
        break;
    }
}

void TClipPictureArea::mouseReleaseEvent(QMouseEvent*)
{
    if (m_drag == Drag::None)
        return;
    m_drag = Drag::None;
    m_corner.reset();
    if (m_picture.isNull())
        return;
    // Whole pixels inside the picture.
    const QRect r = selectionPixels();
    const int w = m_picture.width(), h = m_picture.height();
    // Cuts off what lies outside instead of shifting it: in a picture 100 wide, 80..130 becomes
    // 80..100. The right edge is limited from left upwards, so 120..150 becomes 100..100, an empty
    // selection and not a negative one. left + width is used because QRect::right() is one less.
    const int left = std::clamp(r.left(), 0, w), top = std::clamp(r.top(), 0, h);
    const int right = std::clamp(r.left() + r.width(), left, w);
    const int bottom = std::clamp(r.top() + r.height(), top, h);
    setSelection(QRectF(left, top, right - left, bottom - top));
}

// ---------------------------------------------------------------------------
// TClipSave

TClipSave::TClipSave(QWidget* owner, QString targetFolder, int resampler, QString sourceFile, PhotoDisplay display)
    : QDialog(owner), m_folder(std::move(targetFolder)), m_source(std::move(sourceFile)), m_display(display)
{
    setModal(true);
    setWindowTitle(cropMode() ? qtr("잘라내기") : qtr("클립보드 캡쳐"));
    buildWindow();
    // Needs m_area, which buildWindow() creates. The timer gets its interval here but starts in
    // showEvent().
    m_area->setResampler(resampler);
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &TClipSave::Timer1Timer);
    // Over the desktop's work area, frame included.
    coverWorkArea(this, owner);
}

void TClipSave::buildWindow()
{
    m_area = new TClipPictureArea(this);
    connect(m_area, &TClipPictureArea::selectionChanged, this, &TClipSave::showSelectionSize);
    m_sizeLabel = new QLabel(QStringLiteral("0000x0000"), this);
    m_sizeLabel->setMinimumWidth(90);
    m_status = new QLabel(this);
    m_status->setMinimumWidth(90);
    auto* formats = new QGroupBox(qtr(" 파일 형식 "), this);
    // Two rows: in one, the ten formats and the buttons would need more than
    // a small screen's width.
    auto* formatRow = new QGridLayout(formats);
    formatRow->setContentsMargins(6, 2, 6, 2);
    formatRow->setVerticalSpacing(0);
    // Rounds up so that two rows are enough for an odd number too: 10 formats give 5 in a row, and
    // so do 9.
    const int perRow = (int(CaptureFormats.size()) + 1) / 2;
    auto* group = new QButtonGroup(this);
    for (const OutputFormat& f : CaptureFormats) {
        auto* button = new QRadioButton(QString::fromLatin1(f.caption.data(), qsizetype(f.caption.size())), formats);
        group->addButton(button);
        const int at = int(m_formats.size());
        formatRow->addWidget(button, at / perRow, at % perRow);
        // Buttons stand in the order of CaptureFormats; chosenExtension() uses the same index for
        // both.
        m_formats.push_back(button);
    }
    m_formats[kFirstFormat]->setChecked(true);
    m_ok = new QPushButton(qtr("확인(&O)"), this);
    m_ok->setDefault(true);
    // Stays off until Timer1Timer() has a picture.
    m_ok->setEnabled(false);
    m_cancel = new QPushButton(qtr("취소(&C)"), this);
    m_again = new QPushButton(qtr("다시"), this);
    connect(m_ok, &QPushButton::clicked, this, &TClipSave::OKClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_again, &QPushButton::clicked, this, &TClipSave::againClick);

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_sizeLabel);
    bar->addWidget(m_status);
    bar->addWidget(formats);
    bar->addStretch();
    bar->addWidget(m_ok);
    bar->addWidget(m_cancel);
    bar->addWidget(m_again);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_area, 1);
    layout->addLayout(bar);
}

void TClipSave::setSaveSettings(const EncodeOptions& options)
{
    m_options = options;
}

void TClipSave::showEvent(QShowEvent* event)
{
    // The search for a picture starts with the first showing; once m_bitmap is filled, showing the
    // window again does not replace it.
    if (!event->spontaneous() && !m_timer.isActive() && m_bitmap.empty())
        m_timer.start();
    QDialog::showEvent(event);
}

bool TClipSave::clipboardHasBitmap()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Tells that an image is offered, not that it can be read; Timer1Timer() checks that on its
    // own.
    return data && data->hasImage();
}

// In capture mode each tick looks at the clipboard until a picture can be taken. In crop mode the
// first tick reads the file, and the timer stops whether that works or not.
void TClipSave::Timer1Timer()
{
    if (!cropMode() && !clipboardHasBitmap()) {
        m_status->setText(qtr("비트맵없음"));
        m_ok->setEnabled(false);
        return;  // the timer keeps looking
    }
    m_status->clear();
    Bitmap picture;
    int depth = 0;
    if (cropMode()) {
        LoadOptions options;
        options.applyOrientation = m_display.upright;
        Result<Decoded> decoded = readImageFile(QFile::encodeName(m_source).toStdString(), options);
        if (decoded) {
            picture = std::move(decoded->bitmap);
            depth = decoded->bitDepth;
        } else {
            // Stopped before the report: its message box runs an event loop, in which further
            // ticks would read the file again and stack up more messages.
            m_timer.stop();
            m_ok->setEnabled(false);
            report(qtr("이미지 파일을 로드할 수 없습니다."));
            return;
        }
    } else {
        auto taken = bitmapOf(QGuiApplication::clipboard()->image());
        if (!taken) {  // gone meanwhile, or too large to take
            m_status->setText(qtr("비트맵없음"));
            m_ok->setEnabled(false);
            // The timer is still running, so the next tick tries again.
            return;
        }
        picture = taken.take();
    }
    // The depth comes from the decoded file and stays 0 for a clipboard picture; OKClick() hands
    // it to the writer.
    m_bitDepth = depth;
    // The image for the area is made before the bitmap is moved into m_bitmap, which leaves
    // picture without its pixels.
    m_area->setPicture(imageOfBitmap(picture));
    m_bitmap = std::move(picture);
    // Starts with the whole picture selected, so OK without any dragging saves all of it. The size
    // is read from m_bitmap, already filled above.
    m_area->setSelection(QRectF(0, 0, m_bitmap.width(), m_bitmap.height()));
    m_timer.stop();
    m_ok->setEnabled(true);
}

void TClipSave::againClick()
{
    // The present picture and selection stay until a tick takes a new one. In crop mode the file
    // is read again and the selection returns to the whole picture.
    m_timer.start();
}

QRect TClipSave::selection() const
{
    return m_area->selectionPixels();
}

QString TClipSave::chosenExtension() const
{
    for (std::size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i]->isChecked())
            return extensionText(CaptureFormats[i]);
    return extensionText(CaptureFormats[kFirstFormat]);
}

void TClipSave::showSelectionSize()
{
    // During a drag this can show more than the picture holds, as the selection is cut to it on
    // release.
    const QRect r = selection();
    m_sizeLabel->setText(QStringLiteral("%1x%2").arg(r.width()).arg(r.height()));
}

void TClipSave::report(const QString& message)
{
    if (messageReporter)
        messageReporter(message);
    else
        QMessageBox::warning(this, windowTitle(), message);
}

void TClipSave::OKClick()
{
    // Keeps a tick from exchanging m_bitmap while the message box of a failed save is open.
    m_timer.stop();
    std::filesystem::path base = cropMode() ? std::filesystem::path(QFile::encodeName(m_source).toStdString())
                                            : std::filesystem::path(QFile::encodeName(m_folder).toStdString()) /
                                                  "ClipBoard.jpg";
    // Exchanges the old ending for the chosen format's: photo.jpg with PNG chosen becomes
    // photo.png in the same folder, and ClipBoard.jpg becomes ClipBoard.png in the target folder.
    base.replace_extension(QFile::encodeName(chosenExtension()).toStdString());
    // In capture mode the clipboard must still hold its bitmap.
    if ((!cropMode() && !clipboardHasBitmap()) || m_bitmap.empty()) {
        // Closes without saving or a message; m_saved is not touched.
        accept();
        return;
    }
    // Keeps the row copy below inside m_bitmap, whatever the selection is at this moment.
    const QRect r = selection().intersected(QRect(0, 0, m_bitmap.width(), m_bitmap.height()));
    std::string name;
    // Stands as the result when the rectangle is empty and nothing is written; otherwise it is
    // replaced by the real one.
    Status written = Error::invalidArgument("the selection is empty");
    if (!r.isEmpty()) {
        if (auto part = Bitmap::create(r.width(), r.height())) {
            for (int y = 0; y < r.height(); ++y)
                std::copy_n(m_bitmap.row(r.top() + y) + r.left(), r.width(), part->row(y));
            // Create() gives a bitmap by size alone, so the transparent colour is carried over
            // separately.
            part->transparent = m_bitmap.transparent;
            part->transparentColour = m_bitmap.transparentColour;
            // The plain name is never used: ClipBoard[0].png, photo[0].png, ... Never
            // over an existing file: a name taken meanwhile is passed for the next one.
            for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
                // Asks for a new name on each attempt. An error other than Exists ends the loop at
                // once, as another name would not help; after the last attempt the Exists error is
                // reported.
                name = MakeUniqueName(base.string());
                written = writeImageFile(name, *part, m_bitDepth, m_options, false);
                if (written || written.error().kind != ErrorKind::Exists)
                    break;
            }
        } else {
            written = part.error();
        }
    }
    if (written)
        m_saved = QFile::decodeName(QByteArray::fromStdString(name));
    else
        report(qtr("파일을 저장할 수 없습니다.") + QLatin1Char('\n') +
               QString::fromStdString(written.error().message));
    // The window closes after a failed save as well, once its message has been shown.
    accept();
}

}  // namespace vantelo
