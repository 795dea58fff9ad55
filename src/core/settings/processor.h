// What the processor offers.
#pragma once

namespace vantelo {

/// True when the processor reports MMX (CPUID leaf 1, EDX bit 23); false when
/// it does not or the query fails. Always true off x86, where nothing needs it.
bool HasMMX();

}  // namespace vantelo
