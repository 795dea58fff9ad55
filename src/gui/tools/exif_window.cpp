// The EXIF information window: one file's metadata report and its embedded
// thumbnail.
#include "tools/exif_window.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStringDecoder>

#include "common/bitmap_image.h"
#include "common/translate.h"
#include "imagefiles/exif_reader.h"
#include "imagefiles/orientation.h"
#include "imagefiles/photo_report.h"
#include "imagefiles/vanteloImaging.h"
#include "settings/catalogue.h"

namespace vantelo {

namespace {

// Report values are the file's own bytes: UTF-8 when they are that, else Latin-1.
QString lineText(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return text;
}

}  // namespace

TViewexifrm::TViewexifrm(QWidget* owner, QString path, PhotoDisplay display)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      m_path(std::move(path)), m_display(display)
{
    setModal(true);
    setWindowTitle(qtr("Exif 정보"));
    resize(kWidth, kHeight);

    m_name = new QLabel(this);
    m_lines = new QListWidget(this);
    m_box = new QScrollArea(this);
    m_box->setFixedWidth(kThumbBoxWidth + 4);
    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_image->setMinimumSize(kThumbBoxWidth, kThumbBoxHeight);
    m_box->setWidget(m_image);
    m_box->setWidgetResizable(false);
    m_ok = new QPushButton(qtr("확인(&O)"), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    // The list takes every pixel the window gains; the thumbnail box keeps
    // its width at the right edge.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(m_name, 0, 0, 1, 2);
    grid->addWidget(m_lines, 1, 0);
    grid->addWidget(m_box, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addStretch();
    grid->addLayout(buttons, 2, 0, 1, 2);
}

void TViewexifrm::FormShow()
{
    m_filled = true;
    m_lines->clear();
    m_thumbnail = QImage();
    m_image->clear();

    TEXIFParser parser;
    parser.CollectText = true;
    m_name->setText(QFileInfo(m_path).fileName());
    parser.FileName = QFile::encodeName(m_path).toStdString();
    // Only regular files: opening a FIFO would wait for a writer forever.
    const bool readable = QFileInfo(m_path).isFile() && parser.OpenFile();
    if (!readable)
        return;  // nothing to report, and no message
    (void)parser.ScanSegments();  // whatever was read before an error stays
    Result<Bitmap> thumbnail = parser.ExtractThumbnail(true);
    // The thumbnail is stored the way the picture is: it turns with the picture's tag.
    if (thumbnail && m_display.upright)
        (void)orientUpright(*thumbnail, parser.Orientation());
    m_lines->addItem(QString::fromLatin1(kHeading));
    for (const std::string& line : parser.Lines)
        m_lines->addItem(lineText(line));
    // Then the photo in a photographer's words, from any photo format.
    if (const Result<PhotoMetadata> metadata = readPhotoMetadata(parser.FileName))
        for (const std::string& line : photoReportSection(metadata->exif, &vantelo::tr))
            m_lines->addItem(QString::fromStdString(line));
    if (thumbnail) {
        m_thumbnail = imageOfBitmap(*thumbnail);
        m_image->setPixmap(QPixmap::fromImage(m_thumbnail));
        m_image->resize(m_image->sizeHint().expandedTo(QSize(kThumbBoxWidth, kThumbBoxHeight)));
    }
}

void TViewexifrm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous() && !m_filled) {
        FormShow();
        if (QWidget* owner = parentWidget())
            move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

}  // namespace vantelo
