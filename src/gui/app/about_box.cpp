// The about box: version, readable extensions and writable formats.
#include "app/about_box.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/translate.h"
#include "imagefiles/format_table.h"
#include "version.h"

namespace vantelo {

QString programVersion()
{
    return QString::fromLatin1(kVersion);
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);  // no window border: the box draws its own
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // The seven arguments go into one arg call, which fills %1 to %7 in a single pass, so a
    // percent sign inside an inserted text is not taken for a marker. The readable extensions come
    // from displayExtensionList, but the writable ones are a literal here, to be kept in step by
    // hand with the formats offered.
    const QString text = QStringLiteral("Vantelo %1\n\n%2\n%3\n\n%4\n%5\n\n%6\n%7")
                             .arg(programVersion(), qtr("읽기:"),
                                  QString::fromStdString(displayExtensionList()), qtr("쓰기:"),
                                  QStringLiteral("BMP, JPG, PNG, TGA, GIF, MNG, JNG, DDS"),
                                  qtr("24비트 컬러파일만을 생성합니다. (GIF는 당연 8비트)"),
                                  qtr("GIF의 투명은 지원하지 않습니다.."));
    m_text = new QLabel(text, frame);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ok = new QPushButton(qtr("확인(&O)"), frame);
    // Enter presses the default button, which closes the box through accept.
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the button centred.
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
}

// Reads the label itself, so it gives the caption as set.
QString TAboutBox::text() const
{
    return m_text->text();
}

}  // namespace vantelo
