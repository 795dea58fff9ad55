// The effect set-up: between collecting the files and choosing the folder, the
// operation's dialog fills the job; its Cancel (or close box) drops the job.
#include "app/effect_setup.h"

#include <QMessageBox>

#include "app/vantelo_Main.h"
#include "common/caught_error.h"
#include "common/translate.h"
#include "dialogs/blenddlg.h"
#include "dialogs/blendround.h"
#include "dialogs/blendtxtdlg.h"
#include "dialogs/frmbmpcolor.h"
#include "dialogs/gcorrdlg.h"
#include "dialogs/mFilterDlg.h"
#include "dialogs/resizedlg.h"
#include "dialogs/rotatedlg.h"
#include "dialogs/turnFlipDlg.h"
#include "settings/processor.h"

namespace vantelo {

namespace {

// The image picker opens on the folder the main window shows (before any,
// the last folder of the settings) with the main window's thumbnail cells.
ImagePickerSetup pickerSetupFor(QWidget* owner)
{
    ImagePickerSetup setup;
    if (auto* main = qobject_cast<TFrmMain*>(owner)) {
        const Settings& s = main->settings();
        setup.folder = main->currentFolder().isEmpty() ? QString::fromStdString(s.lastPath) : main->currentFolder();
        setup.cellSize = QSize(s.thumbWidth, s.thumbHeight);
        setup.useExifThumbnail = s.exif;
        setup.photoshopFirst = s.exifPhoto;
        setup.upright = s.exifOrient;
    }
    return setup;
}

// Colour previews show photos as the main window does.
PhotoDisplay photoDisplayFor(QWidget* owner)
{
    auto* main = qobject_cast<TFrmMain*>(owner);
    return main ? main->photoDisplay() : PhotoDisplay{};
}

}  // namespace

std::unique_ptr<TEffectDialog> makeEffectDialog(OperationKind code, QWidget* owner, ConversionJob& job)
{
    switch (code) {
    case OperationKind::Resize:
        return std::make_unique<TResizedlg1>(owner, job);
    case OperationKind::TurnLeft:
    case OperationKind::TurnRight:
    case OperationKind::FlipH:
    case OperationKind::FlipV:
        return std::make_unique<TTurnFlipDlg1>(owner, job);
    case OperationKind::Colour:
        return std::make_unique<TbmpColordlg>(owner, job, photoDisplayFor(owner));
    case OperationKind::Rotate:
        return std::make_unique<TRotatedlg1>(owner, job);
    case OperationKind::Gamma:
        return std::make_unique<TGCorrect>(owner, job, photoDisplayFor(owner));
    case OperationKind::BlendImage:
        return std::make_unique<TBlenddialog>(owner, job, pickerSetupFor(owner));
    case OperationKind::BlendText:
        return std::make_unique<TBlendtxtdialog>(owner, job);
    case OperationKind::MatrixFilter:
        return std::make_unique<TMTXFilterDlg>(owner, job);
    case OperationKind::RoundCorners:
        return std::make_unique<TFormBlendRound>(owner, job);
    default:
        return nullptr;
    }
}

bool TFrmMain::getEffect(OperationKind code, ConversionJob& job)
{
    if (code == OperationKind::FormatOnly || code == OperationKind::Greyscale)
        return true;  // no parameters to ask for
    // Any failure while creating or showing a dialog is a Cancel.
    try {
        if (code == OperationKind::BlendText || code == OperationKind::MatrixFilter) {
            if (!(processorHasMMX ? processorHasMMX() : HasMMX())) {
                QMessageBox box(QMessageBox::Warning, windowTitle(), qtr("MMX is NOT Supported."), QMessageBox::Ok,
                                this);
                runDialog(box);
                return false;
            }
        }
        switch (code) {
        case OperationKind::TurnLeft:
        case OperationKind::TurnRight:
        case OperationKind::FlipH:
        case OperationKind::FlipV:
            job.operation = code;  // the dialog opens on the action's kind
            break;
        default:
            break;
        }
        const std::unique_ptr<TEffectDialog> dialog = makeEffectDialog(code, this, job);
        if (!dialog)
            return false;
        runDialog(*dialog);
        return dialog->result() == QDialog::Accepted;
    } catch (...) {
        warnCaught("The operation's dialog could not be shown");
        showFailure(qtr("이미지 변환 실패"));
        return false;
    }
}

}  // namespace vantelo
