// The effect set-up: between collecting the files and choosing the folder, the
// operation's dialog fills the job; its Cancel (or close box) drops the job.
#include "app/effect_setup.h"

#include <QMessageBox>

#include "app/translate.h"
#include "app/vantelo_Main.h"
#include "dialogs/frmbmpcolor.h"
#include "dialogs/gcorrdlg.h"
#include "dialogs/resizedlg.h"
#include "dialogs/rotatedlg.h"
#include "dialogs/turnFlipDlg.h"

namespace vantelo {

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
        return std::make_unique<TbmpColordlg>(owner, job);
    case OperationKind::Rotate:
        return std::make_unique<TRotatedlg1>(owner, job);
    case OperationKind::Gamma:
        return std::make_unique<TGCorrect>(owner, job);
    default:
        return nullptr;  // the blend, text, filter and corner dialogs come with their own windows
    }
}

bool TFrmMain::getEffect(OperationKind code, ConversionJob& job)
{
    if (code == OperationKind::FormatOnly || code == OperationKind::Greyscale)
        return true;  // no parameters to ask for
    // Any failure while creating or showing a dialog is a silent Cancel.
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
        return false;
    }
}

}  // namespace vantelo
