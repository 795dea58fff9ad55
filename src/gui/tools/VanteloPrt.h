// The printing window: the selected pictures one per page, with a preview
// built in the background, printed or written as a PDF.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <vector>

#include "common/photo_display.h"
#include "tools/print_build.h"

class QCheckBox;
class QComboBox;
class QProgressDialog;
class QPushButton;
class QSpinBox;

namespace vantelo {

namespace print {
class TPrintPreview;
}

/// "간이 인쇄": the print options, the paper and its margins at the top, the
/// page thumbnails and the page shown below, "인쇄" and "닫기". Every option
/// change restarts the rebuild timer; its tick builds the pages again on a
/// background thread behind the progress dialog.
class TFormVanteloPrn : public QDialog {
    Q_OBJECT

public:
    static constexpr int kFirstBuildMs = 500;
    static constexpr int kRebuildMs = 1200;

    /// resampler: the work kernel (SAMPLEMODEW) the pictures are drawn with;
    /// display: photos are printed the way the program shows them.
    TFormVanteloPrn(QWidget* owner, std::vector<QString> files, int resampler = kResampleLinear,
                    PhotoDisplay display = {});
    ~TFormVanteloPrn() override;

    /// Fills the paper list and the edits and starts the first build's timer
    /// (runs when the window is first shown).
    void FormShow();
    /// The rebuild timer's tick.
    void Timer1Timer();
    /// "인쇄": all pages, or only the page shown with "선택한 페이지만".
    void PrintClick();

    /// The page a build would use now: the paper as oriented and the margins.
    print::PageSetup pageSetup() const;
    /// "Vantelo " + the last build's date and time, + "(n)" for the page
    /// shown when only that page is printed.
    QString jobTitle() const;
    bool building() const { return m_build.running(); }
    /// The files to print, full paths in the order given.
    const std::vector<QString>& files() const { return m_files; }
    print::PreviewBuild& build() { return m_build; }

    QCheckBox* fitBox() const { return m_fit; }
    QCheckBox* landscapeBox() const { return m_landscape; }
    QCheckBox* pageNumberBox() const { return m_pageNumbers; }
    QCheckBox* fileNameBox() const { return m_fileNames; }
    QCheckBox* selectedOnlyBox() const { return m_selectedOnly; }
    QComboBox* paperList() const { return m_paper; }
    QSpinBox* paperWidthEdit() const { return m_paperWidth; }
    QSpinBox* paperHeightEdit() const { return m_paperHeight; }
    /// left, top, right, bottom
    QSpinBox* marginEdit(int side) const { return m_margins[std::size_t(side)]; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* closeButton() const { return m_close; }
    QTimer* rebuildTimer() { return &m_timer; }
    QProgressDialog* progressDialog() const { return m_progress; }
    print::TPrintPreview* preview() const { return m_preview; }

    // --- seams for the tests ----------------------------------------------
    /// With no printer installed: asks for the PDF's name (empty: cancelled).
    std::function<QString(const QString& suggested)> pdfFileChooser;
    /// True forces the PDF path even where a printer is installed.
    bool pdfOnly = false;
    /// Shows an error text; null: a message box.
    std::function<void(const QString& message)> messageReporter;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void buildWindow();
    void optionChanged();
    void paperChanged(int index);
    void paperSizeEdited();
    void showPaperSize();
    void rememberOptions() const;
    void startBuild();
    void buildFinished(bool stopped, const QString& error);
    void report(const QString& message);
    QString printToPdf(int from, int to, const QString& title);

    std::vector<QString> m_files;
    int m_resampler = kResampleLinear;
    PhotoDisplay m_display;
    bool m_shown = false;
    bool m_buildWaiting = false;  // a tick came while a build ran
    QDateTime m_buildTime;
    // The paper: the kind, the Custom size (portrait) and the orientation.
    int m_paperKind = print::kPaperA4;
    int m_customWidth = 2100;
    int m_customHeight = 2970;

    QTimer m_timer;
    print::PreviewBuild m_build;

    QCheckBox* m_fit = nullptr;
    QCheckBox* m_landscape = nullptr;
    QCheckBox* m_pageNumbers = nullptr;
    QCheckBox* m_fileNames = nullptr;
    QCheckBox* m_selectedOnly = nullptr;
    QComboBox* m_paper = nullptr;
    QSpinBox* m_paperWidth = nullptr;
    QSpinBox* m_paperHeight = nullptr;
    std::array<QSpinBox*, 4> m_margins{};
    QPushButton* m_print = nullptr;
    QPushButton* m_close = nullptr;
    QProgressDialog* m_progress = nullptr;
    print::TPrintPreview* m_preview = nullptr;
};

}  // namespace vantelo
