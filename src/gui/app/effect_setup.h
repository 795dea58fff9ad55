// The effect set-up: which dialog fills a job's parameters, by operation code.
#pragma once

#include <memory>

#include "convert/conversion_job.h"

class QWidget;

namespace vantelo {

class TEffectDialog;

/// The dialog of an operation code, created for the job (owned by owner);
/// null for the codes without one.
std::unique_ptr<TEffectDialog> makeEffectDialog(OperationKind code, QWidget* owner, ConversionJob& job);

}  // namespace vantelo
