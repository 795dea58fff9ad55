/*
 * Keeps one process-wide, atomic flag, true until set, behind a getter and setter.
 */
#include "app/photo_display.h"

#include <atomic>

namespace vantelo {
namespace {

std::atomic<bool> g_upright{true};

}  // namespace

bool showPhotosUpright() { return g_upright.load(); }

void setShowPhotosUpright(bool upright) { g_upright.store(upright); }

}  // namespace vantelo
