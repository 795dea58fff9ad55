// The matrix filter dialog.
#include "dialogs/mFilterDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/translate.h"
#include "imagefiles/vanteloImaging.h"

namespace vantelo {

namespace {

// A decimal integer; text that is not one counts as 0.
std::int32_t integerOf(const QLineEdit* edit)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

TMTXFilterDlg::TMTXFilterDlg(QWidget* owner, ConversionJob& job) : TEffectDialog(owner, job, kRefreshMs)
{
    setObjectName(QStringLiteral("TMTXFilterDlg"));
    setWindowTitle(qtr("행렬 필터"));

    auto* group = new QGroupBox(qtr(" 설정 "), this);
    auto* layout = new QVBoxLayout(group);
    m_preset = new QComboBox(group);
    m_preset->setObjectName(QStringLiteral("presetList"));
    for (const FilterPreset& preset : kFilterPresets)
        m_preset->addItem(QString::fromLatin1(preset.name));
    m_preset->setCurrentIndex(0);  // "None"
    layout->addWidget(m_preset);

    m_matrix = new QGroupBox(qtr(" 행렬 데이터 "), group);
    auto* grid = new QGridLayout(m_matrix);
    for (int i = 0; i < 10; ++i) {
        auto* edit = new QLineEdit(m_matrix);
        edit->setObjectName(QStringLiteral("valueEdit%1").arg(i));
        edit->setAlignment(Qt::AlignRight);
        edit->setMaximumWidth(80);
        // Nine in a 3 x 3 grid, the divisor centred below them.
        grid->addWidget(edit, i < 9 ? i / 3 : 3, i < 9 ? i % 3 : 1);
        connect(edit, &QLineEdit::textChanged, this, &TMTXFilterDlg::valuesEdited);
        m_values[std::size_t(i)] = edit;
    }
    layout->addWidget(m_matrix);

    auto* biasRow = new QHBoxLayout;
    biasRow->addWidget(new QLabel(qtr("Bias"), group));
    m_bias = new QLineEdit(group);
    m_bias->setObjectName(QStringLiteral("biasEdit"));
    m_bias->setMaximumWidth(80);  // as wide as the matrix values
    biasRow->addWidget(m_bias);
    biasRow->addStretch(1);
    layout->addLayout(biasRow);
    layout->addStretch(1);

    connect(m_preset, &QComboBox::currentIndexChanged, this, &TMTXFilterDlg::presetChanged);
    connect(m_bias, &QLineEdit::textChanged, this, [this] {
        refreshTimer().stop();
        this->job().matrixFilter.bias = integerOf(m_bias);
        restartRefresh();
    });

    QGroupBox* format =
        makeFormatGroup(qtr(" 파일 형식 "), qtr("선택한 형식으로 저장"), QString(), kFormatEntries);

    // The preset shown ("None") goes into the job and the edits; the bias is 0.
    const auto values = LoadFilterPreset(0);
    std::copy(values.begin(), values.begin() + 9, job.matrixFilter.kernel.begin());
    job.matrixFilter.divisor = values[9];
    showValues();
    m_bias->setText(QStringLiteral("0"));
    job.matrixFilter.bias = 0;

    // The filter runs on the full-size first file; only its result is fitted.
    setPreviewMode({.fullSizeSource = true});
    openFrame(controlsRow(group, format));
    refreshTimer().stop();  // the values filled in above are what the opening preview shows
}

void TMTXFilterDlg::presetChanged(int index)
{
    m_matrix->setEnabled(index == 0);
    if (index > 0) {
        // A preset brings its kernel and divisor; the bias stays.
        const auto values = LoadFilterPreset(index);
        std::copy(values.begin(), values.begin() + 9, job().matrixFilter.kernel.begin());
        job().matrixFilter.divisor = values[9];
    }
    // "None" keeps the values shown before and makes them editable.
    showValues();
    restartRefresh();
}

void TMTXFilterDlg::showValues()
{
    const MatrixFilterParams& f = job().matrixFilter;
    for (int i = 0; i < 10; ++i) {
        const QSignalBlocker quiet(m_values[std::size_t(i)]);
        m_values[std::size_t(i)]->setText(QString::number(i < 9 ? f.kernel[std::size_t(i)] : f.divisor));
    }
}

void TMTXFilterDlg::valuesEdited()
{
    refreshTimer().stop();
    MatrixFilterParams& f = job().matrixFilter;
    for (int i = 0; i < 9; ++i)
        f.kernel[std::size_t(i)] = integerOf(m_values[std::size_t(i)]);
    f.divisor = integerOf(m_values[9]);
    restartRefresh();
}

PreviewEffect TMTXFilterDlg::previewEffect()
{
    return [filter = job().matrixFilter](const Bitmap& source) {
        Bitmap work = source.clone().valueOr({});
        // A failed filter keeps the previous preview.
        if (work.empty() || !applyMatrixFilter(work, filter).ok())
            return Bitmap();
        return work;
    };
}

}  // namespace vantelo
